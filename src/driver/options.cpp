/*
 * Turns the arguments of mvnc into a CommandLine record and checks that the options fit together.
 * prepareArguments first rewrites the raw arguments so that each option and each value stands
 * alone; readOptions relies on that, since it does not split --name=value or letter clusters
 * itself. It looks each argument up in kOptionTable and passes it to applyFlag or applyValue,
 * which fill one LoopState. The check functions then judge the finished record, and
 * checkOptionCombinations also writes derived values into it. Problems go back to the caller as
 * message text, and nothing is printed here.
 */
#include "driver/options.h"

#include <array>
#include <unordered_set>

#include "common/text.h"

namespace mvn::driver {
namespace {

// Returned as it stands by shortUsageText. The text starts right after the raw string's opening
// bracket, so it has no blank first line, and it ends with its own newline. It is kept by hand: a
// change to kOptionTable or kFormats does not reach it.
constexpr std::string_view kShortUsage = R"USAGE(usage: mvnc [-h] [-d] [-O OPTIMIZE] [-o OUTPUT_FILE] [-T | -t | -A | -E |
            --parse-only | -f {asm,bin,ir,sna,tap,tzx,z80,nex}] [-B] [-a] [-S ORG]
            [-e STDERR] [--array-base ARRAY_BASE] [--string-base STRING_BASE]
            [-Z] [-H HEAP_SIZE] [--heap-address HEAP_ADDRESS] [--debug-memory]
            [--debug-array] [--enable-break] [--explicit]
            [-D DEFINES] [-M MEMORY_MAP] [-i] [-I INCLUDE_PATH] [--strict]
            [--headerless] [--version] [--append-binary APPEND_BINARY]
            [--append-headless-binary APPEND_HEADLESS_BINARY] [-N]
            [--arch ARCH] [--expect-warnings EXPECT_WARNINGS]
            [-W DISABLE_WARNING] [+W ENABLE_WARNING] [--hide-warning-codes]
            [-F CONFIG_FILE] [--save-config SAVE_CONFIG]
            [--opt-strategy {size,speed,auto}] [-m MODULE_PATH]
            [--split-modules] [--bank-layout BANK_LAYOUT] [--cow-strings]
            [--bool-short-circuit] [--set:FORMAT:KEY VALUE]
            PROGRAM
)USAGE";

// Also kept by hand, apart from kOptionTable. The defaults it quotes are plain text and are not
// read from CompileOptions, so a changed default must be changed here too.
constexpr std::string_view kLongUsage = R"USAGE(usage: mvnc [options] <program>

Compiles a Marven BASIC program.

options:
  -o, --output <file>        write output to <file> (default: <program>.<format>)
  -e, --errmsg <file>        write diagnostics to <file> (default: stderr)
  -f, --output-format <fmt>  asm | ir | bin | tap | tzx | sna | z80 | nex (default: bin)
  -O, --optimize <n>         optimization level (default: 2)
  --arch <name>              target architecture: zx48k (default) | zxnext | zx81sd | zx128k
  -I, --include-path <dirs>  colon-separated extra include directories
  -m, --module-path <dirs>   colon-separated extra USE/FROM...USE module directories
  --split-modules            compile each USEd MODULE into its own bank (paged archs)
  --bank-layout <file>       pin USEd MODULEs to specific banks (requires --split-modules)
                             (extension)
  --set:<fmt>:<key> <value>  per-format setting, valid only with -f <fmt> (extension):
                             --set:nex:sp <addr>            .nex header SP (default: derived from --org)
                             --set:tap:sp / --set:tzx:sp <addr>  program prologue loads SP (default: keep caller's)
  --array-base <n>           default lower index for arrays (0 by default)
  --string-base <n>          default lower index for strings (0 by default)
  -Z, --sinclair             array-base/string-base = 1, case-insensitive identifiers
  -i, --ignore-case          case-insensitive identifiers
  --explicit                 requires all variables/functions to be declared before use
  --strict                   force explicit type declaration
  --enable-break             enables program execution BREAK detection
  --headerless               header-less mode: omit asm prologue and epilogue
  --debug-array              enables array boundary checking
  --cow-strings              enables copy-on-write string runtime (extension)
  --bool-short-circuit       makes AND/OR short-circuit like ANDALSO/ORELSE: the right operand is no
                             longer always evaluated (extension)
  --debug-memory             enables out-of-memory checking on heap allocations
  -N, --zxnext               enables ZX Next asm extended opcodes
  -D, --define <name[=val]>  pre-defines a preprocessor macro
  -W, --disable-warning <n>  disables warning WNNN (e.g. -W100 or -W 100)
  +W, --enable-warning <n>   re-enables warning WNNN
  --expect-warnings <n>      silences the first N warnings
  --hide-warning-codes       hides [Wxxx] codes in warning messages
  -S, --org <addr>           start of machine code (default: 32768)
  -H, --heap-size <n>        sets heap size in bytes (default: 4768)
  --heap-address <addr>      sets the heap address (default: right after program data)
  -T, --tzx, -t, --tap       DEPRECATED aliases for -f tzx / -f tap
  -A, --asm                  DEPRECATED alias for -f asm
  -E, --emit-backend         DEPRECATED alias for -f ir
  --parse-only               only parse and check, write no output file
  -B, --BASIC, -a, --autorun BASIC-loader/autorun flags (tap/tzx/sna/z80 output)
  --append-binary <file>     appends a named CODE block (requires tap/tzx output)
  --append-headless-binary <file>  appends a headerless block (requires tap/tzx output)
  -M, --mmap <file>          writes a "hex address: label" memory map (under --split-modules,
                             a paged label reads "bank-hex::hex address: label")
  --opt-strategy <s>         size | speed | auto (default: auto)
  -F, --config-file <file>   load options from an .ini config file (default: ./project.ini)
  --save-config <file>       save current options to an .ini config file
  --version                  show version and exit
  -d, --debug                writes a .dbg source-level debug sidecar (--debug=FILE overrides the path)
  -h, --help                 show this message
)USAGE";

