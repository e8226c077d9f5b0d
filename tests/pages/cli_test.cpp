// Runs the built cutpages and mkpages as a user would: exit status, standard output
// and standard error exactly, and the files left on disk. mkpages runs as a copy
// beside a stand-in mvnc, which it finds by its own search.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

#include "common/fs.h"
#include "support/test_support.h"

// POSIX leaves the declaration of environ to the program. run() reads it to build the environment
// of the child.
extern char** environ;

namespace mvn {
namespace {
namespace fs = std::filesystem;

using Outcome = test::ProgramRun;

// A missing golden file fails the test but yields an empty string, so the comparison in the caller
// still runs and fails too.
std::string golden(std::string_view name) {
  auto text = readFile(std::string(MVN_SOURCE_ROOT "/tests/pages/golden/") + std::string(name), 1 << 20);
  EXPECT_TRUE(text) << name;
  return text ? *text : std::string();
}

std::string bytes(std::size_t n, char fill) { return std::string(n, fill); }

class PagesCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("mvn_pages_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by a run that was killed could have the same name;
    // its files would upset the exact listings.
    fs::remove_all(root_);
    fs::create_directories(work());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path work() const { return root_ / "work"; }

  // Creates missing parent folders, so tests can name nested paths directly. The ASSERT leaves
  // only this helper: the calling test goes on after a failed write, with the failure recorded.
  void put(const fs::path& p, std::string_view data) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(writeFileAtomic(p, data));
  }
  std::string contents(const fs::path& p) const {
    auto data = readFile(p, 64u << 20);
    EXPECT_TRUE(data) << p;
    return data ? *data : std::string();
  }

  // Every regular file under `dir`, relative to it, sorted.
  std::vector<std::string> files(const fs::path& dir) const {
    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).string());
    // The iterator gives no fixed order, and the tests compare whole lists. Sorting is by
    // character code: GAMEP10.BIN comes before GAMEP8.BIN, and upper case before lower case.
    // Folders are left out, so an empty one does not show.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Places a copy of mkpages at `at` (relative to the scratch root) and, unless
  // `compiler` is empty, the stand-in as mvnc at `compiler`.
  fs::path installMkpages(const fs::path& at = "bin/mkpages", const fs::path& compiler = "bin/mvnc") {
    fs::create_directories((root_ / at).parent_path());
    fs::copy_file(fs::path(mvn::test::binaryRoot()) / "mkpages", root_ / at, fs::copy_options::overwrite_existing);
    if (!compiler.empty()) {
      fs::create_directories((root_ / compiler).parent_path());
      fs::copy_file(fs::path(mvn::test::binaryRoot()) / "tests" / "fake_mvnc", root_ / compiler,
                    fs::copy_options::overwrite_existing);
    }
    return root_ / at;
  }

  Outcome run(const fs::path& exe, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}, std::optional<fs::path> cwd = std::nullopt) const {
    // The stand-in's settings come only from `env`, never from an earlier run.
    std::vector<std::string> environment;
    // rfind with position 0 matches only at the start, so this drops exactly the inherited
    // variables that begin with FAKE_MVNC_.
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).rfind("FAKE_MVNC_", 0) != 0) environment.emplace_back(*e);
    // Entries are appended, not merged: a name that is also inherited would appear twice. For
    // FAKE_MVNC_ names the filter above rules that out.
    for (const auto& [k, v] : env) environment.push_back(k + "=" + v);
    std::vector<std::string> argv = {exe.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runProgram(argv, {.cwd = cwd.value_or(work()), .environment = environment});
  }

  Outcome cutpages(const std::vector<std::string>& args) const {
    return run(fs::path(mvn::test::binaryRoot()) / "cutpages", args);
  }

  // Runs the mkpages copy with the stand-in compiling `binary` (nullopt: it writes
  // no binary) and the extra settings in `env`.
  Outcome mkpages(const fs::path& exe, const std::vector<std::string>& args, std::optional<std::string> binary,
                  std::map<std::string, std::string> env = {}) {
    // env is a copy, so the settings added here do not reach the table of cases of the caller.
    env["FAKE_MVNC_LOG"] = log().string();
    if (binary) {
      put(root_ / "compiled.bin", *binary);
      env["FAKE_MVNC_BIN"] = (root_ / "compiled.bin").string();
    }
    return run(exe, args, env);
  }
  fs::path log() const { return root_ / "mvnc.log"; }
  // An empty result means that no compiler has run since the log was last removed. The log grows
  // by a line for each start, so a test that runs mkpages several times removes it before it
  // compares.
  std::string logged() const { return pathExists(log()) ? contents(log()) : std::string(); }

  fs::path root_;
};

