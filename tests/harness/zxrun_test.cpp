// zxrun as a person runs it: the files on disk, the printed screen, the exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "harness/zx_test_files.h"
#include "nex/nex.h"
#include "support/test_support.h"

namespace mvn::zx {
namespace {

namespace fs = std::filesystem;
using testing::assembledProgram;
using testing::Bytes;

// What one run of the program left behind. A status of -1 means it did not exit normally, for
// example because a signal ended it.
struct Outcome {
  int status = -1;
  std::string out, err;
};

class ZxRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test has a directory named after itself, so tests of this fixture do not overwrite each
    // other's files. It is emptied first, so nothing from an earlier run can be mistaken for new
    // output.
    dir_ = fs::path(mvn::test::binaryRoot()) / "tests" / "zxrun_test_files" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }

  std::string write(const std::string& name, const Bytes& bytes) {
    fs::path path = dir_ / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the path is handed to zxrun.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  static std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The arguments pass through a shell, so characters such as $ need quoting by the caller. Both
  // output files are truncated on each call, so an Outcome holds the output of its own run and no
  // other.
  Outcome zxrun(const std::string& args) {
    std::string command = mvn::test::binaryPath("tests/zxrun") + " " + args + " >" + (dir_ / "out").string() +
                          " 2>" + (dir_ / "err").string();
    int raw = std::system(command.c_str());
    // The value from system is a wait status, from which the exit code has to be extracted before
    // it can be compared with 0, 1 or 2.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir_ / "out"), slurp(dir_ / "err")};
  }

  fs::path dir_;
};

// The printed screen: the given rows, every other row empty.
std::string screen(const std::map<int, std::string>& rows) {
  // The result has 24 lines, one per character row, so a text on the wrong row makes the
  // comparison fail.
  std::string out;
  for (int row = 0; row < 24; ++row) {
    auto it = rows.find(row);
    out += (it == rows.end() ? "" : it->second) + "\n";
  }
  return out;
}

const std::string kCopyright = " \u00A9 1981 Nine Tiles Networks Ltd";

TEST_F(ZxRun, PrintsScreenTStatesAndStopReason) {
  std::string hello = write("hello.bin", assembledProgram("hello"));
  std::string tap =
      write("hello.tap", testing::loaderAndCodeTap(assembledProgram("hello"), 0x8000));
  std::string spin = write("spin.bin", assembledProgram("print_spin"));
  std::string paging = write("paging.bin", assembledProgram("paging"));
  // The out field is the expected start of the output, not necessarily all of it; err has to match
  // completely.
  struct Case {
    std::string args;
    int status;
    std::string out;
    std::string err = "";
  };
  // The binary and tape cases share this count, so it must not include the time spent booting or
  // loading.
  const std::string returned = "tstates: 8078\nstop: returned\n";
  // The quotes around $8000 keep the shell from expanding $8. The two print_spin cases end after
  // the screen because their T-states are not fixed here; their stop lines are checked further
  // down.
  const Case cases[] = {
      {"--bin " + hello + " 32768", 0, screen({{0, "HELLO"}, {23, kCopyright}}) + returned},
      {"--bin " + hello + " 0x8000 '$8000'", 0,
       screen({{0, "HELLO"}, {23, kCopyright}}) + returned},
      {tap, 0, screen({{1, "Code: code"}, {2, "HELLO"}}) + returned},
      {"--until HELLO --bin " + spin + " 0x8000", 0, screen({{0, "HELLO"}, {23, kCopyright}})},
      {"--max-frames 3 --bin " + spin + " 0x8000", 1, screen({{0, "HELLO"}, {23, kCopyright}}),
       "zxrun: no stop within 3 frames\n"},
      {"--128k --bin " + paging + " 0x8000", 0, screen({}) + "tstates: 217\nstop: halt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome o = zxrun(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err, c.err);
    // Cutting the output to the expected length makes this a prefix check, and a mismatch still
    // prints both texts.
    EXPECT_EQ(o.out.substr(0, c.out.size()), c.out);
  }
  // The Next: a NEX file by its extension, a binary with Z80N code by --next.
  ImageLayout layout{{{assembledProgram("hello"), std::nullopt, 0x8000}}, 0x8000, 0x8000};
  std::string nex = write("hello.nex", *writeNex(layout, 0, false));
  std::string copy = write("copy.bin", assembledProgram("next_copy"));
  Outcome ranNex = zxrun(nex);
  EXPECT_EQ(ranNex.status, 0);
  // Row 0 is the first line printed, so six characters are enough to show that HELLO is at the top
  // of the screen.
  EXPECT_EQ(ranNex.out.substr(0, 6), "HELLO\n");
  EXPECT_NE(ranNex.out.find("stop: returned\n"), std::string::npos);
  Outcome ranCopy = zxrun("--next --bin " + copy + " 0x8000");
  EXPECT_EQ(ranCopy.status, 0);
  EXPECT_NE(ranCopy.out.find("stop: returned\n"), std::string::npos);
  EXPECT_NE(zxrun("--bin " + copy + " 0x8000").out.find("stop: returned\n"), std::string::npos)
      << "on the 48K machine LDIRX is a NOP";
  // The two runs that do not stop by themselves: found within the first frames,
  // and a timeout after exactly the frames allowed.
  EXPECT_NE(zxrun("--until HELLO --bin " + spin + " 0x8000").out.find("stop: found\n"),
            std::string::npos);
  EXPECT_NE(zxrun("--max-frames 3 --bin " + spin + " 0x8000").out.find("stop: timeout\n"),
            std::string::npos);
}

TEST_F(ZxRun, FailsClearlyOnBadFilesAndArguments) {
  const Bytes code = assembledProgram("hello");
  Bytes tap = testing::loaderAndCodeTap(code, 0x8000);
  // Worked out before the last byte is removed. The code's data block is the fourth, after the
  // loader's header and data and the code's header. It takes two length bytes, a flag, the code
  // and a checksum, so it starts code.size() + 4 before the end. It needs code.size() + 2 bytes
  // after the length word, and the cut leaves one fewer.
  const std::string lastBlock =
      "block 4 at offset " + std::to_string(tap.size() - code.size() - 4) + " needs " +
      std::to_string(code.size() + 2) + " bytes, " + std::to_string(code.size() + 1) + " left";
  tap.pop_back();
  std::string cut = write("cut.tap", tap);
  // 1000 bytes match none of the SNA sizes, so the size alone is enough to refuse the file.
  std::string sna = write("small.sna", Bytes(1000, 0));
  std::string hello = write("hello.bin", assembledProgram("hello"));
  const std::string usage =
      "usage: zxrun [--until TEXT] [--max-frames N] [--128k|--next] FILE.tap|FILE.tzx|FILE.sna|FILE.z80|FILE.nex\n"
      "       zxrun [--until TEXT] [--max-frames N] [--128k|--next] --bin FILE ADDR [ENTRY]\n"
      "A .nex file runs on the Next, a 128K snapshot on the 128K machine, anything else\n"
      "on the 48K machine unless --128k or --next says otherwise.\n";
  struct Case {
    std::string args;
    std::string err;
  };
  // Errors from files and loading come without the usage text, errors in the arguments with it.
  // The cases that pair a bad option with the cut tape also show that arguments are checked before
  // the file is loaded, as the tape error does not appear.
  const Case cases[] = {
      {cut, "zxrun: error: " + cut + ": truncated TAP: " + lastBlock + "\n"},
      {sna, "zxrun: error: " + sna +
                ": an SNA snapshot has 49179 (48K) or 131103 or 147487 bytes (128K), not 1000\n"},
      {(dir_ / "none.tap").string(),
       "zxrun: error: " + (dir_ / "none.tap").string() + ": cannot read (FileNotFound)\n"},
      {"--bin " + hello + " 0x3000", "zxrun: error: " + hello + ": a binary of " +
                                         std::to_string(code.size()) +
                                         " bytes at $3000 does not fit in RAM ($4000-$FFFF)\n"},
      {"", "zxrun: error: one FILE to run is needed\n" + usage},
      {"--bin " + hello, "zxrun: error: --bin needs FILE ADDR [ENTRY]\n" + usage},
      {"--bin " + hello + " 70000",
       "zxrun: error: ADDR must be an address from 0 to 65535, not '70000'\n" + usage},
      {"--max-frames 0 " + cut,
       "zxrun: error: --max-frames needs a positive number, not '0'\n" + usage},
      {"--until", "zxrun: error: --until needs a value\n" + usage},
      {"--fast " + cut, "zxrun: error: unknown option '--fast'\n" + usage},
      {"--128k --next " + cut, "zxrun: error: --128k and --next exclude each other\n" + usage},
  };
  // Help that was asked for goes to standard output with status 0; the same text after a mistake
  // goes to standard error.
  Outcome help = zxrun("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usage);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome o = zxrun(c.args);
    EXPECT_EQ(o.status, 2);
    // A failed start prints no part of a screen, so a script reading standard output sees nothing.
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
}

}  // namespace
}  // namespace mvn::zx
