// mvnpack run end to end: messages and exit statuses, where the job and its
// files are read from, and the containers read back by tzxlist, listbasic,
// snapdump and libspectrum.
#include <gtest/gtest.h>
#include <libspectrum.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "images/images.h"
#include "support.h"
#include "tools/pack/pack.h"

namespace mvn {
namespace {

using test::Bytes;
using test::packJob;
using test::ProgramRun;
using test::runProgram;
using test::ScratchDir;

// At $8000: store 42 at $9000 and return to BASIC.
const Bytes kCode = {0x3E, 0x2A, 0x32, 0x00, 0x90, 0xC9};

// Runs mvnpack with args after the program's path. The working directory is the scratch directory
// unless extra names one, so plain file names in a test mean files in dir. args and the setup are
// copies, so a caller's lists stay as they were.
ProgramRun pack(const ScratchDir& dir, std::vector<std::string> args, const test::RunSetup& extra = {}) {
  args.insert(args.begin(), test::mvnpackPath());
  test::RunSetup setup = extra;
  if (setup.cwd.empty()) setup.cwd = dir.path();
  return runProgram(args, setup);
}

// Runs one of the reading tools and gives back all it printed, standard output first and standard
// error after it, so a search finds a line on either stream. A bad exit status fails the test but
// does not stop it, and the text is still returned.
std::string tool(const std::vector<std::string>& argv) {
  const ProgramRun run = runProgram(argv);
  EXPECT_EQ(run.status, 0) << argv[0] << ": " << run.err;
  return run.out + run.err;
}

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// ---- command line and usage ----

TEST(Mvnpack, UsageOnHelp) {
  ScratchDir dir;
  // The first list names its type since a bare braced list gives the loop nothing to deduce from.
  // In the last one missing.json does not exist and b and c are too many, yet the run succeeds:
  // help is settled before a job file is opened.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-h"}, {"--help"}, {"--help=x"}, {"missing.json", "-h", "b", "c"}}) {
    const ProgramRun run = pack(dir, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, packUsageText());
  }
  const std::string_view usage = packUsageText();
  // The exact size and line count catch an accidental change anywhere in the text; whoever changes
  // the usage text on purpose has to update both.
  EXPECT_EQ(usage.size(), 988u);
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 31);
  EXPECT_TRUE(usage.starts_with("Usage: mvnpack [job.json] [-o output]\n\nWraps a program's blocks"));
  EXPECT_TRUE(usage.ends_with("\n  -h, --help    show this message\n"));
  EXPECT_TRUE(contains(std::string(usage), "      { \"page\": 3, \"addr\": 49152, \"file\": \"bank3.bin\" }\n    ]\n"));
}

