// What mvnc writes for the Spectrum formats, checked on the headless machines and
// with the outside readers: a program that runs past $FFFF is one error and no
// file; a zx128k snapshot is a 128K one that runs as its own tape does; a
// program over the system variables is refused; a zx81sd program gets no
// Spectrum container; the sidecar's call sites give the address each CALL
// returns to.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "common/fs.h"
#include "common/text.h"
#include "harness/zx_machine.h"
#include "support/test_support.h"

namespace mvn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

test::ProgramRun mvnc(const test::ScratchDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), (fs::path(mvn::test::binaryRoot()) / "mvnc").string());
  return test::runProgram(args, {.cwd = dir.path()});
}

std::vector<std::string> filesIn(const test::ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const std::string kHello =
    "DIM a AS UBYTE = 3\n"
    "DIM b AS UINTEGER\n"
    "b = a * 1000\n"
    "PRINT \"HELLO \"; b\n"
    "BEEP 0.01, 0\n";

// Every format: one error that gives where the program ends and by how much it
// is too large, status 1, no warning about values that wrapped, nothing written.
// The sizes are those of the same program built where it fits.
TEST(ProgramPastTheTop, OneErrorAndNoFileForEveryFormat) {
  test::ScratchDir dir;
  dir.writeText("hello.bas", kHello);
  for (const std::string arch : {"zx48k", "zxnext"}) {
    SCOPED_TRACE(arch);
    const test::ProgramRun fits = mvnc(dir, {"--arch", arch, "-S", "32768", "-f", "bin", "hello.bas", "-o", "fits"});
    ASSERT_EQ(fits.status, 0) << fits.err;
    const std::uint64_t size = dir.read("fits").size();
    fs::remove(dir.path() / "fits");
    ASSERT_GT(65000 + size, 0x10000u) << "the program must be too large for an origin of 65000";
    const std::string expected =
        fmt::format("hello.bas: error: the program ends at ${:X}, past $FFFF (origin $FDE8, {} bytes): {} bytes too "
                    "many\n",
                    65000 + size - 1, size, 65000 + size - 0x10000);
    std::vector<std::vector<std::string>> formats = {{"-f", "bin"}, {"-f", "tap", "-B", "-a"}, {"-f", "tzx"},
                                                     {"-f", "sna", "-B", "-a"}, {"-f", "z80", "-B", "-a"}};
    if (arch == "zxnext") formats = {{"-f", "nex"}, {"-f", "bin"}};
    for (auto args : formats) {
      SCOPED_TRACE(join(args, " "));
      args.insert(args.end(), {"--arch", arch, "-S", "65000", "hello.bas", "-o", "out"});
      const test::ProgramRun r = mvnc(dir, args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, expected);
      EXPECT_EQ(filesIn(dir), std::vector<std::string>{"hello.bas"});
    }
  }
}

// A split build's main unit past the top: one error, its numbers agreeing,
// or after an ALIGN past the top the error that says so; nothing written.
TEST(ProgramPastTheTop, SplitBuildMainUnit) {
  test::ScratchDir dir;
  dir.writeText("hello.bas", kHello);
  dir.writeText("plot.bas", kHello + "PLOT 10, 10: DRAW 20, 20\n");
  const test::ProgramRun r =
      mvnc(dir, {"--arch", "zx128k", "--split-modules", "-S", "65000", "-f", "tap", "-B", "-a", "hello.bas"});
  EXPECT_EQ(r.status, 1);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.err, m, std::regex("[^\n]*error: the main unit ends at \\$([0-9A-F]+), past \\$FFFF "
                                                     "\\(origin \\$FDE8, ([0-9]+) bytes\\): ([0-9]+) bytes too many\n")))
      << r.err;
  const std::uint64_t size = std::stoull(m[2].str());
  EXPECT_EQ(std::stoull(m[1].str(), nullptr, 16), 65000 + size - 1);
  EXPECT_EQ(std::stoull(m[3].str()), 65000 + size - 0x10000);
  const test::ProgramRun plot =
      mvnc(dir, {"--arch", "zx128k", "--split-modules", "-S", "65000", "-f", "tap", "-B", "-a", "plot.bas"});
  EXPECT_EQ(plot.status, 1);
  EXPECT_TRUE(std::regex_match(plot.err, std::regex("[^\n]*error: the main unit runs past \\$FFFF \\(origin \\$FDE8\\): "
                                                    "it has reached \\$10000 before its end, more than 536 bytes\n")))
      << plot.err;
  EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"hello.bas", "plot.bas"}));
}

