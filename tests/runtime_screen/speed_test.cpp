// T-states per character of PRINT and per point of PLOT, against the ROM's own
// routines for the same work (RST 16 to the screen channel, PLOT-SUB), measured
// on the emulated Spectrum (no memory contention) over 256 characters or points.
#include <gtest/gtest.h>

#include <iostream>

#include "screen_program.h"

namespace mvn::test {
namespace {

// T-states of `loop` run `count` times, the fixture's own cost taken off.
double perIteration(const std::vector<std::string>& includes, const std::string& setup, const std::string& loop) {
  auto cost = [&](int count) -> std::uint64_t {
    RuntimeProgram p;
    p.includes = includes;
    p.body = setup + " ld b, 0\n ld c, " + std::to_string(count) + "\n ld a, c\n or a\n jr z, done\nagain:\n push bc\n" +
             loop + " pop bc\n inc b\n dec c\n jr nz, again\ndone:\n";
    RuntimeRun r = runRuntimeProgram(p);
    EXPECT_TRUE(r.ok) << r.failure;
    EXPECT_TRUE(r.returned());
    return r.result.tstates;
  };
  return double(cost(255) - cost(0)) / 255.0;
}

TEST(Speed, PrintAndPlotBeatTheRom) {
  const std::string cls = " call .core.CLS\n call .core.COPY_ATTR\n";
  double ours = perIteration({"print.asm", "cls.asm"}, cls, " ld a, 'A'\n call .core.__PRINT_CHAR\n");
  double rom = perIteration({"print.asm", "cls.asm"}, cls + " ld a, 2\n call 1601h\n", " ld a, 'A'\n rst 16\n");
  double styled = perIteration({"print.asm", "cls.asm", "over.asm"}, cls + " ld a, 1\n call .core.OVER\n",
                               " ld a, 'A'\n call .core.__PRINT_CHAR\n");
  double plot = perIteration({"plot.asm", "cls.asm"}, cls, " ld c, b\n ld b, 100\n call .core.__PLOT_POINT\n");
  double romPlot = perIteration({"plot.asm", "cls.asm"}, cls, " ld c, b\n ld b, 100\n call 22E5h\n");
  std::cout << "T-states per character: runtime " << ours << " (OVER 1: " << styled << "), ROM RST 16 " << rom
            << "\nT-states per point: runtime " << plot << ", ROM PLOT-SUB " << romPlot << "\n";
  RecordProperty("print_char_tstates", std::to_string(ours));
  RecordProperty("rom_print_char_tstates", std::to_string(rom));
  RecordProperty("plot_tstates", std::to_string(plot));
  RecordProperty("rom_plot_tstates", std::to_string(romPlot));
  EXPECT_LT(ours * 1.5, rom);
  EXPECT_LT(styled, rom);
  EXPECT_LT(plot * 1.5, romPlot);
}

}  // namespace
}  // namespace mvn::test