// Every fatal message: one line on standard error, status 1, nothing on standard
// output and no output file.
TEST(Mvnpack, FatalMessagesAndNoOutput) {
  struct Case {
    std::string job;                      // job.json's text; empty: none written
    std::vector<std::string> args;        // before "-o out.bin" (added unless output given)
    std::string message;                  // after "mvnpack: "
    bool ownOutput = false;               // args name the output themselves
  };
  // kCode is 6 bytes long, so this block covers 32768 to 32773. The cases lean on that: the same
  // block twice overlaps in full, and a second one at 32773 overlaps in a single byte.
  const std::string fixed = R"({"addr":32768,"file":"code.bin"})";
  // org is passed as text and goes in unquoted, as a JSON number. The entry is always 32768; the
  // cases about a bad entry write out their whole document.
  auto job = [](const std::string& format, const std::string& org, const std::string& blocks) {
    return R"({"format":")" + format + R"(","org":)" + org + R"(,"entry":32768,"blocks":[)" + blocks + "]}";
  };
  // The figures follow from the 6 bytes of code.bin. At 65534 the last byte would be at 65534 + 5
  // = 65539, $10003. At 49146 the fixed bytes end right at the paging window, 49146 + 6 = 49152,
  // which leaves no room for the stub behind them. An org of 49153 puts the clear address at
  // 49152, the first byte of the window. 16000 is $3E80, below the RAM that starts at $4000. The
  // file name with a zero character is refused although code.bin exists, and the message shows
  // only the part before the zero.
  const std::vector<Case> cases = {
      {"", {"-o"}, "argument -o: expected one argument", true},
      {"", {"a.json", "b.json"}, "unrecognized argument: b.json"},
      {"", {"missing.json"}, "cannot read job file: missing.json: FileNotFound"},
      {"", {"sub"}, "cannot read job file: sub: IsDir"},
      {"", {"big.json"}, "cannot read job file: big.json: FileTooBig"},
      {R"({"format":"tap",)", {"job.json"}, "invalid job document: UnexpectedEndOfInput"},
      {R"({"format":"tap",})", {"job.json"}, "invalid job document: SyntaxError"},
      {R"({"format":"tap","org":"1"})", {"job.json"}, "invalid job document: UnexpectedToken"},
      {R"({"format":"tap","org":32768.5})", {"job.json"}, "invalid job document: InvalidNumber"},
      {R"({"format":"tap","org":65536})", {"job.json"}, "invalid job document: Overflow"},
      {R"({"format":"nex"})", {"job.json"}, "invalid job document: InvalidEnumTag"},
      {job("tap", "32768", R"({"Page":1,"addr":32768,"file":"code.bin"})"), {"job.json"},
       "invalid job document: UnknownField"},
      {R"({"org":1,"org":1})", {"job.json"}, "invalid job document: DuplicateField"},
      {R"({"format":"tap","org":1,"entry":1})", {"job.json"}, "invalid job document: MissingField"},
      {job("tap", "32768", fixed + R"(,{"addr":0,"file":"nope.bin"})"), {"job.json"},
       "cannot read the block file 'nope.bin': FileNotFound"},
      {job("tap", "32768", R"({"addr":0,"file":"big.bin"})"), {"job.json"}, "cannot read the block file 'big.bin': FileTooBig"},
      {job("tap", "32768", R"({"addr":0,"file":"sub"})"), {"job.json"}, "cannot read the block file 'sub': IsDir"},
      {job("tap", "32768", R"({"addr":0,"file":"code.bin\u0000x"})"), {"job.json"},
       "cannot read the block file 'code.bin': InvalidArgument"},
      {job("tap", "32768", ""), {"job.json"}, "cannot build tap: NoFixedRegionBlocks"},
      {job("tzx", "32768", ""), {"job.json"}, "cannot build tzx: NoFixedRegionBlocks"},
      {job("tap", "32768", R"({"addr":32768,"file":"empty.bin"})"), {"job.json"},
       "cannot build tap: NoFixedRegionBlocks"},
      {job("tap", "32768", R"({"page":0,"addr":49152,"file":"code.bin"})"), {"job.json"},
       "cannot build tap: NoFixedRegionBlocks"},
      {job("tap", "32768", fixed + "," + fixed), {"job.json"}, "cannot build tap: OverlappingBlocks"},
      {job("tap", "32768", fixed + R"(,{"page":8,"addr":49152,"file":"code.bin"})"), {"job.json"},
       "cannot build tap: InvalidBankNumber"},
      {job("tzx", "32768", fixed + R"(,{"page":5,"addr":49152,"file":"code.bin"})"), {"job.json"},
       "cannot build tzx: BankIsFixedRegion"},
      {job("tap", "32768", fixed + R"(,{"page":1,"addr":49000,"file":"code.bin"})"), {"job.json"},
       "cannot build tap: PagedBlockOutsideWindow"},
      {job("tap", "32768", R"({"addr":16000,"file":"code.bin"},{"page":1,"addr":49152,"file":"code.bin"})"),
       {"job.json"}, "cannot build tap: FixedBlockOutsideFixedRegion"},
      {job("tap", "32768", R"({"addr":49146,"file":"code.bin"},{"page":1,"addr":49152,"file":"code.bin"})"),
       {"job.json"}, "cannot build tap: LoaderStubDoesNotFit"},
      {job("tap", "32768", R"({"addr":65534,"file":"code.bin"})"), {"job.json"}, "cannot build tap: DoesNotFit: the block of 'code.bin' at $FFFE (6 bytes) ends at $10003, past $FFFF"},
      {job("bin", "32768", fixed + R"(,{"page":0,"addr":49152,"file":"code.bin"})"), {"job.json"},
       "cannot build bin: BankedImageIsNotFlat"},
      {job("bin", "32768", fixed + R"(,{"addr":32773,"file":"code.bin"})"), {"job.json"},
       "cannot build bin: OverlappingBlocks"},
      {job("bin", "32768", R"({"addr":65534,"file":"code.bin"})"), {"job.json"},
       "cannot build bin: DoesNotFit: the block of 'code.bin' at $FFFE (6 bytes) ends at $10003, past $FFFF"},
      // A paged job makes the 128K SNA, whose stack must stay out of the window.
      {job("sna", "49153", fixed + R"(,{"page":0,"addr":49152,"file":"code.bin"})"), {"job.json"},
       "cannot build sna: ClearAddressInPagingWindow"},
      // The org is fine: the message names what lies below RAM.
      {job("sna", "32768", R"({"addr":16000,"file":"code.bin"})"), {"job.json"},
       "cannot build sna: OrgBelowRam: the block of 'code.bin' at $3E80 lies below RAM ($4000)"},
      {job("z80", "32768", R"({"addr":16000,"file":"code.bin"})"), {"job.json"},
       "cannot build z80: OrgBelowRam: the block of 'code.bin' at $3E80 lies below RAM ($4000)"},
      {R"({"format":"sna","org":32768,"entry":256,"blocks":[)" + fixed + "]}", {"job.json"},
       "cannot build sna: OrgBelowRam: the entry $0100 lies below RAM ($4000)"},
      {R"({"format":"z80","org":32768,"entry":16383,"blocks":[)" + fixed + "]}", {"job.json"},
       "cannot build z80: OrgBelowRam: the entry $3FFF lies below RAM ($4000)"},
      // An org so low that the stack cannot lie below it is the org's own fault.
      {job("sna", "16386", fixed), {"job.json"}, "cannot build sna: OrgBelowRam"},
      {job("z80", "49153", fixed + R"(,{"page":0,"addr":49152,"file":"code.bin"})"), {"job.json"},
       "cannot build z80: ClearAddressInPagingWindow"},
      {job("z80", "32768", fixed + "," + fixed + R"(,{"page":0,"addr":49152,"file":"code.bin"})"), {"job.json"},
       "cannot build z80: OverlappingBlocks"},
      {job("z80", "32768", R"({"addr":16000,"file":"code.bin"},{"page":0,"addr":49152,"file":"code.bin"})"),
       {"job.json"}, "cannot build z80: FixedBlockOutsideFixedRegion"},
      {job("z80", "32768", fixed + R"(,{"page":0,"addr":49152,"file":"code.bin"},{"page":0,"addr":49155,"file":"code.bin"})"),
       {"job.json"}, "cannot build z80: OverlappingBlocks"},
      {job("z80", "32768", fixed + R"(,{"page":2,"addr":49152,"file":"code.bin"})"), {"job.json"},
       "cannot build z80: BankIsFixedRegion"},
      {job("z80", "32768", R"({"addr":65534,"file":"code.bin"})"), {"job.json"}, "cannot build z80: DoesNotFit: the block of 'code.bin' at $FFFE (6 bytes) ends at $10003, past $FFFF"},
      {job("tap", "32768", fixed), {"job.json", "-o", "nodir/out.tap"}, "cannot write output: nodir/out.tap: FileNotFound", true},
      {job("tap", "32768", fixed), {"job.json", "-o", "sub"}, "cannot write output: sub: IsDir", true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("code.bin", kCode);
    dir.write("empty.bin", {});
    dir.write("big.bin", Bytes(kBlockFileSizeLimit + 1, 0));
    // Blanks alone would be an UnexpectedEndOfInput if they were parsed; the expected FileTooBig
    // shows that the size is checked first.
    dir.writeText("big.json", std::string(kJobSizeLimit + 1, ' '));
    std::filesystem::create_directory(dir.path() / "sub");
    if (!c.job.empty()) dir.writeText("job.json", c.job);
    std::vector<std::string> args = c.args;
    // The lone -o must not get this addition: it would take the added -o as its value, and the
    // missing argument would go unnoticed.
    if (!c.ownOutput) args.insert(args.end(), {"-o", "out.bin"});
    const ProgramRun run = pack(dir, args);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_EQ(run.err, "mvnpack: " + c.message + "\n") << c.job;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.bin")) << c.message;
  }
}

TEST(Mvnpack, AFailedRunKeepsTheEarlierOutputAndLeavesNoTemporaryFile) {
  ScratchDir dir;
  dir.write("code.bin", kCode);
  dir.writeText("out.tap", "earlier");
  // Two failures at different stages: here the block file gone.bin cannot be read, below the job
  // has no blocks and the tape cannot be built. Neither may touch the earlier out.tap.
  dir.writeText("job.json", R"({"format":"tap","org":32768,"entry":32768,"blocks":[{"addr":32768,"file":"gone.bin"}]})");
  EXPECT_EQ(pack(dir, {"job.json", "-o", "out.tap"}).status, 1);
  dir.writeText("job.json", R"({"format":"tap","org":32768,"entry":32768,"blocks":[]})");
  EXPECT_EQ(pack(dir, {"job.json", "-o", "out.tap"}).status, 1);
  const Bytes earlier = dir.read("out.tap");
  EXPECT_EQ(std::string(earlier.begin(), earlier.end()), "earlier");
  // All entries are counted since the name of a temporary file is not known here; one left behind
  // would make a fourth.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 3u) << "code.bin, job.json and out.tap only";
}

// Failures outside mvnpack's own messages: "error: " and the error's name.
TEST(Mvnpack, StreamFailuresTakeTheGenericPath) {
  ScratchDir dir;
  dir.write("code.bin", kCode);
  const auto tooLong = dir.writeText("long.json", std::string(kJobSizeLimit + 1, ' '));
  const auto job = dir.writeText("job.json", R"({"format":"bin","org":0,"entry":0,"blocks":[{"addr":32768,"file":"code.bin"}]})");
  struct Case {
    test::RunSetup setup;
    std::string message;
  };
  // The runs get no arguments, so the job comes from standard input and the container goes to
  // standard output. A directory can be opened as standard input but not read. /dev/full refuses
  // what is written to it as a full disk would; the job of that row is a good one, so the failure
  // comes from writing. A job that is too long is StreamTooLong here, not the FileTooBig of a
  // named file.
  const std::vector<Case> cases = {
      {{.stdinFile = tooLong}, "error: StreamTooLong\n"},
      {{.stdinFile = dir.path()}, "error: IsDir\n"},
      {{.stdinFile = job, .stdoutFile = "/dev/full"}, "error: NoSpaceLeft\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = pack(dir, {}, c.setup);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_EQ(run.err, c.message);
  }
}

TEST(Mvnpack, OneMebibyteJobsAndBlockFilesAreRead) {
  ScratchDir dir;
  dir.write("code.bin", kCode);
  dir.write("limit.bin", Bytes(kBlockFileSizeLimit, 0));
  std::string job = R"({"format":"bin","org":0,"entry":0,"blocks":[{"addr":32768,"file":"code.bin"}]})";
  // Pads the job with line ends to exactly the limit. Blanks after the document are allowed, so it
  // stays valid and only its size is put to the test.
  job.resize(kJobSizeLimit, '\n');
  const auto jobFile = dir.writeText("job.json", job);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"job.json"}, {}}) {
    const ProgramRun run = pack(dir, args, {.stdinFile = jobFile});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Bytes(run.out.begin(), run.out.end()), kCode);
  }
  // A block file at the limit passes the reading step and fails in the build: 0 + 1048576 - 1 =
  // 1048575, $FFFFF, is past the last address.
  dir.writeText("job.json", R"({"format":"bin","org":0,"entry":0,"blocks":[{"addr":0,"file":"limit.bin"}]})");
  EXPECT_EQ(pack(dir, {"job.json"}).err, "mvnpack: cannot build bin: DoesNotFit: the block of 'limit.bin' at $0000 (1048576 bytes) ends at $FFFFF, past $FFFF\n")
      << "read, then too long for 64K";
}