// The graphics routines align a table: the ALIGN past the top is the same
// fault, not an internal error, and the assembler places nothing after it.
TEST(ProgramPastTheTop, AlignPastTheTopIsTheSameError) {
  test::ScratchDir dir;
  dir.writeText("plot.bas", kHello + "PLOT 10, 10: DRAW 20, 20\n");
  const test::ProgramRun r = mvnc(dir, {"-S", "65000", "-f", "tap", "-B", "-a", "plot.bas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(std::regex_match(r.err, std::regex("plot\\.bas: error: the program runs past \\$FFFF \\(origin \\$FDE8\\): "
                                                 "it has reached \\$10000 before its end, more than 536 bytes\n")))
      << r.err;
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"plot.bas"});
}

// ---- zx128k snapshots ----

// Pages bank 1 in, writes there, pages bank 0 back: on a 128K machine the
// byte read back at $C000 is bank 0's, not the one just written.
const std::string kPager =
    "CLS\n"
    "OUT 32765, 17\n"
    "POKE 49152, 42\n"
    "OUT 32765, 16\n"
    "PRINT \"BANK0 \"; PEEK 49152; \" BANKM \"; PEEK 23388\n"
    "OUT 32765, 17\n"
    "PRINT \"BANK1 \"; PEEK 49152\n"
    "OUT 32765, 16\n";

std::vector<std::string> runOn128k(const test::ScratchDir& dir, const std::string& file) {
  const Bytes bytes = dir.read(file);
  auto m = zx::Machine::create(zx::Model::Spectrum128K);
  EXPECT_TRUE(m);
  if (!m) return {};
  EXPECT_TRUE((*m)->loadFile(file, bytes)) << (*m)->errorText();
  (*m)->run({.maxFrames = 1500, .untilText = "BANK1"});
  std::vector<std::string> screen = (*m)->screenText();
  screen.resize(2);
  return screen;
}

TEST(Zx128kSnapshot, IsA128KSnapshotThatRunsAsItsTapeDoes) {
  test::ScratchDir dir;
  dir.writeText("pager.bas", kPager);
  for (const std::string format : {"tap", "z80", "sna"}) {
    const test::ProgramRun r = mvnc(dir, {"--arch", "zx128k", "-f", format, "-B", "-a", "pager.bas"});
    ASSERT_EQ(r.status, 0) << format << ": " << r.err;
  }
  // The 128K SNA form names no machine: libspectrum takes it for a Pentagon's
  // (the 128K machine the form comes from); its size is what makes it 128K.
  for (const auto& [file, machine] : {std::pair{"pager.z80", "Spectrum 128K"}, std::pair{"pager.sna", "Pentagon 128K"}}) {
    const test::CommandResult dump = test::runTool({"snapdump", (dir.path() / file).string()});
    EXPECT_NE(dump.output.find(std::string("machine: ") + machine + "\n"), std::string::npos) << file << "\n"
                                                                                               << dump.output;
  }
  EXPECT_EQ(dir.read("pager.sna").size(), 131103u);
  const std::vector<std::string> fromTape = runOn128k(dir, "pager.tap");
  ASSERT_EQ(fromTape.size(), 2u);
  EXPECT_EQ(trim(fromTape[1], " "), "BANK1 42") << "the program wrote bank 1";
  EXPECT_EQ(runOn128k(dir, "pager.z80"), fromTape);
  EXPECT_EQ(runOn128k(dir, "pager.sna"), fromTape);
}

