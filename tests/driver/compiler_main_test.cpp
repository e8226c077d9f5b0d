// The compiler's main over roads of the test's own, run in a scratch directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "common/fs.h"
#include "driver/driver.h"
#include "driver/options.h"

namespace mvn::driver {
namespace {
namespace fs = std::filesystem;

// Builds the whole error text expected for a usage error: the message between the program's prefix
// and the hint about -h. The tests pair it with exit status 2, while failures of files or stages
// give status 1 and a plain "mvnc: " line.
std::string usageThen(std::string_view message) {
  return "mvnc: error: " + std::string(message) + "\ntry 'mvnc -h' for the list of options\n";
}

// What the fake roads saw, and what they hand back.
struct RoadLog {
  // Roads and writers in the order they were called. It grows over all runs of a test unless the
  // test clears it.
  std::vector<std::string> called;
  // The options and the program's text and path come from the latest road called, so a run that
  // stops earlier leaves the values of the run before.
  CompileOptions options;
  std::string program_text;
  std::string program_path;
  std::string image_name;
  bool basic = false;
  bool autorun = false;
  std::vector<AppendedBlock> named, headless;
  ImageLayout nex_layout;
  // Set only when the writer is told that a stack pointer was given, and not emptied between runs.
  std::optional<std::uint16_t> nex_sp;
  // From here on the fields are set by a test before a run, to choose what the fake roads return.
  std::vector<std::string> lines;
  bool has_errors = false;
  ErrorCode road_error = ErrorCode::Ok;
  ErrorCode writer_error = ErrorCode::Ok;
  std::optional<std::int64_t> entry;
  std::uint64_t origin = 0x8000;
};

// Every closure holds the shared log, so one log can serve the new set of roads that each run
// builds, and the test can still read it afterwards.
Roads fakeRoads(std::shared_ptr<RoadLog> log) {
  Roads r;
  // Text and path arrive as views and are stored as strings, so they stay readable after the
  // compiler's main has returned.
  auto seen = [log](std::string_view road, std::string_view text, std::string_view path, const CompileOptions& o) {
    log->called.emplace_back(road);
    log->options = o;
    log->program_text = text;
    log->program_path = path;
  };
  // Makes a text road that returns its own name in its output, such as "asm text", so the written
  // file shows which road ran.
  auto textRoad = [log, seen](std::string road) {
    return [log, seen, road](std::string_view text, std::string_view path,
                             const CompileOptions& o) -> Result<TextRoadResult> {
      seen(road, text, path, o);
      // The call is logged before the failure is returned, so a failing road still shows up in the
      // log.
      if (log->road_error != ErrorCode::Ok) return fail(log->road_error);
      return TextRoadResult{road + " text\n", log->lines, log->has_errors};
    };
  };
  r.asm_output = textRoad("asm");
  r.ir_output = textRoad("ir");
  r.build_flat = [log, seen](std::string_view text, std::string_view path,
                             const CompileOptions& o) -> Result<FlatBuildResult> {
    seen("flat", text, path, o);
    if (log->road_error != ErrorCode::Ok) return fail(log->road_error);
    FlatBuildResult f;
    f.origin = log->origin;
    // One byte is enough to recognise the image in an output file; the tests look for it as
    // "\xC9".
    f.image = {0xC9};
    f.entry = log->entry;
    f.memory_map = "8000: main\n";
    // Filled only when the debug option reached the road, so the text found in a .dbg file also
    // proves that the option was passed on.
    f.debug_sidecar = o.debug ? "{\"format\": \"zx-source-debug\"}" : "";
    f.diagnostic_lines = log->lines;
    f.has_errors = log->has_errors;
    return f;
  };
  r.build_split = [log, seen](std::string_view text, std::string_view path,
                              const CompileOptions& o) -> Result<BankedBuildResult> {
    seen("split", text, path, o);
    if (log->road_error != ErrorCode::Ok) return fail(log->road_error);
    BankedBuildResult b;
    // Two bytes placed in bank 3 at 0xC000, in line with the map text below.
    b.layout.blocks.push_back(PlacedBlock{{1, 2}, 3, 0xC000});
    b.layout.origin = b.layout.entry = 0x8000;
    b.memory_map = "3::c000: banked\n";
    b.diagnostic_lines = log->lines;
    b.has_errors = log->has_errors;
    return b;
  };
  r.write_flat_image = [log](ImageFormat f, const FlatBuildResult&, std::string_view name, bool basic, bool autorun,
                             const std::vector<AppendedBlock>& named,
                             const std::vector<AppendedBlock>& headless) -> Result<Bytes> {
    // The format is logged by its enum value, so "flat image 0" stands for tap in the format
    // table. Reordering ImageFormat would break those rows.
    log->called.push_back("flat image " + std::to_string(static_cast<int>(f)));
    log->image_name = name;
    log->basic = basic;
    log->autorun = autorun;
    log->named = named;
    log->headless = headless;
    if (log->writer_error != ErrorCode::Ok) return fail(log->writer_error);
    return Bytes{'T', 'A', 'P', 'E'};
  };
  // Unlike the flat writer, this one does not record the loader and autorun flags, so tests cannot
  // read them from the log after a split build.
  r.write_banked_image = [log](ImageFormat f, const ImageLayout&, std::string_view name, bool, bool) -> Result<Bytes> {
    log->called.push_back("banked image " + std::to_string(static_cast<int>(f)));
    log->image_name = name;
    if (log->writer_error != ErrorCode::Ok) return fail(log->writer_error);
    return Bytes{'B', 'A', 'N', 'K'};
  };
  // Serves both flat and split builds; its layout argument is kept so that a test can see how a
  // flat image was wrapped.
  r.write_nex = [log](const ImageLayout& layout, std::uint16_t sp, bool given) -> Result<Bytes> {
    log->called.push_back("nex");
    log->nex_layout = layout;
    if (given) log->nex_sp = sp;
    if (log->writer_error != ErrorCode::Ok) return fail(log->writer_error);
    return Bytes{'N', 'E', 'X'};
  };
  return r;
}

// Gives each test a scratch directory of its own and makes it the current one, so relative names
// in arguments and messages are short and fixed. A test prepares files and the log, calls run,
// then checks the exit status, the console, the log and the files left behind. The current
// directory belongs to the whole process, so these tests cannot run on parallel threads of one
// process.
class CompilerMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    // The process id and the test's name together keep apart test processes that run at the same
    // time.
    dir_ = fs::temp_directory_path() / ("mvn_main_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    fs::current_path(dir_);
    // Every test starts with this one program, which is why prog.bas appears in the expected file
    // lists.
    put("prog.bas", "10 PRINT 1\n");
  }
  void TearDown() override {
    // Step out first, so that the process is not standing in the directory being removed.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // Creates missing parent folders too. The assertion leaves only this helper, so a test goes on
  // after a failed write, though it is marked as failed.
  void put(const std::string& name, std::string_view text) {
    fs::path p(name);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    ASSERT_TRUE(writeFileAtomic(p, text));
  }
  // No value means that the file could not be read, which the tests use as a sign that it was not
  // written. An empty file gives an empty string instead.
  std::optional<std::string> contents(const std::string& name) {
    auto r = readFile(name, 1 << 20);
    if (!r) return std::nullopt;
    return *r;
  }
  // Lists regular files only, at any depth and relative to the scratch directory; empty folders do
  // not show. Sorted, because directory iteration has no fixed order.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(dir_))
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir_).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Puts the program name in front, as in a real argument list, and starts with an empty console,
  // so the output checked belongs to the latest run alone. The log is not reset: its settings and
  // records carry over to the next run.
  RunEnd run(std::vector<std::string> args, Environment env = {}) {
    args.insert(args.begin(), "mvnc");
    console_ = Console{};
    return compilerMain(args, env, fakeRoads(log_), console_);
  }
  std::shared_ptr<RoadLog> log_ = std::make_shared<RoadLog>();
  Console console_;
  fs::path dir_, old_;
};

using Files = std::vector<std::string>;

TEST_F(CompilerMainTest, DefaultOutputNamesLandInTheCurrentDirectory) {
  // An output name drops the folders and only the last extension. A leading dot starts a name and
  // not an extension, and a backslash separates folders as a slash does.
  EXPECT_EQ(outputFileName("dir/prog.bas", "tap"), "prog.tap");
  EXPECT_EQ(outputFileName(".hidden", "bin"), ".hidden.bin");
  EXPECT_EQ(outputFileName("game.final.bas", "bin"), "game.final.bin");
  EXPECT_EQ(outputFileName("a\\b\\noext", "ic"), "noext.ic");
  // The sidecar's name, in contrast, keeps the folder of the output it belongs to.
  EXPECT_EQ(defaultDbgPath("out/game.tap"), "out/game.dbg");
  EXPECT_EQ(defaultDbgPath("game"), "game.dbg");
  EXPECT_EQ(defaultDbgPath("out/.hidden"), "out/.hidden.dbg");
  EXPECT_EQ(defaultDbgPath("/x.y.tap"), "/x.y.dbg");

  put("dir/game.bas", "10 REM\n");
  // The program lies in dir/, yet the tape must appear in the current directory.
  RunEnd end = run({"-f", "tap", "dir/game.bas"});
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.error, ErrorCode::Ok);
  EXPECT_EQ(contents("game.tap"), "TAPE");
  EXPECT_EQ(log_->program_path, "dir/game.bas");
  EXPECT_EQ(log_->program_text, "10 REM\n");
  // The writer gets the output's file name with its extension, not the program's path.
  EXPECT_EQ(log_->image_name, "game.tap");
  EXPECT_EQ(console_.err, "");
}