// ---- where the job and its blocks come from ----

TEST(Mvnpack, JobOnStandardInputContainerOnStandardOutput) {
  ScratchDir dir;
  dir.write("code.bin", kCode);
  // This run also has to leave the job text behind as job.json, which the loop below feeds to
  // standard input; nothing else in the test writes that file.
  const Bytes viaFile =
      packJob(dir, R"({"format":"tap","org":32768,"entry":32768,"blocks":[{"addr":32768,"file":"code.bin"}]})", "out.tap");
  const auto job = dir.path() / "job.json";
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-"}, {"other.json", "-"}}) {
    const ProgramRun run = pack(dir, args, {.stdinFile = job});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Bytes(run.out.begin(), run.out.end()), viaFile);
  }
}

TEST(Mvnpack, TheLastJobPathAfterADashIsRead) {
  ScratchDir dir;
  dir.write("code.bin", kCode);
  // A tap job without blocks cannot be built, so the run succeeds only if a.json is passed over.
  // The formats differ as well: the bare bytes of code.bin can only come from b.json.
  dir.writeText("a.json", R"({"format":"tap","org":32768,"entry":32768,"blocks":[]})");
  dir.writeText("b.json", R"({"format":"bin","org":32768,"entry":32768,"blocks":[{"addr":32768,"file":"code.bin"}]})");
  const ProgramRun run = pack(dir, {"a.json", "-", "b.json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Bytes(run.out.begin(), run.out.end()), kCode);
}

TEST(Mvnpack, RelativeBlockFilesOfAJobOnStandardInputComeFromTheCurrentDirectory) {
  ScratchDir dir;
  dir.write("code.bin", Bytes{0x01, 0x02});
  dir.write("jobs/code.bin", Bytes{0x0A, 0x0B});
  dir.write("jobs/sub/code.bin", Bytes{0x1A, 0x1B});
  dir.write("abs.bin", Bytes{0x77});
  const auto abs = (dir.path() / "abs.bin").string();
  // The blocks are listed out of address order: 100, 104, 102. The output is ordered by address,
  // two bytes each at 100 and 102 and then the one byte at 104, so the byte of abs.bin comes last.
  const std::string jobText = R"({"format":"bin","org":0,"entry":0,"blocks":[{"addr":100,"file":"code.bin"},)"
                              R"({"addr":104,"file":")" + abs + R"("},{"addr":102,"file":"sub/code.bin"}]})";
  const auto job = dir.writeText("jobs/job.json", jobText);
  const ProgramRun fromFile = pack(dir, {"jobs/job.json"});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(Bytes(fromFile.out.begin(), fromFile.out.end()), (Bytes{0x0A, 0x0B, 0x1A, 0x1B, 0x77}));
  // Written only now: the run before would have failed if it had looked for sub/code.bin in the
  // current directory.
  dir.write("sub/code.bin", Bytes{0x2A, 0x2B});
  // The same text, but a job on standard input has no directory, so the names are taken from the
  // current directory. The absolute path means the same file in both runs.
  const ProgramRun fromStdin = pack(dir, {}, {.stdinFile = job});
  ASSERT_EQ(fromStdin.status, 0) << fromStdin.err;
  EXPECT_EQ(Bytes(fromStdin.out.begin(), fromStdin.out.end()), (Bytes{0x01, 0x02, 0x2A, 0x2B, 0x77}));
}

// ---- the containers ----

TEST(MvnpackBin, BytesFromTheLowestToTheHighestAddressWithGapsZeroed) {
  ScratchDir dir;
  dir.write("a.bin", Bytes{0xA1, 0xA2});
  dir.write("b.bin", Bytes{0xB1});
  dir.write("e.bin", {});
  dir.write("full.bin", Bytes(65536, 0x5A));
  // a.bin covers 40000 and 40001 and b.bin 40004, which leaves a gap of two zero bytes and an
  // image of 40004 - 40000 + 1 = 5 bytes. The empty e.bin at 10 does not count; if it did, the
  // image would start there. org and entry leave no trace in a bin file.
  const Bytes image = packJob(dir,
                              R"({"format":"bin","org":1,"entry":2,"blocks":[{"addr":40004,"file":"b.bin"},)"
                              R"({"addr":10,"file":"e.bin"},{"addr":40000,"file":"a.bin"}]})",
                              "out.bin");
  EXPECT_EQ(image, (Bytes{0xA1, 0xA2, 0x00, 0x00, 0xB1}));
  EXPECT_EQ(packJob(dir, R"({"format":"bin","org":0,"entry":0,"blocks":[]})", "empty.bin").size(), 0u);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "empty.bin")) << "an empty file, not none";
  EXPECT_EQ(packJob(dir, R"({"format":0,"org":0,"entry":0,"blocks":[{"addr":0,"file":"full.bin"}]})", "full.out"),
            Bytes(65536, 0x5A))
      << "the whole address space";
}