// ---- the system variables and the loader ----

TEST(TapeOverTheSystemVariables, IsRefusedNamingTheProgram) {
  test::ScratchDir dir;
  dir.writeText("hello.bas", kHello);
  const test::ProgramRun r = mvnc(dir, {"-S", "23296", "-f", "tap", "-B", "-a", "hello.bas"});
  EXPECT_EQ(r.status, 1);
  const std::regex message(
      "mvnc: error: cannot write 'hello\\.tap': the program at \\$5B00-\\$[0-9A-F]{4} overlaps the system variables "
      "and the BASIC loader \\(\\$5C00-\\$5DA6\\); it can load below \\$5C00 or from \\$5DA7 up\n");
  EXPECT_TRUE(std::regex_match(r.err, message)) << r.err;
  EXPECT_EQ(filesIn(dir), std::vector<std::string>{"hello.bas"});
  // From the end of that area up, the tape loads and runs.
  ASSERT_EQ(mvnc(dir, {"-S", "23975", "-f", "tap", "-B", "-a", "hello.bas"}).status, 0);
  auto m = zx::Machine::create(zx::Model::Spectrum48K);
  ASSERT_TRUE(m);
  ASSERT_TRUE((*m)->loadFile("hello.tap", dir.read("hello.tap"))) << (*m)->errorText();
  const zx::RunResult run = (*m)->run({.maxFrames = 1500});
  EXPECT_EQ(zx::stopReasonName(run.reason), "returned") << (*m)->screenDump();
  EXPECT_TRUE((*m)->screenContains("HELLO 3000")) << (*m)->screenDump();
  EXPECT_EQ((*m)->peekWord(0x5CB2), 23974) << "RAMTOP just below the program";
}

// A split build whose layout puts a screen at 16384: the screen loads as a
// block of its own on the 128K machine, and the program then runs.
TEST(TapeOverTheSystemVariables, ScreenAssetOfABankLayoutLoadsOnItsOwn) {
  test::ScratchDir dir;
  Bytes screen(6912);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>(i < 6144 ? i * 5 : 0x47);
  dir.write("screen.scr", screen);
  dir.writeText("layout.json", R"({"bin_assets":[{"addr":16384,"file":"screen.scr"}]})");
  dir.writeText("hi.bas", "POKE 40000, PEEK 18432\n");
  const test::ProgramRun r = mvnc(dir, {"--arch", "zx128k", "--split-modules", "--bank-layout", "layout.json", "-f",
                                        "tap", "-B", "-a", "hi.bas"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::runTool({"listbasic", (dir.path() / "hi.tap").string()}).output,
            "   10 CLEAR 32767\n   20 LOAD \"\"SCREEN$ \n   30 LOAD \"\"CODE \n   40 RANDOMIZE USR 32768\n");
  auto m = zx::Machine::create(zx::Model::Spectrum128K);
  ASSERT_TRUE(m);
  ASSERT_TRUE((*m)->loadFile("hi.tap", dir.read("hi.tap"))) << (*m)->errorText();
  const zx::RunResult run = (*m)->run({.maxFrames = 1500});
  EXPECT_EQ(zx::stopReasonName(run.reason), "returned") << (*m)->screenDump();
  // The middle third of the screen stays as loaded: the ROM's messages are above it.
  EXPECT_EQ((*m)->readMemory(0x4800, 2048), Bytes(screen.begin() + 2048, screen.begin() + 4096));
  EXPECT_EQ((*m)->peek(40000), screen[2048]) << "the program read the loaded screen";
}

// ---- zx81sd ----

TEST(Zx81sdOutputs, SpectrumFormatsAreRefused) {
  test::ScratchDir dir;
  dir.writeText("hello.bas", "PRINT \"HI\"\n");
  for (const std::string format : {"tap", "tzx", "sna", "z80", "nex"}) {
    std::vector<std::string> args = {"--arch", "zx81sd", "-f", format, "hello.bas"};
    if (format != "nex") args.insert(args.end(), {"-B", "-a"});
    const test::ProgramRun r = mvnc(dir, args);
    EXPECT_EQ(r.status, 2) << format;
    EXPECT_TRUE(r.err.ends_with("mvnc: error: output format " + format +
                                " is for the ZX Spectrum; --arch=zx81sd takes -f bin, then mkpages or cutpages to "
                                "make its SD81 pages\ntry 'mvnc -h' for the list of options\n"))
        << r.err;
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"hello.bas"}) << format;
  }
  EXPECT_EQ(mvnc(dir, {"--arch", "zx81sd", "-f", "bin", "hello.bas"}).status, 0);
}