// 16,500 bytes whose second 8 KB is all zero.
std::string gameBinary() {
  // Three blocks: 8192 bytes of 'a', 8192 zeros and 116 bytes of 'c', 16500 in all. The first byte
  // is set to 1 so that the start of the binary can be told from the rest of its page.
  std::string b = bytes(8192, 'a') + bytes(8192, 0) + bytes(116, 'c');
  b[0] = 1;
  return b;
}

// ---- cutpages ----

TEST_F(PagesCliTest, CutpagesUsage) {
  // The last case shows that -h is answered before the file is looked at: x.bin does not exist,
  // and the status is still 0.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"-h"}, {"--help"}, {"-h", "x.bin"}}) {
    Outcome r = cutpages(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, golden("cutpages_usage.txt"));
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(files(work()).empty());
}

TEST_F(PagesCliTest, CutpagesReportAndFiles) {
  put(work() / "build/game.bin", gameBinary());
  put(work() / "build/GAMEP9.BIN", "left over");
  Outcome r = cutpages({"build/game.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string image = contents(work() / "build/GAME.P");
  std::string text = contents(work() / "build/game_loader.txt");
  // Page numbers are the block number plus 8, and ranges are offsets in the binary: the last block
  // starts at 16384 ($4000) and its 116 bytes end at $4073. The count covers the pages alone, not
  // the two loaders. 16500 / 1024 gives the 16.1 KB.
  EXPECT_EQ(r.out,
            "Binary: build/game.bin  (16500 bytes, 16.1 KB)\n"
            "  Page 8 (block 0): GAMEP8.BIN  [0000 - 1fff]\n"
            "  Page 9 (block 1): [2000 - 3fff] all zero filler, skipped (not packaged/loaded)\n"
            "  Page 10 (block 2): GAMEP10.BIN  [4000 - 4073]\n"
            "\nGenerated 2 file(s).\n"
            "\nBASIC loader (plain text): build/game_loader.txt\n---\n" +
                text + "---\nTokenized BASIC loader (.p): build/GAME.P  (" + std::to_string(image.size()) +
                " bytes)\n");
  std::string binary = gameBinary();
  EXPECT_EQ(contents(work() / "build/GAMEP8.BIN"), binary.substr(0, 8192));
  // A short last page is filled up to 8192 bytes with $FF, here 8076 of them after the 116 from
  // the binary.
  EXPECT_EQ(contents(work() / "build/GAMEP10.BIN"), binary.substr(16384) + bytes(8192 - 116, '\xFF'));
  // Each page written takes two lines, a MAP and a LOAD, five numbers apart from 20 on. The
  // skipped page 9 uses up no numbers, so page 10 follows at 30. The load address 57344 is 7 *
  // 8192, the start of block 7 named in the MAP lines.
  EXPECT_EQ(text,
            "2 FAST\n5 LOAD THEN CLEAR 24575\n10 LOAD FAST \"BOOT1.BIN\"CODE 24576\n20 LOAD *MAP 7,8\n"
            "25 LOAD FAST \"GAMEP8.BIN\"CODE 57344\n30 LOAD *MAP 7,10\n35 LOAD FAST \"GAMEP10.BIN\"CODE 57344\n"
            "40 LOAD *MAP 7,63\n50 RAND USR 24576\n");
  // The skipped page's old file is neither replaced nor removed.
  EXPECT_EQ(contents(work() / "build/GAMEP9.BIN"), "left over");
  EXPECT_EQ(files(work()), (std::vector<std::string>{"build/GAME.P", "build/GAMEP10.BIN", "build/GAMEP8.BIN",
                                                     "build/GAMEP9.BIN", "build/game.bin", "build/game_loader.txt"}));
}

TEST_F(PagesCliTest, CutpagesNamesAndPlaces) {
  // The output folder is that of the binary, whatever folder the second argument names: other/Demo
  // gives only the base DEMO, in upper case. The text loader keeps the name of the binary, so it
  // stays game_loader.txt, and a third argument has no effect.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;
    std::string imageLine;
    std::string dir;
  } cases[] = {
      {{"game.bin"}, {"GAME.P", "GAMEP8.BIN", "game.bin", "game_loader.txt"}, "./GAME.P", "."},
      {{"build/game.bin", "other/Demo"},
       {"build/DEMO.P", "build/DEMOP8.BIN", "build/game.bin", "build/game_loader.txt"},
       "build/DEMO.P", "build"},
      {{"build/game.bin", "x", "ignored"}, {"build/X.P", "build/XP8.BIN", "build/game.bin", "build/game_loader.txt"},
       "build/X.P", "build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // The file lists are exact, so the output of the previous case must go first; put() makes the
    // folders again.
    fs::remove_all(work());
    put(work() / c.args[0], "\x01\x02\x03");
    Outcome r = cutpages(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files(work()), c.files);
    EXPECT_NE(r.out.find("Tokenized BASIC loader (.p): " + c.imageLine + "  ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nBASIC loader (plain text): " + c.dir + "/game_loader.txt\n"),
              std::string::npos)
        << r.out;
  }
}

TEST_F(PagesCliTest, CutpagesSizeInKilobytes) {
  // One decimal, rounded to the nearest: 51 / 1024 = 0.0498 prints as 0.0, and 52 / 1024 = 0.0508
  // as 0.1.
  const std::pair<std::size_t, std::string> cases[] = {
      {1024, "1.0"}, {1536, "1.5"}, {100, "0.1"}, {16500, "16.1"}, {51, "0.0"}, {52, "0.1"}, {1, "0.0"}};
  for (const auto& [size, kb] : cases) {
    SCOPED_TRACE(size);
    put(work() / "k.bin", bytes(size, 9));
    Outcome r = cutpages({"k.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "Binary: k.bin  (" + std::to_string(size) + " bytes, " + kb + " KB)\n");
  }
}

TEST_F(PagesCliTest, CutpagesReplacesThroughLinksAndKeepsModes) {
  put(work() / "game.bin", "x");
  put(root_ / "elsewhere/GAME.P", "old");
  fs::create_symlink(root_ / "elsewhere/GAME.P", work() / "GAME.P");
  put(work() / "GAMEP8.BIN", "old");
  // Read and write for the owner alone is narrower than what a new file gets under the usual
  // umask, so a page replaced with default permissions would show below.
  fs::permissions(work() / "GAMEP8.BIN", fs::perms::owner_read | fs::perms::owner_write);
  Outcome r = cutpages({"game.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(work() / "GAME.P"));
  // The loader went where the link points: the system variables, two page lines and more.
  std::string image = contents(root_ / "elsewhere/GAME.P");
  EXPECT_GT(image.size(), 142u);
  // $80 marks the end of the ZX81's variables area, and here it must be the last byte, so the
  // image was written whole.
  EXPECT_EQ(image.back(), '\x80');
  EXPECT_EQ(fs::status(work() / "GAMEP8.BIN").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The one-byte binary is followed by filler at once, which shows that the old page was really
  // replaced.
  EXPECT_EQ(contents(work() / "GAMEP8.BIN").substr(0, 2), "x\xFF");
}

TEST_F(PagesCliTest, CutpagesAllZeroBinaryStillWritesLoaders) {
  // Two whole pages of zeros: both are skipped, yet the run succeeds and writes loaders that load
  // no pages.
  put(work() / "z.bin", bytes(16384, 0));
  Outcome r = cutpages({"z.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nGenerated 0 file(s).\n"), std::string::npos);
  EXPECT_EQ(contents(work() / "z_loader.txt"), golden("no_pages_loader.txt"));
  EXPECT_EQ(files(work()), (std::vector<std::string>{"Z.P", "z.bin", "z_loader.txt"}));
}

TEST_F(PagesCliTest, CutpagesFatalErrorsWriteNothing) {
  put(work() / "my_game.bin", "x");
  put(work() / "empty.bin", "");
  fs::create_directories(work() / "adir");
  {
    // 16 MiB, the first size refused; sparse, so it costs no disk.
    std::FILE* f = std::fopen((work() / "big.bin").c_str(), "w");
    ASSERT_TRUE(f);
    // ftruncate sets the length without writing data, so the size check is reached with a file of
    // 16777216 bytes.
    ASSERT_EQ(::ftruncate(::fileno(f), 16 << 20), 0);
    std::fclose(f);
  }
  const std::vector<std::string> before = files(work());
  // The second case fixes the order of the checks: empty.bin with a bad base reports the base, and
  // only with a usable base is the file found empty. The -v case shows that an unknown option is
  // taken as a file name.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"my_game.bin"},
       "base name 'MY_GAME' is not representable in the ZX81 charset (avoid '_' and similar)"},
      {{"empty.bin", "my_base"}, "base name 'MY_BASE' is not representable in the ZX81 charset (avoid '_' and similar)"},
      {{"missing.bin"}, "could not read 'missing.bin': FileNotFound"},
      {{"-v"}, "could not read '-v': FileNotFound"},
      {{"adir"}, "could not read 'adir': IsDir"},
      {{"big.bin"}, "could not read 'big.bin': StreamTooLong"},
      {{"empty.bin"}, "'empty.bin' is empty"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args[0]);
    Outcome r = cutpages(args);
    // Input that is refused gives status 2, the program name in the message and no report. The
    // tests below for failures after the report has begun expect status 1 and a bare "error:"
    // line.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cutpages: error: " + message + "\n");
    EXPECT_EQ(files(work()), before);
  }
}

TEST_F(PagesCliTest, CutpagesLargestAndTooLargeBinaries) {
  // Pages 8 to 255 make 248, so this is the largest binary that fits. Block 247 starts at 247 *
  // 8192 = $1EE000. With ten line numbers for each page from 20 on, the closing MAP line is 20 +
  // 248 * 10 = 2500.
  put(work() / "g.bin", bytes(248 * 8192, 1));
  Outcome ok = cutpages({"g.bin"});
  ASSERT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("  Page 255 (block 247): GP255.BIN  [1ee000 - 1effff]\n"), std::string::npos);
  EXPECT_NE(contents(work() / "g_loader.txt").find("2500 LOAD *MAP 7,63\n2510 RAND USR 24576\n"), std::string::npos);

  fs::remove_all(work());
  // One byte more would need a page 256. The size line is already out when the limit is found, but
  // no page or loader may have been written.
  put(work() / "g.bin", bytes(248 * 8192 + 1, 1));
  Outcome over = cutpages({"g.bin"});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.out, "Binary: g.bin  (2031617 bytes, 1984.0 KB)\n");
  EXPECT_EQ(over.err, "error: LimitExceeded\n");
  EXPECT_EQ(files(work()), std::vector<std::string>{"g.bin"});
}

TEST_F(PagesCliTest, CutpagesFailureHalfWayLeavesTheOldSet) {
  // The third page cannot be written (a folder has its name): no page of the new
  // set and no loader may replace the old ones.
  put(work() / "game.bin", bytes(3 * 8192, 2));
  put(work() / "GAMEP8.BIN", "old page");
  put(work() / "GAME.P", "old loader");
  // The folder does not appear in files(), which lists regular files only, so the last check names
  // just the two old files and the binary.
  fs::create_directories(work() / "GAMEP10.BIN");
  Outcome r = cutpages({"game.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: IsDir\n");
  // The report stops after the size line: no page is announced when the set could not be put in
  // place.
  EXPECT_EQ(r.out, "Binary: game.bin  (24576 bytes, 24.0 KB)\n");
  EXPECT_EQ(contents(work() / "GAMEP8.BIN"), "old page");
  EXPECT_EQ(contents(work() / "GAME.P"), "old loader");
  EXPECT_EQ(files(work()), (std::vector<std::string>{"GAME.P", "GAMEP8.BIN", "game.bin"}));
}

TEST_F(PagesCliTest, CutpagesUnwritableOutputFolder) {
  // /proc/self cannot take new files, not even for root.
  Outcome r = cutpages({"/proc/self/cmdline"});
  EXPECT_EQ(r.status, 1);
  // Only the prefix is compared; the name of the error is left open.
  EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out.find("Page"), std::string::npos);
}

TEST_F(PagesCliTest, CutpagesFullStandardOutput) {
  put(work() / "game.bin", "x");
  fs::path exe = fs::path(mvn::test::binaryRoot()) / "cutpages";
  // Every write to /dev/full fails as on a full disk. The program is started directly because the
  // cutpages() helper offers no way to redirect standard output.
  Outcome r = test::runProgram({exe.string(), "game.bin"}, {.cwd = work(), .stdoutFile = "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: WriteFailed\n");
}

// ---- mkpages ----

TEST_F(PagesCliTest, MkpagesUsage) {
  fs::path exe = installMkpages();
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"-h"}, {"--help"}, {"--help", "game.bas"}}) {
    Outcome r = mkpages(exe, args, std::nullopt);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, golden("mkpages_usage.txt"));
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(logged(), "");
}

// Refused before any compiler starts: an option without its value, and an
// argument that would make mvnc write elsewhere or another format than the
// <dir>/<base>.bin that the split reads back (a stale file could lie there).
TEST_F(PagesCliTest, MkpagesRefusedArguments) {
  fs::path exe = installMkpages();
  const std::string forwarded = ": cannot be forwarded to mvnc; mkpages chooses its output";
  // The cases cover separate, joined and "=" forms. In -Bo the o is found inside a group of short
  // options and reported as -o. In "-D A --define" the first option has its value, so the error is
  // for the second.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"game.bas", "-O"}, "argument -O/--optimize: expected one argument"},
      {{"game.bas", "out", "--optimize"}, "argument -O/--optimize: expected one argument"},
      {{"game.bas", "-D"}, "argument -D/--define: expected one argument"},
      {{"game.bas", "-D", "A", "--define"}, "argument -D/--define: expected one argument"},
      {{"game.bas", "--copy-to"}, "argument --copy-to: expected one argument"},
      {{"game.bas", "-o", "x.bin"}, "argument -o" + forwarded},
      {{"game.bas", "out", "-ox.bin"}, "argument -o" + forwarded},
      {{"game.bas", "--output", "x.bin"}, "argument --output" + forwarded},
      {{"game.bas", "--output=x.bin"}, "argument --output" + forwarded},
      {{"game.bas", "-f", "tap"}, "argument -f" + forwarded},
      {{"game.bas", "-ftap"}, "argument -f" + forwarded},
      {{"game.bas", "--asm", "--output-format", "tap"}, "argument --output-format" + forwarded},
      {{"game.bas", "--output-format=tap"}, "argument --output-format" + forwarded},
      {{"game.bas", "-Bo", "x.bin"}, "argument -o" + forwarded},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.back());
    Outcome r = mkpages(exe, args, std::nullopt);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mkpages: error: " + message + "\n");
  }
  EXPECT_EQ(logged(), "");  // no compiler was started
}