// prepareArguments uses these two lists to take clusters apart. A flag letter lets the cluster go
// on, while a value letter ends it and takes the rest as its value. Case counts: t is --tap and T
// is --tzx.
constexpr std::string_view kFlagLetters = "hdTtAEBaNZi";
constexpr std::string_view kValueLetters = "OoSeHDMIFWf";

// The values -f accepts, matched exactly. The message in applyValue spells the same choices out by
// hand, so the two must change together.
constexpr std::array<std::string_view, 8> kFormats = {"asm", "ir", "bin", "sna", "tap", "tzx", "z80", "nex"};
constexpr std::array<std::string_view, 3> kStrategies = {"size", "speed", "auto"};
// 141 (a constant division by zero) can be silenced like every other warning.
constexpr std::array<std::string_view, 14> kWarningCodes = {"100", "101", "110", "120", "130", "140", "141",
                                                            "150", "160", "170", "180", "190", "200", "300"};
// These two lists only feed the messages of applySetOption. What is really accepted is decided in
// parseSetOption, so a new format or key has to be added in both places.
constexpr std::string_view kSetFormatList = "nex, tap, tzx";
constexpr std::string_view kSetKeyList = "sp";

// The order matters: takesValue treats output and everything after it as options with a value. A
// flag added below output would swallow the argument that follows it.
enum class Opt : std::uint8_t {
  help, version, tzx, tap, asm_, emit_backend, parse_only, basic, autorun, split_modules, debug, sinclair,
  ignore_case, explicit_, strict, enable_break, headerless, debug_array, cow_strings, bool_short_circuit,
  debug_memory, zxnext, hide_warning_codes,
  // The options below take a value.
  output, errmsg, output_format, append_binary, append_headless_binary, mmap, opt_strategy, optimize,
  config_file, save_config, arch, include_path, module_path, bank_layout, array_base, string_base, define,
  expect_warnings, org, heap_size, heap_address, disable_warning, enable_warning,
};

// One row per option. The id selects the action, and the three strings only serve to recognise the
// option and to name it in messages.
struct OptionSpec {
  std::string_view short_name;  // empty when the option has none
  std::string_view long_name;
  std::string_view display;  // how messages name it
  Opt id;
};

