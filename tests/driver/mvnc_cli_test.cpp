// Runs the built mvnc as a user would and checks its exit status, standard output
// and standard error exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "common/fs.h"
#include "common/text.h"
#include "support/test_support.h"

namespace mvn {
namespace {
namespace fs = std::filesystem;

using Outcome = test::ProgramRun;

std::string golden(std::string_view name) {
  auto text = readFile(std::string(MVN_SOURCE_ROOT "/tests/driver/golden/") + std::string(name), 65536);
  EXPECT_TRUE(text) << name;
  return text ? *text : std::string();
}

std::string usageThen(std::string_view message) {
  // The message first, then one line that points at the options.
  return "mvnc: error: " + std::string(message) + "\ntry 'mvnc -h' for the list of options\n";
}

class MvncCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("mvn_cli_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    put("prog.bas", "10 REM\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void put(const std::string& name, std::string_view text) {
    fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(writeFileAtomic(p, text));
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(dir_))
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir_).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs `exe` with `args` in `cwd` (the scratch directory by default).
  Outcome run(const std::vector<std::string>& args, const fs::path& exe = fs::path(mvn::test::binaryRoot()) / "mvnc",
              std::optional<fs::path> cwd = std::nullopt) const {
    std::vector<std::string> argv = {exe.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runProgram(argv, {.cwd = cwd.value_or(dir_)});
  }

  fs::path dir_;
};

TEST_F(MvncCliTest, ArgumentTable) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::string tapNotice = "WARNING: deprecated flag --tap (use -f tap or --output-format=tap instead)\n";
  const Case cases[] = {
      {{"--version"}, 0, "mvnc 2.0.0-beta25\n", ""},
      {{"--version", "-O", "x"}, 0, "mvnc 2.0.0-beta25\n", ""},
      {{"-h"}, 0, golden("long_usage.txt"), ""},
      {{"--help", "-zz"}, 0, golden("long_usage.txt"), ""},
      {{"-O", "x", "--version"}, 2, "", usageThen("argument -O/--optimize: invalid int value: 'x'")},
      {{"-f", "sna", "-B", "x.bas"}, 2, "",
       usageThen("Options --BASIC and --autorun are both required for snapshot formats")},
      {{"-f", "bin", "-a", "x.bas"}, 2, "",
       usageThen("Options --BASIC and --autorun require one of sna, tzx, tap or z80 output format")},
      {{"x.bas"}, 2, "", usageThen("No such file or directory: 'x.bas'")},
      // After "--" every argument is the program, however it is spelt.
      {{"--", "-x.bas"}, 2, "", usageThen("No such file or directory: '-x.bas'")},
      {{"-f", "ir", "--", "-o"}, 2, "", usageThen("No such file or directory: '-o'")},
      {{"-x.bas"}, 2, "", usageThen("unrecognized arguments: -x.bas")},
      {{}, 2, "", usageThen("the following arguments are required: PROGRAM")},
      {{"-hx"}, 2, "", usageThen("unrecognized arguments: -hx")},
      {{"-qq", "foo", "-zz"}, 2, "", usageThen("unrecognized arguments: -qq -zz")},
      {{"-o"}, 2, "", usageThen("argument -o/--output: expected one argument")},
      {{"-O", "256", "prog.bas"}, 2, "", usageThen("argument -O/--optimize: invalid int value: '256'")},
      {{"-S", "65536", "prog.bas"}, 2, "", usageThen("Invalid --org option '65536'")},
      {{"--expect-warnings=99999999999999999999999", "prog.bas"}, 2, "",
       usageThen("argument --expect-warnings: invalid int value: '99999999999999999999999'")},
      {{"-f", "tap", "-t", "prog.bas"}, 2, "",
       usageThen("argument -t/--tap: not allowed with argument -f/--output-format")},
      {{"-t", "-t", "prog.bas"}, 2, "", tapNotice + usageThen("argument -t/--tap: not allowed with argument -t/--tap")},
      {{"-W150", "-W", "170", "+W150", "prog.bas"}, 2, "",
       usageThen("Warning(s) W150 cannot be enabled and disabled simultaneously")},
      {{"-W999", "prog.bas"}, 2, "", usageThen("argument -W/--disable-warning: Invalid warning option 'W999'")},
      {{"--arch", "c64", "prog.bas"}, 2, "",
       usageThen("argument --arch: invalid choice: 'c64' (choose from zx128k, zx48k, zx81sd, zxnext)")},
      {{"-f", "nex", "prog.bas"}, 2, "", usageThen("nex output format requires --arch=zxnext (got 'zx48k')")},
      {{"-A", "-M", "m", "prog.bas"}, 2, "",
       "WARNING: deprecated flag --asm (use -f asm or --output-format=asm instead)\n" +
           usageThen("Option --asm and --mmap cannot be used together")},
      {{"--set:tap:sp", "0x5F00", "-f", "tzx", "prog.bas"}, 2, "",
       usageThen("Option --set:tap:sp requires output format tap")},
      {{"--set:tap", "1", "prog.bas"}, 2, "",
       usageThen("argument --set:tap: expected --set:<format>:<key> (formats: nex, tap, tzx)")},
      {{"--set:tap:pc", "1", "prog.bas"}, 2, "",
       usageThen("argument --set:tap:pc: unknown key for this format (choose from sp)")},
      {{"--bank-layout", "b.json", "prog.bas"}, 2, "", usageThen("--bank-layout requires --split-modules")},
      {{"--split-modules", "--bank-layout", "b.json", "prog.bas"}, 2, "",
       usageThen("--bank-layout: could not read 'b.json': FileNotFound")},
      {{"-f", "tap", "--split-modules", "prog.bas"}, 2, "",
       usageThen("--split-modules: architecture 'zx48k' declares no banks to split into")},
      {{"-f", "bin", "--append-headless-binary", "x.bin", "prog.bas"}, 2, "",
       usageThen("Option --append-headless-binary needs either tap or tzx output format")},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    std::string label = c.args.empty() ? "(no arguments)" : c.args[0] + " ...";
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, c.err) << label;
    EXPECT_EQ(files(), std::vector<std::string>{"prog.bas"}) << label;  // a failing run writes nothing
  }
}