TEST_F(CompilerMainTest, EachFormatTakesItsRoadAndWriter) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> called;
    std::string file;
    std::string data;
  };
  // A plain binary and the text formats have no writer call, as their data goes to the file
  // directly. Each row with --split-modules must take the split road and the banked writer, except
  // nex, where both roads end in the same writer.
  const Case cases[] = {
      {{"prog.bas"}, {"flat"}, "prog.bin", "\xC9"},
      {{"-f", "asm", "prog.bas"}, {"asm"}, "prog.asm", "asm text\n"},
      {{"-A", "prog.bas"}, {"asm"}, "prog.asm", "asm text\n"},
      {{"-f", "ir", "prog.bas"}, {"ir"}, "prog.ic", "ir text\n"},
      {{"-f", "tap", "prog.bas"}, {"flat", "flat image 0"}, "prog.tap", "TAPE"},
      {{"-f", "tzx", "-o", "x.tzx", "prog.bas"}, {"flat", "flat image 1"}, "x.tzx", "TAPE"},
      {{"-f", "sna", "-B", "-a", "prog.bas"}, {"flat", "flat image 2"}, "prog.sna", "TAPE"},
      {{"-f", "z80", "-B", "-a", "prog.bas"}, {"flat", "flat image 3"}, "prog.z80", "TAPE"},
      {{"-f", "nex", "--arch", "zxnext", "prog.bas"}, {"flat", "nex"}, "prog.nex", "NEX"},
      {{"-f", "tap", "--split-modules", "prog.bas"}, {"split", "banked image 0"}, "prog.tap", "BANK"},
      {{"-f", "z80", "-Ba", "--split-modules", "prog.bas"}, {"split", "banked image 3"}, "prog.z80", "BANK"},
      {{"-f", "nex", "--arch", "zxnext", "--split-modules", "prog.bas"}, {"split", "nex"}, "prog.nex", "NEX"},
  };
  for (const auto& c : cases) {
    // The log outlives a run, so calls from the row before would otherwise be counted in this one.
    log_->called.clear();
    RunEnd end = run(c.args);
    EXPECT_EQ(end.status, 0) << c.args[0] << console_.err;
    EXPECT_EQ(log_->called, c.called) << c.args[0];
    EXPECT_EQ(contents(c.file), c.data) << c.args[0];
    // Several rows share an output name; a file left behind could let a later row pass without
    // writing anything.
    fs::remove(c.file);
  }
}