TEST(MvnpackTape, LoaderAndCodeBlockReadByTzxlistAndListbasic) {
  ScratchDir dir;
  dir.write("code.bin", kCode);
  dir.write("more.bin", Bytes{0x00, 0xC9});
  struct Case {
    std::string members;   // name and loader members of the job
    std::string blocks;
    std::vector<std::string> listing;  // lines tzxlist must show
    std::string basic;                 // listbasic's output; empty: no program on the tape
    std::size_t tapeBlocks;
  };
  // Names on the tape are ten characters, padded with blanks or cut. The loader clears to org - 1,
  // 32767. Two blocks at 32768 and 32778 make one CODE block: it ends at 32779, so it has 12
  // bytes, 4 of them between the blocks. Without autorun the call stays in the program behind a
  // REM. Each file takes two tape blocks, a header and its data: loader and code make 4, while the
  // low blocks load one by one and make 6.
  const std::vector<Case> cases = {
      {"", R"({"addr":32768,"file":"code.bin"})", {"Program: \"loader    \" LINE 1", "Bytes: \"program   \" CODE  32768, 6"},
       "   10 CLEAR 32767\n   20 LOAD \"\"CODE \n   30 RANDOMIZE USR 32768\n", 4},
      {R"("name":"averylongname","loader":{"autorun":false},)", R"({"addr":32768,"file":"code.bin"})",
       {"Bytes: \"averylongn\" CODE  32768, 6"},
       "   10 CLEAR 32767\n   20 LOAD \"\"CODE \n   30 REM : RANDOMIZE USR 32768\n", 4},
      {R"("name":"","loader":{"basic":false,"autorun":true},)", R"({"addr":32768,"file":"code.bin"})",
       {"Bytes: \"          \" CODE  32768, 6"}, "", 2},
      {R"("loader":{},)", R"({"addr":32778,"file":"more.bin"},{"addr":32768,"file":"code.bin"})",
       {"Bytes: \"program   \" CODE  32768, 12"}, "   10 CLEAR 32767\n   20 LOAD \"\"CODE \n   30 RANDOMIZE USR 32768\n",
       4},
      // Below the system variables each block loads on its own.
      {R"("name":"low",)", R"({"addr":16000,"file":"code.bin"},{"addr":16010,"file":"more.bin"})",
       {"Bytes: \"low       \" CODE  16000, 6", "Bytes: \"low       \" CODE  16010, 2"},
       "   10 LOAD \"\"CODE \n   20 LOAD \"\"CODE \n   30 RANDOMIZE USR 32768\n", 6},
  };
  for (const Case& c : cases) {
    for (const std::string format : {"tap", "tzx"}) {
      // c.members stands before the blocks member, so a non-empty value has to end in a comma.
      const std::string job = R"({"format":")" + format + R"(","org":32768,"entry":32768,)" + c.members +
                              R"("blocks":[)" + c.blocks + "]}";
      const std::string file = "out." + format;
      const Bytes tape = packJob(dir, job, file);
      ASSERT_FALSE(tape.empty()) << job;
      // Compares two truths: the file must start with ZXTape! for tzx and must not for tap. The
      // ASSERT above keeps an empty file from being read here.
      EXPECT_EQ(format == "tzx", std::string(tape.begin(), tape.begin() + 7) == "ZXTape!") << job;
      const std::string listing = tool({"tzxlist", (dir.path() / file).string()});
      for (const std::string& line : c.listing) EXPECT_TRUE(contains(listing, line)) << line << "\n" << listing;
      EXPECT_FALSE(contains(listing, "FAIL")) << listing;
      // tzxlist numbers from 0: with 4 blocks, #3 must be listed and #4 must not, which pins the
      // count.
      EXPECT_TRUE(contains(listing, "--= Block #" + std::to_string(c.tapeBlocks - 1) + " =--")) << listing;
      EXPECT_FALSE(contains(listing, "--= Block #" + std::to_string(c.tapeBlocks) + " =--")) << listing;
      EXPECT_EQ(contains(listing, "Program:"), !c.basic.empty()) << listing;
      if (!c.basic.empty()) {
        EXPECT_EQ(tool({"listbasic", (dir.path() / file).string()}), c.basic) << job;
      }
    }
  }
}