// Searched from the top by findOption. The views point at string literals, so a pointer to a row,
// or a copy of its display name, stays valid for the whole run.
constexpr OptionSpec kOptionTable[] = {
    {"-h", "--help", "-h/--help", Opt::help},
    {"", "--version", "--version", Opt::version},
    {"-T", "--tzx", "-T/--tzx", Opt::tzx},
    {"-t", "--tap", "-t/--tap", Opt::tap},
    {"-A", "--asm", "-A/--asm", Opt::asm_},
    {"-E", "--emit-backend", "-E/--emit-backend", Opt::emit_backend},
    {"", "--parse-only", "--parse-only", Opt::parse_only},
    {"-B", "--BASIC", "-B/--BASIC", Opt::basic},
    {"-a", "--autorun", "-a/--autorun", Opt::autorun},
    {"", "--split-modules", "--split-modules", Opt::split_modules},
    {"-d", "--debug", "-d/--debug", Opt::debug},
    {"-Z", "--sinclair", "-Z/--sinclair", Opt::sinclair},
    {"-i", "--ignore-case", "-i/--ignore-case", Opt::ignore_case},
    {"", "--explicit", "--explicit", Opt::explicit_},
    {"", "--strict", "--strict", Opt::strict},
    {"", "--enable-break", "--enable-break", Opt::enable_break},
    {"", "--headerless", "--headerless", Opt::headerless},
    {"", "--debug-array", "--debug-array", Opt::debug_array},
    {"", "--cow-strings", "--cow-strings", Opt::cow_strings},
    {"", "--bool-short-circuit", "--bool-short-circuit", Opt::bool_short_circuit},
    {"", "--debug-memory", "--debug-memory", Opt::debug_memory},
    {"-N", "--zxnext", "-N/--zxnext", Opt::zxnext},
    {"", "--hide-warning-codes", "--hide-warning-codes", Opt::hide_warning_codes},
    {"-o", "--output", "-o/--output", Opt::output},
    {"-e", "--errmsg", "-e/--errmsg", Opt::errmsg},
    {"-f", "--output-format", "-f/--output-format", Opt::output_format},
    {"", "--append-binary", "--append-binary", Opt::append_binary},
    {"", "--append-headless-binary", "--append-headless-binary", Opt::append_headless_binary},
    {"-M", "--mmap", "-M/--mmap", Opt::mmap},
    {"", "--opt-strategy", "--opt-strategy", Opt::opt_strategy},
    {"-O", "--optimize", "-O/--optimize", Opt::optimize},
    {"-F", "--config-file", "-F/--config-file", Opt::config_file},
    {"", "--save-config", "--save-config", Opt::save_config},
    {"", "--arch", "--arch", Opt::arch},
    {"-I", "--include-path", "-I/--include-path", Opt::include_path},
    {"-m", "--module-path", "-m/--module-path", Opt::module_path},
    {"", "--bank-layout", "--bank-layout", Opt::bank_layout},
    {"", "--array-base", "--array-base", Opt::array_base},
    {"", "--string-base", "--string-base", Opt::string_base},
    {"-D", "--define", "-D/--define", Opt::define},
    {"", "--expect-warnings", "--expect-warnings", Opt::expect_warnings},
    {"-S", "--org", "-S/--org", Opt::org},
    {"-H", "--heap-size", "-H/--heap-size", Opt::heap_size},
    {"", "--heap-address", "--heap-address", Opt::heap_address},
    {"-W", "--disable-warning", "-W/--disable-warning", Opt::disable_warning},
    {"+W", "--enable-warning", "+W/--enable-warning", Opt::enable_warning},
};

// Exact match only: abbreviated long names are not found. The test for an empty short name is
// needed because an empty argument would otherwise equal the empty short_name of --version and be
// read as that option.
const OptionSpec* findOption(std::string_view arg) {
  for (const auto& spec : kOptionTable)
    if (arg == spec.long_name || (!spec.short_name.empty() && arg == spec.short_name)) return &spec;
  return nullptr;
}

// Compares positions in the enum, so it holds only while the flags stay above output.
bool takesValue(Opt id) { return id >= Opt::output; }

template <std::size_t N>
bool isOneOf(std::string_view value, const std::array<std::string_view, N>& choices) {
  for (auto c : choices)
    if (value == c) return true;
  return false;
}

// Wraps a message as a stop of the usage kind. The std::unexpected converts to the return type of
// readOptions, so a caller there can return it directly.
std::unexpected<OptionStop> usage(std::string message) {
  return std::unexpected(OptionStop{OptionStop::Kind::usage, std::move(message)});
}

std::string invalidInt(std::string_view display, std::string_view value) {
  return "argument " + std::string(display) + ": invalid int value: '" + std::string(value) + "'";
}

// Puts the W back before the code, since both -W and +W pass the bare digits: -W 999 is reported
// as 'W999'.
std::string invalidWarning(std::string_view display, std::string_view code) {
  return "argument " + std::string(display) + ": Invalid warning option 'W" + std::string(code) + "'";
}

// The option loop's state beside the record it fills.
struct LoopState {
  // Starts as the caller's defaults and is moved out when the loop ends without a stop.
  CommandLine cmd;
  // A view into kOptionTable, so it needs no copy. Empty means that no member of the group has
  // been seen yet.
  std::string_view first_format;  // display name of the first format-group member seen
};

// A member of the format group: refused after any earlier member, itself included.
std::optional<std::string> joinFormatGroup(LoopState& state, std::string_view display) {
  // The later option is named first: -T followed by -f tap gives "argument -f/--output-format: not
  // allowed with argument -T/--tzx".
  if (!state.first_format.empty())
    return "argument " + std::string(display) + ": not allowed with argument " + std::string(state.first_format);
  state.first_format = display;
  return std::nullopt;
}

