// The bankforge program end to end: exit status, standard output and error, and
// the file it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "nex_test_util.h"
#include "support/test_support.h"

namespace {

using namespace nextest;

// What one run left behind. The status starts at -1, which no normal exit can give, since exit
// codes are 0 to 255.
struct RunResult {
  int status = -1;
  std::string out, err;
};

// Runs the built program from the scratch folder, so the plain file names in the tests and in the
// scripts refer to files there.
class Bankforge : public InScratchDir {
 protected:
  // The exit status of bankforge over `args`, which may end in shell redirections.
  static int status(const std::string& args) {
    // The command goes through the shell, which handles the redirections and turns '' into an
    // empty argument.
    int raw = std::system((mvn::test::binaryRoot() + "/bankforge " + args).c_str());
    // std::system returns a wait status, not the exit code, so the code has to be extracted. A
    // shell that did not exit normally gives -1, which matches no expected status.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  RunResult bankforge(const std::string& args) {
    RunResult r;
    // The redirections are added behind the arguments, and for the same stream the shell lets the
    // last one win. Tests that redirect output themselves must therefore call status directly.
    r.status = status(args + " >stdout.txt 2>stderr.txt");
    r.out = readFile("stdout.txt");
    r.err = readFile("stderr.txt");
    // Both captures are removed once read, so they do not stay among the files a test looks at.
    fs::remove("stdout.txt");
    fs::remove("stderr.txt");
    return r;
  }
};

// Compared byte for byte with standard output, so a change to the program's help text has to be
// made here too.
const std::string kUsage =
    "usage: bankforge FILEIN FILEOUT [--ram-required N]\n"
    "\n"
    "Builds a ZX Next .nex file from a small line-based DSL (FILEIN)\n"
    "describing which files/loading-screens go into which banks.\n"
    "\n"
    "  FILEIN             the DSL script: one command per line, the directives\n"
    "                     !COR/!BMP/!SCR/!SLR/!SHR/!SHC/!PCSP/!MMU/!BANK and plain\n"
    "                     \"file,bank,address[,SNA banks...]\" lines\n"
    "  FILEOUT            output .nex path\n"
    "  --ram-required N   RAM required in MB (optional; defaults to\n"
    "                     auto-detecting from which banks were used)\n"
    "  -h, --help          show this message\n";

TEST_F(Bankforge, UsageAndCommandLineErrors) {
  struct Case {
    std::string args;
    int status;
    std::string out, err;
  };
  // Help, including a run without arguments, goes to standard output with status 0; a bad command
  // line goes to standard error with status 2. No file named a exists, so these errors also show
  // that the arguments are checked before the script is read. The values 0 and 257 lie just
  // outside the accepted range of 1 to 256.
  const Case cases[] = {
      {"", 0, kUsage, ""},
      {"-h", 0, kUsage, ""},
      {"--help x y", 0, kUsage, ""},
      {"a b c", 2, "", "bankforge: error: unrecognized argument: c\n"},
      {"a", 2, "", "bankforge: error: the following arguments are required: FILEOUT\n"},
      {"--ram-required 2", 2, "", "bankforge: error: the following arguments are required: FILEIN, FILEOUT\n"},
      {"a b --ram-required", 2, "", "bankforge: error: argument --ram-required: expected one argument\n"},
      {"a b --ram-required x", 2, "", "bankforge: error: argument --ram-required: invalid int value\n"},
      {"a b --ram-required ''", 2, "", "bankforge: error: argument --ram-required: invalid int value\n"},
      {"a b --ram-required 0", 2, "", "bankforge: error: argument --ram-required: N must be from 1 to 256\n"},
      {"a b --ram-required 257", 2, "", "bankforge: error: argument --ram-required: N must be from 1 to 256\n"},
      {"a b c --ram-required 2", 2, "", "bankforge: error: unrecognized argument: c\n"},
  };
  for (const Case& c : cases) {
    RunResult r = bankforge(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

TEST_F(Bankforge, HelpAfterThePositionalIsTheOutputFile) {
  writeFile("code.bin", pattern(10));
  writeFile("s.txt", "code.bin,5,$4000\n");
  // As the first argument -h asks for help, but after the script name it is taken as the output
  // path.
  RunResult r = bankforge("s.txt -h");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists("-h"));
}

TEST_F(Bankforge, WritesTheImage) {
  writeFile("code.bin", pattern(20));
  // Covers carriage returns at line ends, spaces around commas, and hexadecimal written both as
  // $8000 and as 8000h.
  writeFile("s.txt", "; demo\r\n!PCSP$8000,$7ffe\r\ncode.bin , 2 , 8000h\r\n");
  // When the option is repeated the last value wins: the output starts with 2 and names a 2MB
  // machine.
  RunResult r = bankforge("s.txt out.nex --ram-required 3 --ram-required 2");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "2\nPC=$8000\nSP=$7ffe\nbank=2,addr=8000,realbank=1,20\n"
            "Generating NEX file in V1.1 format\nGenerating NEX file for 2MB machine\n");
  std::string nex = readFile("out.nex");
  // A 512-byte header and one full 16 KB bank: the 20 bytes of code.bin do not shorten the bank.
  // Address 8000h is the start of bank 2, so the data follows the header directly.
  ASSERT_EQ(nex.size(), 512u + 16384);
  EXPECT_EQ(nex.substr(0, 8), "NextV1.1");
  // Byte 8 holds the RAM requirement as a code, not in megabytes: 1 for this 2MB image, 0 for the
  // 1MB one in EveryKindOfLine.
  EXPECT_EQ(nex[8], 1);
  EXPECT_EQ(nex.substr(512, 20), pattern(20));
}

TEST_F(Bankforge, EveryKindOfLine) {
  writeFile("title.scr", pattern(6912));
  // The script asks for code.bin in lower case, so finding this file depends on a lookup that
  // ignores case.
  writeFile("Code.bin", pattern(20000));
  writeFile("tail.bin", pattern(3));
  writeFile("page.bin", pattern(5));
  writeFile("s.txt",
            "; every kind of line\n"
            "!COR2,0,28\n"
            "!SCRtitle.scr\n"
            "!SCRmissing.scr\n"
            "\t code.bin , 2 , $8000 \n"
            "tail.bin\n"
            "!MMUpage.bin,35,$c000\n"
            "!PCSP$8000,$fff0,2\n"
            "!BANK7\n"
            "!UNKNOWN\n");
  RunResult r = bankforge("s.txt out.nex");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // A missing loading screen is reported and the run goes on. The 20000 bytes of code.bin fill
  // bank 2 with 16384 and leave 3616 for bank 0, the next in file order. The tail.bin line names
  // no bank and starts at bank 1, not behind those 3616 bytes. 8K bank 35 is the upper half of 16K
  // bank 17, so c000 becomes e000.
  EXPECT_EQ(r.out,
            "None\n"
            "Requires Core 2.0.28 or greater\n"
            "Loading Screen 'title.scr'\n"
            "Can't find file 'missing.scr\n"
            "bank=2,addr=8000,realbank=1,16384\n"
            "bank=0,addr=c000,realbank=2,3616\n"
            "bank=1,addr=0000,realbank=3,3\n"
            "File 'page.bin' 8K bank 35(16K bank 17, e000)\n"
            "bank=17,addr=e000,realbank=17,5\n"
            "PC=$8000\n"
            "SP=$fff0\n"
            "Entry Bank=2\n"
            "Generating NEX file in V1.2 format\n"
            "Generating NEX file for 1MB machine\n");
  std::string nex = readFile("out.nex");
  // Banks 2, 0, 1 and 17 are stored, after the header and the 6912-byte screen.
  ASSERT_EQ(nex.size(), 512u + 6912 + 4 * 16384);
  // The explicit length keeps the zero bytes; without it the string would end after NextV1.2. Byte
  // 9 is the number of stored banks, 4.
  EXPECT_EQ(nex.substr(0, 12), std::string("NextV1.2\0\x04\x02\0", 12));
  // !PCSP set the entry bank to 2, and the later !BANK7 replaced it.
  EXPECT_EQ(nex[139], 7);
  // Bank 17 is the fourth bank stored, so three banks precede it, and 0x2000 skips its lower 8 KB
  // half.
  EXPECT_EQ(nex.substr(512 + 6912 + 3 * 16384 + 0x2000, 5), pattern(5));
}

TEST_F(Bankforge, AbsoluteOutputPath) {
  writeFile("code.bin", pattern(20));
  writeFile("s.txt", "code.bin,5,0\n");
  fs::create_directory("deep");
  std::string out = (dir_ / "deep" / "out.nex").string();
  RunResult r = bankforge("s.txt " + out);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::exists(out));
  // Without --ram-required the first line of output is None.
  EXPECT_EQ(r.out.substr(0, 5), "None\n");
}

TEST_F(Bankforge, FailingLineStopsTheRunAndWritesNothing) {
  writeFile("code.bin", pattern(20));
  writeFile("out.nex", "previous");
  writeFile("s.txt", "code.bin,5,0\n; two\nmissing.bin\ncode.bin,2,0\n");
  RunResult r = bankforge("s.txt out.nex");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "None\nbank=5,addr=0000,realbank=0,20\n");
  EXPECT_EQ(r.err, "bankforge: error at line 3: FileNotFound\n");
  // The earlier output file must survive a failed run, so it may not be opened for writing before
  // the script has been processed.
  EXPECT_EQ(readFile("out.nex"), "previous");
}

