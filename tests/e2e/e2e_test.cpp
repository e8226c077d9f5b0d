// Every program of tests/e2e/programs compiled with the real mvnc to a TAP with
// its BASIC loader, loaded through the ROM on the headless Spectrum, run until
// it returns to BASIC (on the screen its loader left, as a user's program
// runs), and its screen compared with what it must show: the
// NAME.screen file beside it, or, for a program marked "expect=interpreter",
// what the ROM's own BASIC shows for the same text (tokenized by zmakebas).
// See tests/e2e/README.md for the marks a program may carry.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/fs.h"
#include "common/text.h"
#include "harness/zx_machine.h"
#include "e2e_support.h"
#include "harness/zx_basic.h"
#include "support/test_support.h"

namespace mvn {
namespace {
namespace fs = std::filesystem;

using namespace e2e;

struct E2ECase {
  ProgramSpec spec;
  std::string arch;
  std::vector<int> levels;  // one, except in a sanitizer build (see levelGroups)
};

void PrintTo(const E2ECase& c, std::ostream* os) {
  *os << c.spec.name << " " << c.arch;
  for (int level : c.levels) *os << " -O" << level;
}

std::vector<E2ECase> allCases() {
  std::vector<fs::path> sources;
  for (const auto& entry : fs::directory_iterator(E2E_PROGRAM_DIR))
    if (entry.path().extension() == ".bas") sources.push_back(entry.path());
  std::sort(sources.begin(), sources.end());
  std::vector<E2ECase> cases;
  std::size_t index = 0;
  for (const auto& source : sources) {
    ProgramSpec spec = readSpec(source);
    for (const auto& arch : spec.archs)
      for (auto& levels : levelGroups(spec.levels, index++))
        cases.push_back(E2ECase{spec, arch, std::move(levels)});
  }
  return cases;
}

// BASIC has ended when its report ("OK, 30:1", "2 Variable not found, 10:1")
// stands in the lower screen.
bool reportShown(const zx::Machine& m) { return zx::shownReport(m).has_value(); }

// BASIC's report without the line and statement it names: "OK", "9 STOP
// statement"; empty while none is shown.
std::string reportText(const zx::Machine& m) { return zx::reportMessage(zx::shownReport(m).value_or("")); }

struct Outcome {
  std::string report;
  std::vector<std::string> screen;
  std::vector<std::uint8_t> peeked;  // the bytes at the program's peek addresses
  std::vector<std::uint8_t> pixels;  // the compared rows' bitmap, then their attributes
};

std::uint16_t pixelLineAddress(int y) {
  return static_cast<std::uint16_t>(0x4000 | (y & 0xC0) << 5 | (y & 7) << 8 | (y & 0x38) << 2);
}

// The loader leaves its messages ("Code: NAME") on the screen, and a user sees
// them until the program clears the screen or prints over them. A cell the
// program never touched (its eight pixel lines and its colour as they were when
// the program started) shows the loader's, not the program's: it is read as
// blank, on the screen and in its pixels.
struct LoaderLeftovers {
  std::vector<std::uint8_t> atStart;  // as upperPixels
  std::vector<bool> inked;            // per cell: not blank at the start
};

LoaderLeftovers loaderLeftovers(const zx::Machine& m);
std::vector<std::uint8_t> upperPixels(const zx::Machine& m);

// Cells still holding what the loader left, row by row.
std::vector<bool> untouchedLoaderCells(const zx::Machine& m, const LoaderLeftovers& left) {
  std::vector<std::uint8_t> now = upperPixels(m);
  std::vector<bool> untouched(std::size_t{kComparedRows} * 32, false);
  const std::size_t attributes = std::size_t{kComparedRows} * 8 * 32;
  for (std::size_t cell = 0; cell < untouched.size(); ++cell) {
    if (!left.inked[cell]) continue;
    std::size_t row = cell / 32, column = cell % 32;
    bool same = now[attributes + cell] == left.atStart[attributes + cell];
    for (std::size_t line = 0; line < 8 && same; ++line) {
      std::size_t at = (row * 8 + line) * 32 + column;
      same = now[at] == left.atStart[at];
    }
    untouched[cell] = same;
  }
  return untouched;
}

std::vector<std::string> programScreen(const zx::Machine& m, const LoaderLeftovers& left) {
  std::vector<bool> untouched = untouchedLoaderCells(m, left);
  std::vector<std::string> rows;
  for (int r = 0; r < kComparedRows; ++r) {
    std::string row = m.screenLine(r);
    for (std::size_t c = 0; c < row.size() && c < 32; ++c)
      if (untouched[static_cast<std::size_t>(r) * 32 + c]) row[c] = ' ';
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::vector<std::uint8_t> programPixels(const zx::Machine& m, const LoaderLeftovers& left) {
  std::vector<bool> untouched = untouchedLoaderCells(m, left);
  std::vector<std::uint8_t> pixels = upperPixels(m);
  for (std::size_t cell = 0; cell < untouched.size(); ++cell)
    if (untouched[cell])
      for (std::size_t line = 0; line < 8; ++line) pixels[((cell / 32) * 8 + line) * 32 + cell % 32] = 0;
  return pixels;
}

LoaderLeftovers loaderLeftovers(const zx::Machine& m) {
  LoaderLeftovers left{upperPixels(m), std::vector<bool>(std::size_t{kComparedRows} * 32, false)};
  for (std::size_t cell = 0; cell < left.inked.size(); ++cell)
    for (std::size_t line = 0; line < 8; ++line)
      if (left.atStart[((cell / 32) * 8 + line) * 32 + cell % 32] != 0) left.inked[cell] = true;
  return left;
}

// The bitmap of the compared character rows, line by line, then their attributes.
std::vector<std::uint8_t> upperPixels(const zx::Machine& m) {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < kComparedRows * 8; ++y) {
    auto line = m.readMemory(pixelLineAddress(y), 32);
    bytes.insert(bytes.end(), line.begin(), line.end());
  }
  auto attributes = m.readMemory(0x5800, kComparedRows * 32);
  bytes.insert(bytes.end(), attributes.begin(), attributes.end());
  return bytes;
}

// Where two pixel dumps first differ, as a character cell.
std::string firstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (i >= std::size_t{kComparedRows} * 8 * 32)
      return fmt::format("attribute of row {} column {}: {:02X}, expected {:02X}", (i - kComparedRows * 256) / 32,
                         i % 32, a[i], b[i]);
    return fmt::format("pixel line {} column {}: {:08b}, expected {:08b}", i / 32, i % 32, a[i], b[i]);
  }
  return "none";
}

// What the ROM's own BASIC shows for the program and leaves in memory (RUN
// starts it on a cleared screen, as the compiled run starts).
std::optional<Outcome> interpreterRun(const ProgramSpec& spec) {
  auto text = readFile(spec.source, 1 << 20);
  if (!text) return std::nullopt;
  zx::BasicRun run = zx::runSinclairBasic(*text, zx::Model::Spectrum48K, spec.maxFrames);
  if (!run.ok) {
    ADD_FAILURE() << "the interpreter did not run the program: " << run.failure;
    return std::nullopt;
  }
  const zx::Machine& m = *run.machine;
  return Outcome{reportText(m), upperScreen(m), peekAll(m, spec), upperPixels(m)};
}

// The oracle itself: the ROM runs the text and its screen is read back.
TEST(E2ERunner, InterpreterScreenIsWhatTheRomShows) {
  test::ScratchDir dir;
  ProgramSpec spec;
  spec.source = dir.writeText("p.bas", "10 PRINT \"HI\"\n20 PRINT 6*7\n30 POKE 30000,99\n");
  spec.peeks = {{30000, std::nullopt}};
  auto run = interpreterRun(spec);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->screen, (std::vector<std::string>{"HI", "42"}));
  EXPECT_EQ(run->peeked, std::vector<std::uint8_t>{99});
}

