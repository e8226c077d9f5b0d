// PLOT, DRAW and CIRCLE: the pixels and attributes after the runtime calls
// must be those the ROM interpreter draws for the same statements (lines that
// leave the screen included: the ROM stops there with a report, the runtime
// skips the points off the screen, and the screens still agree).
#include <gtest/gtest.h>

#include <functional>

#include "screen_program.h"

namespace mvn::test {
namespace {

// One screen test. `build` adds the statements to an empty program, and that single list serves
// for both the ROM's screen and the runtime's, so the two cannot drift apart.
struct GraphicsCase {
  const char* name;
  std::function<void(ScreenProgram&)> build;
};

const GraphicsCase kGraphicsCases[] = {
    {"plot", [](ScreenProgram& p) {
       // The four corners come first, with y counted from the bottom. Points 100 and 101 share
       // character column 12, so the second recolours the first one's cell. The last two points
       // lie in cells that touch only at a corner.
       p.plot(0, 0);
       p.plot(255, 175);
       p.plot(0, 175);
       p.plot(255, 0);
       p.plot(100, 50, {tmp("INK", 2)});
       p.plot(101, 50, {tmp("PAPER", 3), tmp("BRIGHT", 1)});
       p.plot(7, 8);
       p.plot(8, 7);
     }},
    {"plot over and inverse", [](ScreenProgram& p) {
       // Lights x 10 to 19, so that 12, 13 and 14 are plotted on set pixels and 30 and 31 on clear
       // ones. The permanent OVER then does the same at 15: set at y 100, clear at y 101.
       for (int x = 10; x < 20; ++x) p.plot(x, 100);
       p.plot(12, 100, {tmp("OVER", 1)});
       p.plot(13, 100, {tmp("INVERSE", 1)});
       p.plot(14, 100, {tmp("OVER", 1), tmp("INVERSE", 1)});
       p.plot(30, 100, {tmp("OVER", 1)});
       p.plot(31, 100, {tmp("INVERSE", 1)});
       p.statement("OVER", 1);
       p.plot(15, 100);
       p.plot(15, 101);
       p.statement("OVER", 0);
     }},
    {"draw in every direction", [](ScreenProgram& p) {
       // Each line starts where the last one ended, so a wrong end point shifts all that follow.
       // The list has both axes, diagonals, flat and steep slopes, and ends with a DRAW of no
       // length at 184, 90. Every end point is on the screen.
       const int d[][2] = {{50, 0}, {0, 40}, {-30, 0}, {0, -20}, {25, 17}, {-17, 25}, {-40, -13}, {13, -40}, {60, 59},
                           {-1, 1},  {3, -70}, {1, 1},  {0, 0}};
       p.plot(120, 90);
       for (const auto& v : d) p.draw(v[0], v[1]);
     }},
    {"draw over", [](ScreenProgram& p) {
       // The second line crosses the first and flips the shared pixels. The third retraces the
       // first with INVERSE, which clears its pixels but still colours its cells.
       p.plot(10, 10);
       p.draw(200, 150);
       p.plot(10, 150);
       p.draw(200, -140, {tmp("OVER", 1)});
       p.plot(10, 10);
       p.draw(200, 150, {tmp("INVERSE", 1), tmp("INK", 4)});
     }},
    {"draw off the screen", [](ScreenProgram& p) {
       p.plot(200, 100);
       p.draw(100, 30);
     }},
    {"draw off the bottom", [](ScreenProgram& p) {
       p.plot(20, 10);
       p.draw(-5, -30);
     }},
    {"circles", [](ScreenProgram& p) {
       p.circle(128, 88, 80);
       p.circle(40, 40, 10, {tmp("INK", 2)});
       p.circle(200, 130, 3);
       p.circle(100, 100, 1);
       // Drawn twice with OVER, so the second circle flips back the pixels of the first and only
       // the attributes can change.
       p.circle(60, 120, 30, {tmp("OVER", 1)});
       p.circle(60, 120, 30, {tmp("OVER", 1)});
     }},
    {"circle off the screen", [](ScreenProgram& p) { p.circle(240, 100, 30); }},
    {"arcs", [](ScreenProgram& p) {
       // The third operand is the angle in radians. The last one is just under a full turn (6.283)
       // over a chord of about 42 pixels, which makes a radius of some 1280 pixels, so that arc
       // leaves the screen.
       p.plot(50, 50);
       p.draw(100, 0, "3");
       p.draw(-50, 50, "-1.5");
       p.draw(0, -40, "0.5", {tmp("INK", 1)});
       p.draw(30, 30, "6.25");
     }},
    {"cls keeps the permanent colours", [](ScreenProgram& p) {
       p.statement("PAPER", 2);
       p.plot(5, 5);
       p.cls();
       p.plot(6, 6);
       p.draw(10, 10);
     }},
};

class GraphicsMatchRom : public ::testing::TestWithParam<GraphicsCase> {};

TEST_P(GraphicsMatchRom, ScreenIsTheRomScreen) {
  ScreenProgram p;
  // One list serves all the cases, so a case with a new kind of statement needs its runtime file
  // added here.
  p.includes = {"print.asm", "cls.asm",  "ink.asm",  "paper.asm",  "flash.asm", "bright.asm",
                "inverse.asm", "over.asm", "plot.asm", "draw.asm", "draw3.asm", "circle.asm"};
  GetParam().build(p);
  ScreenComparison c = compareWithRom(p);
  EXPECT_TRUE(c.same) << c.difference;
}

INSTANTIATE_TEST_SUITE_P(Statements, GraphicsMatchRom, ::testing::ValuesIn(kGraphicsCases),
                         [](const ::testing::TestParamInfo<GraphicsCase>& info) {
                           std::string n;
                           // GoogleTest allows only letters, digits and underscores here, and
                           // names must stay distinct after the change: "draw over" becomes
                           // draw_over.
                           for (const char* c = info.param.name; *c; ++c) n += std::isalnum(*c) ? *c : '_';
                           return n;
                         });

// Points and lines far off the screen write nothing outside the bitmap and
// the attributes, and the program goes on.
TEST(Graphics, FarOffScreenWritesNothingElse) {
  // PLOT and DRAW take x on the stack and y in the register. The first point, 10, 200, is above
  // the top row, 175. The lines then start from 250, 170, which is on the screen, and `done` is
  // written only if both DRAW calls come back.
  RuntimeProgram p;
  p.includes = {"cls.asm", "plot.asm", "draw.asm", "copy_attr.asm"};
  p.body =
      " call .core.CLS\n ld a, 10\n push af\n ld a, 200\n call .core.PLOT\n"
      " ld a, 250\n push af\n ld a, 170\n call .core.PLOT\n"
      " ld hl, 30000\n push hl\n ld hl, -30000\n call .core.DRAW\n"
      " ld hl, -300\n push hl\n ld hl, 400\n call .core.DRAW\n ld a, 1\n ld (done), a\n";
  p.data = "done:\n DEFB 0\n";
  RuntimeRun r = runRuntimeProgram(p);
  ASSERT_TRUE(r.ok) << r.failure;
  ASSERT_TRUE(r.returned()) << zx::stopReasonName(r.result.reason);
  EXPECT_EQ(r.machine->peek(r.label("done")), 1);
  // Row 175 - 170 = 5, and column 250 / 8 = 31 with remainder 2, which is bit 5, 0x20. One step
  // right and down gives row 6 and bit 4, 0x10.
  EXPECT_TRUE(r.machine->peek(bitmapAddress(0, 5, 31)) & 0x20);  // 250, 170
  EXPECT_TRUE(r.machine->peek(bitmapAddress(0, 6, 31)) & 0x10);  // 251, 169: the first line's first step
}

}  // namespace
}  // namespace mvn::test