// ---- the sidecar's call sites ----

// Each FUNCTION and the SUB is called once: where the run first reaches a
// callee's entry, the word on top of the stack is the address its CALL
// returns to, and the sidecar must give the same.
TEST(SidecarCallSites, ReturnAddressIsWhereTheCallReturns) {
  test::ScratchDir dir;
  dir.writeText("calls.bas",
                "FUNCTION fb(x AS UBYTE) AS UBYTE\n  RETURN x + 1\nEND FUNCTION\n"
                "FUNCTION fi(x AS INTEGER) AS INTEGER\n  RETURN x + 1\nEND FUNCTION\n"
                "FUNCTION fl(x AS LONG) AS LONG\n  RETURN x + 1\nEND FUNCTION\n"
                "FUNCTION ff(x AS FLOAT) AS FLOAT\n  RETURN x + 1\nEND FUNCTION\n"
                "SUB s(x AS UBYTE)\n  POKE 40000, x\nEND SUB\n"
                "DIM b AS UBYTE = fb(1)\n"
                "DIM i AS INTEGER = fi(2)\n"
                "DIM l AS LONG = fl(3)\n"
                "DIM f AS FLOAT = ff(4)\n"
                "s(b)\n");
  for (const std::string level : {"0", "2"}) {
    SCOPED_TRACE("-O" + level);
    const test::ProgramRun r = mvnc(dir, {"-O", level, "-f", "bin", "-d", "calls.bas"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes dbg = dir.read("calls.dbg");
    const auto doc = nlohmann::json::parse(dbg.begin(), dbg.end());
    const auto& debug = doc["sourceLevelDebug"];
    std::map<std::int64_t, std::string> names;
    std::map<std::int64_t, std::uint16_t> entries;
    for (const auto& c : debug["callables"]) {
      names[c["index"]] = c["name"];
      entries[c["index"]] = c["entryAddress"];
    }
    std::map<std::string, std::uint16_t> returns;
    for (const auto& site : debug["extensions"]["callSites"])
      if (site.contains("calleeIndex")) returns[names[site["calleeIndex"]]] = site["returnAddress"];
    ASSERT_EQ(returns.size(), 5u) << dbg.size();
    for (const auto& [name, returnAddress] : returns) {
      SCOPED_TRACE(name);
      auto m = zx::Machine::create(zx::Model::Spectrum48K);
      ASSERT_TRUE(m);
      zx::Machine& z = **m;
      z.boot();
      ASSERT_TRUE(z.loadBinary(0x8000, dir.read("calls.bin")));
      z.callAt(0x8000);
      std::int64_t index = -1;
      for (const auto& [i, n] : names)
        if (n == name) index = i;
      const zx::RunResult atEntry = z.run({.maxFrames = 100, .stopAtPc = entries[index]});
      ASSERT_EQ(zx::stopReasonName(atEntry.reason), "pc");
      EXPECT_EQ(z.peekWord(z.registers().sp), returnAddress);
    }
  }
}

}  // namespace
}  // namespace mvn
