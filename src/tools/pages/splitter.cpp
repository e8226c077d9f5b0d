// The page splitter and the loader program's lines and plain text.
#include <fmt/format.h>

#include <algorithm>

#include "tools/pages/pages.h"

namespace mvn::pages {

// Cuts a binary into fixed-size pages and writes the BASIC lines that load them. splitPages leaves
// a full page of zeros without data or file name; buildLoaderLines must be given a list without
// such entries, since it emits a LOAD for whatever it receives. joinLoaderText turns the lines
// into the plain-text loader, and the two print functions report on both loaders.
Result<std::vector<PageEntry>> splitPages(std::string_view binary, std::string_view base) {
  // Rounds up, so a partial last page counts: 8193 bytes need 2 pages. The limit of 248 pages
  // allows 2031616 bytes.
  std::size_t count = (binary.size() + kPageSize - 1) / kPageSize;
  if (count > kMaxPages) return fail(ErrorCode::LimitExceeded);
  std::vector<PageEntry> entries;
  entries.reserve(count);
  for (std::size_t offset = 0, page = kFirstPage; offset < binary.size(); offset += kPageSize, ++page) {
    std::string_view piece = binary.substr(offset, kPageSize);
    PageEntry entry;
    entry.start = offset;
    // The loop condition keeps piece non-empty, so the subtraction cannot wrap. For 10000 bytes
    // the second page runs from 8192 to 9999.
    entry.end = offset + piece.size() - 1;
    // The page count check above keeps page at 255 or less, so the cast loses nothing.
    entry.page = static_cast<std::uint8_t>(page);
    entry.block = static_cast<std::uint8_t>(page - kFirstPage);
    // A shorter last piece is always written, even when it holds only zeros.
    entry.allZero = piece.size() == kPageSize &&
                    std::all_of(piece.begin(), piece.end(), [](char c) { return c == 0; });
    if (!entry.allZero) {
      entry.data.assign(piece);
      // Fills a short last page with $FF up to the full size; start and end still describe the
      // real bytes only.
      entry.data.resize(kPageSize, '\xFF');
      entry.fileName = fmt::format("{}P{}.BIN", base, page);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<std::vector<LoaderLine>> buildLoaderLines(std::span<const PageEntry> pages) {
  // The highest line number is 30 + 10n; line numbers are 16 bits.
  if (pages.size() > kMaxPages) return fail(ErrorCode::LimitExceeded);
  std::vector<LoaderLine> lines;
  lines.reserve(5 + 2 * pages.size());
  lines.push_back({"FAST", 2});
  lines.push_back({"LOAD THEN CLEAR 24575", 5});
  lines.push_back({"LOAD FAST \"BOOT1.BIN\"CODE 24576", 10});
  std::uint16_t number = 20;
  for (const PageEntry& p : pages) {
    lines.push_back({fmt::format("LOAD *MAP 7,{}", p.page), number});
    lines.push_back({fmt::format("LOAD FAST \"{}\"CODE 57344", p.fileName), static_cast<std::uint16_t>(number + 5)});
    number = static_cast<std::uint16_t>(number + 10);
  }
  lines.push_back({"LOAD *MAP 7,63", number});
  lines.push_back({"RAND USR 24576", static_cast<std::uint16_t>(number + 10)});
  return lines;
}

std::string joinLoaderText(std::span<const LoaderLine> lines) {
  std::string text;
  for (const LoaderLine& line : lines) text += fmt::format("{} {}\n", line.number, line.text);
  return text;
}

std::string textLoaderPath(std::string_view dir, std::string_view stem) {
  return fmt::format("{}/{}_loader.txt", dir, stem);
}

namespace {

Status put(std::FILE* out, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) return fail(ErrorCode::WriteFailed);
  return {};
}

}  // namespace

Status printTextLoader(std::FILE* out, std::string_view path, std::string_view text) {
  // The closing dashes start a line of their own only because text ends with a newline, as
  // joinLoaderText makes it.
  return put(out, fmt::format("\nBASIC loader (plain text): {}\n---\n{}---\n", path, text));
}

Status printTokenizedLoaderLine(std::FILE* out, std::string_view path, std::size_t size) {
  return put(out, fmt::format("Tokenized BASIC loader (.p): {}  ({} bytes)\n", path, size));
}

}  // namespace mvn::pages
