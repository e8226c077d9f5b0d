// RND and RANDOMIZE give Sinclair BASIC's sequence: the interpreter runs the
// same seeds and shows SEED after each RND and the number times 65536.
#include <gtest/gtest.h>

#include <sstream>

#include "float_support.h"
#include "harness/zx_basic.h"

namespace mvn::test {
namespace {

TEST(Random, SameSequenceAsBasic) {
  // Twelve lines fit on the screen without scrolling, so screen line i holds draw i.
  const int kCount = 12;
  for (unsigned seed : {12345u, 1u, 65535u, 0x10002u}) {  // 0x10002: RANDOMIZE takes the low 16 bits
    // BASIC's RANDOMIZE accepts no seed above 65535, so for 0x10002 it is given 2, while our
    // routine gets DE = 1 and HL = 2.
    unsigned basicSeed = seed & 0xFFFF;
    std::ostringstream program;
    program << "10 RANDOMIZE " << basicSeed << "\n20 FOR i=1 TO " << kCount
            << "\n30 LET r=RND: PRINT PEEK 23670+256*PEEK 23671;\" \";r*65536\n40 NEXT i\n";
    zx::BasicRun basic = zx::runSinclairBasic(program.str());
    ASSERT_TRUE(basic.ok) << basic.failure;

    RuntimeProgram p;
    p.includes = {"random.asm"};
    p.body = " ld de, " + std::to_string(seed >> 16) + "\n ld hl, " + std::to_string(seed & 0xFFFF) +
             "\n call .core.RANDOMIZE\n";
    for (int i = 0; i < kCount; ++i)
      p.body += " call .core.RND\n" + storeRegs("got" + std::to_string(i)) + " ld hl, (23670)\n ld (seed" +
                std::to_string(i) + "), hl\n";
    p.data = dataSlots("got", kCount, 5) + dataSlots("seed", kCount, 2);
    RuntimeRun run = runRuntimeProgram(p);
    ASSERT_TRUE(run.ok) << run.failure;
    ASSERT_TRUE(run.returned());
    for (int i = 0; i < kCount; ++i) {
      unsigned s = run.machine->peekWord(run.label("seed" + std::to_string(i)));
      // RND is SEED / 65536, so r*65536 prints the same integer as the two PEEKs and the expected
      // line is one number twice.
      EXPECT_EQ(std::to_string(s) + " " + std::to_string(s), basic.machine->screenLine(i)) << "seed " << seed << " #" << i;
      // A 16-bit seed divided by 65536 is exact in a 32-bit mantissa, so the bytes can be compared
      // with no tolerance for rounding.
      EXPECT_EQ(hex(readFloat(run, "got" + std::to_string(i))), hex(float5(s / 65536.0)));
    }
  }
}

TEST(Random, RandomizeZeroSeedsFromTheFrameCounter) {
  RuntimeProgram p;
  p.includes = {"random.asm"};
  // HALT waits for a frame interrupt and DI then holds FRAMES (23672) still, so the copy taken
  // after RANDOMIZE is the value the routine could read.
  p.body = " halt\n di\n ld de, 0\n ld hl, 0\n call .core.RANDOMIZE\n ld hl, (23672)\n ld (frames), hl\n ei\n";
  p.data = "frames:\n defw 0\n";
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned());
  EXPECT_EQ(run.machine->peekWord(23670), run.machine->peekWord(run.label("frames")));
  EXPECT_NE(run.machine->peekWord(23670), 0);
}

}  // namespace
}  // namespace mvn::test