TEST_F(CompilerMainTest, MapAndDebugSidecarOnlyOnTheBinaryRoad) {
  // With no path given, -d names the sidecar after the output: prog.tap gives prog.dbg.
  EXPECT_EQ(run({"-f", "tap", "-M", "prog.map", "-d", "prog.bas"}).status, 0);
  EXPECT_EQ(contents("prog.map"), "8000: main\n");
  EXPECT_EQ(contents("prog.dbg"), "{\"format\": \"zx-source-debug\"}");
  EXPECT_EQ(run({"--debug=side/car.json", "-o", "out.bin", "prog.bas"}).status, 1);  // no folder side/
  EXPECT_EQ(console_.err, "mvnc: could not write 'side/car.json': FileNotFound\n");
  EXPECT_EQ(contents("out.bin"), "\xC9");  // files written before stay
  fs::create_directories("side");
  EXPECT_EQ(run({"--debug=side/car.json", "prog.bas"}).status, 0);
  EXPECT_TRUE(log_->options.debug);
  EXPECT_TRUE(contents("side/car.json"));
  // The split road delivers a map of its own, and -M writes it in the same way.
  EXPECT_EQ(run({"--split-modules", "-f", "tap", "-M", "banked.map", "prog.bas"}).status, 0);
  EXPECT_EQ(contents("banked.map"), "3::c000: banked\n");

  // Empties the scratch directory so that the list below shows only what the two text runs write.
  // The program is removed as well and has to be put back.
  for (const auto& f : files()) fs::remove(f);
  put("prog.bas", "10 PRINT 1\n");
  // The text formats accept -d and -M without complaint but write neither file.
  EXPECT_EQ(run({"-f", "asm", "-d", "prog.bas"}).status, 0);
  EXPECT_EQ(run({"-f", "ir", "-M", "prog.map", "prog.bas"}).status, 0);
  EXPECT_EQ(files(), (Files{"prog.asm", "prog.bas", "prog.ic"}));
}

TEST_F(CompilerMainTest, ProgramErrorsWriteOnlyTheDiagnostics) {
  log_->lines = {"prog.bas:3: error: [E100] broken", "prog.bas:4: warning: [W150] unused"};
  log_->has_errors = true;
  // Asks for every kind of side file at once, so the file list proves that a program with errors
  // leaves no image, map, sidecar or saved configuration.
  EXPECT_EQ(run({"-f", "tap", "-M", "m.map", "-d", "--save-config", "s.ini", "prog.bas"}).status, 1);
  EXPECT_EQ(console_.err, "prog.bas:3: error: [E100] broken\nprog.bas:4: warning: [W150] unused\n");
  EXPECT_EQ(files(), Files{"prog.bas"});

  // With -e the diagnostics move to the file as a whole and the console stays empty.
  EXPECT_EQ(run({"-e", "errs.txt", "-f", "tap", "prog.bas"}).status, 1);
  EXPECT_EQ(console_.err, "");
  EXPECT_EQ(contents("errs.txt"), "prog.bas:3: error: [E100] broken\nprog.bas:4: warning: [W150] unused\n");
  EXPECT_EQ(files(), (Files{"errs.txt", "prog.bas"}));
}

