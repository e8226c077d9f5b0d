/*
 * Checks the driver's command-line handling as one pipeline: prepareArguments rewrites the raw
 * arguments, readOptions turns them into a CommandLine or an OptionStop, and four check functions
 * then look at the finished record. Three helpers run that pipeline to different depths and reduce
 * a failure to its text, so the larger tests are tables of arguments and expected results. The
 * order matters: the first error in argument order stops the loop, and the checks run only on a
 * record that the loop accepted. The smaller tests call the number, --set, warning-code,
 * output-format and usage-text functions directly.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/fs.h"

namespace mvn::driver {
namespace {

using Args = std::vector<std::string>;

// Puts a program name in front, so the arguments have the shape of a real argv. The vector is
// taken by value, so the insert changes a copy and the caller's table row stays as written.
Args withName(Args args) {
  args.insert(args.begin(), "mvnc");
  return args;
}

// Keeps the notices and the debug path beside the result, not inside it, so both can still be read
// when the loop stops with an error.
struct Parsed {
  std::expected<CommandLine, OptionStop> result;
  std::vector<std::string> notices;
  std::optional<std::string> dbg;
};

// Runs the rewriting and the option loop, but none of the later checks. Each call starts from
// default CompileOptions and an empty notice list, so no table row can influence the next one.
Parsed parse(const Args& args) {
  Parsed p;
  auto prepared = prepareArguments(withName(args), p.dbg);
  p.result = readOptions(prepared, CompileOptions{}, p.notices);
  return p;
}

// Reduces a parse to its usage error. The two bracketed texts stand for the other outcomes, so a
// row that was accepted, or stopped for help or version, fails its comparison with a readable
// reason. The accepted case must be handled first, because error() may only be called when the
// result holds no value.
std::string usageMessage(const Args& args) {
  auto p = parse(args);
  if (p.result) return "(accepted)";
  if (p.result.error().kind != OptionStop::Kind::usage) return "(stopped)";
  return p.result.error().message;
}

// The message of the first failing check after the loop, or "" when all pass.
std::string checkMessage(const Args& args, const std::vector<std::string>& archNames = {"zx128k", "zx48k",
                                                                                         "zx81sd", "zxnext"}) {
  auto p = parse(args);
  // A row that was meant to reach the checks but failed in the loop gets a marked text, so it
  // cannot match the message of a check by accident.
  if (!p.result) return "(loop stopped: " + p.result.error().message + ")";
  CommandLine& cmd = *p.result;
  // The order decides which message is reported when several checks would fail. For example,
  // --arch x -f sna has both an unknown architecture and a snapshot format without its loader
  // options, and the architecture message comes out because that check runs earlier.
  if (auto m = checkUnrecognized(cmd)) return *m;
  if (auto m = checkBankLayoutNeedsSplit(cmd)) return *m;
  if (auto m = checkArchitecture(cmd, archNames)) return *m;
  if (auto m = checkOptionCombinations(cmd)) return *m;
  return "";
}

// Compares the complete rewritten list, program name included, so an argument that is dropped,
// added or moved also fails the row.
TEST(PrepareArguments, RewritesInThreePasses) {
  struct Case {
    Args in;
    Args out;
  };
  // Long options split at the first equals sign, so --define=A=1 keeps A=1 whole. That split comes
  // before the splitting of short clusters: --org=-Bd first yields -Bd, which then becomes -B and
  // -d. In a cluster, flags are peeled off until a letter that takes a value, which receives the
  // rest: -BaO2x gives -B, -a, -O and 2x. A cluster with an unknown letter stays whole, as -hx
  // does, and is reported later as typed. The path of --debug= leaves the list altogether and goes
  // to the separate output.
  const Case cases[] = {
      {{"-Bd"}, {"-B", "-d"}},
      {{"-O3"}, {"-O", "3"}},
      {{"-W150"}, {"-W", "150"}},
      {{"-ofile.tap"}, {"-o", "file.tap"}},
      {{"-xyz"}, {"-xyz"}},
      {{"-hx"}, {"-hx"}},
      {{"-BaO2x"}, {"-B", "-a", "-O", "2x"}},
      {{"-dO"}, {"-d", "-O"}},
      {{"-O"}, {"-O"}},
      {{"+W150"}, {"+W150"}},
      {{"--output-format=tap"}, {"--output-format", "tap"}},
      {{"--set:tap:sp=0x8000"}, {"--set:tap:sp", "0x8000"}},
      {{"--define=A=1"}, {"--define", "A=1"}},
      {{"--org=-Bd"}, {"--org", "-B", "-d"}},
      {{"--debug=out/x.dbg", "p.bas"}, {"--debug", "p.bas"}},
      {{"-S", "-100"}, {"-S", "-100"}},
      {{"--"}, {"--"}},
      {{""}, {""}},
  };
  for (const auto& c : cases) {
    // A fresh optional for each row keeps the path of the --debug row from leaking into later
    // ones. The failure text reads the first argument, so a row needs at least one, even if it is
    // an empty string.
    std::optional<std::string> dbg;
    EXPECT_EQ(prepareArguments(withName(c.in), dbg), withName(c.out)) << c.in[0];
  }
}

TEST(PrepareArguments, LastDebugPathWins) {
  std::optional<std::string> dbg;
  // The returned list is of no interest here; only the path written through the second parameter
  // is compared.
  prepareArguments(withName({"--debug=a.dbg", "--debug=b.dbg"}), dbg);
  EXPECT_EQ(dbg, "b.dbg");
}

// Covers the accepted notations and the near misses around them. An empty optional means the text
// is not a number; range limits such as 0 to 65535 belong to the options that use the value, which
// is why -1 is valid here but refused by -S.
TEST(ParseOptionNumber, ReadsEveryNumberForm) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> value;
  };
  // The h suffix needs a leading decimal digit, so FFH is refused while 0FFH is 255. A 0x prefix
  // takes precedence over a b suffix: 0x1B is 16 + 11 = 27, not a malformed binary number. 2b and
  // 12B fail because 2 is not a binary digit. Underscores may stand only between digits, and
  // blanks are allowed at both ends. The largest signed 64-bit value still fits, while a row of
  // twenty nines overflows and gives no value instead of wrapping.
  const Case cases[] = {
      {"32768", 32768},
      {"$8000", 32768},
      {"0x8000", 32768},
      {"0X8000", 32768},
      {"8000h", 32768},
      {"%1000000000000000", 32768},
      {"1000000000000000b", 32768},
      {"  \t32768\t ", 32768},
      {"FFH", std::nullopt},
      {"0FFH", 255},
      {"0ffh", 255},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"-1", -1},
      {"+5", 5},
      {"1_000", 1000},
      {"_1", std::nullopt},
      {"1_", std::nullopt},
      {"2b", std::nullopt},
      {"12B", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"0x1B", 27},
  };
  for (const auto& c : cases) EXPECT_EQ(parseOptionNumber(c.text), c.value) << c.text;
}

// Takes the text after the --set: prefix. The three error kinds stay apart because readOptions has
// a different usage message for each.
TEST(ParseSetOption, FormatAndKey) {
  EXPECT_EQ(parseSetOption("tap:sp"), SetFormat::tap);
  EXPECT_EQ(parseSetOption("tzx:sp"), SetFormat::tzx);
  EXPECT_EQ(parseSetOption("nex:sp"), SetFormat::nex);
  EXPECT_EQ(parseSetOption("tap").error(), SetOptionError::no_colon);
  EXPECT_EQ(parseSetOption("").error(), SetOptionError::no_colon);
  EXPECT_EQ(parseSetOption("sna:sp").error(), SetOptionError::unknown_format);
  EXPECT_EQ(parseSetOption("tap:pc").error(), SetOptionError::unknown_key);
  // Only the first colon separates format and key, so the key here is sp:x, which is unknown.
  EXPECT_EQ(parseSetOption("tap:sp:x").error(), SetOptionError::unknown_key);
}

// Codes are compared as whole strings without the letter W, which the error messages add
// themselves. The neighbours of 150 show this: 15, 1500 and W150 are all refused.
TEST(WarningCodes, KnownSet) {
  for (auto c : {"100", "101", "110", "120", "130", "140", "141", "150", "160", "170", "180", "190", "200", "300"})
    EXPECT_TRUE(isKnownWarningCode(c)) << c;
  for (auto c : {"999", "102", "", "15", "1500", "W150"}) EXPECT_FALSE(isKnownWarningCode(c)) << c;
}

// Pins the defaults, so changing one of them has to be done here as well.
TEST(ReadOptions, DefaultsWithOnlyAProgram) {
  auto p = parse({"prog.bas"});
  ASSERT_TRUE(p.result);
  const CommandLine& c = *p.result;
  EXPECT_EQ(c.driver.program_path, "prog.bas");
  EXPECT_EQ(c.driver.output_format, "bin");
  EXPECT_EQ(c.options.arch, "zx48k");
  EXPECT_EQ(c.options.optimization_level, 2);
  EXPECT_EQ(c.options.opt_strategy, "auto");
  EXPECT_FALSE(c.options.org.has_value());
  // The set flags record whether the user gave an option, apart from its value: the level is 2
  // here although nobody asked for it. A default must therefore not raise its flag.
  EXPECT_FALSE(c.set.optimization_level);
  EXPECT_TRUE(p.notices.empty());
}

// Every option family: what it sets in the record and which flag it raises.
TEST(ReadOptions, EachOptionSetsItsField) {
  struct Case {
    Args args;
    // A predicate instead of an expected record lets a row look at just the fields its option
    // touches.
    std::function<bool(const CommandLine&)> holds;
  };
  // Repeated options follow different rules. A second -I replaces the earlier list, so a:b
  // followed by c leaves only c, while -D, -W, +W and the append options accumulate in order.
  // Empty parts of a colon list are dropped. An unusable --heap-address, such as 70000, leaves
  // both field and flag unset without stopping, unlike -S, which refuses a bad address. An option
  // that needs a value takes the next argument even when it starts with a dash, so -o -x writes to
  // a path named -x. With several programs the last one wins.
  const Case cases[] = {
      {{"-O", "4"}, [](auto& c) { return c.options.optimization_level == 4 && c.set.optimization_level; }},
      {{"-O4"}, [](auto& c) { return c.options.optimization_level == 4; }},
      {{"--optimize=4"}, [](auto& c) { return c.options.optimization_level == 4; }},
      {{"-S", "0x8000"}, [](auto& c) { return c.options.org == 32768 && c.set.org; }},
      {{"-S", "8000h"}, [](auto& c) { return c.options.org == 32768; }},
      {{"-S", "$8000"}, [](auto& c) { return c.options.org == 32768; }},
      {{"--org=32768"}, [](auto& c) { return c.options.org == 32768; }},
      {{"--heap-address", "nonsense"}, [](auto& c) { return !c.options.heap_address && !c.set.heap_address; }},
      {{"--heap-address", "70000"}, [](auto& c) { return !c.options.heap_address && !c.set.heap_address; }},
      {{"--heap-address", "$C000"}, [](auto& c) { return c.options.heap_address == 0xC000 && c.set.heap_address; }},
      {{"-H", "1024"}, [](auto& c) { return c.options.heap_size == 1024 && c.set.heap_size; }},
      {{"--array-base", "-3"}, [](auto& c) { return c.options.array_base == -3 && c.set.array_base; }},
      {{"--string-base", "1"}, [](auto& c) { return c.options.string_base == 1 && c.set.string_base; }},
      {{"--expect-warnings", "4294967295"},
       [](auto& c) { return c.options.expected_warnings == 4294967295u && c.set.expected_warnings; }},
      {{"-I", "a:b", "-I", "c"}, [](auto& c) { return c.options.include_dirs == std::vector<std::string>{"c"}; }},
      {{"-I", "a::b"}, [](auto& c) { return c.options.include_dirs == std::vector<std::string>{"a", "b"}; }},
      {{"-m", ":x:"}, [](auto& c) { return c.options.module_dirs == std::vector<std::string>{"x"}; }},
      {{"-D", "A", "--define", "B=2"},
       [](auto& c) { return c.options.defines == std::vector<std::string>{"A", "B=2"}; }},
      {{"-W150", "-W", "170"},
       [](auto& c) { return c.driver.disabled_warnings == std::vector<std::string>{"150", "170"}; }},
      {{"+W150", "+W", "170", "--enable-warning", "100"},
       [](auto& c) { return c.driver.enabled_warnings == std::vector<std::string>{"150", "170", "100"}; }},
      {{"--opt-strategy", "size"}, [](auto& c) { return c.options.opt_strategy == "size"; }},
      {{"--arch", "zxnext"}, [](auto& c) { return c.options.arch == "zxnext"; }},
      {{"-Z"},
       [](auto& c) {
         // One flag changes four fields and raises three set flags. The -i row below checks the
         // reverse: case insensitivity alone must not turn on the sinclair field.
         return c.options.array_base == 1 && c.options.string_base == 1 && c.options.case_insensitive &&
                c.options.sinclair && c.set.array_base && c.set.string_base && c.set.case_insensitive;
       }},
      {{"-i"}, [](auto& c) { return c.options.case_insensitive && c.set.case_insensitive && !c.options.sinclair; }},
      {{"-B", "-a"},
       [](auto& c) { return c.driver.basic_loader && c.set.basic_loader && c.options.autorun && c.set.autorun; }},
      {{"--BASIC", "--autorun"}, [](auto& c) { return c.driver.basic_loader && c.options.autorun; }},
      {{"-d"}, [](auto& c) { return c.options.debug; }},
      {{"-N"}, [](auto& c) { return c.options.zxnext && c.set.zxnext; }},
      {{"--explicit"}, [](auto& c) { return c.options.explicit_; }},
      {{"--strict"}, [](auto& c) { return c.options.strict && c.set.strict; }},
      {{"--enable-break"}, [](auto& c) { return c.options.enable_break; }},
      {{"--headerless"}, [](auto& c) { return c.options.headerless && c.set.headerless; }},
      {{"--debug-array"}, [](auto& c) { return c.options.array_check && c.set.array_check; }},
      {{"--debug-memory"}, [](auto& c) { return c.options.memory_check && c.set.memory_check; }},
      {{"--cow-strings"}, [](auto& c) { return c.options.cow_strings; }},
      {{"--bool-short-circuit"}, [](auto& c) { return c.options.bool_short_circuit; }},
      {{"--hide-warning-codes"}, [](auto& c) { return c.options.hide_warning_codes && c.set.hide_warning_codes; }},
      {{"--split-modules"}, [](auto& c) { return c.driver.split_modules; }},
      {{"--parse-only"}, [](auto& c) { return c.driver.parse_only && c.driver.output_format == "bin"; }},
      {{"-f", "tzx"}, [](auto& c) { return c.driver.output_format == "tzx"; }},
      {{"-t"}, [](auto& c) { return c.driver.output_format == "tap"; }},
      {{"-T"}, [](auto& c) { return c.driver.output_format == "tzx"; }},
      {{"-A"}, [](auto& c) { return c.driver.output_format == "asm"; }},
      {{"-E"}, [](auto& c) { return c.driver.output_format == "ir"; }},
      {{"-o", "-x"}, [](auto& c) { return c.driver.output_path == "-x"; }},
      {{"-e", "errs.txt"}, [](auto& c) { return c.driver.errmsg_path == "errs.txt"; }},
      {{"-M", "m.map"}, [](auto& c) { return c.driver.mmap_path == "m.map"; }},
      {{"-F", "c.ini"}, [](auto& c) { return c.driver.config_path == "c.ini"; }},
      {{"--save-config", "s.ini"}, [](auto& c) { return c.driver.save_config_path == "s.ini"; }},
      {{"--bank-layout", "b.json"}, [](auto& c) { return c.driver.bank_layout_path == "b.json"; }},
      {{"--append-binary", "a.bin", "--append-binary", "b.bin"},
       [](auto& c) { return c.driver.append_binaries == std::vector<std::string>{"a.bin", "b.bin"}; }},
      {{"--append-headless-binary", "h.bin"},
       [](auto& c) { return c.driver.append_headless_binaries == std::vector<std::string>{"h.bin"}; }},
      {{"--set:tap:sp", "0x5F00"},
       [](auto& c) {
         // The full option name is kept with the parsed value, because the later checks quote it,
         // as in "Option --set:tap:sp requires output format tap".
         return c.driver.set_options.size() == 1 && c.driver.set_options[0].text == "--set:tap:sp" &&
                c.driver.set_options[0].format == SetFormat::tap && c.driver.set_options[0].value == 0x5F00;
       }},
      {{"a.bas", "b.bas"}, [](auto& c) { return c.driver.program_path == "b.bas"; }},
      {{""}, [](auto& c) { return c.driver.program_path == ""; }},
      {{"-qq", "foo", "-zz"},
       [](auto& c) {
         // Unknown options do not stop the loop and do not consume the next argument, so foo
         // between them still becomes the program. They are collected in order for
         // checkUnrecognized to report together.
         return c.driver.program_path == "foo" && c.driver.unrecognized == std::vector<std::string>{"-qq", "-zz"};
       }},
      {{"-", "+x", "-mfoo"},
       [](auto& c) { return c.driver.unrecognized == std::vector<std::string>{"-", "+x", "-mfoo"}; }},
  };
  for (const auto& c : cases) {
    auto p = parse(c.args);
    // Must be a fatal assertion, since the next line dereferences the result. The streamed error
    // text is evaluated only on failure, when error() is valid.
    ASSERT_TRUE(p.result) << c.args[0] << ": " << p.result.error().message;
    EXPECT_TRUE(c.holds(*p.result)) << c.args[0];
  }
}

// Pins the exact wording, including the option spelling in each message, which names both the
// short and long form where an option has both.
TEST(ReadOptions, RefusedValuesStopWithTheirMessage) {
  struct Case {
    Args args;
    std::string_view message;
  };
  // The output format options exclude one another, and even a repeated one is refused, so -T -T
  // fails. The message names the later option first. Plain integer options accept decimal text
  // without blanks: -H 0x100 and -O with " 3" fail, although parseOptionNumber reads both forms.
  // Limits are probed one step past the edge: --expect-warnings takes 4294967295 but refuses
  // 4294967296. For -W999 the rewriting has already separated the code, and the message puts the W
  // back.
  const Case cases[] = {
      {{"-o"}, "argument -o/--output: expected one argument"},
      {{"p.bas", "--arch"}, "argument --arch: expected one argument"},
      {{"--set:tap:sp"}, "argument --set:tap:sp: expected one argument"},
      {{"-f", "png"}, "argument -f/--output-format: invalid choice: 'png' (choose from asm, bin, ir, sna, tap, tzx, "
                      "z80, nex)"},
      {{"-f", "tap", "-t"}, "argument -t/--tap: not allowed with argument -f/--output-format"},
      {{"-f", "tap", "-f", "tzx"}, "argument -f/--output-format: not allowed with argument -f/--output-format"},
      {{"-t", "--parse-only"}, "argument --parse-only: not allowed with argument -t/--tap"},
      {{"-A", "-E"}, "argument -E/--emit-backend: not allowed with argument -A/--asm"},
      {{"-T", "-T"}, "argument -T/--tzx: not allowed with argument -T/--tzx"},
      {{"--opt-strategy", "fast"}, "argument --opt-strategy: invalid choice: 'fast' (choose from size, speed, auto)"},
      {{"-O", "256"}, "argument -O/--optimize: invalid int value: '256'"},
      {{"-O", "x"}, "argument -O/--optimize: invalid int value: 'x'"},
      {{"-O", " 3"}, "argument -O/--optimize: invalid int value: ' 3'"},
      {{"-O", "-1"}, "argument -O/--optimize: invalid int value: '-1'"},
      {{"--array-base", "99999999999999999999"},
       "argument --array-base: invalid int value: '99999999999999999999'"},
      {{"--string-base", "1.5"}, "argument --string-base: invalid int value: '1.5'"},
      {{"--expect-warnings", "4294967296"}, "argument --expect-warnings: invalid int value: '4294967296'"},
      {{"-H", "65536"}, "argument -H/--heap-size: invalid int value: '65536'"},
      {{"-H", "0x100"}, "argument -H/--heap-size: invalid int value: '0x100'"},
      {{"-S", "65536"}, "Invalid --org option '65536'"},
      {{"-S", "FFFFH"}, "Invalid --org option 'FFFFH'"},
      {{"-S", "-1"}, "Invalid --org option '-1'"},
      {{"--org", "123456789012345678901234567890"}, "Invalid --org option '123456789012345678901234567890'"},
      {{"-W999"}, "argument -W/--disable-warning: Invalid warning option 'W999'"},
      {{"+W999"}, "argument +W/--enable-warning: Invalid warning option 'W999'"},
      {{"+W", "1"}, "argument +W/--enable-warning: Invalid warning option 'W1'"},
      {{"--set:tap", "1"}, "argument --set:tap: expected --set:<format>:<key> (formats: nex, tap, tzx)"},
      {{"--set:", "1"}, "argument --set:: expected --set:<format>:<key> (formats: nex, tap, tzx)"},
      {{"--set:sna:sp", "1"}, "argument --set:sna:sp: unknown format (choose from nex, tap, tzx)"},
      {{"--set:tap:pc", "1"}, "argument --set:tap:pc: unknown key for this format (choose from sp)"},
      {{"--set:tap:sp", "65536"}, "argument --set:tap:sp: invalid address '65536'"},
      {{"--set:tap:sp=xyz"}, "argument --set:tap:sp: invalid address 'xyz'"},
      // An error in an earlier argument wins over a later one.
      {{"-O", "x", "-S", "y"}, "argument -O/--optimize: invalid int value: 'x'"},
      {{"-O", "x", "--version"}, "argument -O/--optimize: invalid int value: 'x'"},
  };
  for (const auto& c : cases) EXPECT_EQ(usageMessage(c.args), c.message) << c.args[0];
}

// Help and version end the loop where they stand. The invalid -O x after them is never read, and
// the unknown -qq before -h does not prevent help. An earlier bad value does win, as the last row
// of the refused values shows.
TEST(ReadOptions, HelpAndVersionStopTheLoop) {
  auto help = parse({"-qq", "-h", "-O", "x"});
  ASSERT_FALSE(help.result);
  EXPECT_EQ(help.result.error().kind, OptionStop::Kind::help);
  auto version = parse({"--version", "-O", "x"});
  ASSERT_FALSE(version.result);
  EXPECT_EQ(version.result.error().kind, OptionStop::Kind::version);
  EXPECT_EQ(versionLine(), "mvnc 2.0.0-beta25\n");
}

// Notices name the long form of the flag even when the short one was typed, and they are collected
// in the list instead of failing the parse.
TEST(ReadOptions, DeprecatedFlagsLeaveNotices) {
  auto p = parse({"-t", "p.bas"});
  EXPECT_EQ(p.notices, std::vector<std::string>{"WARNING: deprecated flag --tap (use -f tap or --output-format=tap "
                                                "instead)"});
  const std::pair<std::string, std::string> cases[] = {
      {"-T", "WARNING: deprecated flag --tzx (use -f tzx or --output-format=tzx instead)"},
      {"--asm", "WARNING: deprecated flag --asm (use -f asm or --output-format=asm instead)"},
      {"-E", "WARNING: deprecated flag --emit-backend (use -f ir or --output-format=ir instead)"},
  };
  // These command lines have no program, which the loop accepts; a missing program is found only
  // by the later checks. Comparing whole lists also proves that there is exactly one notice.
  for (const auto& [flag, notice] : cases) EXPECT_EQ(parse({flag}).notices, std::vector<std::string>{notice});
  // The notice of a refused member is not printed; the earlier one is.
  auto refused = parse({"-A", "-t"});
  EXPECT_EQ(refused.notices.size(), 1u);
}

TEST(Checks, EachCheckWithItsMessage) {
  struct Case {
    Args args;
    std::string_view message;
  };
  // The rows also fix the order inside the combination check. With zx81sd, the --set message comes
  // before the container message, and -f nex gives the container message instead of the demand for
  // zxnext. The default format is bin, so -B alone is already refused. Snapshot formats need -B
  // and -a together, and having neither fails as well. When both 150 and 170 are enabled and
  // disabled, only W150 is named. An empty string counts as a given program, while no argument at
  // all does not.
  const Case cases[] = {
      {{"-hx", "p.bas"}, "unrecognized arguments: -hx"},
      {{"-qq", "foo", "-zz"}, "unrecognized arguments: -qq -zz"},
      {{"--bank-layout", "b.json", "p.bas"}, "--bank-layout requires --split-modules"},
      {{"--arch", "spectrum", "p.bas"},
       "argument --arch: invalid choice: 'spectrum' (choose from zx128k, zx48k, zx81sd, zxnext)"},
      {{"-W150", "-W", "170", "+W150", "p.bas"}, "Warning(s) W150 cannot be enabled and disabled simultaneously"},
      {{"-W170", "-W150", "+W150", "+W170", "p.bas"},
       "Warning(s) W150 cannot be enabled and disabled simultaneously"},
      {{"-f", "bin", "-a", "p.bas"}, "Options --BASIC and --autorun require one of sna, tzx, tap or z80 output format"},
      {{"-B", "p.bas"}, "Options --BASIC and --autorun require one of sna, tzx, tap or z80 output format"},
      {{"-f", "asm", "-B", "p.bas"}, "Options --BASIC and --autorun require one of sna, tzx, tap or z80 output format"},
      {{"-f", "sna", "-B", "p.bas"}, "Options --BASIC and --autorun are both required for snapshot formats"},
      {{"-f", "z80", "-a", "p.bas"}, "Options --BASIC and --autorun are both required for snapshot formats"},
      {{"-f", "z80", "p.bas"}, "Options --BASIC and --autorun are both required for snapshot formats"},
      {{"-f", "bin", "--append-binary", "x", "p.bas"}, "Option --append-binary needs either tap or tzx output format"},
      {{"-f", "sna", "-B", "-a", "--append-binary", "x", "p.bas"},
       "Option --append-binary needs either tap or tzx output format"},
      // With nex, the BASIC loader is already refused by the format check before.
      {{"-f", "nex", "-B", "--arch", "zxnext", "p.bas"},
       "Options --BASIC and --autorun require one of sna, tzx, tap or z80 output format"},
      {{"-f", "nex", "p.bas"}, "nex output format requires --arch=zxnext (got 'zx48k')"},
      {{"-A", "-M", "m.map", "p.bas"}, "Option --asm and --mmap cannot be used together"},
      {{"-f", "tzx", "--set:tap:sp", "0x5F00", "p.bas"}, "Option --set:tap:sp requires output format tap"},
      {{"-f", "tap", "--set:tap:sp", "1", "--set:nex:sp", "2", "p.bas"},
       "Option --set:nex:sp requires output format nex"},
      {{"-f", "tap", "--headerless", "--set:tap:sp", "1", "p.bas"},
       "Option --set:tap:sp cannot be used with --headerless"},
      {{"-f", "tzx", "--arch", "zx81sd", "--set:tzx:sp", "1", "p.bas"},
       "Option --set:tzx:sp is not supported by --arch=zx81sd"},
      // A ZX81 program has no Spectrum container; the SD81 pages are made from its binary.
      {{"-f", "tap", "-B", "-a", "--arch", "zx81sd", "p.bas"},
       "output format tap is for the ZX Spectrum; --arch=zx81sd takes -f bin, then mkpages or cutpages to make "
       "its SD81 pages"},
      {{"-f", "tzx", "--arch", "zx81sd", "p.bas"},
       "output format tzx is for the ZX Spectrum; --arch=zx81sd takes -f bin, then mkpages or cutpages to make "
       "its SD81 pages"},
      {{"-f", "sna", "-B", "-a", "--arch", "zx81sd", "p.bas"},
       "output format sna is for the ZX Spectrum; --arch=zx81sd takes -f bin, then mkpages or cutpages to make "
       "its SD81 pages"},
      {{"-f", "z80", "-B", "-a", "--arch", "zx81sd", "p.bas"},
       "output format z80 is for the ZX Spectrum; --arch=zx81sd takes -f bin, then mkpages or cutpages to make "
       "its SD81 pages"},
      {{"-f", "nex", "--arch", "zx81sd", "p.bas"},
       "output format nex is for the ZX Spectrum; --arch=zx81sd takes -f bin, then mkpages or cutpages to make "
       "its SD81 pages"},
      {{"-f", "bin", "--arch", "zx81sd", "p.bas"}, ""},
      {{}, "the following arguments are required: PROGRAM"},
      {{"-f", "tap"}, "the following arguments are required: PROGRAM"},
      {{""}, ""},
      {{"-f", "sna", "-B", "-a", "p.bas"}, ""},
      {{"-f", "tap", "--append-binary", "x", "--append-headless-binary", "y", "p.bas"}, ""},
      {{"-f", "nex", "--arch", "zxnext", "p.bas"}, ""},
      {{"-f", "ir", "-M", "m.map", "p.bas"}, ""},
      {{"--split-modules", "--bank-layout", "b.json", "p.bas"}, ""},
      // Earlier checks win: unrecognized arguments before a missing program.
      {{"-zz"}, "unrecognized arguments: -zz"},
      {{"--arch", "x", "-f", "sna"}, "argument --arch: invalid choice: 'x' (choose from zx128k, zx48k, zx81sd, "
                                     "zxnext)"},
  };
  // One row has no arguments, so the label must test for that before reading the first one.
  for (const auto& c : cases) EXPECT_EQ(checkMessage(c.args), c.message) << (c.args.empty() ? "" : c.args[0]);
}

// The same architecture passes with the default list of checkMessage and fails here, so the
// accepted names and the text of the message both follow the list handed in, not a fixed table.
TEST(Checks, ArchitectureNamesComeFromTheLibrary) {
  EXPECT_EQ(checkMessage({"--arch", "zx81sd", "p.bas"}, {"zx128k", "zx48k", "zxnext"}),
            "argument --arch: invalid choice: 'zx81sd' (choose from zx128k, zx48k, zxnext)");
}

// Shows that the combination check has results besides its message: after it succeeds, the record
// holds the settled values that are read below. A caller therefore has to run it before using
// them.
TEST(Checks, SettleWarningsAndStackPointers) {
  auto p = parse({"-W150", "+W170", "-f", "tap", "--set:tap:sp", "1", "--set:tap:sp", "0x5F00", "p.bas"});
  ASSERT_TRUE(p.result);
  // An empty optional means that no rule was broken, so false is the passing outcome.
  ASSERT_FALSE(checkOptionCombinations(*p.result));
  EXPECT_EQ(p.result->options.disabled_warnings, std::vector<std::string>{"150"});
  // The option was given twice, with 1 and then 0x5F00, and the later value is the one that
  // remains.
  EXPECT_EQ(p.result->options.loader_sp, 0x5F00);
  EXPECT_FALSE(p.result->driver.nex_sp);

  // The value is attached with an equals sign here, so it also passes through the rewriting step.
  // For nex the stack pointer ends up in the driver part of the record and the loader field stays
  // empty; for tap it is the other way round.
  auto nex = parse({"-f", "nex", "--arch", "zxnext", "--set:nex:sp=$FF00", "p.bas"});
  ASSERT_TRUE(nex.result);
  ASSERT_FALSE(checkOptionCombinations(*nex.result));
  EXPECT_EQ(nex.result->driver.nex_sp, 0xFF00);
  EXPECT_FALSE(nex.result->options.loader_sp);
}

TEST(OutputKinds, FormatsChooseRoadsAndExtensions) {
  EXPECT_EQ(outputKindOf("asm"), OutputKind::asm_text);
  EXPECT_EQ(outputKindOf("ir"), OutputKind::ir);
  // These formats share one output kind and use their own name as the extension. Of the formats
  // tested, only ir has an extension that differs from its name.
  for (auto f : {"bin", "tap", "tzx", "sna", "z80", "nex"}) {
    EXPECT_EQ(outputKindOf(f), OutputKind::binary);
    EXPECT_EQ(outputExtension(f), f);
  }
  EXPECT_EQ(outputExtension("ir"), "ic");
  EXPECT_EQ(outputExtension("asm"), "asm");
}

// Compares the usage texts with stored files character by character, so a change to an option's
// help text needs the matching golden file updated too.
TEST(UsageTexts, MatchTheGoldenFiles) {
  // The path is joined to the macro by literal concatenation, so MVN_SOURCE_ROOT must expand to a
  // quoted string.
  auto shortText = readFile(MVN_SOURCE_ROOT "/tests/driver/golden/short_usage.txt", 65536);
  auto longText = readFile(MVN_SOURCE_ROOT "/tests/driver/golden/long_usage.txt", 65536);
  // Stops the test when either file cannot be read, because the comparisons below dereference both
  // results.
  ASSERT_TRUE(shortText && longText);
  EXPECT_EQ(shortUsageText(), *shortText);
  EXPECT_EQ(longUsageText(), *longText);
}

}  // namespace
}  // namespace mvn::driver