std::string deprecationNotice(std::string_view flag, std::string_view format) {
  return "WARNING: deprecated flag --" + std::string(flag) + " (use -f " + std::string(format) +
         " or --output-format=" + std::string(format) + " instead)";
}

// Applies an option that takes no value and returns a message if it is refused. Beside the value
// itself, many cases set a mark in c.set, which records that the option was given; the value alone
// cannot show that when it equals the default.
std::optional<std::string> applyFlag(LoopState& state, const OptionSpec& spec, std::vector<std::string>& notices) {
  CommandLine& c = state.cmd;
  CompileOptions& o = c.options;
  // Shared by the four old aliases. The group check comes first, so a refused alias neither
  // changes the output format nor leaves a notice. The flag's name and the format are separate
  // because they can differ: --emit-backend selects ir.
  auto deprecated = [&](std::string_view flag, std::string_view format) -> std::optional<std::string> {
    if (auto err = joinFormatGroup(state, spec.display)) return err;
    c.driver.output_format = std::string(format);
    notices.push_back(deprecationNotice(flag, format));
    return std::nullopt;
  };
  switch (spec.id) {
    case Opt::tzx: return deprecated("tzx", "tzx");
    case Opt::tap: return deprecated("tap", "tap");
    case Opt::asm_: return deprecated("asm", "asm");
    case Opt::emit_backend: return deprecated("emit-backend", "ir");
    // Counts as a member of the format group, so it cannot be combined with -f or its aliases, but
    // it leaves output_format as it was. The later format checks therefore still run against that
    // value.
    case Opt::parse_only:
      if (auto err = joinFormatGroup(state, spec.display)) return err;
      c.driver.parse_only = true;
      break;
    case Opt::basic: c.driver.basic_loader = c.set.basic_loader = true; break;
    case Opt::autorun: o.autorun = c.set.autorun = true; break;
    case Opt::split_modules: c.driver.split_modules = true; break;
    case Opt::debug: o.debug = true; break;
    // Sets several options at once, and arguments are applied in the order given. With -Z
    // --array-base 0 the array base ends as 0; with the two swapped it ends as 1.
    case Opt::sinclair:
      o.array_base = o.string_base = 1;
      o.case_insensitive = o.sinclair = true;
      c.set.array_base = c.set.string_base = c.set.case_insensitive = true;
      break;
    case Opt::ignore_case: o.case_insensitive = c.set.case_insensitive = true; break;
    case Opt::explicit_: o.explicit_ = true; break;
    case Opt::strict: o.strict = c.set.strict = true; break;
    case Opt::enable_break: o.enable_break = true; break;
    case Opt::headerless: o.headerless = c.set.headerless = true; break;
    case Opt::debug_array: o.array_check = c.set.array_check = true; break;
    case Opt::cow_strings: o.cow_strings = true; break;
    case Opt::bool_short_circuit: o.bool_short_circuit = true; break;
    case Opt::debug_memory: o.memory_check = c.set.memory_check = true; break;
    case Opt::zxnext: o.zxnext = c.set.zxnext = true; break;
    case Opt::hide_warning_codes: o.hide_warning_codes = c.set.hide_warning_codes = true; break;
    default: break;
  }
  return std::nullopt;
}

// Reads a number in base 10 into the type of the field. The field and its mark are written
// together and only after a successful read, so a refused value leaves both untouched. The
// prefixes and suffixes of parseOptionNumber are not handled here.
template <std::integral T>
std::optional<std::string> readDecimal(std::string_view display, std::string_view value, T& field, bool& flag) {
  auto n = parseInteger<T>(value, 10);
  if (!n) return invalidInt(display, value);
  field = *n;
  flag = true;
  return std::nullopt;
}