TEST_F(MvncCliTest, BadInputFiles) {
  fs::create_directories(dir_ / "dir.bas");
  Outcome d = run({"dir.bas"});
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.err, "mvnc: could not read 'dir.bas': IsDir\n");
  put("locked.bas", "10 REM\n");
  fs::permissions(dir_ / "locked.bas", fs::perms::none);
  if (::geteuid() != 0) {  // root reads it anyway
    Outcome l = run({"locked.bas"});
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.err, "mvnc: could not read 'locked.bas': AccessDenied\n");
  }
  fs::permissions(dir_ / "locked.bas", fs::perms::owner_all);
  {
    std::FILE* f = std::fopen((dir_ / "huge.bas").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 16 * 1024 * 1024, SEEK_SET);
    std::fputc(0, f);
    std::fclose(f);
  }
  Outcome h = run({"huge.bas"});
  EXPECT_EQ(h.status, 1);
  EXPECT_EQ(h.err, "mvnc: could not read 'huge.bas': FileTooBig\n");
  put("bad.json", "{\"bin_assets\": [{\"file\": \"\xff\", \"addr\": 1}]}");
  Outcome j = run({"--split-modules", "--bank-layout", "bad.json", "prog.bas"});
  EXPECT_EQ(j.status, 2);
  EXPECT_EQ(j.err, usageThen("--bank-layout: could not parse 'bad.json': InvalidUtf8"));
}

