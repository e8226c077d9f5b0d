// Programs compiled by the real mvnc with --arch zx81sd, loaded at 0 into the
// headless zx81sd machine and run until they halt; what the display file shows
// is compared with the screen the Spectrum ROM's interpreter shows for the
// same program text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <random>
#include <string>
#include <vector>

#include "harness/zx81_machine.h"
#include "harness/zx_basic.h"
#include "support/test_support.h"

namespace mvn::test {
namespace {

struct Compiled {
  std::unique_ptr<zx::Zx81Machine> machine;
  zx::RunResult result;
};

// Compiles `source` for zx81sd at -O`level` and runs it on the zx81sd
// machine; `keys` are held from the start.
Compiled compileAndRun(const ScratchDir& dir, const std::string& source, int level,
                       const std::vector<zx::Zx81Key>& keys = {}, std::uint32_t frames = 500,
                       const std::vector<std::string>& options = {}) {
  Compiled c;
  auto bas = dir.writeText("p.bas", source);
  auto bin = dir.path() / "p.bin";
  std::vector<std::string> command = {mvn::test::binaryPath("mvnc"), "--arch", "zx81sd", "-f", "bin", "-O", std::to_string(level)};
  command.insert(command.end(), options.begin(), options.end());
  command.insert(command.end(), {"-o", bin.string(), bas.string()});
  auto compile = runTool(command);
  EXPECT_EQ(compile.status, 0) << compile.output;
  if (compile.status != 0) return c;
  auto bytes = dir.read("p.bin");
  c.machine = zx::Zx81Machine::create().value();
  EXPECT_TRUE(c.machine->load(0, bytes));
  for (zx::Zx81Key k : keys) c.machine->pressKey(k);
  c.machine->start(0);
  c.result = c.machine->run({.maxFrames = frames});
  return c;
}

// The rows the interpreter shows for `program` (22 rows of the upper screen),
// trailing empty rows left out.
std::vector<std::string> interpreterRows(const std::string& program) {
  auto run = zx::runSinclairBasic(program);
  EXPECT_TRUE(run.ok) << run.failure;
  std::vector<std::string> rows;
  if (!run.ok) return rows;
  for (int r = 0; r < 22; ++r) rows.push_back(run.machine->screenLine(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::vector<std::string> displayRows(const zx::Zx81Machine& m) {
  std::vector<std::string> rows;
  for (int r = 0; r < 24; ++r) rows.push_back(m.displayLine(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

struct ProgramCase {
  const char* name;
  const char* text;         // Sinclair BASIC text that the compiler also takes
  const char* declarations = "";  // compiled only, before the text (floats are declared)
};

const ProgramCase kPrograms[] = {
    {"print_text",
     "10 PRINT \"HELLO\"\n20 PRINT \"TWO\";\" PARTS\"\n30 PRINT \"A\",\"B\"\n40 PRINT\n"
     "50 PRINT \"AFTER AN EMPTY LINE\"\n60 PRINT \"TAB\";TAB 10;\"X\"\n70 PRINT AT 10,5;\"AT 10,5\"\n"
     "80 PRINT \"NEXT LINE\"\n90 PRINT \"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\";\"WRAPPED\"\n"},
    {"commas_and_tabs",
     "10 PRINT \"X\",\"Y\",\"Z\"\n20 PRINT ,\"SECOND HALF\"\n30 PRINT TAB 30;\"AB\";TAB 3;\"C\"\n"
     "40 PRINT \"0123456789012345678\",\"NEXT\"\n50 PRINT \"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\",\"C\"\n"},
    {"integers",
     "10 FOR i=1 TO 5\n20 PRINT i;\" \";i*i;\" \";-i*10\n30 NEXT i\n40 PRINT 65535;\" \";0\n"},
    {"float_printing",
     "10 LET a=1E8: PRINT a\n20 LET a=12345678: PRINT a\n30 LET a=123456789: PRINT a\n40 LET a=0.0001: PRINT a\n50 LET a=0.00001: PRINT a\n60 LET a=0.001234: PRINT a\n70 LET a=1/3: PRINT a\n80 LET a=2/3: PRINT a\n90 LET a=1E-10: PRINT a\n100 LET a=1.5E10: PRINT a\n110 LET a=99999999.5: PRINT a\n120 LET a=-0.5: PRINT a\n130 LET a=1.23456789E-3: PRINT a\n140 LET a=3.5E-5: PRINT a\n",
     "DIM a AS FLOAT\n"},
    {"float_printing_more",
     "10 LET a=12345678.9: PRINT a\n20 LET a=0.1: PRINT a\n30 LET a=1E38: PRINT a\n40 LET a=1E-6: PRINT a\n50 LET a=-7: PRINT a\n60 LET a=0: PRINT a\n70 LET a=2.5: PRINT a\n80 LET a=65536*65536: PRINT a\n90 LET a=1E-38: PRINT a\n100 LET a=-123.456: PRINT a\n110 LET a=7.77E-7: PRINT a\n120 LET a=314159.27: PRINT a\n130 LET a=1E7: PRINT a\n140 LET a=0.5E-4: PRINT a\n",
     "DIM a AS FLOAT\n"},
    {"functions",
     "10 LET a=SQR 2: PRINT a\n20 LET a=EXP 1: PRINT a\n30 LET a=LN 10: PRINT a\n40 LET a=SIN 1: PRINT a\n"
     "50 LET a=COS 1: PRINT a\n60 LET a=TAN 1: PRINT a\n70 LET a=ATN 1: PRINT a\n80 LET a=ASN 0.5: PRINT a\n"
     "90 LET a=ACS 0.5: PRINT a\n100 LET a=2: LET b=10: PRINT a^b\n110 LET a=PI: PRINT a\n"
     "120 RANDOMIZE 1: LET a=RND: PRINT a: LET a=RND: PRINT a\n"
     "130 LET a=VAL \"1.5E3\": PRINT a\n140 LET a=VAL \"-0.125\": PRINT a\n150 PRINT STR$ (a*3)\n",
     "DIM a, b AS FLOAT\n"},
    {"float_arithmetic",
     "10 LET a=1.5\n20 LET b=a*3-0.5\n30 LET c=b/4+a\n40 PRINT INT (c*1000)\n50 PRINT INT (b/3*1000000)\n"
     "60 IF a<b THEN PRINT \"LESS\"\n70 IF c=2.5 THEN PRINT \"EQUAL\"\n80 IF b/3<>4/3 THEN PRINT \"NOT EQUAL\"\n"
     "90 LET d=1/3\n100 PRINT INT (d*300000000)\n110 PRINT INT (d*d*1E8)\n",
     "DIM a, b, c, d AS FLOAT\n"},
    {"int_rounds_down",
     "10 LET x=-3.5: PRINT INT -3.5;\" \";INT x\n20 LET y=-3.3: PRINT INT y;\" \";INT (y*10);\" \";INT -3.3\n"
     "30 LET z=-0.25: PRINT INT z;\" \";INT (z/1000);\" \";INT (z+1)\n40 LET x=-70000.5: PRINT INT x\n",
     "DIM x, y, z AS FLOAT\n"},
    {"val_of_expressions",
     "10 LET e$=\"2*3\": PRINT VAL \"2*3\";\" \";VAL e$\n20 LET e$=\"(1+2)*4-10/4\": PRINT VAL e$\n"
     "30 LET e$=\"-(3-5)*2\": PRINT VAL e$;\" \";VAL (\"1+\"+e$)\n40 LET e$=\"2*-3\": PRINT VAL e$\n",
     "DIM e AS STRING\n"},
    {"str_and_wide_numbers",
     "10 LET t=1/3: PRINT STR$ (1/3);\" \";STR$ t;\" \";LEN STR$ (1/3)\n"
     "20 PRINT 1E10;\" \";2^32;\" \";4294967296+5\n30 PRINT STR$ 2.5;\" \";STR$ 123456789\n",
     "DIM t AS FLOAT\n"},
};

class Zx81Programs : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(Zx81Programs, DisplayShowsTheInterpretersScreen) {
  const ProgramCase& p = GetParam();
  std::vector<std::string> expected = interpreterRows(p.text);
  ScratchDir dir;
  for (int level : {0, 2}) {
    Compiled c = compileAndRun(dir, std::string(p.declarations) + p.text, level);
    ASSERT_TRUE(c.machine);
    ASSERT_EQ(c.result.reason, zx::StopReason::Halt) << "-O" << level << "\n" << c.machine->displayDump();
    EXPECT_EQ(displayRows(*c.machine), expected) << "-O" << level << "\n" << c.machine->displayDump();
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, Zx81Programs, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// The ZX81 quadrant characters by mask (bit 0 top left, 1 top right, 2 bottom
// left, 3 bottom right), from the ZX81's character set.
constexpr std::uint8_t kQuadrant[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                        0x87, 0x86, 0x85, 0x84, 0x83, 0x82, 0x81, 0x80};

std::uint8_t cellCode(const zx::Zx81Machine& m, int row, int column) {
  auto codes = m.displayCodes(row);
  return column < static_cast<int>(codes.size()) ? codes[static_cast<std::size_t>(column)] : 0xFF;
}

// Typed programs whose screens follow from what they mean, at every level:
// FASTCALL bodies, constructors and stores through parameters.
struct TypedCase {
  const char* name;
  const char* source;
  std::vector<std::string> rows;
};

const TypedCase kTypedPrograms[] = {
    {"fastcall_bodies",
     "SUB FASTCALL stars(BYVAL n AS UBYTE)\n  DIM k AS UBYTE\n  FOR k = 1 TO n: PRINT \"*\";: NEXT k: PRINT\nEND SUB\n"
     "SUB caller()\n  DIM mine AS INTEGER = 1234\n  stars(3): PRINT mine\nEND SUB\n"
     "FUNCTION FASTCALL twice(BYVAL v AS UINTEGER) AS UINTEGER\n  RETURN v + v\nEND FUNCTION\n"
     "FUNCTION FASTCALL third(BYVAL v AS FLOAT) AS FLOAT\n  DIM r AS FLOAT\n  r = v / 3\n  RETURN r\nEND FUNCTION\n"
     "FUNCTION FASTCALL half(BYVAL v AS LONG) AS LONG\n  RETURN v / 2\nEND FUNCTION\n"
     "caller(): PRINT twice(21): PRINT third(4.5); \" \"; half(-90000)\n",
     {"***", "1234", "42", "1.5 -45000"}},
    {"constructor_this",
     "TYPE Span\n  a AS INTEGER\n  b AS INTEGER\nEND TYPE\n"
     "CONSTRUCTOR Span(x AS INTEGER, y AS INTEGER)\n  this.a = x\n  this.b = y\nEND CONSTRUCTOR\n"
     "DIM s AS Span = Span(9, 2)\nPRINT s.a; \" \"; s.b\n",
     {"9 2"}},
    {"parameter_stores",
     "DIM b(3) AS INTEGER\nDIM names(3) AS STRING\nDIM g AS INTEGER\n"
     "SUB setall(s() AS INTEGER)\n  s(0) = 11: s(3) = 33\nEND SUB\n"
     "SUB label(s() AS STRING)\n  s(1) = \"ONE\"\nEND SUB\n"
     "SUB setx(BYREF x AS INTEGER)\n  x = 5\nEND SUB\n"
     "setall(b): label(names): setx(g)\nPRINT b(0); \" \"; b(3)\nPRINT \"(\"; names(1); \")\"\nPRINT g\n",
     {"11 33", "(ONE)", "5"}},
};

class Zx81TypedPrograms : public ::testing::TestWithParam<TypedCase> {};

TEST_P(Zx81TypedPrograms, DisplayShowsWhatTheProgramMeans) {
  const TypedCase& t = GetParam();
  ScratchDir dir;
  for (int level : {0, 1, 2, 3, 4}) {
    Compiled c = compileAndRun(dir, t.source, level);
    ASSERT_TRUE(c.machine);
    ASSERT_EQ(c.result.reason, zx::StopReason::Halt) << "-O" << level << "\n" << c.machine->displayDump();
    EXPECT_EQ(displayRows(*c.machine), t.rows) << "-O" << level << "\n" << c.machine->displayDump();
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, Zx81TypedPrograms, ::testing::ValuesIn(kTypedPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Zx81Graphics, PlotDrawAndCircleSetBlockGraphicsPoints) {
  ScratchDir dir;
  Compiled c = compileAndRun(dir,
                             "10 PLOT 0,0: PLOT 1,1: PLOT 63,47: PLOT 62,46\n"
                             "20 PLOT 0,10: DRAW 10,0\n"
                             "30 CIRCLE 32,24,10\n"
                             "40 PLOT 64,0: PLOT 0,48\n"
                             "50 CIRCLE 200,0,150\n",
                             2);
  ASSERT_TRUE(c.machine);
  ASSERT_EQ(c.result.reason, zx::StopReason::Halt) << c.machine->displayDump();
  const zx::Zx81Machine& m = *c.machine;
  EXPECT_EQ(cellCode(m, 23, 0), kQuadrant[4 | 2]);  // (0,0) bottom left, (1,1) top right
  EXPECT_EQ(cellCode(m, 0, 31), kQuadrant[2 | 4]);  // (63,47) top right, (62,46) bottom left
  for (int col = 0; col < 5; ++col) EXPECT_EQ(cellCode(m, 18, col), kQuadrant[4 | 8]) << col;  // y = 10
  EXPECT_EQ(cellCode(m, 18, 5), kQuadrant[4]);                                                  // x = 10
  // The circle's four extreme points: (42,24), (22,24), (32,34), (32,14).
  EXPECT_NE(cellCode(m, 23 - 12, 21) & 0x7F, 0) << m.displayDump();
  EXPECT_NE(cellCode(m, 23 - 12, 11) & 0x7F, 0);
  EXPECT_NE(cellCode(m, 23 - 17, 16) & 0x7F, 0);
  EXPECT_NE(cellCode(m, 23 - 7, 16) & 0x7F, 0);
  EXPECT_EQ(cellCode(m, 23 - 12, 16), 0) << "the centre stays blank";
  // A circle around a point off the display, of radius 150, crosses its bottom
  // right corner (x^2 + y^2 = 150^2 around (200, 0): (50, 0) and near it).
  EXPECT_NE(cellCode(m, 23, 25) & 0x7F, 0) << m.displayDump();
  EXPECT_EQ(cellCode(m, 23, 20), 0);
}

// Whether the point x, y (0-63, 0-47 from the bottom left) is set on the
// ZX81 display, and on the Spectrum's screen.
bool zx81Point(const zx::Zx81Machine& m, int x, int y) {
  std::uint8_t code = cellCode(m, 23 - y / 2, x / 2);
  int mask = -1;
  for (int i = 0; i < 16; ++i)
    if (kQuadrant[i] == code) mask = i;
  if (mask < 0) return false;
  int bit = (y % 2 ? 0 : 2) + x % 2;
  return (mask >> bit) & 1;
}

bool spectrumPoint(const zx::Machine& m, int x, int y) {
  int r = 175 - y;
  auto address = static_cast<std::uint16_t>(0x4000 + ((r & 0xC0) << 5) + ((r & 0x07) << 8) + ((r & 0x38) << 2) + x / 8);
  return (m.peek(address) >> (7 - x % 8)) & 1;
}

// DRAW with an angle sets the points that the Spectrum's DRAW sets for the
// same program, on arcs that stay within the ZX81's 64 x 48 points.
TEST(Zx81Graphics, DrawWithAnAngleSetsTheSpectrumsPoints) {
  const char* table[] = {
      "10 PLOT 10,10: DRAW 40,20,1\n",
      "10 PLOT 50,5: DRAW -30,30,-2\n",
      "10 PLOT 20,24: DRAW 24,0,PI\n",
      "10 PLOT 5,40: DRAW 50,-30,0.5\n",
      "10 PLOT 30,10: DRAW 0,20,3*PI/2\n",
      "10 PLOT 2,2: DRAW 60,0,0\n",
      "10 PLOT 40,30: DRAW -8,-8,6\n",
      "10 PLOT 0,0: DRAW 63,47,0.01\n",
  };
  ScratchDir dir;
  for (const char* program : table) {
    auto spectrum = zx::runSinclairBasic(program);
    ASSERT_TRUE(spectrum.ok) << spectrum.failure;
    Compiled c = compileAndRun(dir, program, 2, {}, 2000);
    ASSERT_TRUE(c.machine) << program;
    ASSERT_EQ(c.result.reason, zx::StopReason::Halt) << program;
    int set = 0, differing = 0;
    std::string picture;
    for (int y = 47; y >= 0; --y) {
      for (int x = 0; x < 64; ++x) {
        bool theirs = spectrumPoint(*spectrum.machine, x, y), ours = zx81Point(*c.machine, x, y);
        set += theirs;
        differing += theirs != ours;
        picture += theirs == ours ? (ours ? '#' : '.') : (ours ? '+' : '-');
      }
      picture += '\n';
    }
    EXPECT_GT(set, 10) << program;
    EXPECT_EQ(differing, 0) << program << picture;
  }
}

// An arc that leaves the display stops there; the program goes on.
TEST(Zx81Graphics, DrawWithAnAngleOffTheDisplayStops) {
  ScratchDir dir;
  Compiled c = compileAndRun(dir, "10 PLOT 60,20: DRAW 0,20,PI\n20 PRINT \"GO ON\"\n", 2, {}, 2000);
  ASSERT_TRUE(c.machine);
  ASSERT_EQ(c.result.reason, zx::StopReason::Halt) << c.machine->displayDump();
  EXPECT_EQ(c.machine->displayLine(0).substr(0, 5), "GO ON");
  int start = 0, end = 0;
  for (int x = 56; x < 64; ++x)
    for (int d = 0; d < 4; ++d) {
      start += zx81Point(*c.machine, x, 20 + d);
      end += zx81Point(*c.machine, x, 40 - d);
    }
  EXPECT_GT(start, 2) << c.machine->displayDump();
  EXPECT_EQ(end, 0) << c.machine->displayDump();
}

TEST(Zx81Statements, ColoursAndSoundDoNothingAndSaveStopsWithAReport) {
  ScratchDir dir;
  Compiled c = compileAndRun(dir,
                             "10 INK 2: PAPER 3: BORDER 1: BRIGHT 1: FLASH 1: INVERSE 1: OVER 1\n"
                             "20 PRINT INK 4;\"STILL HERE\"\n30 BEEP 0.1,1: LET d=0.1: LET p=1: BEEP d,p\n"
                             "35 LOAD \"X\" CODE 30000,10\n40 PRINT \"AFTER BEEP\"\n"
                             "50 SAVE \"X\" CODE 0,10\n60 PRINT \"NOT REACHED\"\n",
                             2);
  ASSERT_TRUE(c.machine);
  ASSERT_EQ(c.result.reason, zx::StopReason::Halt);
  EXPECT_EQ(displayRows(*c.machine), (std::vector<std::string>{"STILL HERE", "AFTER BEEP", "", "", "", "", "", "", "",
                                                                "", "", "", "", "", "", "", "", "", "", "", "",
                                                                "", "", "D"}));
}

TEST(Zx81Statements, StopAndErrorShowTheirReport) {
  ScratchDir dir;
  Compiled c = compileAndRun(dir, "10 PRINT \"X\";\n20 STOP\n30 PRINT \"NOT REACHED\"\n", 2);
  ASSERT_TRUE(c.machine);
  ASSERT_EQ(c.result.reason, zx::StopReason::Halt);
  EXPECT_EQ(c.machine->displayLine(0), "X");
  EXPECT_EQ(c.machine->displayLine(23), "9");
  Compiled e = compileAndRun(dir, "10 PRINT AT 30,0;\"X\"\n", 2);
  ASSERT_TRUE(e.machine);
  ASSERT_EQ(e.result.reason, zx::StopReason::Halt);
  EXPECT_EQ(displayRows(*e.machine).size(), 24u);
  EXPECT_EQ(e.machine->displayLine(23), "5");
}

// Errors that the shared routines and the calculator raise through RST 8 show
// their report on the bottom line, as STOP does, and halt the machine.
TEST(Zx81Statements, ErrorsRaisedByTheRuntimeShowTheirReport) {
  struct Case {
    const char* program;
    std::vector<std::string> options;
    const char* report;
  };
  const Case table[] = {
      {"DIM a(5) AS UBYTE\nDIM i AS UBYTE\nPRINT \"X\";\nFOR i = 1 TO 9\nLET a(i) = i\nNEXT i\nPRINT a(1)\n",
       {"--debug-array"}, "3"},
      {"DIM s AS STRING\nDIM i AS UINTEGER\nPRINT \"X\";\nFOR i = 1 TO 100\nLET s = s + \"0123456789\"\nNEXT i\n"
       "PRINT \"NOT REACHED\"\n",
       {"--debug-memory", "-H", "300"}, "4"},
      {"DIM x AS FLOAT = -2\nPRINT \"X\";\nPRINT SQR x\n", {}, "A"},
      {"DIM x AS FLOAT = 0\nPRINT \"X\";\nPRINT 1 / x\n", {}, "6"},
      {"DIM x AS FLOAT = 100\nPRINT \"X\";\nPRINT EXP x\n", {}, "6"},
  };
  ScratchDir dir;
  for (const Case& t : table) {
    Compiled c = compileAndRun(dir, t.program, 2, {}, 500, t.options);
    ASSERT_TRUE(c.machine) << t.program;
    ASSERT_EQ(c.result.reason, zx::StopReason::Halt) << t.program;
    EXPECT_EQ(c.machine->displayLine(0), "X") << t.program;
    EXPECT_EQ(c.machine->displayLine(23), t.report) << t.program << "\n" << c.machine->displayDump();
  }
}

// A program whose code and data would reach 400Ch, where the display-file
// pointer lives, is refused with a message and no output file.
TEST(Zx81Statements, ProgramReachingTheDisplayPointerIsRefused) {
  ScratchDir dir;
  const std::pair<const char*, bool> table[] = {
      {"DIM a(15000) AS UBYTE\nLET a(5) = 1\nPRINT a(5)\n", true},
      {"DIM a(9000) AS UBYTE\nLET a(5) = 1\nPRINT a(5)\n", false},
  };
  for (const auto& [program, refused] : table) {
    auto bas = dir.writeText("big.bas", program);
    auto bin = dir.path() / "big.bin";
    std::filesystem::remove(bin);
    auto compile = runTool({mvn::test::binaryPath("mvnc"), "--arch", "zx81sd", "-f", "bin", "-o", bin.string(), bas.string()});
    if (!refused) {
      EXPECT_EQ(compile.status, 0) << compile.output;
      Compiled c = compileAndRun(dir, program, 2);
      ASSERT_TRUE(c.machine);
      EXPECT_EQ(c.machine->displayLine(0), "1");
      continue;
    }
    EXPECT_EQ(compile.status, 1);
    EXPECT_NE(compile.output.find("big.bas: error: the program is too large for zx81sd: it ends at $"),
              std::string::npos)
        << compile.output;
    EXPECT_NE(compile.output.find("beyond $400C where the display-file pointer D_FILE is kept"), std::string::npos)
        << compile.output;
    EXPECT_FALSE(std::filesystem::exists(bin));
  }
}

TEST(Zx81Keyboard, PauseCountsInterruptsAndInkeyReadsTheMatrix) {
  ScratchDir dir;
  Compiled p = compileAndRun(dir, "10 PAUSE 10\n20 PRINT \"DONE\"\n", 2);
  ASSERT_TRUE(p.machine);
  ASSERT_EQ(p.result.reason, zx::StopReason::Halt);
  EXPECT_EQ(p.machine->interruptsTaken(), 10u);
  EXPECT_EQ(p.machine->displayLine(0), "DONE");

  // PAUSE 0 ends at a key; INKEY$ gives the key held, "" for none or two.
  const std::pair<std::vector<zx::Zx81Key>, const char*> table[] = {
      {{zx::Zx81Key::A}, "(A)"},
      {{zx::Zx81Key::N7}, "(7)"},
      {{zx::Zx81Key::Shift, zx::Zx81Key::Q}, "(Q)"},
      {{zx::Zx81Key::Dot}, "(.)"},
      {{zx::Zx81Key::A, zx::Zx81Key::B}, "()"},
      {{zx::Zx81Key::Shift}, "()"},
  };
  for (const auto& [keys, shown] : table) {
    Compiled k = compileAndRun(dir, "10 PAUSE 0\n20 PRINT \"(\";INKEY$;\")\"\n", 2, keys);
    ASSERT_TRUE(k.machine);
    ASSERT_EQ(k.result.reason, zx::StopReason::Halt);
    EXPECT_EQ(k.machine->displayLine(0), shown);
  }
  Compiled none = compileAndRun(dir, "10 PRINT \"(\";INKEY$;\")\"\n", 2);
  ASSERT_TRUE(none.machine);
  EXPECT_EQ(none.machine->displayLine(0), "()");
}

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// Random floats of every size (8 significant digits, the most PRINT shows),
// printed by PRINT and through STR$, against the
// interpreter's PRINT of the same literals.
TEST(Zx81FloatText, RandomValuesPrintAsTheInterpreterPrintsThem) {
  std::mt19937 rng(8101);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-12, 14), sign(0, 1);
  ScratchDir dir;
  for (int round = 0; round < 4; ++round) {
    std::string text;
    for (int i = 0; i < 10; ++i) {
      char literal[48];
      std::snprintf(literal, sizeof literal, "%s%.8gE%d", sign(rng) ? "-" : "", mantissa(rng), exponent(rng));
      text += std::to_string(10 * (2 * i + 1)) + " LET a=" + literal + ": PRINT a\n";
      text += std::to_string(10 * (2 * i + 2)) + " LET s$=STR$ a: PRINT s$\n";
    }
    std::vector<std::string> expected = interpreterRows(text);
    Compiled c = compileAndRun(dir, "DIM a AS FLOAT\n" + text, 2);
    ASSERT_TRUE(c.machine);
    ASSERT_EQ(c.result.reason, zx::StopReason::Halt);
    EXPECT_EQ(displayRows(*c.machine), expected) << text;
  }
  // Values computed on both machines (the same bytes), from 1E-9 to 1E+8 and
  // either sign: the digits come out the same.
  const char* computed[] = {
      "10 FOR n=1 TO 20: PRINT SIN (n/3)*EXP (n*2-22): NEXT n\n",
      "10 FOR n=1 TO 20: PRINT 1/(n*7-3)^(n/4): NEXT n\n",
      "10 FOR n=1 TO 20: PRINT (n*n*n*n*n*n+n/7)/3: NEXT n\n",
  };
  for (const char* text : computed) {
    std::vector<std::string> expected = interpreterRows(text);
    Compiled c = compileAndRun(dir, std::string("DIM n AS FLOAT\n") + text, 2, {}, 3000);
    ASSERT_TRUE(c.machine);
    ASSERT_EQ(c.result.reason, zx::StopReason::Halt);
    EXPECT_EQ(displayRows(*c.machine), expected) << text;
  }
}

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// mkpages compiles a real program and cuts it; cutpages on the same binary
// gives the same page files and loader, and the pages, loaded where the
// loader puts them, run the program.
TEST(Zx81Pages, MkpagesAgreesWithCutpagesOnACompiledProgram) {
  ScratchDir dir;
  dir.writeText("made/game.bas", "10 FOR i=1 TO 3\n20 PRINT \"PAGE \";i\n30 NEXT i\n");
  auto made = runTool({mvn::test::binaryPath("mkpages"), "game.bas"}, dir.path() / "made");
  ASSERT_EQ(made.status, 0) << made.output;
  dir.write("cut/game.bin", dir.read("made/game.bin"));
  auto cut = runTool({mvn::test::binaryPath("cutpages"), "game.bin"}, dir.path() / "cut");
  ASSERT_EQ(cut.status, 0) << cut.output;
  std::vector<std::string> pages;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "made"))
    if (entry.path().extension() == ".BIN" || entry.path().extension() == ".P")
      pages.push_back(entry.path().filename().string());
  ASSERT_FALSE(pages.empty());
  std::sort(pages.begin(), pages.end());
  for (const std::string& name : pages) {
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "cut" / name)) << name;
    EXPECT_EQ(dir.read("made/" + name), dir.read("cut/" + name)) << name;
  }
  // Page 8 holds the first 8 KiB of the program, from address 0.
  auto page = dir.read("made/GAMEP8.BIN");
  auto machine = zx::Zx81Machine::create().value();
  ASSERT_TRUE(machine->load(0, page));
  machine->start(0);
  ASSERT_EQ(machine->run({.maxFrames = 100}).reason, zx::StopReason::Halt);
  EXPECT_EQ(displayRows(*machine), (std::vector<std::string>{"PAGE 1", "PAGE 2", "PAGE 3"}));
}

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// A Spectrum screen line as the ZX81 display shows it: small letters as
// capitals, characters outside the ZX81 set (as the page tools map it) as "?".
std::string inZx81Characters(std::string row) {
  for (char& ch : row) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (std::string_view(" \"#$:?()><=+-*/;,.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ").find(ch) == std::string_view::npos)
      ch = '?';
  }
  return row;
}

// Every program of the end-to-end folder that uses no colour, sound, tape,
// graphics, module or extra option, compiled for zx81sd: its display's upper
// 22 rows show the text the Spectrum run must show (the ROM interpreter's
// screen, or the .screen file), in the ZX81's characters.
TEST(Zx81EndToEnd, FolderProgramsShowTheSameText) {
  const std::filesystem::path folder = MVN_SOURCE_ROOT "/tests/e2e/programs";
  std::vector<std::filesystem::path> sources;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".bas") sources.push_back(entry.path());
  std::sort(sources.begin(), sources.end());
  const std::regex unsupported(
      R"(\b(INK|PAPER|BORDER|BRIGHT|FLASH|INVERSE|OVER|BEEP|LOAD|SAVE|VERIFY|USE|INPUT|POKE|PEEK|PLOT|DRAW|CIRCLE)\b|flags=)",
      std::regex::icase);
  int run = 0;
  for (const auto& source : sources) {
    std::ifstream in(source);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (std::regex_search(text, unsupported)) continue;
    std::vector<std::string> expected;
    if (text.find("expect=interpreter") != std::string::npos) {
      expected = interpreterRows(text);
    } else {
      std::filesystem::path screen = source;
      screen.replace_extension(".screen");
      std::ifstream s(screen);
      if (!s) continue;
      for (std::string line; std::getline(s, line);) expected.push_back(line);
      while (!expected.empty() && expected.back().empty()) expected.pop_back();
    }
    for (std::string& row : expected) row = inZx81Characters(row);
    ScratchDir dir;
    Compiled c = compileAndRun(dir, text, 2, {}, 30000);
    ASSERT_TRUE(c.machine) << source;
    EXPECT_EQ(c.result.reason, zx::StopReason::Halt) << source;
    std::vector<std::string> shown;
    for (int r = 0; r < 22; ++r) shown.push_back(c.machine->displayLine(r));
    while (!shown.empty() && shown.back().empty()) shown.pop_back();
    EXPECT_EQ(shown, expected) << source;
    ++run;
  }
  std::printf("%d programs of the end-to-end folder run on zx81sd\n", run);
  EXPECT_GT(run, 0);
}

}  // namespace
}  // namespace mvn::test
