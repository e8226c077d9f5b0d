/*
 * Turns one command line into a finished run, from option parsing through compiling to the written
 * output files. Control passes through compilerMain in a fixed order: settle the options, read the
 * program, hand it to one of the functions in Roads, report the diagnostics, write the outputs,
 * then save the configuration if asked. Steps that can end the run early return an expected whose
 * error is a RunEnd, and the caller passes it straight up. The Console buffers collect the text
 * for the user, and the CommandLine, complete once settleOptions returns, is only read after that.
 */
#include <fmt/format.h>

#include <algorithm>
#include <expected>

#include "common/fs.h"
#include "common/resources.h"
#include "common/text.h"
#include "driver/bank_layout.h"
#include "driver/config.h"
#include "driver/driver.h"
#include "driver/options.h"

namespace mvn::driver {
namespace {

// This is 16 * 1024 * 1024 bytes, the limit handed to readFile for the program source and for each
// appended binary alike.
constexpr std::size_t kProgramFileLimit = 16777216;

// A run that has ended early, or the value it goes on with.
template <class T>
using Flow = std::expected<T, RunEnd>;
using Step = std::expected<void, RunEnd>;

// The message comes first, where the eye lands; the options are one command away.
RunEnd usageError(Console& console, std::string_view message) {
  console.err += "mvnc: error: ";
  console.err += message;
  console.err += '\n';
  console.err += kUsageHint;
  console.err += '\n';
  // Code 2 stands for a request that cannot be carried out as given, while failWithLine ends with
  // 1 for failures met along the way. Choose between the two helpers by that difference, since the
  // code is part of the result.
  return RunEnd{2};
}

// Prints the line as it stands, without adding the "mvnc: " prefix, so callers put it in
// themselves where they want it.
RunEnd failWithLine(Console& console, std::string_view line) {
  console.err += line;
  console.err += '\n';
  return RunEnd{1};
}

// The text has no line end, which lets saveConfigFile add a clause to it before failWithLine
// closes the line.
std::string couldNotRead(std::string_view path, ErrorCode code) {
  return fmt::format("mvnc: could not read '{}': {}", path, errorName(code));
}

// Both slash styles count as separators, so "games\demo/main.bas" gives "main.bas", and a path
// that ends in a separator gives an empty name. The result is a view into the argument and must
// not outlive it.
std::string_view lastPathComponent(std::string_view path) {
  auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Copies byte for byte, so zero bytes in a binary file survive.
Bytes toBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Lets binary data go through writeOutput without a copy. The view borrows the storage of `b`, so
// `b` has to stay alive and unchanged while it is used.
std::string_view asText(const Bytes& b) {
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

// Only words the message; the search itself is done by findResourceDir. A change to the places
// searched has to be repeated in this text. When the path of the executable is not known, only the
// current directory is named.
std::string runtimeLibraryMissing() {
  auto exe = executablePath();
  std::string where = exe ? fmt::format("{} and the four folders above it, then in the current directory",
                                        exe->parent_path().string())
                          : std::string("the current directory");
  return fmt::format("mvnc: runtime library not found: looked for lib/zx48k/runtime in {} (see README)", where);
}

// The image, the text outputs, the memory map, the debug file and the -e report are all written
// through here, so they share one failure message and code 1.
Step writeOutput(Console& console, const std::string& path, std::string_view data) {
  if (auto s = writeFileAtomic(path, data); !s)
    return std::unexpected(failWithLine(console, fmt::format("mvnc: could not write '{}': {}", path,
                                                             errorName(s.error()))));
  return {};
}

// Needs bank_layout_path to be set, which settleOptions checks before the call. The options are
// assigned only after both reading and parsing have worked.
Step readBankLayout(Console& console, CommandLine& cmd) {
  const std::string& path = *cmd.driver.bank_layout_path;
  auto text = readFile(path, kBankLayoutFileLimit);
  if (!text)
    return std::unexpected(usageError(
        console, fmt::format("--bank-layout: could not read '{}': {}", path, errorName(text.error()))));
  auto layout = parseBankLayout(*text);
  if (!layout)
    return std::unexpected(usageError(
        console, fmt::format("--bank-layout: could not parse '{}': {}", path, errorName(layout.error()))));
  // The parser is given only the text, so what depends on the file's location is filled in here,
  // before the layout is moved into the options.
  layout->present = true;
  layout->dir = bankLayoutDir(path);
  layout->path = path;
  cmd.options.bank_layout = std::move(*layout);
  return {};
}

// Runs after the command line has been read, because cmd.set tells which options were given there
// and must keep their values. A default file that cannot be read is passed over in silence, but
// once a file has been read, a duplicate or a missing section ends the run, whether or not -F
// named it.
Step applyConfigFile(Console& console, CommandLine& cmd) {
  std::string path = cmd.driver.config_path.value_or(std::string(kDefaultConfigPath));
  auto text = readFile(path, kConfigFileLimit);
  if (!text) {
    // An unreadable configuration file is no configuration; one named with -F
    // was meant to be read.
    if (cmd.driver.config_path)
      console.err += fmt::format("mvnc: warning: config file '{}' not read ({}); its options are not applied\n", path,
                                 errorName(text.error()));
    return {};
  }
  // The message below can speak of duplicates alone because parseIniFile has no other way to fail.
  auto ini = parseIniFile(*text);
  if (!ini)
    return std::unexpected(
        failWithLine(console, fmt::format("Invalid config file '{}': it has duplicated fields", path)));
  const IniSection* section = findConfigSection(*ini);
  if (!section)
    return std::unexpected(
        failWithLine(console, fmt::format("Section 'mvnc' not found in config file '{}'", path)));
  // Values that could not be understood are gathered from both calls and reported as warnings; the
  // fields they were meant for keep what they had.
  std::vector<std::string> unread;
  applyConfigNumbers(*section, cmd.options, cmd.set, &unread);
  applyConfigBooleans(*section, cmd.options, cmd.set, cmd.driver.basic_loader, &unread);
  for (const auto& u : unread)
    console.err += fmt::format("mvnc: warning: config file '{}': {}, which is not a valid value; ignored\n", path, u);
  return {};
}

// Everything the road hands back that main prints or writes.
struct RoadOutcome {
  // Each line is held without its line end; printDiagnostics adds it.
  std::vector<std::string> lines;
  bool has_errors = false;
  std::string text;  // asm and ir
  // After a binary build exactly one of `flat` and `banked` is set, chosen by split_modules.
  // writeOutputs dereferences them by that same option without checking again.
  std::optional<FlatBuildResult> flat;
  std::optional<BankedBuildResult> banked;
};

// Keeps two kinds of trouble apart. Errors in the user's program come back as a normal outcome
// with has_errors set, so their lines still get printed, while an ErrorCode from the build itself
// ends the run as an internal error.
Flow<RoadOutcome> runRoad(Console& console, const CommandLine& cmd, const Roads& roads, std::string_view text) {
  const std::string& path = *cmd.driver.program_path;
  const CompileOptions& options = cmd.options;
  RoadOutcome outcome;
  ErrorCode failure = ErrorCode::Ok;
  // Shared by the two text outputs. On failure it only records the code, and the common check
  // after the switch turns that into the message.
  auto takeText = [&](Result<TextRoadResult> r) {
    if (!r) return void(failure = r.error());
    outcome.lines = std::move(r->lines);
    outcome.has_errors = r->has_errors;
    outcome.text = std::move(r->text);
  };
  switch (outputKindOf(cmd.driver.output_format)) {
    case OutputKind::asm_text: takeText(roads.asm_output(text, path, options)); break;
    case OutputKind::ir: takeText(roads.ir_output(text, path, options)); break;
    case OutputKind::binary:
      if (cmd.driver.split_modules) {
        auto r = roads.build_split(text, path, options);
        if (!r) {
          // This one code depends on the user's choice of architecture, so it is reported as a
          // usage error with code 2 and does not reach the internal error message below.
          if (r.error() == ErrorCode::ArchHasNoPagingConfig)
            return std::unexpected(usageError(
                console,
                fmt::format("--split-modules: architecture '{}' declares no banks to split into", options.arch)));
          failure = r.error();
          break;
        }
        // The lines are copied out before the whole result is moved into the outcome; after the
        // move `r` must not be read.
        outcome.lines = r->diagnostic_lines;
        outcome.has_errors = r->has_errors;
        outcome.banked = std::move(*r);
      } else {
        auto r = roads.build_flat(text, path, options);
        if (!r) {
          failure = r.error();
          break;
        }
        outcome.lines = r->diagnostic_lines;
        outcome.has_errors = r->has_errors;
        outcome.flat = std::move(*r);
      }
      break;
  }
  if (failure != ErrorCode::Ok)
    return std::unexpected(failWithLine(console, fmt::format("mvnc: internal error: {}", errorName(failure))));
  return outcome;
}

// The diagnostics go to the -e file as its whole content, or to standard error.
// A clean run empties the -e file, so an old report never looks current.
Step printDiagnostics(Console& console, const CommandLine& cmd, const RoadOutcome& outcome) {
  // The report is built whole first, since the -e file is written in one call, even when there are
  // no lines.
  std::string text;
  for (const auto& line : outcome.lines) {
    text += line;
    text += '\n';
  }
  if (cmd.driver.errmsg_path) {
    if (auto w = writeOutput(console, *cmd.driver.errmsg_path, text); !w) return w;
  } else {
    console.err += text;
  }
  return {};
}

// Blocks keep the order of the file list, and the first file that cannot be read ends the run.
// With `named` false the name stays empty, which is how the headless blocks are told from the
// others.
Flow<std::vector<AppendedBlock>> readAppendedFiles(Console& console, const std::vector<std::string>& files,
                                                   bool named) {
  std::vector<AppendedBlock> blocks;
  for (const auto& file : files) {
    auto data = readFile(file, kProgramFileLimit);
    if (!data) return std::unexpected(failWithLine(console, couldNotRead(file, data.error())));
    blocks.push_back(AppendedBlock{named ? std::string(lastPathComponent(file)) : std::string(), toBytes(*data)});
  }
  return blocks;
}

// The match is exact and case-sensitive. An empty result is not an error: it sends writeOutputs on
// to its nex branch or to the plain one.
std::optional<ImageFormat> containerFormat(std::string_view format) {
  if (format == "tap") return ImageFormat::tap;
  if (format == "tzx") return ImageFormat::tzx;
  if (format == "sna") return ImageFormat::sna;
  if (format == "z80") return ImageFormat::z80;
  return std::nullopt;
}

// Wraps a flat build as a layout with a single block, so that it can go through write_nex and
// basicAreaMessage, which take layouts. Without an explicit entry the program starts at its
// origin: origin 32768 and no entry give entry 32768.
ImageLayout flatNexLayout(const FlatBuildResult& flat) {
  ImageLayout layout;
  auto origin = static_cast<std::uint16_t>(flat.origin);
  layout.blocks.push_back(PlacedBlock{flat.image, std::nullopt, origin});
  layout.origin = origin;
  layout.entry = flat.entry ? static_cast<std::uint16_t>(*flat.entry) : origin;
  return layout;
}

// Expects an outcome without errors from runRoad. The main output is written first, then the
// memory map, then the debug file, and a failure stops there, so files already written stay on
// disk.
Step writeOutputs(Console& console, const CommandLine& cmd, const Roads& roads,
                                  const RoadOutcome& outcome) {
  const DriverValues& d = cmd.driver;
  const CompileOptions& o = cmd.options;
  const std::string& format = d.output_format;
  // Without an output path the name comes from the program: "src/game.bas" with extension "tap"
  // becomes "game.tap", which has no folder and so lands in the current directory.
  std::string outPath = d.output_path.value_or(outputFileName(*d.program_path, outputExtension(format)));
  bool binaryRoad = outputKindOf(format) == OutputKind::binary;

  if (auto container = containerFormat(format)) {
    auto named = readAppendedFiles(console, d.append_binaries, true);
    if (!named) return std::unexpected(named.error());
    auto headless = readAppendedFiles(console, d.append_headless_binaries, false);
    if (!headless) return std::unexpected(headless.error());
    // Taken from the output path, not from the source, and with its extension: "out/game.tap"
    // gives "game.tap". It is a view into outPath, which lives to the end of the function.
    std::string_view programName = lastPathComponent(outPath);
    Result<Bytes> image;
    // Both container branches can meet BlockOverBasicArea, which gets a message made from the
    // layout, the loader and autorun settings instead of the bare error name.
    auto basicAreaFailure = [&](const ImageLayout& layout, bool machine128k) {
      return std::unexpected(failWithLine(
          console, fmt::format("mvnc: error: cannot write '{}': {}", outPath,
                               basicAreaMessage(layout, machine128k, d.basic_loader, o.autorun))));
    };
    if (d.split_modules) {
      const ImageLayout& layout = outcome.banked->layout;
      image = roads.write_banked_image(*container, layout, programName, d.basic_loader, o.autorun);
      // A banked result carries no machine flag here, so one paged block is enough to have the
      // message treat the machine as a 128K one.
      const bool paged = std::any_of(layout.blocks.begin(), layout.blocks.end(),
                                     [](const PlacedBlock& b) { return b.paged(); });
      if (!image && image.error() == ErrorCode::BlockOverBasicArea) return basicAreaFailure(layout, paged);
      if (!image)
        return std::unexpected(usageError(
            console, fmt::format("--split-modules: cannot write '{}' output: {}", format, errorName(image.error()))));
    } else {
      const FlatBuildResult& flat = *outcome.flat;
      image = roads.write_flat_image(*container, flat, programName, d.basic_loader, o.autorun, *named, *headless);
      // A flat build has no layout of its own, so one is made just for the message.
      if (!image && image.error() == ErrorCode::BlockOverBasicArea)
        return basicAreaFailure(flatNexLayout(flat), flat.machine128k);
      // Nothing is printed at this point; the error code travels in the RunEnd for the caller.
      if (!image) return std::unexpected(RunEnd{1, image.error()});
    }
    if (auto w = writeOutput(console, outPath, asText(*image)); !w) return w;
  } else if (format == "nex") {
    ImageLayout layout = d.split_modules ? outcome.banked->layout : flatNexLayout(*outcome.flat);
    // The separate flag tells a stack pointer given as 0 from one not given at all, as both pass 0
    // in the second argument.
    auto image = roads.write_nex(layout, d.nex_sp.value_or(0), d.nex_sp.has_value());
    if (!image) {
      if (image.error() == ErrorCode::OrgBelowRam)
        return std::unexpected(usageError(
            console, fmt::format("--org ${:x}: below $4000, no RAM bank to map it to", layout.origin)));
      return std::unexpected(
          usageError(console, fmt::format("cannot write 'nex' output: {}", errorName(image.error()))));
    }
    if (auto w = writeOutput(console, outPath, asText(*image)); !w) return w;
  } else {
    // Split builds must be turned away before the next step, because they leave `flat` empty and
    // it is dereferenced there for binary formats.
    if (d.split_modules)
      return std::unexpected(
          usageError(console, "--split-modules needs a bank-aware output format (-f tap, -f tzx or -f z80)"));
    std::string_view data = binaryRoad ? asText(outcome.flat->image) : std::string_view(outcome.text);
    if (auto w = writeOutput(console, outPath, data); !w) return w;
  }

  // Text outputs have neither a memory map nor a debug file, and neither build result is set for
  // them.
  if (!binaryRoad) return {};
  const std::string& map = d.split_modules ? outcome.banked->memory_map : outcome.flat->memory_map;
  const std::string& dbg = d.split_modules ? outcome.banked->debug_sidecar : outcome.flat->debug_sidecar;
  // The map is written only when a path was given for it, whereas the debug file depends on the
  // debug option and falls back to a name derived from the output path.
  if (d.mmap_path)
    if (auto w = writeOutput(console, *d.mmap_path, map); !w) return w;
  if (o.debug)
    if (auto w = writeOutput(console, d.dbg_path.value_or(defaultDbgPath(outPath)), dbg); !w) return w;
  return {};
}

// Saving never replaces a file it cannot read back, so its other sections survive.
RunEnd saveConfigFile(Console& console, const CommandLine& cmd) {
  // The options written are the settled ones, so values taken from the configuration file just
  // read are saved along with those of the command line.
  const std::string& path = *cmd.driver.save_config_path;
  auto kept = sectionsKeptBySave(path);
  if (!kept) {
    ErrorCode code = kept.error();
    if (code == ErrorCode::DuplicateSection || code == ErrorCode::DuplicateOption)
      return failWithLine(console, fmt::format("Invalid config file '{}': it has duplicated fields; "
                                               "--save-config left it unchanged",
                                               path));
    return failWithLine(console, couldNotRead(path, code) + "; --save-config left it unchanged");
  }
  if (auto s = writeConfig(path, *kept, cmd.options, cmd.driver.basic_loader); !s)
    return failWithLine(console, fmt::format("mvnc: could not write '{}': {}", path, errorName(s.error())));
  return RunEnd{0};
}

// Help and version requests also come back as an early end, with code 0 and their text on standard
// output, so callers treat them like any other stop.
Flow<CommandLine> readCommandLine(Console& console, const std::vector<std::string>& args, const Environment& env) {
  CompileOptions defaults;
  // This is set before parsing because readOptions starts from these defaults. An empty variable
  // counts as absent; otherwise the folder would become a path from the root.
  if (env.local_app_data && !env.local_app_data->empty())
    defaults.user_module_dir = *env.local_app_data + "/tessaly_basic/modules";
  std::optional<std::string> dbgPath;
  // The debug file path is taken out separately from the parsed options and is put back into the
  // driver values once parsing has succeeded.
  auto prepared = prepareArguments(args, dbgPath);
  std::vector<std::string> notices;
  auto parsed = readOptions(prepared, defaults, notices);
  // Notices are printed before the result is looked at, so they appear even when parsing stopped.
  for (const auto& n : notices) {
    console.err += n;
    console.err += '\n';
  }
  if (!parsed) {
    switch (parsed.error().kind) {
      case OptionStop::Kind::help: console.out += longUsageText(); return std::unexpected(RunEnd{0});
      case OptionStop::Kind::version: console.out += versionLine(); return std::unexpected(RunEnd{0});
      case OptionStop::Kind::usage: return std::unexpected(usageError(console, parsed.error().message));
    }
  }
  parsed->driver.dbg_path = std::move(dbgPath);
  return std::move(*parsed);
}

// The order matters. Unknown arguments are refused before any file is opened, the architecture is
// checked against the library's own list, and the configuration file is applied before the
// combination check, because its values can complete a forbidden combination.
Flow<CommandLine> settleOptions(Console& console, const std::vector<std::string>& args, const Environment& env) {
  auto cmd = readCommandLine(console, args, env);
  if (!cmd) return cmd;
  if (auto m = checkUnrecognized(*cmd)) return std::unexpected(usageError(console, *m));
  if (auto m = checkBankLayoutNeedsSplit(*cmd)) return std::unexpected(usageError(console, *m));
  if (cmd->driver.bank_layout_path)
    if (auto r = readBankLayout(console, *cmd); !r) return std::unexpected(r.error());
  // One lookup serves both the runtime check and the list of architectures, so both speak of the
  // same library folder.
  const std::string lib = findResourceDir("lib");
  // Without it every compile would fail later, at a line of some runtime file.
  if (!isDirectory(std::filesystem::path(lib) / "zx48k" / "runtime"))
    return std::unexpected(failWithLine(console, runtimeLibraryMissing()));
  auto names = architectureNames(lib);
  if (!names) return std::unexpected(RunEnd{1, names.error()});
  if (auto m = checkArchitecture(*cmd, *names)) return std::unexpected(usageError(console, *m));
  if (auto r = applyConfigFile(console, *cmd); !r) return std::unexpected(r.error());
  if (auto m = checkOptionCombinations(*cmd)) return std::unexpected(usageError(console, *m));
  // These are only warnings and the run continues. They come last so that they judge the final
  // options.
  for (const auto& w : optionsWithoutEffect(*cmd)) console.err += fmt::format("mvnc: warning: {}\n", w);
  return cmd;
}

}  // namespace

// Drops the folder and the last extension only: "a/game.v2.bas" keeps "game.v2". A leading dot is
// part of the name, so ".bas" is not cut down to nothing.
std::string outputFileName(std::string_view programPath, std::string_view extension) {
  std::string_view name = lastPathComponent(programPath);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  return joinWithDot(name, extension);
}

// The program is read only after the options are settled, so a usage error is reported before a
// missing source file.
RunEnd compilerMain(const std::vector<std::string>& args, const Environment& env, const Roads& roads,
                    Console& console) {
  auto cmd = settleOptions(console, args, env);
  if (!cmd) return cmd.error();
  const std::string& path = *cmd->driver.program_path;
  auto program = readFile(path, kProgramFileLimit);
  if (!program) {
    // A missing program is treated as a mistake on the command line and ends with code 2; any
    // other read failure ends with 1.
    if (program.error() == ErrorCode::FileNotFound)
      return usageError(console, fmt::format("No such file or directory: '{}'", path));
    return failWithLine(console, couldNotRead(path, program.error()));
  }
  auto outcome = runRoad(console, *cmd, roads, *program);
  if (!outcome) return outcome.error();
  if (auto p = printDiagnostics(console, *cmd, *outcome); !p) return p.error();
  // Diagnostics are out by now. With errors, or when only parsing was asked for, no output file is
  // touched.
  if (!cmd->driver.parse_only && !outcome->has_errors)
    if (auto w = writeOutputs(console, *cmd, roads, *outcome); !w) return w.error();
  // This return stands before the save, so a failed compile never changes the configuration file.
  if (outcome->has_errors) return RunEnd{1};
  if (cmd->driver.save_config_path) return saveConfigFile(console, *cmd);
  return RunEnd{0};
}

}  // namespace mvn::driver