TEST_F(MvncCliTest, ConfigurationFiles) {
  put("project.ini", "[other]\nk = v\n");
  Outcome missing = run({"prog.bas"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "Section 'mvnc' not found in config file 'project.ini'\n");
  put("dup.ini", "[mvnc]\norg = 1\norg = 2\n");
  Outcome dup = run({"-F", "dup.ini", "prog.bas"});
  EXPECT_EQ(dup.status, 1);
  EXPECT_EQ(dup.err, "Invalid config file 'dup.ini': it has duplicated fields\n");
  // The configuration is applied before the option checks.
  put("auto.ini", "[mvnc]\nautorun = on\n");
  Outcome autorun = run({"-F", "auto.ini", "prog.bas"});
  EXPECT_EQ(autorun.status, 2);
  EXPECT_EQ(autorun.err, usageThen("Options --BASIC and --autorun require one of sna, tzx, tap or z80 output format"));
}

// An option that is accepted but does nothing is told of, and the run goes on.
TEST_F(MvncCliTest, OptionsThatDoNothingAreToldOf) {
  Outcome autorun = run({"-f", "tap", "-a", "-o", "a.tap", "prog.bas"});
  EXPECT_EQ(autorun.status, 0);
  EXPECT_EQ(autorun.err,
            "mvnc: warning: -a/--autorun has no effect without -B/--BASIC: there is no loader to run the program\n");
  Outcome both = run({"-f", "tap", "-B", "-a", "-o", "b.tap", "prog.bas"});
  EXPECT_EQ(both.err, "");
  fs::remove(dir_ / "a.tap");
  fs::remove(dir_ / "b.tap");
  Outcome named = run({"--parse-only", "-F", "none.ini", "prog.bas"});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.err, "mvnc: warning: config file 'none.ini' not read (FileNotFound); its options are not applied\n");
  EXPECT_EQ(run({"--parse-only", "prog.bas"}).err, "") << "no project.ini is no configuration";
  put("bad.ini", "[mvnc]\norg = lots\nstrict = maybe\noptimization_level = 1\n");
  Outcome bad = run({"--parse-only", "-F", "bad.ini", "prog.bas"});
  EXPECT_EQ(bad.status, 0);
  EXPECT_EQ(bad.err,
            "mvnc: warning: config file 'bad.ini': 'org' has the value 'lots', which is not a valid value; ignored\n"
            "mvnc: warning: config file 'bad.ini': 'strict' has the value 'maybe', which is not a valid value; "
            "ignored\n");
  EXPECT_EQ(files(), (std::vector<std::string>{"bad.ini", "prog.bas"}));
}

TEST_F(MvncCliTest, AnOldErrorFileIsLeftAloneWhenTheRoadFails) {
  put("errs.txt", "old\n");
  Outcome r = run({"-e", "errs.txt", "-f", "tap", "--split-modules", "prog.bas"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, usageThen("--split-modules: architecture 'zx48k' declares no banks to split into"));
  EXPECT_EQ(readFile(dir_ / "errs.txt", 100).value_or(""), "old\n");
}

// The configuration is saved after a clean run of either road; --parse-only runs
// the flat build.
const std::vector<std::vector<std::string>> kCleanRoads = {{"-f", "ir"}, {"--parse-only"}};

std::vector<std::string> withRoad(const std::vector<std::string>& road, std::vector<std::string> args) {
  args.insert(args.begin(), road.begin(), road.end());
  return args;
}

TEST_F(MvncCliTest, SavedConfigurationRoundTripsThroughTheProgram) {
  for (const auto& road : kCleanRoads) {
    SCOPED_TRACE(road[0]);
    fs::remove(dir_ / "s1.ini");
    fs::remove(dir_ / "s2.ini");
    Outcome first = run(withRoad(road, {"-O", "3", "-S", "0x6000", "--strict", "-I", "a:b", "--save-config", "s1.ini",
                                        "prog.bas"}));
    ASSERT_EQ(first.status, 0) << first.err;
    auto saved = readFile(dir_ / "s1.ini", 1 << 20);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->starts_with("[mvnc]\noptimization_level = 3\n")) << *saved;
    EXPECT_NE(saved->find("\norg = 24576\n"), std::string::npos);
    EXPECT_NE(saved->find("\nstrict = true\n"), std::string::npos);
    // Read back (the include path, which the file never sets, given again) and saved again: the same file.
    Outcome second = run(withRoad(road, {"-F", "s1.ini", "-I", "a:b", "--save-config", "s2.ini", "prog.bas"}));
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(readFile(dir_ / "s2.ini", 1 << 20).value_or(""), *saved);
  }
}