TEST_F(PagesCliTest, MkpagesCompilesThenSplits) {
  fs::path exe = installMkpages();
  std::string compiler = (root_ / "bin/mvnc").string();
  Outcome r = mkpages(exe, {"game.bas"}, gameBinary());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The log holds the arguments without the program, while the report below shows the full path
  // too. A source without a folder gives outputs that start with "./".
  EXPECT_EQ(logged(), "game.bas --arch=zx81sd -O 2 -o ./game.bin -M ./game.map -D __ZX81SD__\n");
  EXPECT_EQ(r.out, "== mvnc ==\n" + compiler +
                       " game.bas --arch=zx81sd -O 2 -o ./game.bin -M ./game.map -D __ZX81SD__\n"
                       "\n== split ==\n"
                       "  Page 8 (block 0): GAMEP8.BIN\n"
                       "  Page 9 (block 1): all zero filler, skipped\n"
                       "  Page 10 (block 2): GAMEP10.BIN\n"
                       "Generated: ./GAME.P\n");
  // Unlike cutpages, mkpages leaves no text loader, and the binary and the map of the compile stay
  // beside the pages.
  EXPECT_EQ(files(work()),
            (std::vector<std::string>{"GAME.P", "GAMEP10.BIN", "GAMEP8.BIN", "game.bin", "game.map"}));

  // cutpages makes the same pages and image from the same binary and base.
  put(root_ / "cut/game.bin", gameBinary());
  Outcome cut = run(fs::path(mvn::test::binaryRoot()) / "cutpages", {"game.bin"}, {}, root_ / "cut");
  ASSERT_EQ(cut.status, 0) << cut.err;
  for (const char* name : {"GAME.P", "GAMEP8.BIN", "GAMEP10.BIN"})
    EXPECT_EQ(contents(work() / name), contents(root_ / "cut" / name)) << name;
}

