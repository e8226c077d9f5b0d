// cutpages: splits an already compiled zx81sd binary into page files and writes the
// loader as plain text and as a tokenized .P program.
#include <fmt/format.h>

#include "tools/pages/pages.h"
#include "tools/pages/report.h"

namespace mvn::pages {
namespace {

// Turns an existing binary into page files, a plain-text loader and a tokenized one. cutpagesMain
// answers a help request or hands the arguments to cutpages, which checks the base name and the
// input, lets preparePageSet build the whole result in memory, and stages the files so that one
// commit puts them in place before the pages are reported. A failing step returns a Stop, and
// finishRun turns the outcome into the exit status.
constexpr std::string_view kCutpagesUsage =
    "usage: cutpages <input.bin> [output_base]\n"
    "\n"
    "Splits an already-compiled zx81sd flat binary into SD81 pages and\n"
    "generates the BASIC loader (plain text + tokenized .P), without\n"
    "compiling anything. output_base defaults to the input file's name\n"
    "(without extension); page/loader file names are always uppercased\n"
    "(ZX81 charset: letters/digits, no underscore).\n"
    "\n"
    "  -h, --help  show this message\n";

constexpr std::string_view kCutpagesFatalPrefix = "cutpages: error: ";

// n / 1024 with one digit after the point, rounded to the nearest tenth.
std::string kilobytes(std::size_t n) {
  // Adding 512, half of 1024, before the division rounds to the nearest tenth: 1536 bytes give
  // (15360 + 512) / 1024 = 15, printed as 1.5.
  std::size_t tenths = (n * 10 + 512) / 1024;
  return fmt::format("{}.{}", tenths / 10, tenths % 10);
}

Step cutpages(std::span<const std::string> args, const ToolStreams& io) {
  const std::string& input = args[1];
  // pageNameBase drops any folder from output_base, so it names files only; the folder comes from
  // the input path below.
  std::string base = pageNameBase(args.size() > 2 ? std::string_view(args[2]) : pathStem(input));
  if (!isZx81Representable(base)) return stopFatal(baseNameMessage(base));
  auto binary = readBinary(input);
  if (!binary) return stopFatal(fmt::format("could not read '{}': {}", input, errorName(binary.error())));
  if (binary->empty()) return stopFatal(fmt::format("'{}' is empty", input));
  const std::filesystem::path dir = outputDirOf(input);

  if (auto s = say(io.out, fmt::format("Binary: {}  ({} bytes, {} KB)\n", input, binary->size(),
                                       kilobytes(binary->size())));
      !s)
    return s;
  auto set = preparePageSet(*binary, base);
  if (!set) return stopWith(set.error());
  std::string text = joinLoaderText(set->lines);
  // The text loader takes the input's stem in its own case, not base: game.bin with output_base
  // demo gives game_loader.txt beside DEMO.P.
  std::string textPath = textLoaderPath(dir.string(), pathStem(input));
  std::string imagePath = (dir / tokenizedLoaderName(base)).string();

  // Pages and loaders land together or not at all.
  StagedFiles files;
  for (const PageEntry& p : set->written)
    if (auto s = files.add(dir / p.fileName, p.data); !s) return stopWith(s.error());
  if (auto s = files.add(textPath, text); !s) return stopWith(s.error());
  if (auto s = files.add(imagePath, set->image); !s) return stopWith(s.error());
  if (auto s = files.commit(); !s) return stopWith(s.error());

  std::string report;
  for (const PageEntry& p : set->entries) {
    if (p.allZero)
      report += fmt::format("  Page {} (block {}): [{:04x} - {:04x}] all zero filler, skipped (not packaged/loaded)\n",
                            p.page, p.block, p.start, p.end);
    else
      report += fmt::format("  Page {} (block {}): {}  [{:04x} - {:04x}]\n", p.page, p.block, p.fileName, p.start, p.end);
  }
  // Counts page files only; the skipped pages and the two loaders are not in the number.
  report += fmt::format("\nGenerated {} file(s).\n", set->written.size());
  if (auto s = say(io.out, report); !s) return s;
  if (!printTextLoader(io.out, textPath, text)) return stopWith(ErrorCode::WriteFailed);
  if (!printTokenizedLoaderLine(io.out, imagePath, set->image.size())) return stopWith(ErrorCode::WriteFailed);
  return {};
}

}  // namespace

// The size test must come first: it guards args[1] here and again in cutpages, which reads it
// unchecked.
int cutpagesMain(std::span<const std::string> args, const ToolStreams& io) {
  if (args.size() < 2 || args[1] == "-h" || args[1] == "--help") return finishRun(io, kCutpagesFatalPrefix, say(io.out, kCutpagesUsage));
  return finishRun(io, kCutpagesFatalPrefix, cutpages(args, io));
}

}  // namespace mvn::pages