TEST_F(MvncCliTest, ACleanRunEmptiesTheErrorFile) {
  for (const auto& road : kCleanRoads) {
    SCOPED_TRACE(road[0]);
    put("errs.txt", "prog.bas:1: error: from an older run\n");
    Outcome r = run(withRoad(road, {"-e", "errs.txt", "prog.bas"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(dir_ / "errs.txt", 1 << 20).value_or("?"), "");
  }
}

// Programs beside their expected diagnostics (NAME.err) and, for a clean -f ir
// or -f asm run, their expected listing (NAME.ic) or assembly (NAME.asm). A run
// with errors writes nothing.
TEST_F(MvncCliTest, GoldenPrograms) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"hello", {"-f", "ir"}, 0},
      {"empty", {"-f", "ir"}, 0},
      {"never_read", {"-f", "ir"}, 0},
      {"subroutine", {"-f", "ir"}, 0},
      {"jump_table", {"-f", "ir"}, 0},
      // A RESTORE past the last DATA points at the end of the data.
      {"data_restore", {"-f", "ir"}, 0},
      {"data_routine", {"-f", "ir"}, 0},
      {"undeclared_label", {"-f", "ir"}, 1},
      {"preprocessor_error", {"-f", "ir"}, 1},
      {"record_field_read", {"-f", "ir"}, 0},
      // Record copies hold the new value before the old block goes.
      {"record_copies", {"-f", "ir"}, 0},
      // Constant BEEP arguments out of range are an error at the program's line.
      {"beep_out_of_range", {"-f", "ir"}, 1},
      // A whole-array copy whose size is not known at compile time is refused.
      {"array_copy_refused", {"-f", "ir"}, 1},
      {"array_copy_dynamic", {"-f", "ir"}, 1},
      {"statements_without_colon", {"-f", "ir"}, 1},
      {"syntax_error_no_final_newline", {"-f", "ir"}, 1},
      // Braced initialisers of every element type, global and local; 300 keeps its low byte.
      {"array_initialisers", {"-f", "ir"}, 0},
      // Reading through a slice or passing an array is a read: the stores stay at -O2.
      {"slice_read", {"-f", "ir"}, 0},
      {"array_argument", {"-f", "ir"}, 0},
      {"undeclared_address", {"-f", "ir"}, 1},
      // Bytes of a binary file show escaped; an open string says so.
      {"binary_bytes", {"-f", "ir"}, 1},
      // Closing words with no block open, and a SUB the text never closes.
      {"unclosed_blocks", {"-f", "ir"}, 1},
      {"require_missing", {"-f", "ir"}, 1},
      {"array_too_large", {"-f", "ir"}, 1},
      // A SUB of a MODULE called before its definition is the module's own SUB.
      {"module_forward_call", {"-f", "ir"}, 0},
      // The flat build reports the front end's errors the same way.
      {"undeclared_label", {"--parse-only"}, 1},
      {"preprocessor_error", {"--parse-only"}, 1},
      {"statements_without_colon", {"-f", "tap"}, 1},
      // The final assembly: frame, user data, main program, the routines, END.
      {"empty", {"-f", "asm"}, 0},
      {"integer_flow", {"-f", "asm"}, 0},
      {"integer_flow", {"-f", "asm", "-O3"}, 0},
  };
  const std::string root = MVN_SOURCE_ROOT "/tests/driver/golden/programs/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + join(c.args, " "));
    const bool assembly = c.args.size() >= 2 && c.args[1] == "asm";
    std::string expectedName = c.name + (c.args.size() > 2 ? ".O3" : "") + (assembly ? ".asm" : ".ic");
    std::string written = c.name + (assembly ? ".asm" : ".ic");
    fs::remove(dir_ / written);
    put(c.name + ".bas", readFile(root + c.name + ".bas", 65536).value_or("?"));
    std::vector<std::string> args = c.args;
    args.push_back(c.name + ".bas");
    Outcome r = run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, readFile(root + c.name + ".err", 65536).value_or("?"));
    auto listing = readFile(dir_ / written, 1 << 20);
    // Where the runtime library lies depends on where the test runs from.
    if (listing) listing = std::regex_replace(*listing, std::regex("#line ([0-9]+) \"[^\"]*/lib/"), "#line $1 \"<lib>/");
    if (c.status == 0 && c.args[0] == "-f") {
      EXPECT_EQ(listing.value_or("(no listing)"), readFile(root + expectedName, 1 << 20).value_or("?"));
    } else {
      EXPECT_FALSE(listing.has_value());
    }
    fs::remove(dir_ / (c.name + ".bas"));
    fs::remove(dir_ / written);
    EXPECT_EQ(files(), std::vector<std::string>{"prog.bas"}) << "nothing but the listing was written";
  }
}

TEST_F(MvncCliTest, ErrorsGoToTheErrorFileAndNothingElseIsWritten) {
  put("bad.bas", "10 GOTO 100\n");
  Outcome r = run({"-f", "ir", "-e", "errs.txt", "-o", "out.ic", "bad.bas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(dir_ / "errs.txt", 1 << 20).value_or("?"), "bad.bas:1: error: [E302] Undeclared label \"100\"\n");
  EXPECT_FALSE(fs::exists(dir_ / "out.ic"));
  // Saving the configuration is part of a successful run only.
  Outcome saved = run({"-f", "ir", "--save-config", "s.ini", "bad.bas"});
  EXPECT_EQ(saved.status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "s.ini"));
}