TEST_F(PagesCliTest, MkpagesArgumentsAndPaths) {
  fs::path exe = installMkpages();
  std::string compiler = (root_ / "bin/mvnc").string();
  fs::create_directories(work() / "src");
  Outcome r = mkpages(exe, {"src/game.bas", "demo", "-O", "3", "-D", "DEBUG", "--asm", "-W", "150"}, "\x01");
  ASSERT_EQ(r.status, 0) << r.err;
  // The level replaces the default 2, DEBUG follows the built-in define, and -W 150, which mkpages
  // does not know, goes last. --asm itself is not forwarded: it causes the second run, which has
  // -f asm and the .asm output but no map.
  const std::string first = "src/game.bas --arch=zx81sd -O 3 -o src/demo.bin -M src/demo.map -D __ZX81SD__ -D DEBUG -W 150";
  const std::string second = "src/game.bas --arch=zx81sd -O 3 -f asm -o src/demo.asm -D __ZX81SD__ -D DEBUG -W 150";
  EXPECT_EQ(logged(), first + "\n" + second + "\n");
  EXPECT_EQ(r.out, "== mvnc ==\n" + compiler + " " + first + "\n\n== mvnc (asm) ==\n" + compiler + " " + second +
                       "\n\n== split ==\n  Page 8 (block 0): DEMOP8.BIN\nGenerated: src/DEMO.P\n");
  EXPECT_EQ(files(work()), (std::vector<std::string>{"src/DEMO.P", "src/DEMOP8.BIN", "src/demo.asm", "src/demo.bin",
                                                     "src/demo.map"}));
}