// Applies an option together with the argument that followed it. A plain assignment means the last
// use wins, while the push_back cases collect every use in order. File paths and the architecture
// name are stored unchecked here; checkArchitecture judges the latter.
std::optional<std::string> applyValue(LoopState& state, const OptionSpec& spec, const std::string& value) {
  CommandLine& c = state.cmd;
  CompileOptions& o = c.options;
  switch (spec.id) {
    case Opt::output: c.driver.output_path = value; break;
    case Opt::errmsg: c.driver.errmsg_path = value; break;
    // The value is checked before the group, so -T -f foo reports the invalid choice and not the
    // clash with -T.
    case Opt::output_format:
      if (!isOneOf(value, kFormats))
        return "argument -f/--output-format: invalid choice: '" + value +
               "' (choose from asm, bin, ir, sna, tap, tzx, z80, nex)";
      if (auto err = joinFormatGroup(state, spec.display)) return err;
      c.driver.output_format = value;
      break;
    case Opt::append_binary: c.driver.append_binaries.push_back(value); break;
    case Opt::append_headless_binary: c.driver.append_headless_binaries.push_back(value); break;
    case Opt::mmap: c.driver.mmap_path = value; break;
    case Opt::opt_strategy:
      if (!isOneOf(value, kStrategies))
        return "argument --opt-strategy: invalid choice: '" + value + "' (choose from size, speed, auto)";
      o.opt_strategy = value;
      break;
    case Opt::optimize: return readDecimal(spec.display, value, o.optimization_level, c.set.optimization_level);
    case Opt::config_file: c.driver.config_path = value; break;
    case Opt::save_config: c.driver.save_config_path = value; break;
    case Opt::arch: o.arch = value; break;
    // Replaces the whole list: -I a:b followed by -I c leaves only c, together with nothing from
    // the defaults. Several directories have to be given in one value. --module-path works the
    // same way, unlike -D, which adds up.
    case Opt::include_path: o.include_dirs = split(value, ':', true); break;
    case Opt::module_path: o.module_dirs = split(value, ':', true); break;
    case Opt::bank_layout: c.driver.bank_layout_path = value; break;
    case Opt::array_base: return readDecimal(spec.display, value, o.array_base, c.set.array_base);
    case Opt::string_base: return readDecimal(spec.display, value, o.string_base, c.set.string_base);
    case Opt::define: o.defines.push_back(value); break;
    case Opt::expect_warnings:
      return readDecimal(spec.display, value, o.expected_warnings, c.set.expected_warnings);
    // The number is read as 64 bits and checked before it is narrowed. Without the range test
    // 65536 would wrap to 0 and be accepted as an address.
    case Opt::org: {
      auto n = parseOptionNumber(value);
      if (!n || *n < 0 || *n > 0xFFFF) return "Invalid --org option '" + value + "'";
      o.org = static_cast<std::uint16_t>(*n);
      c.set.org = true;
      break;
    }
    // Read into a 16-bit local first, so that heap_size is assigned only once the number has been
    // accepted.
    case Opt::heap_size: {
      std::uint16_t size = 0;
      auto err = readDecimal(spec.display, value, size, c.set.heap_size);
      if (!err) o.heap_size = size;
      return err;
    }
    case Opt::heap_address: {
      auto n = parseOptionNumber(value);
      if (n && *n >= 0 && *n <= 0xFFFF) {
        o.heap_address = static_cast<std::uint16_t>(*n);
        c.set.heap_address = true;
      }
      break;
    }
    // Only the code itself is checked here. Whether the same code is also enabled can be told only
    // after all arguments are read, so checkOptionCombinations does that.
    case Opt::disable_warning:
      if (!isKnownWarningCode(value)) return invalidWarning(spec.display, value);
      c.driver.disabled_warnings.push_back(value);
      break;
    case Opt::enable_warning:
      if (!isKnownWarningCode(value)) return invalidWarning(spec.display, value);
      c.driver.enabled_warnings.push_back(value);
      break;
    default: break;
  }
  return std::nullopt;
}

// Handles --set:<format>:<key>. The caller has already matched the six characters of "--set:", so
// the substr is in range and --set:tap:sp passes on "tap:sp". The option's name is judged before
// its value. The full text is stored too, because a mismatch with the output format is found later
// and the message quotes it.
std::optional<std::string> applySetOption(LoopState& state, const std::string& option, const std::string& value) {
  auto format = parseSetOption(std::string_view(option).substr(6));
  if (!format) {
    switch (format.error()) {
      case SetOptionError::no_colon:
        return "argument " + option + ": expected --set:<format>:<key> (formats: " + std::string(kSetFormatList) +
               ")";
      case SetOptionError::unknown_format:
        return "argument " + option + ": unknown format (choose from " + std::string(kSetFormatList) + ")";
      case SetOptionError::unknown_key:
        return "argument " + option + ": unknown key for this format (choose from " + std::string(kSetKeyList) + ")";
    }
  }
  auto n = parseOptionNumber(value);
  if (!n || *n < 0 || *n > 0xFFFF) return "argument " + option + ": invalid address '" + value + "'";
  state.cmd.driver.set_options.push_back(SetOption{option, *format, static_cast<std::uint16_t>(*n)});
  return std::nullopt;
}

// The formats that --BASIC and --autorun can go with. bin and nex are not among them, which is why
// the zx81sd check adds nex by itself.
bool isBinaryContainer(std::string_view format) {
  return format == "sna" || format == "tap" || format == "tzx" || format == "z80";
}

}  // namespace

std::string_view shortUsageText() { return kShortUsage; }
std::string_view longUsageText() { return kLongUsage; }
std::string versionLine() { return "mvnc " + std::string(kVersion) + "\n"; }