// A copy of mvnc with no runtime library anywhere near says so, once, before it
// reads the program, and names where it looked.
TEST_F(MvncCliTest, MissingRuntimeLibraryIsNamed) {
  fs::path lone = dir_ / "lone";
  fs::create_directories(lone / "bin");
  fs::copy_file(fs::path(mvn::test::binaryRoot()) / "mvnc", lone / "bin" / "mvnc");
  fs::permissions(lone / "bin" / "mvnc", fs::perms::owner_all);
  ASSERT_TRUE(writeFileAtomic(lone / "hello.bas", "10 CLS\n20 PRINT \"HI\"\n"));
  Outcome r = run({"-f", "tap", "hello.bas"}, lone / "bin" / "mvnc", lone);
  EXPECT_EQ(r.status, 1);
  const std::string where = fs::canonical(lone / "bin").string();
  EXPECT_EQ(r.err, "mvnc: runtime library not found: looked for lib/zx48k/runtime in " + where +
                       " and the four folders above it, then in the current directory (see README)\n");
  EXPECT_FALSE(fs::exists(lone / "hello.tap"));
}

// A constructor's "this" and a parameter that only receives stores (an array,
// a BYREF variable) are used: no level warns that they are never used.
TEST_F(MvncCliTest, StoresThroughThisAndCallerParametersAreUses) {
  put("uses.bas",
      "TYPE Span\na AS INTEGER\nEND TYPE\nCONSTRUCTOR Span(x AS INTEGER)\nthis.a = x\nEND CONSTRUCTOR\n"
      "DIM s AS Span = Span(9)\nDIM b(3) AS INTEGER\nDIM n(3) AS STRING\nDIM g AS UBYTE\n"
      "SUB setall(v() AS INTEGER, w() AS STRING, BYREF k AS UBYTE)\nv(0) = 11: w(1) = \"ONE\": k = 2\nEND SUB\n"
      "setall(b, n, g)\nPRINT s.a; b(0); n(1); g\n");
  for (const char* level : {"-O0", "-O2", "-O4"}) {
    Outcome r = run({"-f", "ir", level, "-o", "uses.ic", "uses.bas"});
    EXPECT_EQ(r.status, 0) << level;
    EXPECT_EQ(r.err, "") << level;
  }
}

// The executable in tools/bin finds tools/lib from tools/work; the module folder is
// no architecture.
TEST_F(MvncCliTest, ResourcesBesideAnExecutableInANestedFolder) {
  fs::path tools = dir_ / "tools";
  fs::create_directories(tools / "bin");
  fs::create_directories(tools / "work");
  for (auto arch : {"zx48k/runtime", "zxnext", "modules"}) fs::create_directories(tools / "lib" / arch);
  fs::copy_file(fs::path(mvn::test::binaryRoot()) / "mvnc", tools / "bin" / "mvnc");
  fs::permissions(tools / "bin" / "mvnc", fs::perms::owner_all);
  ASSERT_TRUE(writeFileAtomic(tools / "work" / "prog.bas", "10 REM\n"));
  Outcome r = run({"--arch", "zx81sd", "prog.bas"}, tools / "bin" / "mvnc", tools / "work");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, usageThen("argument --arch: invalid choice: 'zx81sd' (choose from zx48k, zxnext)"));
  // Without an arch folder there are no peephole patterns: a warning, and the
  // program is built all the same.
  Outcome ok = run({"--arch", "zxnext", "prog.bas"}, tools / "bin" / "mvnc", tools / "work");
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.err, "prog.bas: warning: could not load peephole optimization patterns: FileNotFound\n");
  EXPECT_TRUE(fs::exists(tools / "work" / "prog.bin"));
}