TEST(MvnpackTape, FormatNumbersGiveTheSameFileAsNames) {
  ScratchDir dir;
  dir.write("code.bin", kCode);
  const std::string tail = R"(,"org":32768,"entry":32768,"blocks":[{"addr":32768,"file":"code.bin"}]})";
  EXPECT_EQ(packJob(dir, R"({"format":3)" + tail, "a"), packJob(dir, R"({"format":"tap")" + tail, "b"));
  EXPECT_EQ(packJob(dir, R"({"format":"4")" + tail, "c"), packJob(dir, R"({"format":"tzx")" + tail, "d"));
  EXPECT_EQ(packJob(dir, R"({"format":1)" + tail, "e"), packJob(dir, R"({"format":"sna")" + tail, "f"));
}

TEST(MvnpackTape, PagedBlocksGiveTheBankSwitchingTape) {
  ScratchDir dir;
  // 100 fixed bytes put the bank switching stub at 32768 + 100 = 32868. bank3.bin is empty, yet
  // its page still gets a tape block, whereas an empty block in the fixed region counts as none.
  dir.write("main.bin", Bytes(100, 0x00));
  dir.write("bank0.bin", Bytes(200, 0xA0));
  dir.write("bank3.bin", {});
  for (const std::string format : {"tap", "tzx"}) {
    const std::string file = "banked." + format;
    packJob(dir,
            R"({"format":")" + format + R"(","org":32768,"entry":32768,"name":"bankdemo","blocks":[)"
            R"({"addr":32768,"file":"main.bin"},{"page":0,"addr":49152,"file":"bank0.bin"},)"
            R"({"page":3,"addr":49152,"file":"bank3.bin"}]})",
            file);
    const std::string listing = tool({"tzxlist", (dir.path() / file).string()});
    // The CODE block holds the fixed bytes and the stub; each bank follows headerless.
    ImageLayout paged;
    // Only the pages are given here, with no bytes in the blocks, since only the size of the stub
    // is needed. This relies on that size being the same for empty and for filled blocks. 0x8064
    // is 32868, the address right after the fixed bytes.
    paged.blocks = {PlacedBlock{{}, 0u, 0xC000}, PlacedBlock{{}, 3u, 0xC000}};
    const std::size_t stub = buildBankSwitchStub(0x8064, paged).value().size();
    // The length of a tape block counts two bytes besides the data, the flag and the checksum: 200
    // + 2 = 202 for page 0 and 2 for the empty page 3. Loader and code take four blocks and the
    // banks one each, numbered 0 to 5.
    for (const std::string& line : {"Bytes: \"bankdemo  \" CODE  32768, " + std::to_string(100 + stub),
                                    std::string("Block length: 202 bytes"), std::string("Block length: 2 bytes"),
                                    std::string("--= Block #5 =--")})
      EXPECT_TRUE(contains(listing, line)) << line << "\n" << listing;
    EXPECT_FALSE(contains(listing, "--= Block #6 =--")) << listing;
    EXPECT_FALSE(contains(listing, "FAIL")) << listing;
    EXPECT_EQ(tool({"listbasic", (dir.path() / file).string()}),
              "   10 CLEAR 32767\n   20 LOAD \"\"CODE \n   30 RANDOMIZE USR 32868\n")
        << "the loader calls the stub right after the fixed bytes";
  }
}