// A loaded program starts on the screen its loader leaves: the "Code: NAME"
// line stays until the program prints over it, as a user sees; the runner
// reads the cells the program never touched as blank.
TEST(E2ERunner, TheLoadersLineStaysWhereTheProgramDoesNotPrint) {
  test::ScratchDir dir;
  const fs::path source = dir.writeText("loaded.bas", "PRINT \"AB\"\nPRINT \"X\"\n");
  const fs::path image = dir.path() / "loaded.tap", map = dir.path() / "loaded.map";
  auto compile = test::runTool({mvn::test::binaryPath("mvnc"), "-f", "tap", "-B", "-a", "-M", map.string(), "-o", image.string(),
                                source.string()});
  ASSERT_EQ(compile.status, 0) << compile.output;
  auto mapText = readFile(map, 1 << 20);
  ASSERT_TRUE(mapText);
  auto entry = mapAddress(*mapText, ".core.__START_PROGRAM");
  ASSERT_TRUE(entry);
  auto machine = zx::Machine::create(zx::Model::Spectrum48K);
  ASSERT_TRUE(machine);
  zx::Machine& m = **machine;
  auto bytes = readFile(image, 1 << 22);
  ASSERT_TRUE(bytes && m.loadTap(bytesOf(*bytes)));
  ASSERT_EQ(m.run({.maxFrames = 1000, .stopAtPc = *entry}).reason, zx::StopReason::ReachedPc);
  const LoaderLeftovers leftovers = loaderLeftovers(m);
  EXPECT_EQ(m.screenLine(1).substr(0, 6), "Code: ");
  ASSERT_EQ(m.run({.maxFrames = 100}).reason, zx::StopReason::Returned);
  EXPECT_EQ(m.screenLine(1).substr(0, 6), "Xode: ") << m.screenDump();
  EXPECT_EQ(programScreen(m, leftovers), (std::vector<std::string>{"AB", "X"}));
}

