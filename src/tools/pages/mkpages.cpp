// mkpages: compiles a source with mvnc for zx81sd, splits the binary into page
// files with the tokenized loader, and optionally copies them with boot1.bin.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "common/fs.h"
#include "common/text.h"
#include "common/version.h"
#include "tools/pages/pages.h"
#include "tools/pages/report.h"

namespace mvn::pages {
namespace {
namespace fs = std::filesystem;

// Compiles a source through mvnc, splits the resulting binary into pages and can copy the outputs
// to another folder. parseMkpagesCommand settles the folder and name first, because the compiler
// is told to write the same <dir>/<base>.bin that is read back afterwards. mkpages then runs
// compiler, split, commit and copy in that order, and the first failing step ends the run with its
// Stop.
constexpr std::string_view kMkpagesUsage =
    "usage: mkpages <source.bas> [output_base] [--copy-to DIR] [--asm]\n"
    "                   [-O LEVEL] [-D MACRO ...] [mvnc extra args...]\n"
    "\n"
    "One-shot: compile, then split into SD81 pages + a tokenized BASIC\n"
    "loader (.P). output_base defaults to the source file's name\n"
    "(without extension); page/loader file names are always uppercased\n"
    "(ZX81 charset: letters/digits, no underscore). An output_base with a\n"
    "folder in it puts every output in that folder; a bare name puts them\n"
    "beside the source.\n"
    "\n"
    "  --copy-to DIR   also copy the page files, the .P loader, and\n"
    "                  boot1.bin there (e.g. an emulator's virtual-SD\n"
    "                  folder)\n"
    "  --asm           also emit <base>.asm (off by default)\n"
    "  -h, --help      show this message\n"
    "  --version       show the version\n"
    "\n"
    "__ZX81SD__ is always defined; pass more -D flags to add extras.\n"
    "Any unrecognized argument is forwarded to mvnc as-is.\n";

constexpr std::string_view kMkpagesFatalPrefix = "mkpages: error: ";
// The executable's directory and up to four parents.
constexpr int kSearchLevels = 5;
constexpr std::string_view kToolsFolder = "arch/zx81sd/tools";

// Filled by parseMkpagesCommand and read-only afterwards. base holds no folder, which is kept in
// dir, and stays in the case the user gave; mkpages derives the upper-cased page name from it
// later.
struct MkpagesCommand {
  std::string source;
  std::string base;
  std::string dir;  // where every output goes
  std::string level = "2";
  std::vector<std::string> defines;
  bool wantAsm = false;
  std::optional<std::string> copyTo;
  std::vector<std::string> forwarded;
};

// mvnc's short options that take no value: in a cluster such as -Bo they may
// stand before the letter of an option that does; any other letter ends the
// options of the cluster (the rest is that option's value).
constexpr std::string_view kCompilerFlagLetters = "hdTtAEBaNZi";

// The option of a forwarded argument that would change where or in what form
// mvnc writes the binary that mkpages reads back, as the user wrote it.
std::optional<std::string> outputChangingOption(std::string_view arg) {
  // The name must end there or be followed by "=", so --output=x is caught while a longer option
  // that merely begins with --output is let through.
  for (std::string_view name : {"--output", "--output-format"})
    if (arg == name || (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '='))
      return std::string(name);
  // A lone "-", a plain word or any other long option holds no cluster of short options to look
  // into.
  if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-') return std::nullopt;
  // In -Bo the B takes no value, so the walk reaches o and reports -o. In -O2f the O is not in the
  // list, so the walk stops and the f counts as part of its value.
  for (char letter : arg.substr(1)) {
    if (letter == 'o' || letter == 'f') return fmt::format("-{}", letter);
    if (kCompilerFlagLetters.find(letter) == std::string_view::npos) break;
  }
  return std::nullopt;
}

// A source or output path as mvnc reads it: one that begins like an option is
// led by "./", so the compiler can only take it for a file.
std::string asCompilerPath(const std::string& path) {
  if (!path.empty() && (path[0] == '-' || path[0] == '+')) return "./" + path;
  return path;
}

// Needs args[1], which mkpagesMain has checked. Options that mkpages does not know end up in
// forwarded in their original order, so a value that follows such an option stays right behind it.
std::expected<MkpagesCommand, Stop> parseMkpagesCommand(std::span<const std::string> args) {
  MkpagesCommand cmd;
  cmd.source = args[1];
  cmd.base = pathStem(cmd.source);
  std::size_t i = 2;
  // Only the argument directly after the source can be the base, and only when it does not begin
  // with a dash; an empty one is taken too. A plain word further on is forwarded to mvnc.
  if (args.size() > 2 && (args[2].empty() || args[2][0] != '-')) cmd.base = args[i++];
  // A base with a folder in it puts every output there; a bare name keeps them
  // beside the source.
  fs::path givenBase(cmd.base);
  // Uses givenBase, which still has its folder, while cmd.base loses it on the next line. For
  // src/game.bas alone this gives src and game; with out/demo as base it gives out and demo.
  cmd.dir = givenBase.has_parent_path() ? givenBase.parent_path().string() : outputDirOf(cmd.source);
  if (givenBase.has_parent_path()) cmd.base = givenBase.filename().string();
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i onto the value, so the loop's own ++i then steps past it. The next argument is taken
    // whatever it looks like, even with a leading dash.
    auto value = [&](std::string_view name) -> std::expected<std::string, Stop> {
      if (i + 1 >= args.size()) return stopFatal(fmt::format("argument {}: expected one argument", name));
      return args[++i];
    };
    // Matches the option only when its value is a separate argument. A joined -O3 falls through to
    // the last branch and reaches mvnc as a forwarded argument.
    if (a == "-O" || a == "--optimize") {
      auto v = value("-O/--optimize");
      if (!v) return std::unexpected(v.error());
      cmd.level = *v;
    } else if (a == "-D" || a == "--define") {
      auto v = value("-D/--define");
      if (!v) return std::unexpected(v.error());
      cmd.defines.push_back(*v);
    } else if (a == "--copy-to") {
      auto v = value("--copy-to");
      if (!v) return std::unexpected(v.error());
      cmd.copyTo = *v;
    } else if (a == "--asm") {
      cmd.wantAsm = true;
    } else if (auto option = outputChangingOption(a)) {
      // The split reads <dir>/<base>.bin: a binary written elsewhere would leave
      // whatever lies there, perhaps a stale one, to be split.
      return stopFatal(fmt::format("argument {}: cannot be forwarded to mvnc; mkpages chooses its output", *option));
    } else {
      cmd.forwarded.push_back(a);
    }
  }
  return cmd;
}

// The first of `relative` under the executable's directory and its parents that
// `accept` takes, or nullopt.
template <class Accept>
std::optional<fs::path> searchUpwards(const fs::path& exeDir, const fs::path& relative, Accept accept) {
  // The directory itself is the first of the five levels: from /a/b the candidates lie under /a/b,
  // /a and /. The parent of the root is the root again, so the remaining rounds just repeat the
  // last candidate.
  fs::path dir = exeDir;
  for (int level = 0; level < kSearchLevels; ++level) {
    fs::path candidate = dir / relative;
    if (accept(candidate)) return candidate;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

struct Compiler {
  std::string path;
  bool searchPath = false;  // a bare name for the program search path
};

// The nearest mvnc at or above the executable's directory wins. When none is found, the path
// beside the executable is returned all the same, with searchPath off, so a different mvnc on PATH
// is not picked up; PATH is used only when the executable's own location is unknown.
Compiler locateCompiler() {
  auto exe = executablePath();
  if (!exe) return {"mvnc", true};
  fs::path exeDir = exe->parent_path();
  // The directory test matters because a folder that is itself called mvnc would otherwise end the
  // search.
  auto found = searchUpwards(exeDir, "mvnc", [](const fs::path& p) { return pathExists(p) && !isDirectory(p); });
  return {(found ? *found : exeDir / "mvnc").string(), false};
}

// Gives each macro its own -D, with __ZX81SD__ first: one user macro DEBUG yields -D __ZX81SD__ -D
// DEBUG.
std::vector<std::string> compilerDefineArgs(const MkpagesCommand& cmd) {
  std::vector<std::string> args = {"-D", "__ZX81SD__"};
  for (const std::string& d : cmd.defines) {
    args.push_back("-D");
    args.push_back(d);
  }
  return args;
}

Step compile(const ToolStreams& io, const Compiler& compiler, std::string_view heading,
             std::vector<std::string> args) {
  if (auto s = say(io.out, fmt::format("{}{}\n", heading, join(args, " "))); !s) return s;
  // The compiler inherits this process's standard output. Without the flush, the heading would
  // still sit in the buffer and appear after the compiler's own messages.
  if (auto s = flushed(io.out); !s) return s;
  if (auto run = runProgram(args, compiler.searchPath); !run) return stopWith(run.error());
  return {};
}

// Prefers a path relative to the current directory, which keeps the boot1.bin warning short:
// /w/arch/zx81sd/tools seen from /w becomes arch/zx81sd/tools. If the search finds nothing, the
// plain relative folder is returned and so resolves against the current directory.
fs::path toolsFolder() {
  auto exe = executablePath();
  auto cwd = currentDirectory();
  if (!exe) return fs::path(kToolsFolder);
  auto found = searchUpwards(exe->parent_path(), kToolsFolder, [](const fs::path& p) { return isDirectory(p); });
  if (!found) return fs::path(kToolsFolder);
  if (cwd) {
    fs::path relative = found->lexically_relative(*cwd);
    // lexically_relative gives an empty path when it can form no relation, for instance between
    // different roots; the absolute path is used then.
    if (!relative.empty()) return relative;
  }
  return *found;
}

// With base DEMO this takes DEMOP8.BIN and DEMO.P. The comparison is case-sensitive, so base must
// be the upper-cased name that the pages were written under.
bool isCopiedName(std::string_view name, std::string_view base) {
  std::string pagePrefix = std::string(base) + "P";
  bool page = name.size() >= pagePrefix.size() + 4 && name.starts_with(pagePrefix) && name.ends_with(".BIN");
  return page || name == tokenizedLoaderName(base);
}

// Picks the files from a listing of dir, not from the page set, so it must run after mkpages has
// committed its outputs. The copies are staged as well, and copyDir gets nothing under a final
// name before the commit.
Step copyOutputs(const ToolStreams& io, const fs::path& dir, std::string_view base, const fs::path& copyDir) {
  // An empty name names no folder to create.
  if (copyDir.empty()) return stopWith(ErrorCode::InvalidArgument);
  if (auto made = createDirectories(copyDir); !made) return stopWith(made.error());
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // The error_code form of increment does not throw on a failed read; the loop ends instead, and
  // the test after it tells a failure from a normal end.
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    std::string name = it->path().filename().string();
    // symlink_status does not follow links, so a link is passed over even when it points to a page
    // file. An entry whose status cannot be read is not regular either and is left out.
    if (fs::is_regular_file(it->symlink_status(e2)) && isCopiedName(name, base)) names.push_back(name);
  }
  if (ec) return stopWith(errorFromErrno(ec.value()));
  // Directory order is unspecified, so sorting makes the summary repeatable. It goes by
  // characters, not numbers: DEMOP10.BIN comes before DEMOP8.BIN.
  std::sort(names.begin(), names.end());

  StagedFiles files;
  for (const std::string& name : names) {
    auto data = readFile(dir / name, kBinaryLimit);
    if (!data) return stopWith(data.error());
    if (auto s = files.add(copyDir / name, *data); !s) return stopWith(s.error());
  }
  fs::path boot = toolsFolder() / "boot1.bin";
  // boot1.bin is optional: its absence gives a warning and the copy goes on, but one that exists
  // and cannot be read stops the run before the commit.
  if (pathExists(boot)) {
    auto data = readFile(boot, kBinaryLimit);
    if (!data) return stopWith(data.error());
    if (auto s = files.add(copyDir / "boot1.bin", *data); !s) return stopWith(s.error());
    names.push_back("boot1.bin");
  } else if (auto s = say(io.out, fmt::format("  Warning: boot1.bin not found at {}\n", boot.string())); !s) {
    return s;
  }
  if (auto s = files.commit(); !s) return stopWith(s.error());

  std::string summary = fmt::format("\n== copied to {} ==\n", copyDir.string());
  for (const std::string& name : names) summary += fmt::format("  {}\n", name);
  if (auto s = say(io.out, summary); !s) return s;
  return flushed(io.out);
}

Step mkpages(std::span<const std::string> args, const ToolStreams& io) {
  auto parsed = parseMkpagesCommand(args);
  if (!parsed) return std::unexpected(parsed.error());
  const MkpagesCommand& cmd = *parsed;
  const std::string& dir = cmd.dir;
  // The compiler's files keep the base as given, while pages and loader use the upper-cased name:
  // base demo leads to demo.bin and DEMOP8.BIN.
  const std::string binPath = asCompilerPath(fmt::format("{}/{}.bin", dir, cmd.base));
  const std::string mapPath = asCompilerPath(fmt::format("{}/{}.map", dir, cmd.base));
  const std::string asmPath = asCompilerPath(fmt::format("{}/{}.asm", dir, cmd.base));
  const std::string source = asCompilerPath(cmd.source);
  const Compiler compiler = locateCompiler();
  std::vector<std::string> defines = compilerDefineArgs(cmd);

  std::vector<std::string> run = {compiler.path, source, "--arch=zx81sd", "-O", cmd.level, "-o", binPath,
                                  "-M",          mapPath};
  run.insert(run.end(), defines.begin(), defines.end());
  // Both compiler runs get the same level, macros and forwarded arguments, so the assembly listing
  // belongs to the same program as the binary. Keep the two lists in step when changing one.
  run.insert(run.end(), cmd.forwarded.begin(), cmd.forwarded.end());
  if (auto s = compile(io, compiler, "== mvnc ==\n", run); !s) return s;
  if (cmd.wantAsm) {
    // A second full run with another output format. It asks for no map, so the one from the first
    // run stays in place.
    std::vector<std::string> asmRun = {compiler.path, source, "--arch=zx81sd", "-O", cmd.level,
                                       "-f",          "asm",      "-o",            asmPath};
    asmRun.insert(asmRun.end(), defines.begin(), defines.end());
    asmRun.insert(asmRun.end(), cmd.forwarded.begin(), cmd.forwarded.end());
    if (auto s = compile(io, compiler, "\n== mvnc (asm) ==\n", asmRun); !s) return s;
  }
  if (auto s = say(io.out, "\n== split ==\n"); !s) return s;
  if (auto s = flushed(io.out); !s) return s;

  std::string base = pageNameBase(cmd.base);
  if (!isZx81Representable(base)) return stopFatal(baseNameMessage(base));
  auto binary = readBinary(binPath);
  if (!binary) return stopWith(binary.error());
  // splitPages expects at least one byte, so an empty binary has to stop here.
  if (binary->empty()) return stopWith(ErrorCode::EmptyInput);
  auto set = preparePageSet(*binary, base);
  if (!set) return stopWith(set.error());
  const fs::path outDir = dir;
  const std::string imagePath = (outDir / tokenizedLoaderName(base)).string();

  // Pages and loader land together or not at all.
  StagedFiles files;
  // Any early return from here on destroys files, which removes the temporary files staged so far.
  for (const PageEntry& p : set->written)
    if (auto s = files.add(outDir / p.fileName, p.data); !s) return stopWith(s.error());
  if (auto s = files.add(imagePath, set->image); !s) return stopWith(s.error());
  if (auto s = files.commit(); !s) return stopWith(s.error());

  std::string report;
  for (const PageEntry& p : set->entries) {
    if (p.allZero)
      report += fmt::format("  Page {} (block {}): all zero filler, skipped\n", p.page, p.block);
    else
      report += fmt::format("  Page {} (block {}): {}\n", p.page, p.block, p.fileName);
  }
  report += fmt::format("Generated: {}\n", imagePath);
  if (auto s = say(io.out, report); !s) return s;
  if (auto s = flushed(io.out); !s) return s;

  if (cmd.copyTo) return copyOutputs(io, outDir, base, *cmd.copyTo);
  return {};
}

}  // namespace

// Help and version count only as the first argument. After a source name, --version or -h is
// unknown to the parser and goes to mvnc.
int mkpagesMain(std::span<const std::string> args, const ToolStreams& io) {
  if (args.size() < 2 || args[1] == "-h" || args[1] == "--help") return finishRun(io, kMkpagesFatalPrefix, say(io.out, kMkpagesUsage));
  if (args[1] == "--version")
    return finishRun(io, kMkpagesFatalPrefix, say(io.out, fmt::format("mkpages {}\n", kToolchainVersion)));
  return finishRun(io, kMkpagesFatalPrefix, mkpages(args, io));
}

}  // namespace mvn::pages