// A build folder outside the source tree holds links to the tree's lib/ and
// arch/ beside its programs; a copy of that layout anywhere works, and a bare
// copy never takes a system folder such as /lib for its runtime library.
TEST_F(MvncCliTest, ABuildFolderAnywhereFindsTheSourceTreesResources) {
  for (auto resource : {"lib", "arch"}) {
    fs::path link = fs::path(mvn::test::binaryRoot()) / resource;
    if (fs::is_symlink(link)) {
      EXPECT_EQ(fs::canonical(link), fs::canonical(fs::path(MVN_SOURCE_ROOT) / resource));
    }
  }
  fs::path outside = fs::temp_directory_path() / ("mvn-out-of-tree-" + std::to_string(::getpid()));
  fs::create_directories(outside);
  fs::copy_file(fs::path(mvn::test::binaryRoot()) / "mvnc", outside / "mvnc", fs::copy_options::overwrite_existing);
  put("prog.bas", "10 PRINT \"HI\"\n");
  Outcome bare = run({"--arch", "zx48k", "-f", "tap", "-o", "bare.tap", "prog.bas"}, outside / "mvnc");
  EXPECT_NE(bare.status, 0);
  EXPECT_EQ(bare.err.find("X11"), std::string::npos) << bare.err;  // no system folder listed as architectures
  EXPECT_FALSE(fs::exists(dir_ / "bare.tap"));
  for (auto resource : {"lib", "arch"}) fs::create_directory_symlink(fs::path(MVN_SOURCE_ROOT) / resource, outside / resource);
  Outcome linked = run({"--arch", "zx48k", "-f", "tap", "-o", "p.tap", "prog.bas"}, outside / "mvnc");
  EXPECT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(linked.err, "");
  EXPECT_TRUE(fs::exists(dir_ / "p.tap"));
  fs::remove_all(outside);
}

// An install into a prefix keeps the programs with the resources under
// <prefix>/lib/mvnc and links them from <prefix>/bin; run through the link, mvnc
// finds its own resources, none of the system's.
TEST_F(MvncCliTest, InstalledProgramsFindTheirResources) {
  fs::path prefix = dir_ / "prefix";
  auto installed = test::runTool({CMAKE_COMMAND_PATH, "--install", mvn::test::binaryRoot(), "--prefix", prefix.string()});
  ASSERT_EQ(installed.status, 0) << installed.output;
  for (auto program : {"mvnc", "bankforge", "cutpages", "mkpages", "mvnpack"}) {
    EXPECT_TRUE(fs::is_symlink(prefix / "bin" / program)) << program;
    EXPECT_TRUE(fs::exists(prefix / "lib/mvnc" / program)) << program;
  }
  EXPECT_TRUE(fs::exists(prefix / "lib/mvnc/lib/zx48k/runtime/neg32.asm"));
  EXPECT_TRUE(fs::is_directory(prefix / "lib/mvnc/arch/z80/peephole/opts"));
  fs::path mvnc = prefix / "bin" / "mvnc";
  Outcome wrong = run({"--arch", "c64", "prog.bas"}, mvnc);
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err, usageThen("argument --arch: invalid choice: 'c64' (choose from zx128k, zx48k, zx81sd, zxnext)"));
  Outcome ok = run({"--arch", "zx48k", "-f", "asm", "-o", "p.asm", "prog.bas"}, mvnc);
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.err, "");  // the peephole patterns were found
  EXPECT_TRUE(fs::exists(dir_ / "p.asm"));
}

// Under --split-modules a USEd MODULE is compiled as a unit of its own and
// placed in the bank the layout names, on both banked architectures.
TEST_F(MvncCliTest, SplitModulesHonourTheBankLayout) {
  put("mods/greet.bas", "MODULE greet\nPUBLIC\nSUB hello()\nPOKE 30000, 1\nEND SUB\nEND MODULE\n");
  put("main.bas", "USE greet\ngreet.hello()\nEND\n");
  struct Case {
    std::vector<std::string> args;
    std::string bank;
    std::string output;
  };
  const Case cases[] = {
      {{"-f", "tap", "-B", "-a", "--arch", "zx128k"}, "3", "main.tap"},
      {{"-f", "z80", "-B", "-a", "--arch", "zx128k"}, "4", "main.z80"},
      {{"-f", "nex", "--arch", "zxnext"}, "8", "main.nex"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args, " "));
    put("b.json", "{\"banks\": [{\"id\": " + c.bank + ", \"modules\": [\"greet\"]}]}");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--split-modules", "--bank-layout", "b.json", "-m", "mods", "-M", "m.map", "main.bas"});
    Outcome r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(dir_ / c.output));
    auto map = readFile(dir_ / "m.map", 1 << 20).value_or("");
    const std::string page = (c.bank.size() < 2 ? "0" : "") + c.bank;
    EXPECT_NE(map.find(page + "::C001: ._greet.hello\n"), std::string::npos) << map;
    EXPECT_NE(map.find(":8000: .core.__START_PROGRAM\n"), std::string::npos) << map;
    fs::remove(dir_ / c.output);
  }
}