// ---- snapshots ----

struct SnapDeleter {
  void operator()(libspectrum_snap* snap) const { libspectrum_snap_free(snap); }
};
using SnapPtr = std::unique_ptr<libspectrum_snap, SnapDeleter>;

// Reads snapshot bytes into an object the caller owns, or gives null when the library rejects
// them, so callers have to test the pointer before they use it. The type is passed as unknown: the
// library works it out from the name and the bytes.
SnapPtr readSnap(const Bytes& bytes, const char* name) {
  // A static local runs this once per process, before the first allocation, however many snapshots
  // are read.
  static const bool initialised = libspectrum_init() == LIBSPECTRUM_ERROR_NONE;
  EXPECT_TRUE(initialised);
  SnapPtr snap(libspectrum_snap_alloc());
  if (libspectrum_snap_read(snap.get(), bytes.data(), bytes.size(), LIBSPECTRUM_ID_UNKNOWN, name) !=
      LIBSPECTRUM_ERROR_NONE)
    return nullptr;
  return snap;
}

// A byte of the 48K address space: $4000 in bank 5, $8000 in bank 2, $C000 in bank 0.
std::uint8_t peek48(libspectrum_snap* snap, std::uint32_t address) {
  // The top two bits of the address choose the 16K slot and the low 14 the place in the bank:
  // 0x8003 is slot 2, bank 2, offset 3. Slot 0 is ROM and has no page, so the address must lie
  // from 0x4000 to 0xFFFF.
  static constexpr int kBankAt[] = {-1, 5, 2, 0};
  return libspectrum_snap_pages(snap, kBankAt[address >> 14])[address & 0x3FFF];
}
// Low byte first, as the Z80 stores words: DA, 7A reads as 0x7ADA. Each byte finds its own bank,
// so a word may cross from one slot to the next.
std::uint16_t peekWord48(libspectrum_snap* snap, std::uint32_t address) {
  return static_cast<std::uint16_t>(peek48(snap, address) | (peek48(snap, address + 1) << 8));
}