// A source whose name begins like an option reaches mvnc as a file; --version
// answers without compiling anything.
TEST_F(PagesCliTest, MkpagesSourceThatLooksLikeAnOptionAndVersion) {
  fs::path exe = installMkpages();
  Outcome r = mkpages(exe, {"-game.bas"}, "\x01");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(logged(), "./-game.bas --arch=zx81sd -O 2 -o ./-game.bin -M ./-game.map -D __ZX81SD__\n");
  // The log would otherwise still hold the line of the run above.
  fs::remove(log());
  r = mkpages(exe, {"+W150.bas", "--asm"}, "\x01");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(logged(), "./+W150.bas --arch=zx81sd -O 2 -o ./+W150.bin -M ./+W150.map -D __ZX81SD__\n"
                      "./+W150.bas --arch=zx81sd -O 2 -f asm -o ./+W150.asm -D __ZX81SD__\n");
  fs::remove(log());
  // The log was removed just before, so the empty log checked below proves that this run started
  // no compiler.
  r = mkpages(exe, {"--version"}, std::nullopt);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "mkpages 2.0.0-beta25\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(logged(), "");
}

// An output base with a folder, relative or absolute, puts the binary, the map,
// the pages and the loader there; a bare base keeps them beside the source.
TEST_F(PagesCliTest, MkpagesOutputBaseWithAFolder) {
  fs::path exe = installMkpages();
  fs::create_directories(work() / "src");
  fs::create_directories(work() / "out");
  // The absolute base must reach mvnc unchanged, without the source folder or "./" put in front.
  const std::string absolute = (work() / "out" / "game").string();
  Outcome r = mkpages(exe, {"src/game.bas", absolute}, "\x01");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(logged(), "src/game.bas --arch=zx81sd -O 2 -o " + absolute + ".bin -M " + absolute +
                          ".map -D __ZX81SD__\n");
  EXPECT_EQ(files(work() / "out"), (std::vector<std::string>{"GAME.P", "GAMEP8.BIN", "game.bin", "game.map"}));
  fs::remove(log());
  r = mkpages(exe, {"src/game.bas", "out/demo", "--asm"}, "\x01");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(logged(), "src/game.bas --arch=zx81sd -O 2 -o out/demo.bin -M out/demo.map -D __ZX81SD__\n"
                      "src/game.bas --arch=zx81sd -O 2 -f asm -o out/demo.asm -D __ZX81SD__\n");
  EXPECT_TRUE(r.out.ends_with("Generated: out/DEMO.P\n")) << r.out;
  for (const char* name : {"DEMO.P", "DEMOP8.BIN", "demo.asm", "demo.bin", "demo.map"})
    EXPECT_TRUE(pathExists(work() / "out" / name)) << name;
  // Nothing may land beside the source when the base names a folder. The list is fully empty
  // because the source was never created.
  EXPECT_EQ(files(work() / "src"), std::vector<std::string>{});
}