// Works in three passes, and the order matters. Each keeps element 0, the program's name, which
// readOptions skips. A "--" ends the rewriting in every pass: it and all that follows are copied
// unchanged, so a file name after it may look like an option.
std::vector<std::string> prepareArguments(const std::vector<std::string>& args, std::optional<std::string>& dbgPath) {
  if (args.empty()) return {};
  std::vector<std::string> pass1;
  pass1.push_back(args[0]);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      pass1.insert(pass1.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    // Must come before the general split at '='. --debug takes no value, so --debug=out.dbg split
    // in two would leave out.dbg as a loose argument, and readOptions would take it for the
    // program.
    if (a.starts_with("--debug=")) {
      dbgPath = a.substr(8);
      pass1.emplace_back("--debug");
    } else {
      pass1.push_back(a);
    }
  }
  // Second pass: cuts a long option at its first '=' only, so --define=A=1 becomes "--define" and
  // "A=1". An empty value, as in --output=, still gives a second, empty element.
  std::vector<std::string> pass2;
  pass2.push_back(pass1[0]);
  for (std::size_t i = 1; i < pass1.size(); ++i) {
    const std::string& a = pass1[i];
    if (a == "--") {
      pass2.insert(pass2.end(), pass1.begin() + static_cast<std::ptrdiff_t>(i), pass1.end());
      break;
    }
    auto eq = a.find('=');
    if (a.size() >= 3 && a.starts_with("--") && eq != std::string::npos) {
      pass2.push_back(a.substr(0, eq));
      pass2.push_back(a.substr(eq + 1));
    } else {
      pass2.push_back(a);
    }
  }
  // Third pass: takes clusters of short options apart. -dO3 becomes -d, -O and 3, and -W100
  // becomes -W and 100.
  std::vector<std::string> out;
  out.push_back(pass2[0]);
  for (std::size_t i = 1; i < pass2.size(); ++i) {
    const std::string& a = pass2[i];
    if (a == "--") {
      out.insert(out.end(), pass2.begin() + static_cast<std::ptrdiff_t>(i), pass2.end());
      break;
    }
    // Left alone are two-character arguments such as -d, long options, and whatever does not start
    // with a dash.
    if (a.size() < 3 || a[0] != '-' || a[1] == '-') {
      out.push_back(a);
      continue;
    }
    std::vector<std::string> expanded;
    bool kept = false;
    for (std::size_t k = 1; k < a.size(); ++k) {
      char letter = a[k];
      if (kFlagLetters.find(letter) != std::string_view::npos) {
        expanded.push_back(std::string("-") + letter);
      } else if (kValueLetters.find(letter) != std::string_view::npos) {
        expanded.push_back(std::string("-") + letter);
        // With nothing left in the cluster the value is the next argument: -Bo game.tap becomes
        // -B, -o and game.tap.
        if (k + 1 < a.size()) expanded.push_back(a.substr(k + 1));
        break;
      } else {
        // One letter from neither list keeps the whole argument as written and drops what was
        // expanded so far. So -10 survives as the value of a preceding option, and -dq reaches
        // readOptions in one piece, to be reported as unrecognized.
        kept = true;
        break;
      }
    }
    if (kept) out.push_back(a);
    else out.insert(out.end(), expanded.begin(), expanded.end());
  }
  return out;
}

// Reads hexadecimal as 0x1F, 1FH or $1F, binary as %101 or 101B, and anything else as decimal. The
// result is not limited to 16 bits, so callers check the range themselves.
std::optional<std::int64_t> parseOptionNumber(std::string_view text) {
  // Upper case first, so that each prefix and suffix needs one test only. The string t has to
  // outlive the view s that points into it.
  std::string t = asciiUpper(trim(text, " \t"));
  if (t.empty()) return std::nullopt;
  std::string_view s = t;
  auto read = [](std::string_view digits, int base) -> std::optional<std::int64_t> {
    auto n = parseInteger<std::int64_t>(digits, base);
    if (!n) return std::nullopt;
    return *n;
  };
  // The prefixes 0X, % and $ and the suffix H are tested before the suffix B, because B is also a
  // hex digit: 0x1B and $1B are 27, not binary 1.
  if (s.starts_with("0X")) return read(s.substr(2), 16);
  if (s.ends_with('H')) {
    // A number ending in H must start with a decimal digit: 0FFH is 255, while FFH is refused.
    if (s[0] < '0' || s[0] > '9') return std::nullopt;
    return read(s.substr(0, s.size() - 1), 16);
  }
  if (s.starts_with('%')) return read(s.substr(1), 2);
  if (s.starts_with('$')) return read(s.substr(1), 16);
  if (s.ends_with('B')) {
    if (s[0] != '0' && s[0] != '1') return std::nullopt;
    return read(s.substr(0, s.size() - 1), 2);
  }
  return read(s, 10);
}