TEST_F(CompilerMainTest, CleanRunEmptiesAnOldErrorFile) {
  // Old messages must not survive a run without any, or they would read as errors of the new
  // program.
  put("errs.txt", "prog.bas:1: error: stale\n");
  EXPECT_EQ(run({"-e", "errs.txt", "prog.bas"}).status, 0);
  EXPECT_EQ(contents("errs.txt"), "");
  // Warnings alone keep status 0 but still go to the error file.
  log_->lines = {"prog.bas:2: warning: fine"};
  EXPECT_EQ(run({"-e", "errs.txt", "prog.bas"}).status, 0);
  EXPECT_EQ(contents("errs.txt"), "prog.bas:2: warning: fine\n");
  EXPECT_EQ(console_.err, "");
}

TEST_F(CompilerMainTest, AnErrorFileThatCannotBeWrittenIsNamed) {
  RunEnd end = run({"-e", "no/such/dir/errs.txt", "prog.bas"});
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(console_.err, "mvnc: could not write 'no/such/dir/errs.txt': FileNotFound\n");
  // The program itself compiled, but with nowhere to put its messages the run leaves no prog.bin
  // either.
  EXPECT_EQ(files(), Files{"prog.bas"});
}

TEST_F(CompilerMainTest, FailingRoadsWriteNothing) {
  // A road that returns an error differs from one that reports program errors: there are no
  // diagnostic lines, only an internal error with the code's name.
  log_->road_error = ErrorCode::NotBuiltYet;
  put("errs.txt", "old\n");
  EXPECT_EQ(run({"-f", "tap", "-e", "errs.txt", "--save-config", "s.ini", "prog.bas"}).status, 1);
  // This message goes to the console even though -e names a file.
  EXPECT_EQ(console_.err, "mvnc: internal error: NotBuiltYet\n");
  EXPECT_EQ(files(), (Files{"errs.txt", "prog.bas"}));

  log_->road_error = ErrorCode::ArchHasNoPagingConfig;
  // The same code counts as a usage error here, because the user asked to split for an
  // architecture without banks.
  EXPECT_EQ(run({"--split-modules", "-f", "tap", "prog.bas"}).status, 2);
  EXPECT_EQ(console_.err, usageThen("--split-modules: architecture 'zx48k' declares no banks to split into"));
  log_->road_error = ErrorCode::ArchHasNoPagingConfig;
  EXPECT_EQ(run({"-f", "tap", "prog.bas"}).status, 1);  // only the split build says so
  EXPECT_EQ(console_.err, "mvnc: internal error: ArchHasNoPagingConfig\n");
}

TEST_F(CompilerMainTest, WriterFailures) {
  log_->writer_error = ErrorCode::DoesNotFit;
  // Keeps the whole result, as the error code must come back to the caller along with the status.
  RunEnd flat = run({"-f", "tap", "prog.bas"});
  EXPECT_EQ(flat.status, 1);
  EXPECT_EQ(flat.error, ErrorCode::DoesNotFit);

  // A format that cannot hold banks is the user's choice of options, hence status 2.
  log_->writer_error = ErrorCode::BankedFormatUnsupported;
  EXPECT_EQ(run({"-f", "sna", "-B", "-a", "--split-modules", "prog.bas"}).status, 2);
  EXPECT_EQ(console_.err, usageThen("--split-modules: cannot write 'sna' output: BankedFormatUnsupported"));

  log_->writer_error = ErrorCode::OrgBelowRam;
  // The fake road ignores -S and returns the log's origin, so both have to be set to the same
  // address.
  log_->origin = 0x3000;
  EXPECT_EQ(run({"-f", "nex", "--arch", "zxnext", "-S", "0x3000", "prog.bas"}).status, 2);
  EXPECT_EQ(console_.err, usageThen("--org $3000: below $4000, no RAM bank to map it to"));

  // For nex the same code is a usage error with status 2, while the tape above gave status 1.
  log_->writer_error = ErrorCode::DoesNotFit;
  EXPECT_EQ(run({"-f", "nex", "--arch", "zxnext", "prog.bas"}).status, 2);
  EXPECT_EQ(console_.err, usageThen("cannot write 'nex' output: DoesNotFit"));
  EXPECT_EQ(files(), Files{"prog.bas"});
}