TEST(MvnpackSnapshot, RamtopIsTheOriginMinusOneAndBasicCallsTheEntry) {
  ScratchDir dir;
  dir.write("code.bin", kCode);
  dir.write("data.bin", Bytes{0xDA, 0x7A});
  struct Case {
    std::string org;
    std::string blocks;
    std::uint16_t ramtop;
  };
  // The ramtop is org - 1: 32768 gives 0x7FFF and 24576 gives 0x5FFF. For org 0 the subtraction
  // wraps to 0xFFFF. The third row has no blocks at all, which a tape refuses and a snapshot
  // accepts.
  const std::vector<Case> cases = {
      {"32768", R"({"addr":32768,"file":"code.bin"},{"addr":40000,"file":"data.bin"})", 0x7FFF},
      {"24576", R"({"addr":32768,"file":"code.bin"})", 0x5FFF},
      {"32768", "", 0x7FFF},
      // The clear address $FFFF; the writer moves it below the user-defined graphics.
      {"0", R"({"addr":32768,"file":"code.bin"})", 0xFF57},
  };
  for (const Case& c : cases) {
    for (const char* format : {"sna", "z80"}) {
      const std::string job = std::string(R"({"format":")") + format + R"(","org":)" + c.org +
                              R"(,"entry":32771,"blocks":[)" + c.blocks + "]}";
      const std::string file = std::string("out.") + format;
      const Bytes bytes = packJob(dir, job, file);
      SnapPtr snap = readSnap(bytes, file.c_str());
      ASSERT_TRUE(snap) << job;
      libspectrum_snap* s = snap.get();
      EXPECT_EQ(libspectrum_snap_machine(s), LIBSPECTRUM_MACHINE_48) << job;
      EXPECT_EQ(libspectrum_snap_pc(s), 0x1B9E) << job;
      // The stack pointer starts 3 below the ramtop in both formats, for instance at 0x7FFC for an
      // org of 32768.
      EXPECT_EQ(libspectrum_snap_sp(s), c.ramtop - 3) << job;
      EXPECT_EQ(peekWord48(s, 0x5CB2), c.ramtop) << job;
      // Part of the BASIC line that calls the entry. It holds the number twice, as the digits
      // 32771 and in binary, where 03, 80 is 0x8003 with the low byte first. A change of the entry
      // above has to change both.
      const std::vector<std::uint8_t> line = {0xFA, 0xC0, '3', '2', '7', '7', '1', 0x0E, 0x00, 0x00, 0x03, 0x80};
      for (std::size_t i = 0; i < line.size(); ++i) EXPECT_EQ(peek48(s, 0x5CCF + i), line[i]) << job << " " << i;
      const bool withCode = !c.blocks.empty();
      for (std::size_t i = 0; i < kCode.size(); ++i)
        EXPECT_EQ(peek48(s, 0x8000 + i), withCode ? kCode[i] : 0) << job;
      if (c.blocks.find("data.bin") != std::string::npos) {
        EXPECT_EQ(peekWord48(s, 40000), 0x7ADA) << job;
      }
      const std::string dump = tool({"snapdump", (dir.path() / file).string()});
      EXPECT_TRUE(contains(dump, "machine: Spectrum 48K")) << dump;
      EXPECT_TRUE(contains(dump, "PC:  0x1B9E")) << dump;
    }
  }
}

TEST(MvnpackSnapshot, PagedBlocksGiveA128KZ80Snapshot) {
  ScratchDir dir;
  dir.write("code.bin", kCode);
  dir.write("bank1.bin", Bytes(300, 0xA1));
  dir.write("bank7.bin", Bytes{0xB7, 0xB8});
  const Bytes bytes = packJob(dir,
                              R"({"format":"z80","org":32768,"entry":32768,"blocks":[{"addr":32768,"file":"code.bin"},)"
                              R"({"page":1,"addr":49152,"file":"bank1.bin"},{"page":7,"addr":65534,"file":"bank7.bin"}]})",
                              "out.z80");
  SnapPtr snap = readSnap(bytes, "out.z80");
  ASSERT_TRUE(snap);
  libspectrum_snap* s = snap.get();
  EXPECT_EQ(libspectrum_snap_machine(s), LIBSPECTRUM_MACHINE_128);
  EXPECT_EQ(libspectrum_snap_pc(s), 0x1B9E);
  EXPECT_EQ(libspectrum_snap_sp(s), 0x7FFC) << "RAMTOP org - 1";
  EXPECT_EQ(libspectrum_snap_out_128_memoryport(s), 0x10);
  const libspectrum_byte* bank2 = libspectrum_snap_pages(s, 2);
  EXPECT_EQ(Bytes(bank2, bank2 + kCode.size()), kCode) << "the fixed block at $8000";
  const libspectrum_byte* bank1 = libspectrum_snap_pages(s, 1);
  // One byte more than bank1.bin holds is compared: the zero after the 300 bytes shows that the
  // data stops where it should.
  EXPECT_EQ(Bytes(bank1, bank1 + 301), [] { Bytes b(300, 0xA1); b.push_back(0); return b; }());
  const libspectrum_byte* bank7 = libspectrum_snap_pages(s, 7);
  // The offset in the page is the address less the start of the window: 65534 - 49152 = 0x3FFE, so
  // the two bytes of bank7.bin are the last of the page.
  EXPECT_EQ(bank7[0x3FFE], 0xB7);
  EXPECT_EQ(bank7[0x3FFF], 0xB8);
  EXPECT_EQ(libspectrum_snap_pages(s, 0)[0], 0) << "bank 0 left empty";
  const std::string dump = tool({"snapdump", (dir.path() / "out.z80").string()});
  EXPECT_TRUE(contains(dump, "Spectrum 128K")) << dump;
}

}  // namespace
}  // namespace mvn