// Takes the text after "--set:" and splits it at the first colon, so in tap:sp:x the key is "sp:x"
// and is unknown. The format is judged before the key, and both must match in lower case.
std::expected<SetFormat, SetOptionError> parseSetOption(std::string_view afterPrefix) {
  auto colon = afterPrefix.find(':');
  if (colon == std::string_view::npos) return std::unexpected(SetOptionError::no_colon);
  auto name = afterPrefix.substr(0, colon);
  SetFormat format;
  if (name == "nex") format = SetFormat::nex;
  else if (name == "tap") format = SetFormat::tap;
  else if (name == "tzx") format = SetFormat::tzx;
  else return std::unexpected(SetOptionError::unknown_format);
  if (afterPrefix.substr(colon + 1) != "sp") return std::unexpected(SetOptionError::unknown_key);
  return format;
}

// The reverse of the names in parseSetOption. checkOptionCombinations compares the result with
// output_format, so the spelling must also match kFormats.
std::string_view setFormatName(SetFormat format) {
  switch (format) {
    case SetFormat::nex: return "nex";
    case SetFormat::tap: return "tap";
    case SetFormat::tzx: return "tzx";
  }
  return "nex";
}

bool isKnownWarningCode(std::string_view code) { return isOneOf(code, kWarningCodes); }

// Walks the arguments from index 1 and stops at the first error, or at help or version; whatever
// follows is not looked at. Notices already added stay in the caller's list even when the result
// is a stop. Unknown options do not stop the loop but are collected for checkUnrecognized.
std::expected<CommandLine, OptionStop> readOptions(const std::vector<std::string>& args,
                                                   const CompileOptions& defaults,
                                                   std::vector<std::string>& notices) {
  LoopState state;
  state.cmd.options = defaults;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {  // what follows is the program, whatever it is spelt like
      // Each argument overwrites the one before, so the last one becomes the program. Program
      // names before the "--" give way in the same manner.
      for (++i; i < args.size(); ++i) state.cmd.driver.program_path = args[i];
      break;
    }
    if (const OptionSpec* spec = findOption(arg)) {
      if (spec->id == Opt::help) return std::unexpected(OptionStop{OptionStop::Kind::help, {}});
      if (spec->id == Opt::version) return std::unexpected(OptionStop{OptionStop::Kind::version, {}});
      std::optional<std::string> err;
      if (takesValue(spec->id)) {
        // The next argument is taken as the value whatever it looks like: -o -d makes "-d" the
        // output path and does not switch debugging on.
        if (i + 1 >= args.size()) return usage("argument " + std::string(spec->display) + ": expected one argument");
        err = applyValue(state, *spec, args[++i]);
      } else {
        err = applyFlag(state, *spec, notices);
      }
      if (err) return usage(std::move(*err));
      continue;
    }
    // +W100 arrives in one piece because prepareArguments splits only what starts with a dash. The
    // spaced form, +W 100, is found in the table above.
    if (arg.size() >= 3 && arg.starts_with("+W")) {
      std::string code = arg.substr(2);
      if (!isKnownWarningCode(code)) return usage(invalidWarning("+W/--enable-warning", code));
      state.cmd.driver.enabled_warnings.push_back(code);
    } else if (arg.size() >= 6 && arg.starts_with("--set:")) {
      if (i + 1 >= args.size()) return usage("argument " + arg + ": expected one argument");
      if (auto err = applySetOption(state, arg, args[++i])) return usage(std::move(*err));
    } else if (arg.empty()) {
      state.cmd.driver.program_path = arg;
    } else if (arg[0] == '-' || arg[0] == '+') {
      state.cmd.driver.unrecognized.push_back(arg);
    } else {
      state.cmd.driver.program_path = arg;
    }
  }
  // cmd is a member of a local object, so it would be copied without the move.
  return std::move(state.cmd);
}

// Names all the unknown arguments in one message, in the order they were given.
std::optional<std::string> checkUnrecognized(const CommandLine& cmd) {
  if (cmd.driver.unrecognized.empty()) return std::nullopt;
  return "unrecognized arguments: " + join(cmd.driver.unrecognized, " ");
}

std::optional<std::string> checkBankLayoutNeedsSplit(const CommandLine& cmd) {
  if (cmd.driver.bank_layout_path && !cmd.driver.split_modules) return "--bank-layout requires --split-modules";
  return std::nullopt;
}

// The names come from the caller, so a new architecture needs no change here. An empty list
// refuses every name.
std::optional<std::string> checkArchitecture(const CommandLine& cmd, const std::vector<std::string>& names) {
  for (const auto& n : names)
    if (n == cmd.options.arch) return std::nullopt;
  return "argument --arch: invalid choice: '" + cmd.options.arch + "' (choose from " + join(names, ", ") + ")";
}