TEST_F(CompilerMainTest, SplitModulesNeedABankAwareFormat) {
  // A warning is added to show the order: the road runs and its diagnostics are printed first, and
  // only then is the format refused.
  log_->lines = {"prog.bas:1: warning: note this"};
  EXPECT_EQ(run({"--split-modules", "prog.bas"}).status, 2);
  EXPECT_EQ(console_.err, "prog.bas:1: warning: note this\n" +
                              usageThen("--split-modules needs a bank-aware output format (-f tap, -f tzx or -f z80)"));
  // The split road ran, but no writer was called for the plain binary.
  EXPECT_EQ(log_->called, std::vector<std::string>{"split"});
  EXPECT_EQ(run({"--split-modules", "-f", "asm", "prog.bas"}).status, 2);
  EXPECT_EQ(files(), Files{"prog.bas"});
}

TEST_F(CompilerMainTest, NexLayoutOfAFlatBuild) {
  // An origin other than the log's default of 0x8000, so that a fixed address in the wrapping code
  // would be noticed.
  log_->origin = 0x6000;
  EXPECT_EQ(run({"-f", "nex", "--arch", "zxnext", "prog.bas"}).status, 0);
  // A flat image becomes a layout of one unpaged block, loaded at the origin.
  ASSERT_EQ(log_->nex_layout.blocks.size(), 1u);
  EXPECT_EQ(log_->nex_layout.blocks[0].bytes, Bytes{0xC9});
  EXPECT_FALSE(log_->nex_layout.blocks[0].paged());
  EXPECT_EQ(log_->nex_layout.blocks[0].load_address, 0x6000);
  EXPECT_EQ(log_->nex_layout.origin, 0x6000);
  // With no entry from the road, execution starts at the origin.
  EXPECT_EQ(log_->nex_layout.entry, 0x6000);
  // Must be checked before the run below, since the log keeps a stack pointer once it has one.
  EXPECT_FALSE(log_->nex_sp);
  // An entry from the road wins over the origin: 0x6010 while the block still loads at 0x6000.
  log_->entry = 0x6010;
  EXPECT_EQ(run({"-f", "nex", "--arch", "zxnext", "--set:nex:sp", "0xFF00", "prog.bas"}).status, 0);
  EXPECT_EQ(log_->nex_layout.entry, 0x6010);
  EXPECT_EQ(log_->nex_sp, 0xFF00);
}

TEST_F(CompilerMainTest, AppendedBlocksAreReadForContainers) {
  put("data/a.bin", "AA");
  put("h.bin", "H");
  EXPECT_EQ(run({"-f", "tap", "-B", "--append-binary", "data/a.bin", "--append-headless-binary", "h.bin",
                 "prog.bas"})
                .status,
            0);
  ASSERT_EQ(log_->named.size(), 1u);
  // A named block carries the file's name without its folder; a headless one has an empty name.
  EXPECT_EQ(log_->named[0].name, "a.bin");
  EXPECT_EQ(log_->named[0].bytes, (Bytes{'A', 'A'}));
  ASSERT_EQ(log_->headless.size(), 1u);
  EXPECT_EQ(log_->headless[0].name, "");
  // -B alone asks for the loader and must not switch on autorun.
  EXPECT_TRUE(log_->basic);
  EXPECT_FALSE(log_->autorun);

  // Removes the tape of the good run, so that the check at the end shows that the refused runs
  // wrote none.
  fs::remove("prog.tap");
  EXPECT_EQ(run({"-f", "tap", "--append-binary", "missing.bin", "prog.bas"}).status, 1);
  EXPECT_EQ(console_.err, "mvnc: could not read 'missing.bin': FileNotFound\n");
  // Here "data" is the folder made above for a.bin, so reading it fails in another way than a
  // missing file.
  EXPECT_EQ(run({"-f", "tzx", "--append-headless-binary", "data", "prog.bas"}).status, 1);
  EXPECT_EQ(console_.err, "mvnc: could not read 'data': IsDir\n");
  // A snapshot has no tape to append a block to.
  EXPECT_EQ(run({"-f", "sna", "-Ba", "--append-headless-binary", "h.bin", "prog.bas"}).status, 2);
  EXPECT_TRUE(console_.err.starts_with("mvnc: error: Option --append-headless-binary needs either tap or tzx"))
      << console_.err;
  EXPECT_FALSE(contents("prog.tap"));
  EXPECT_FALSE(contents("prog.tzx"));
  EXPECT_FALSE(contents("prog.sna"));
}