TEST_F(PagesCliTest, MkpagesOptionsInAnyOrder) {
  fs::path exe = installMkpages();
  // Whatever the order given, the command comes out as source, level, outputs, built-in define,
  // own defines, then the forwarded rest in its own order. In the second case "-O 1" and
  // "--optimize 0" set the level to 0, while -O3 and --optimize=3 pass through untouched.
  struct Case {
    std::vector<std::string> args;
    std::string log;
  } cases[] = {
      // The second argument begins with "-": an option, and the base stays game.
      {{"game.bas", "--asm"},
       "game.bas --arch=zx81sd -O 2 -o ./game.bin -M ./game.map -D __ZX81SD__\n"
       "game.bas --arch=zx81sd -O 2 -f asm -o ./game.asm -D __ZX81SD__\n"},
      // The last level wins; one-word forms and a later -h are forwarded.
      {{"game.bas", "-O", "1", "--optimize", "0", "-O3", "--optimize=3", "-h", "--define", "X"},
       "game.bas --arch=zx81sd -O 0 -o ./game.bin -M ./game.map -D __ZX81SD__ -D X -O3 --optimize=3 -h\n"},
      // An empty second argument is the base; a value that looks like an option is a value.
      {{"game.bas", "", "-D", "-O"}, "game.bas --arch=zx81sd -O 2 -o ./.bin -M ./.map -D __ZX81SD__ -D -O\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    fs::remove(log());
    Outcome r = mkpages(exe, c.args, "\x01");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(logged(), c.log);
  }
}

TEST_F(PagesCliTest, MkpagesBaseCheckedAfterTheCompile) {
  fs::path exe = installMkpages();
  Outcome r = mkpages(exe, {"my_game.bas"}, "\x01");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "mkpages: error: base name 'MY_GAME' is not representable in the ZX81 charset (avoid '_' and "
                   "similar)\n");
  EXPECT_NE(r.out.find("\n== split ==\n"), std::string::npos);
  // The compile has already left its binary and map when the base is refused, and they stay; no
  // page or loader is written. cutpages, which compiles nothing, refuses such a base before it
  // writes anything.
  EXPECT_EQ(files(work()), (std::vector<std::string>{"my_game.bin", "my_game.map"}));
}