class E2E : public ::testing::TestWithParam<E2ECase> {
 protected:
  void runAt(int level, const Outcome& expected);
  test::ScratchDir dir_;
};

TEST_P(E2E, ScreenMatches) {
  const E2ECase& c = GetParam();
  const ProgramSpec& spec = c.spec;
  Outcome expected;
  expected.report = "OK";
  if (spec.fromInterpreter) {
    auto run = interpreterRun(spec);
    if (!run) return;
    expected = *run;
  } else {
    ASSERT_FALSE(spec.pixels) << "compare=pixels needs expect=interpreter";
    for (const auto& [address, value] : spec.peeks) {
      ASSERT_TRUE(value) << "peek=" << address << " needs a value (ADDR:VALUE) without expect=interpreter";
      expected.peeked.push_back(*value);
    }
    fs::path screenFile = spec.source;
    screenFile.replace_extension(".screen");
    auto text = readFile(screenFile, 1 << 16);
    ASSERT_TRUE(text) << "no " << screenFile << " and no expect=interpreter mark";
    expected.screen = split(*text, '\n');
    while (!expected.screen.empty() && expected.screen.back().empty()) expected.screen.pop_back();
  }
  for (int level : c.levels) {
    SCOPED_TRACE("-O" + std::to_string(level));
    runAt(level, expected);
    if (HasFatalFailure()) return;
  }
}