TEST_F(CompilerMainTest, ProgramFilesThatCannotBeRead) {
  // A program that does not exist is a usage error with status 2; one that exists but cannot be
  // read gives status 1.
  EXPECT_EQ(run({"missing.bas"}).status, 2);
  EXPECT_EQ(console_.err, usageThen("No such file or directory: 'missing.bas'"));
  // An empty name is reported like a missing file and does not fall back to a default.
  EXPECT_EQ(run({""}).status, 2);
  EXPECT_EQ(console_.err, usageThen("No such file or directory: ''"));
  fs::create_directories("folder.bas");
  EXPECT_EQ(run({"folder.bas"}).status, 1);
  EXPECT_EQ(console_.err, "mvnc: could not read 'folder.bas': IsDir\n");
  {
    std::FILE* f = std::fopen("huge.bas", "wb");
    ASSERT_NE(f, nullptr);
    // Seeking to 16777216 and writing one byte makes a file of 16777217 bytes, one more than 16
    // MiB, without writing the rest.
    std::fseek(f, 16777216, SEEK_SET);
    std::fputc(0, f);
    std::fclose(f);
  }
  EXPECT_EQ(run({"huge.bas"}).status, 1);
  EXPECT_EQ(console_.err, "mvnc: could not read 'huge.bas': FileTooBig\n");
  put("bytes.bas", std::string("10 PRINT \"\xff\xfe\x80\"\n"));
  EXPECT_EQ(run({"bytes.bas"}).status, 0);  // the program's bytes are the stages' to judge
  EXPECT_EQ(log_->program_text, "10 PRINT \"\xff\xfe\x80\"\n");
  // Only the last run got as far as a road; the four before it stopped while reading the program.
  EXPECT_TRUE(log_->called.size() == 1);
}

TEST_F(CompilerMainTest, OutputsThatCannotBeWritten) {
  EXPECT_EQ(run({"-o", "no/dir/x.bin", "prog.bas"}).status, 1);
  EXPECT_EQ(console_.err, "mvnc: could not write 'no/dir/x.bin': FileNotFound\n");
  // A folder that already has the output's name is reported, not replaced.
  fs::create_directories("taken.bin");
  EXPECT_EQ(run({"-o", "taken.bin", "prog.bas"}).status, 1);
  EXPECT_EQ(console_.err, "mvnc: could not write 'taken.bin': IsDir\n");
}