// Returns the first conflict found, so the order of the tests decides which message the user sees.
// It takes the record by reference because it also fills disabled_warnings, nex_sp and loader_sp;
// run it once the options are final, as later changes would not reach those fields.
std::optional<std::string> checkOptionCombinations(CommandLine& cmd) {
  DriverValues& d = cmd.driver;
  CompileOptions& o = cmd.options;
  const std::string& format = d.output_format;
  const std::unordered_set<std::string> disabled(d.disabled_warnings.begin(), d.disabled_warnings.end());
  for (const auto& enabled : d.enabled_warnings)
    if (disabled.contains(enabled))
      return "Warning(s) W" + enabled + " cannot be enabled and disabled simultaneously";
  o.disabled_warnings = d.disabled_warnings;
  if ((d.basic_loader || o.autorun) && !isBinaryContainer(format))
    return "Options --BASIC and --autorun require one of sna, tzx, tap or z80 output format";
  // Snapshots need both flags, whereas the tape formats pass with either one or neither: -f sna -B
  // is refused here and -f tap -B is not.
  if ((format == "sna" || format == "z80") && !(d.basic_loader && o.autorun))
    return "Options --BASIC and --autorun are both required for snapshot formats";
  if (!d.append_binaries.empty() && format != "tap" && format != "tzx")
    return "Option --append-binary needs either tap or tzx output format";
  if (!d.append_headless_binaries.empty() && format != "tap" && format != "tzx")
    return "Option --append-headless-binary needs either tap or tzx output format";
  if (format == "nex" && (d.basic_loader || o.autorun))
    return "Options --BASIC and --autorun are not used with nex output format (PC/SP come from the .nex header "
           "itself)";
  // zx81sd is let through here and refused further down, where the message says which format it
  // does take.
  if (format == "nex" && o.arch != "zxnext" && o.arch != "zx81sd") return "nex output format requires --arch=zxnext (got '" + o.arch + "')";
  if (format == "asm" && d.mmap_path) return "Option --asm and --mmap cannot be used together";
  if (!d.set_options.empty()) {
    for (const auto& s : d.set_options)
      if (setFormatName(s.format) != format)
        return "Option " + s.text + " requires output format " + std::string(setFormatName(s.format));
    // The loop has shown that every setting names the one output format, so the last entry can
    // speak for all. It also wins: two uses of --set:tap:sp with 30000 and then 31000 leave 31000.
    const SetOption& last = d.set_options.back();
    if (last.format == SetFormat::nex) {
      d.nex_sp = last.value;
    } else {
      std::string name(setFormatName(last.format));
      // On tape the program's own prologue loads SP, and --headerless omits that prologue, so the
      // setting would have nothing to act on.
      if (o.headerless) return "Option --set:" + name + ":sp cannot be used with --headerless";
      if (o.arch == "zx81sd") return "Option --set:" + name + ":sp is not supported by --arch=zx81sd";
      o.loader_sp = last.value;
    }
  }
  // A ZX81 program in a Spectrum tape or snapshot would load, and then crash.
  if (o.arch == "zx81sd" && (isBinaryContainer(format) || format == "nex"))
    return "output format " + format + " is for the ZX Spectrum; --arch=zx81sd takes -f bin, then mkpages or "
           "cutpages to make its SD81 pages";
  // Tested last, so a clash between options is reported even when the program is missing too.
  if (!d.program_path) return "the following arguments are required: PROGRAM";
  return std::nullopt;
}

// Notes on options that are allowed but do nothing; they do not stop the compile. Only the tape
// formats are looked at, because checkOptionCombinations already refuses a snapshot that lacks
// either flag.
std::vector<std::string> optionsWithoutEffect(const CommandLine& cmd) {
  std::vector<std::string> notes;
  const std::string& format = cmd.driver.output_format;
  if (cmd.options.autorun && !cmd.driver.basic_loader && (format == "tap" || format == "tzx"))
    notes.emplace_back("-a/--autorun has no effect without -B/--BASIC: there is no loader to run the program");
  return notes;
}

// Everything that is neither ir nor asm counts as binary, a misspelt name included, so the format
// must have been checked before.
OutputKind outputKindOf(std::string_view format) {
  if (format == "ir") return OutputKind::ir;
  if (format == "asm") return OutputKind::asm_text;
  return OutputKind::binary;
}

// Apart from ir, whose files end in ic, the extension is the format's own name. The result is then
// a view of the caller's string and must not outlive it.
std::string_view outputExtension(std::string_view format) {
  if (format == "ir") return "ic";
  return format;
}

}  // namespace mvn::driver