TEST_F(PagesCliTest, MkpagesCompilerFailures) {
  fs::path exe = installMkpages();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    bool splitPrinted;
  } cases[] = {
      {"errors", {"game.bas"}, {{"FAKE_MVNC_STATUS", "1"}}, false},
      {"other status", {"game.bas"}, {{"FAKE_MVNC_STATUS", "3"}}, false},
      {"killed", {"game.bas"}, {{"FAKE_MVNC_SIGNAL", "1"}}, false},
      {"assembly run fails", {"game.bas", "--asm"}, {{"FAKE_MVNC_ASM_STATUS", "1"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work());
    fs::create_directories(work());
    Outcome r = mkpages(exe, c.args, gameBinary(), c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: SubprocessFailed\n");
    EXPECT_EQ(r.out.rfind("== mvnc ==\n", 0), 0u);
    EXPECT_EQ(r.out.find("== split =="), std::string::npos);
    // The search is for upper case, which matches pages but not the game.bin a compile may leave.
    for (const std::string& f : files(work())) EXPECT_EQ(f.find(".BIN"), std::string::npos) << f;
    EXPECT_FALSE(pathExists(work() / "GAME.P"));
  }
}

TEST_F(PagesCliTest, MkpagesUnusableBinary) {
  fs::path exe = installMkpages();
  // In both cases the compiler itself reports success: once it writes no file at all, once a file
  // of no bytes.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "error: FileNotFound\n"},
      {std::string(), "error: EmptyInput\n"},
  };
  for (const auto& [binary, err] : cases) {
    SCOPED_TRACE(err);
    // A game.bin from an earlier case would hide the missing one, so each case starts with an
    // empty folder.
    fs::remove_all(work());
    fs::create_directories(work());
    Outcome r = mkpages(exe, {"game.bas"}, binary);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, err);
    // The report written so far is not lost.
    EXPECT_TRUE(r.out.ends_with("\n== split ==\n")) << r.out;
    EXPECT_FALSE(pathExists(work() / "GAME.P"));
  }
}

TEST_F(PagesCliTest, MkpagesFindsTheNearestCompilerUpToFourLevelsUp) {
  // From a/b/c/d/e, four steps up reach a, where mvnc is found; from a/b/c/d/e/f they reach only
  // a/b. When the search fails, mkpages names an mvnc in its own folder, so the command line is
  // still printed, and starting it gives FileNotFound.
  struct Case {
    const char* name;
    fs::path mkpages;
    fs::path compiler;
    std::string ranPath;  // relative to the scratch root
    int status;
  } cases[] = {
      {"own directory", "a/mkpages", "a/mvnc", "a/mvnc", 0},
      {"four levels up", "a/b/c/d/e/mkpages", "a/mvnc", "a/mvnc", 0},
      {"five levels up is too far", "a/b/c/d/e/f/mkpages", "a/mvnc", "a/b/c/d/e/f/mvnc", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a compiler installed for an earlier case could be found by a later one.
    fs::remove_all(root_ / "a");
    fs::remove(log());
    fs::path exe = installMkpages(c.mkpages, c.compiler);
    Outcome r = mkpages(exe, {"game.bas"}, "\x01");
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.rfind("== mvnc ==\n" + (root_ / c.ranPath).string() + " game.bas ", 0), 0u) << r.out;
    if (c.status != 0) {
      EXPECT_EQ(r.err, "error: FileNotFound\n");
      EXPECT_EQ(logged(), "");
    }
  }
  // The nearest of two wins: put the stand-in one level up, and a failing program
  // (not executable at all) would show if it were taken instead.
  fs::remove_all(root_ / "a");
  fs::path exe = installMkpages("a/b/mkpages", "a/b/mvnc");
  put(root_ / "a/mvnc", "not a program");
  Outcome r = mkpages(exe, {"game.bas"}, "\x01");
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(PagesCliTest, MkpagesCompilerThatCannotStart) {
  // The first mvnc found is taken even when it cannot run; its starting error ends
  // the run before anything is split.
  fs::path exe = installMkpages("bin/mkpages", "");
  put(root_ / "bin/mvnc", "not a program");
  // Without any execute permission the start is refused even for root, so the result does not
  // depend on who runs the tests.
  fs::permissions(root_ / "bin/mvnc", fs::perms::owner_read | fs::perms::owner_write);
  Outcome r = mkpages(exe, {"game.bas"}, "\x01");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: AccessDenied\n");
  // The command is printed before the start is tried, so the report shows which compiler could not
  // run.
  EXPECT_EQ(r.out, "== mvnc ==\n" + (root_ / "bin/mvnc").string() +
                       " game.bas --arch=zx81sd -O 2 -o ./game.bin -M ./game.map -D __ZX81SD__\n");
  EXPECT_TRUE(files(work()).empty());
}

TEST_F(PagesCliTest, MkpagesCopyTo) {
  fs::path exe = installMkpages();
  // Left over from an earlier, longer build: copied too.
  put(work() / "GAMEP12.BIN", "old");
  // The copy takes only pages of the base GAME; this one must be missing from the card.
  put(work() / "OTHERP8.BIN", "other base");
  Outcome r = mkpages(exe, {"game.bas", "--copy-to", "sd/card"}, gameBinary());
  ASSERT_EQ(r.status, 0) << r.err;
  // The target folder does not exist beforehand and is created with its parent. The missing
  // boot1.bin is only a warning: the status stays 0 and the other files are copied. Names come in
  // character order, so GAMEP12.BIN is listed before GAMEP8.BIN.
  EXPECT_TRUE(r.out.ends_with("Generated: ./GAME.P\n"
                              "  Warning: boot1.bin not found at arch/zx81sd/tools/boot1.bin\n"
                              "\n== copied to sd/card ==\n"
                              "  GAME.P\n  GAMEP10.BIN\n  GAMEP12.BIN\n  GAMEP8.BIN\n"))
      << r.out;
  EXPECT_EQ(files(work() / "sd/card"), (std::vector<std::string>{"GAME.P", "GAMEP10.BIN", "GAMEP12.BIN", "GAMEP8.BIN"}));
  for (const char* name : {"GAME.P", "GAMEP10.BIN", "GAMEP12.BIN", "GAMEP8.BIN"})
    EXPECT_EQ(contents(work() / "sd/card" / name), contents(work() / name)) << name;
}

TEST_F(PagesCliTest, MkpagesCopiesBootLoaderFromTheToolsFolder) {
  fs::path exe = installMkpages("x/bin/mkpages", "x/bin/mvnc");
  // The tools folder one level above the program, found and shown relative to the
  // current directory.
  put(root_ / "x/arch/zx81sd/tools/boot1.bin", "boot");
  // An absolute target is used and printed as given, here a folder outside the current directory.
  Outcome r = mkpages(exe, {"game.bas", "--copy-to", root_.string() + "/sd"}, "\x01");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("\n== copied to " + root_.string() + "/sd ==\n  GAME.P\n  GAMEP8.BIN\n  boot1.bin\n"))
      << r.out;
  EXPECT_EQ(contents(root_ / "sd/boot1.bin"), "boot");

  // A tools folder without boot1.bin: the warning names its path.
  fs::remove(root_ / "x/arch/zx81sd/tools/boot1.bin");
  // Only the file was removed, so its folder is still found. The warning gives the path as seen
  // from work(), which lies beside x: hence the "../x".
  r = mkpages(exe, {"game.bas", "--copy-to", "sd"}, "\x01");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  Warning: boot1.bin not found at ../x/arch/zx81sd/tools/boot1.bin\n"), std::string::npos)
      << r.out;
}