// Outputs through a link replace the file it names; a device stays a device.
TEST_F(CompilerMainTest, OutputsThroughLinksAndDevices) {
  fs::create_directories("real");
  put("real/out.bin", "old");
  fs::create_symlink("real/out.bin", "link.bin");
  EXPECT_EQ(run({"-o", "link.bin", "prog.bas"}).status, 0);
  // The link must still be a link: moving a finished file over its name would replace it and leave
  // the old bytes in real/out.bin.
  EXPECT_TRUE(fs::is_symlink("link.bin"));
  EXPECT_EQ(contents("real/out.bin"), "\xC9");
  // Uses the device for both the output and the error file, so both ways of writing are checked.
  EXPECT_EQ(run({"-o", "/dev/null", "-e", "/dev/null", "prog.bas"}).status, 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(CompilerMainTest, ParseOnlyWritesNothingButSavesTheConfiguration) {
  EXPECT_EQ(run({"--parse-only", "--save-config", "saved.ini", "prog.bas"}).status, 0);
  // The whole flat road still runs, so program errors are found; only its output is dropped.
  EXPECT_EQ(log_->called, std::vector<std::string>{"flat"});
  EXPECT_EQ(files(), (Files{"prog.bas", "saved.ini"}));
}

TEST_F(CompilerMainTest, SavedConfigurationRoundTrips) {
  // Addresses go in as hexadecimal in two notations and come out in decimal: $6000 is saved as
  // 24576 and 0xC000 as 49152.
  ASSERT_EQ(run({"-O", "3", "--array-base", "1", "--string-base", "-2", "--expect-warnings", "5", "-S", "$6000",
                 "-H", "2000", "--heap-address", "0xC000", "--strict", "--headerless", "-f", "tap", "-a", "-B",
                 "--debug-array", "--debug-memory", "-i", "-N", "--hide-warning-codes", "--explicit",
                 "--enable-break", "--cow-strings", "--bool-short-circuit", "--arch", "zx128k", "--opt-strategy",
                 "speed", "-I", "inc:lib2", "--save-config", "saved.ini", "prog.bas"})
                .status,
            0)
      << console_.err;
  // The text is compared as a whole, so the order of the keys and the blank line at the end are
  // fixed too. The output format is not among the keys.
  EXPECT_EQ(contents("saved.ini"),
            "[mvnc]\n"
            "optimization_level = 3\n"
            "array_base = 1\n"
            "string_base = -2\n"
            "expected_warnings = 5\n"
            "org = 24576\n"
            "heap_size = 2000\n"
            "heap_address = 49152\n"
            "explicit = true\n"
            "strict = true\n"
            "enable_break = true\n"
            "headerless = true\n"
            "autorun = true\n"
            "array_check = true\n"
            "memory_check = true\n"
            "case_insensitive = true\n"
            "zxnext = true\n"
            "hide_warning_codes = true\n"
            "default_byref = false\n"
            "cow_strings = true\n"
            "bool_short_circuit = true\n"
            "use_basic_loader = true\n"
            "architecture = zx128k\n"
            "opt_strategy = speed\n"
            "include_path = inc:lib2\n"
            "\n");

  // A fresh run reads back every key of the reading tables, and only those.
  ASSERT_EQ(run({"-F", "saved.ini", "-f", "tap", "prog.bas"}).status, 0) << console_.err;
  // Refers to the log's copy, which now holds the options of the second run.
  const CompileOptions& o = log_->options;
  EXPECT_EQ(o.optimization_level, 3);
  EXPECT_EQ(o.array_base, 1);
  EXPECT_EQ(o.string_base, -2);
  EXPECT_EQ(o.expected_warnings, 5u);
  EXPECT_EQ(o.org, 0x6000);
  EXPECT_EQ(o.heap_size, 2000);
  EXPECT_EQ(o.heap_address, 0xC000);
  EXPECT_TRUE(o.strict && o.headerless && o.autorun && o.array_check && o.memory_check && o.case_insensitive &&
              o.zxnext && o.hide_warning_codes);
  EXPECT_TRUE(log_->basic);
  EXPECT_TRUE(log_->autorun);
  // These keys, and the architecture, strategy and include path below, are saved but not read
  // back, so the defaults stand although the file says otherwise.
  EXPECT_FALSE(o.explicit_ || o.enable_break || o.cow_strings || o.bool_short_circuit);
  EXPECT_EQ(o.arch, "zx48k");
  EXPECT_EQ(o.opt_strategy, "auto");
  EXPECT_TRUE(o.include_dirs.empty());
}

TEST_F(CompilerMainTest, ConfigurationFillsOnlyWhatTheCommandLineLeftUnset) {
  // This file is found by its name in the current directory, without -F. Its strict and
  // optimization_level contradict the command line on purpose.
  put("project.ini", "[mvnc]\norg = 0x8000\nheap_size = 100\nstrict = false\noptimization_level = 0\n");
  ASSERT_EQ(run({"--strict", "-O", "1", "prog.bas"}).status, 0);
  EXPECT_FALSE(log_->options.org);
  EXPECT_EQ(log_->options.heap_size, 100);
  // An option given on the command line wins even where the file says false; heap_size, not given
  // there, comes from the file.
  EXPECT_TRUE(log_->options.strict);
  EXPECT_EQ(log_->options.optimization_level, 1);
  // autorun from the file counts for the format check.
  put("auto.ini", "[mvnc]\nautorun = yes\n");
  // The format is the plain binary here, which cannot start by itself, so the file's autorun is
  // refused just like the option.
  EXPECT_EQ(run({"-F", "auto.ini", "prog.bas"}).status, 2);
  EXPECT_EQ(console_.err,
            usageThen("Options --BASIC and --autorun require one of sna, tzx, tap or z80 output format"));
}

TEST_F(CompilerMainTest, BrokenConfigurationFilesStopTheRun) {
  put("project.ini", "[other]\nx=1\n");
  EXPECT_EQ(run({"prog.bas"}).status, 1);
  EXPECT_EQ(console_.err, "Section 'mvnc' not found in config file 'project.ini'\n");
  put("dup.ini", "[mvnc]\n[mvnc]\n");
  // The broken project.ini is still there, but the message names dup.ini: a file given with -F is
  // read in its place.
  EXPECT_EQ(run({"-F", "dup.ini", "prog.bas"}).status, 1);
  EXPECT_EQ(console_.err, "Invalid config file 'dup.ini': it has duplicated fields\n");
  put("dupkey.ini", "[mvnc]\norg=1\norg=1\n");
  EXPECT_EQ(run({"-F", "dupkey.ini", "prog.bas"}).status, 1);
  EXPECT_EQ(console_.err, "Invalid config file 'dupkey.ini': it has duplicated fields\n");
  // All three runs stopped before any road was called.
  EXPECT_TRUE(log_->called.empty());
  // Missing or unreadable files are no configuration at all.
  EXPECT_EQ(run({"-F", "missing.ini", "prog.bas"}).status, 0);
  fs::create_directories("dir.ini");
  // Status 0 also shows that an unreadable -F file does not bring back project.ini, whose missing
  // section would stop the run.
  EXPECT_EQ(run({"-F", "dir.ini", "prog.bas"}).status, 0);
}

TEST_F(CompilerMainTest, SavingKeepsOtherSectionsAndRefusesAFileItCannotParse) {
  put("keep.ini", "[other]\nk = v\n[mvnc]\norg = 1\n");
  EXPECT_EQ(run({"--save-config", "keep.ini", "prog.bas"}).status, 0);
  auto kept = contents("keep.ini");
  ASSERT_TRUE(kept);
  // The old mvnc section is rewritten in full from this run's options, while the other section
  // keeps its content.
  EXPECT_TRUE(kept->starts_with("[other]\nk = v\n\n[mvnc]\noptimization_level = 2\n")) << *kept;
  // The file's org = 1 is gone: a file that is only saved to is not read as configuration, so the
  // default 32768 is written.
  EXPECT_NE(kept->find("\norg = 32768\n"), std::string::npos);

  // The repeated section makes the file unparsable. Writing over it could lose settings of others,
  // so its bytes must stay the same.
  const std::string broken = "[team]\nshared = 1\n[team]\n";
  put("broken.ini", broken);
  EXPECT_EQ(run({"--save-config", "broken.ini", "prog.bas"}).status, 1);
  EXPECT_EQ(console_.err,
            "Invalid config file 'broken.ini': it has duplicated fields; --save-config left it unchanged\n");
  EXPECT_EQ(contents("broken.ini"), broken);
  EXPECT_TRUE(contents("prog.bin"));  // the outputs were written before

  // A configuration that cannot be saved fails the run with status 1, like any other output.
  EXPECT_EQ(run({"--save-config", "no/dir/s.ini", "prog.bas"}).status, 1);
  EXPECT_EQ(console_.err, "mvnc: could not write 'no/dir/s.ini': FileNotFound\n");
}

TEST_F(CompilerMainTest, BankLayoutDocument) {
  put("layouts/b.json", R"({"banks": [{"id": 3, "modules": ["gfx"]}]})");
  ASSERT_EQ(run({"--split-modules", "-f", "tap", "--bank-layout", "layouts/b.json", "prog.bas"}).status, 0)
      << console_.err;
  const BankLayout& layout = log_->options.bank_layout;
  // The parser leaves this flag false; it is set when a document was named and read.
  EXPECT_TRUE(layout.present);
  // The document's folder travels along with the layout, taken from the path given in the option.
  EXPECT_EQ(layout.dir, "layouts");
  ASSERT_EQ(layout.banks.size(), 1u);
  EXPECT_EQ(layout.banks[0].modules, std::vector<std::string>{"gfx"});

  // Faults of the layout document are usage errors, whether it cannot be read or cannot be parsed.
  // The parser's code ends the message.
  EXPECT_EQ(run({"--split-modules", "--bank-layout", "none.json", "prog.bas"}).status, 2);
  EXPECT_EQ(console_.err, usageThen("--bank-layout: could not read 'none.json': FileNotFound"));
  put("bad.json", R"({"banks": [{"address": 1}]})");
  EXPECT_EQ(run({"--split-modules", "--bank-layout", "bad.json", "prog.bas"}).status, 2);
  EXPECT_EQ(console_.err, usageThen("--bank-layout: could not parse 'bad.json': MissingField"));
  put("unknown.json", R"({"bank": []})");
  EXPECT_EQ(run({"--split-modules", "--bank-layout", "unknown.json", "prog.bas"}).status, 2);
  EXPECT_EQ(console_.err, usageThen("--bank-layout: could not parse 'unknown.json': UnknownField"));
  // The document is read before the architecture is checked.
  EXPECT_EQ(run({"--split-modules", "--bank-layout", "bad.json", "--arch", "nope", "prog.bas"}).status, 2);
  EXPECT_EQ(console_.err, usageThen("--bank-layout: could not parse 'bad.json': MissingField"));
}

TEST_F(CompilerMainTest, UserModuleFolderFromTheEnvironment) {
  EXPECT_EQ(run({"prog.bas"}, Environment{"/home/u/AppData"}).status, 0);
  // The modules folder is built below the path that the environment gives.
  EXPECT_EQ(log_->options.user_module_dir, "/home/u/AppData/tessaly_basic/modules");
  // An empty value counts as not set; adding the folder names to it would give a path from the
  // root.
  EXPECT_EQ(run({"prog.bas"}, Environment{""}).status, 0);
  EXPECT_EQ(log_->options.user_module_dir, "");
}

TEST_F(CompilerMainTest, HelpVersionAndNotices) {
  EXPECT_EQ(run({"-h"}).status, 0);
  EXPECT_EQ(console_.out, longUsageText());
  // The version is printed and the run ends with status 0, although -zz follows.
  EXPECT_EQ(run({"--version", "-zz"}).status, 0);
  EXPECT_EQ(console_.out, "mvnc 2.0.0-beta25\n");
  EXPECT_EQ(console_.err, "");
  // A deprecated flag still works; its notice goes to the error output and leaves the status at 0.
  EXPECT_EQ(run({"-t", "prog.bas"}).status, 0);
  EXPECT_EQ(console_.err, "WARNING: deprecated flag --tap (use -f tap or --output-format=tap instead)\n");
  // The old flag and its replacement exclude each other even when they name the same format, and
  // the notice comes before the error.
  EXPECT_EQ(run({"-t", "-f", "tap", "prog.bas"}).status, 2);
  EXPECT_EQ(console_.err, "WARNING: deprecated flag --tap (use -f tap or --output-format=tap instead)\n" +
                              usageThen("argument -f/--output-format: not allowed with argument -t/--tap"));
}

}  // namespace
}  // namespace mvn::driver