void E2E::runAt(int level, const Outcome& expected) {
  const E2ECase& c = GetParam();
  const ProgramSpec& spec = c.spec;
  // The Next takes a NEX image; the Spectrums a tape with its BASIC loader.
  const bool next = c.arch == "zxnext";
  const fs::path image = dir_.path() / (spec.name + (next ? ".nex" : ".tap"));
  const fs::path map = dir_.path() / (spec.name + ".map");
  std::vector<std::string> args{mvn::test::binaryPath("mvnc"), "-O", std::to_string(level), "--arch", c.arch,
                                "-m", E2E_PROGRAM_DIR "/modules", "-M", map.string(), "-o", image.string()};
  if (next)
    args.insert(args.end(), {"-f", "nex"});
  else
    args.insert(args.end(), {"-f", "tap", "-B", "-a"});
  args.insert(args.end(), spec.flags.begin(), spec.flags.end());
  args.push_back(spec.source.string());
  auto compile = test::runTool(args);
  ASSERT_EQ(compile.status, 0) << compile.output;
  auto mapText = readFile(map, 1 << 20);
  ASSERT_TRUE(mapText);
  auto entry = mapAddress(*mapText, ".core.__START_PROGRAM");
  ASSERT_TRUE(entry) << *mapText;

  auto machine = zx::Machine::create(modelOf(c.arch));
  ASSERT_TRUE(machine);
  zx::Machine& m = **machine;
  auto bytes = readFile(image, 1 << 22);
  ASSERT_TRUE(bytes);
  if (next) {
    ASSERT_TRUE(m.loadNex(bytesOf(*bytes))) << m.errorText();  // the program is entered at once
    ASSERT_EQ(m.registers().pc, *entry);
  } else {
    ASSERT_TRUE(m.loadTap(bytesOf(*bytes))) << m.errorText();
    auto started = m.run({.maxFrames = 1000, .stopAtPc = *entry});
    ASSERT_EQ(started.reason, zx::StopReason::ReachedPc) << "the loader never started the program\n" << m.screenDump();
  }
  // A tape's program starts on the screen its loader leaves, as a user's does.
  // The headless Next enters the image at once, with nothing set up: there the
  // screen is made what BASIC's CLS leaves, as the Next's own loader leaves it.
  if (next) {
    ASSERT_TRUE(clearScreenAsBasicDoes(m, *entry));
  }
  const LoaderLeftovers leftovers = loaderLeftovers(m);
  // The program ends by returning to BASIC (on the Next, to the harness) or by
  // stopping with one of BASIC's error reports (STOP, an error of the runtime),
  // which BASIC then shows, on the Next too.
  const zx::RunResult ran = zx::runUntilReturnOrReport(m, spec.maxFrames);
  const bool returned = ran.reason == zx::StopReason::Returned;
  const bool ended = returned || reportShown(m);
  if (spec.endsWithReport)
    EXPECT_TRUE(!returned && ended) << "the program did not stop with a report of BASIC ("
                                    << zx::stopReasonName(ran.reason) << ")\n" << m.screenDump();
  else
    EXPECT_TRUE(returned) << "the program did not return to BASIC (" << zx::stopReasonName(ran.reason) << ")\n"
                          << m.screenDump();
  auto screen = programScreen(m, leftovers);
  EXPECT_EQ(screen, expected.screen) << "shown:\n" << shown(screen) << "expected:\n" << shown(expected.screen);
  if (spec.pixels) {
    auto pixels = programPixels(m, leftovers);
    EXPECT_TRUE(pixels == expected.pixels) << "first difference: " << firstDifference(pixels, expected.pixels);
  }
  auto left = peekAll(m, spec);
  for (std::size_t i = 0; i < spec.peeks.size(); ++i)
    EXPECT_EQ(int{left[i]}, int{expected.peeked[i]}) << "the byte at " << spec.peeks[i].first;
  // Back in BASIC, the loader's line ends as the interpreted program ended: a
  // program that returned with the machine in order gets BASIC's "OK". A NEX
  // program has no loader line to return to, only its report to show.
  if (ended && (!next || !returned)) {
    for (std::uint32_t f = 0; f < 200 && !reportShown(m); ++f) m.runFrames(1);
    EXPECT_EQ(reportText(m), expected.report) << m.screenDump();
  }
}

std::string caseName(const ::testing::TestParamInfo<E2ECase>& info) {
  const E2ECase& c = info.param;
  return test::testCaseName(c.spec.name + "_" + c.arch + (test::sampledSweepsBuild() ? "" : "_O" + std::to_string(c.levels.front())));
}

INSTANTIATE_TEST_SUITE_P(Programs, E2E, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
}  // namespace mvn