TEST_F(PagesCliTest, MkpagesCopyToUnusableFolders) {
  fs::path exe = installMkpages();
  put(work() / "card", "a file");
  // A folder with the name of a page lets the copy begin but makes that one file impossible to
  // write.
  fs::create_directories(work() / "sd/GAMEP8.BIN");
  const std::pair<std::string, std::string> cases[] = {
      {"card", "error: NotDir\n"},
      {"card/sub", "error: NotDir\n"},
      {"", "error: InvalidArgument\n"},
      // One copy cannot be written: none of the set is.
      {"sd", "error: IsDir\n"},
  };
  for (const auto& [folder, err] : cases) {
    SCOPED_TRACE(folder);
    Outcome r = mkpages(exe, {"game.bas", "--copy-to", folder}, "\x01");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, err);
    // The pages and the image of the earlier steps stay.
    EXPECT_TRUE(pathExists(work() / "GAMEP8.BIN"));
    EXPECT_TRUE(pathExists(work() / "GAME.P"));
  }
  EXPECT_EQ(contents(work() / "card"), "a file");
  // GAME.P could have been written to sd, but it must be missing too, because a set is copied
  // whole or not at all.
  EXPECT_EQ(files(work() / "sd"), std::vector<std::string>{});
}

TEST_F(PagesCliTest, MkpagesWithTheRealCompilerReportsItsFailure) {
#ifndef MVN_HAVE_MVNC
  GTEST_SKIP() << "mvnc is not part of this build";
#else
  // A program with an error fails with any mvnc, finished or not.
  put(work() / "bad.bas", "10 PRINT (\n");
  // Runs mkpages from the build folder itself, not an installed copy, so its search finds the real
  // mvnc beside it.
  Outcome r = run(fs::path(mvn::test::binaryRoot()) / "mkpages", {"bad.bas"});
  EXPECT_EQ(r.status, 1);
  // The messages of the compiler come first on the same stream and may vary, so only the closing
  // line is compared.
  EXPECT_TRUE(r.err.ends_with("error: SubprocessFailed\n")) << r.err;
  EXPECT_EQ(r.out.rfind("== mvnc ==\n" + (fs::path(mvn::test::binaryRoot()) / "mvnc").string() + " bad.bas ", 0), 0u)
      << r.out;
  EXPECT_EQ(r.out.find("== split =="), std::string::npos);
  // The failed compile must leave neither a binary nor a map behind, and mkpages adds nothing of
  // its own.
  EXPECT_EQ(files(work()), std::vector<std::string>{"bad.bas"});
#endif
}

}  // namespace
}  // namespace mvn