TEST_F(Bankforge, ScriptErrorsNameTheirLine) {
  struct Case {
    std::string script;
    std::string err;
  };
  // Blank lines count, and a last line without a line end is still read. Neither abc nor x.bin
  // exists: the length of a name is checked before the file is looked up, and the file before the
  // bank number 300 can matter. $10000 is 65536, one more than 16 bits hold.
  const Case cases[] = {
      {"\n\n\n\nabc", "bankforge: error at line 5: FilenameTooShort\n"},
      {"!COR1\n", "bankforge: error at line 1: WrongCoreRequired\n"},
      {"!BMP\n", "bankforge: error at line 1: EmptyBmpDirective\n"},
      {"x.bin,300,0\n", "bankforge: error at line 1: FileNotFound\n"},
      {"!PCSP$10000\n", "bankforge: error at line 1: NumberOutOfRange\n"},
  };
  for (const Case& c : cases) {
    writeFile("s.txt", c.script);
    RunResult r = bankforge("s.txt out.nex");
    EXPECT_EQ(r.status, 1) << c.script;
    EXPECT_EQ(r.err, c.err) << c.script;
    EXPECT_FALSE(fs::exists("out.nex"));
  }
}

// A script that places nothing is a success, but it yields neither an image nor the lines about
// generating one.
TEST_F(Bankforge, CommentsOnlyWritesNothing) {
  writeFile("s.txt", "; nothing\n\n   ; more\n");
  RunResult r = bankforge("s.txt out.nex");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "None\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists("out.nex"));
}