// Each output format writes its one file, named after the program (or -o), and
// the side outputs only where they belong: a map and a sidecar on the binary
// road, neither for -f asm or -f ir; --parse-only writes nothing.
TEST_F(MvncCliTest, EachRoadWritesItsOutputAndNothingElse) {
  put("dir/end.bas", "END\n");
  put("blob.bin", "\x01\x02\x03");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {{"-f", "asm"}, {"end.asm"}},
      {{"-f", "asm", "-d"}, {"end.asm"}},
      {{"-f", "ir", "-M", "m.map"}, {"end.ic"}},
      {{"-f", "bin"}, {"end.bin"}},
      {{}, {"end.bin"}},
      {{"-f", "tap", "-B", "-a"}, {"end.tap"}},
      {{"-f", "tzx", "-o", "t.tzx"}, {"t.tzx"}},
      {{"-f", "tap", "--append-binary", "blob.bin", "--append-headless-binary", "blob.bin"}, {"end.tap"}},
      {{"-f", "bin", "-S", "0x6000", "-M", "m.map"}, {"end.bin", "m.map"}},
      {{"-f", "sna", "-B", "-a"}, {"end.sna"}},
      {{"-f", "z80", "-B", "-a", "-M", "m.map", "-d"}, {"end.dbg", "end.z80", "m.map"}},
      {{"-f", "bin", "--debug=x/side.dbg", "-o", "x/out.bin"}, {"x/out.bin", "x/side.dbg"}},
      {{"-f", "nex", "--arch", "zxnext"}, {"end.nex"}},
      {{"--headerless", "-f", "bin"}, {"end.bin"}},
      {{"--parse-only"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(join(c.args, " "));
    fs::remove_all(dir_ / "x");
    for (const auto& f : files())
      if (f != "prog.bas" && f != "dir/end.bas" && f != "blob.bin") fs::remove(dir_ / f);
    fs::create_directories(dir_ / "x");
    std::vector<std::string> args = c.args;
    args.push_back("dir/end.bas");
    Outcome r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected = c.written;
    expected.push_back("dir/end.bas");
    expected.push_back("prog.bas");
    expected.push_back("blob.bin");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected);
  }
}

// INCBIN looks beside the main file first; a main file named without a
// directory lies in the current one.
TEST_F(MvncCliTest, IncbinFindsAFileBesideAMainFileNamedWithoutADirectory) {
  put("asm1.bas", "ASM\n  INCBIN \"f100.bin\"\nEND ASM\n");
  std::string blob;
  for (int i = 0; i < 100; ++i) blob.push_back(static_cast<char>(0xA0 + i % 16));
  put("f100.bin", blob);
  for (std::string main : {"asm1.bas", "./asm1.bas"}) {
    SCOPED_TRACE(main);
    fs::remove(dir_ / "asm1.bin");
    Outcome r = run({"-f", "bin", main});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto image = readFile(dir_ / "asm1.bin", 65536);
    ASSERT_TRUE(image);
    EXPECT_NE(image->find(blob), std::string::npos);
  }
}

// The Sinclair library that -Z brings in is the compiler's, not the program's:
// its unused routines go without a word, the program's own still get W170.
TEST_F(MvncCliTest, UnusedRoutinesOfTheSinclairLibraryAreDroppedQuietly) {
  put("z.bas", "10 PRINT 1\n20 STOP\n");
  put("mine.bas", "FUNCTION mine() AS UBYTE\n  RETURN 1\nEND FUNCTION\nPRINT 1\n");
  for (std::string level : {"-O2", "-O3", "-O4"}) {
    SCOPED_TRACE(level);
    Outcome z = run({"-Z", level, "-f", "bin", "z.bas"});
    EXPECT_EQ(z.status, 0) << z.err;
    EXPECT_EQ(z.err.find("W170"), std::string::npos) << z.err;
    Outcome own = run({"-Z", level, "-f", "bin", "mine.bas"});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_NE(own.err.find("[W170] Function 'mine' is never called"), std::string::npos) << own.err;
    EXPECT_EQ(own.err.find("'ATTR'"), std::string::npos) << own.err;
  }
}

}  // namespace
}  // namespace mvn