TEST_F(Bankforge, OutputThatCannotBeCreated) {
  writeFile("code.bin", pattern(20));
  writeFile("s.txt", "code.bin,5,0\n");
  RunResult r = bankforge("s.txt nodir/out.nex");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "bankforge: error: cannot write 'nodir/out.nex': FileNotFound; nothing written\n");
  // The failure belongs to standard error alone; progress must not mention the path.
  EXPECT_EQ(r.out.find("nodir"), std::string::npos);
}

TEST_F(Bankforge, UnreadableScript) {
  RunResult r = bankforge("missing.txt out.nex");
  EXPECT_EQ(r.status, 1);
  // None is printed before the script is opened, so it appears even when reading fails.
  EXPECT_EQ(r.out, "None\n");
  EXPECT_EQ(r.err, "bankforge: error: cannot read the script 'missing.txt': FileNotFound\n");
  fs::create_directory("adir");
  r = bankforge("adir out.nex");
  EXPECT_EQ(r.err, "bankforge: error: cannot read the script 'adir': IsDir\n");
}

TEST_F(Bankforge, ScriptOverSixteenMegabytes) {
  // One byte over the limit of 16777216. The content is one long comment, so the size is the only
  // thing that can be refused.
  writeFile("big.txt", std::string((16u << 20) + 1, ';'));
  RunResult r = bankforge("big.txt out.nex");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "bankforge: error: cannot read the script 'big.txt': StreamTooLong\n");
}

// A NUL cannot be part of a file name; cut there it would name another file.
TEST_F(Bankforge, NulInAFileNameIsRefused) {
  writeFile("small.bin", pattern(20));
  // The lengths 19 and 16 carry the text past the NUL, where a plain literal would end. As
  // small.bin exists, a name cut at the NUL would be found and the run would succeed.
  const std::string scripts[] = {std::string("small.bin\0junk,5,0\n", 19), std::string("!SCRsmall.bin\0x\n", 16)};
  for (const std::string& script : scripts) {
    writeFile("s.txt", script);
    RunResult r = bankforge("s.txt out.nex");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "bankforge: error at line 1: InvalidArgument\n");
    EXPECT_FALSE(fs::exists("out.nex"));
  }
}

// Both streams into one file: the error follows the progress of the lines before it.
TEST_F(Bankforge, ErrorLineFollowsTheProgressOfEarlierLines) {
  writeFile("code.bin", pattern(20));
  writeFile("s.txt", "code.bin,5,0\nmissing.bin\n");
  // The order of the redirections matters: 2>&1 copies the stream already sent to both.txt. Output
  // to a file is normally buffered, so progress has to be flushed before the error is written.
  EXPECT_EQ(status("s.txt out.nex >both.txt 2>&1"), 1);
  EXPECT_EQ(readFile("both.txt"),
            "None\nbank=5,addr=0000,realbank=0,20\nbankforge: error at line 2: FileNotFound\n");
}

TEST_F(Bankforge, FullStandardOutputFailsTheRun) {
  writeFile("code.bin", pattern(20));
  writeFile("s.txt", "code.bin,5,0\n");
  // On Linux, writes to /dev/full fail for lack of space, so the program has to check its output
  // and not report success after losing it.
  EXPECT_EQ(status("s.txt out.nex >/dev/full 2>err.txt"), 1);
  EXPECT_EQ(readFile("err.txt"), "error: NoSpaceLeft\n");
}

}  // namespace
