/*
 * Runs short assembled programs and typed BASIC lines on the emulated 48K and 128K Spectrum, then
 * compares the stop reason, screen text, memory, registers and T-states with known values. One
 * helper boots a machine; the other builds on it, loading a program at $8000 and preparing the
 * call, which executes only when the test calls run(). Successive run() calls on one machine carry
 * on where the last stopped, with fresh limits each time.
 */
#include "harness/zx_machine.h"

#include <gtest/gtest.h>

#include "harness/zx_test_files.h"

namespace mvn::zx {
namespace {

using testing::assembledProgram;
using testing::Bytes;

std::unique_ptr<Machine> bootedMachine(Model model = Model::Spectrum48K) {
  auto machine = Machine::create(model);
  EXPECT_TRUE(machine.has_value());
  (*machine)->boot();
  return std::move(*machine);
}

// Boots, loads programs/<name>.s at $8000 and calls it.
std::unique_ptr<Machine> calledProgram(std::string_view name, Model model = Model::Spectrum48K) {
  auto m = bootedMachine(model);
  EXPECT_TRUE(m->loadBinary(0x8000, assembledProgram(name)).has_value());
  // Comes last because it restarts programTStates(), so the T-states a test reads start at the
  // program's first instruction.
  m->callAt(0x8000);
  return m;
}

TEST(ZxMachine, BootsOpenSeBasicToItsCopyrightLine) {
  auto m = bootedMachine();
  EXPECT_EQ(m->screenLine(23), " \x7F 1981 Nine Tiles Networks Ltd");
  // CHARS points 256 bytes below the font, since codes start at 32: $3C00 + 32 * 8 = $3D00.
  EXPECT_EQ(m->peekWord(0x5C36), 0x3C00) << "CHARS: the font at $3D00";
  EXPECT_EQ(m->registers().iy, 0x5C3A);
}

TEST(ZxMachine, IsReadyForKeysWithinTwentyFramesOfPowerOn) {
  // Skips boot(), so the frames counted below start at power-on.
  auto m = std::move(*Machine::create(Model::Spectrum48K));
  std::uint32_t frames = 0;
  while (frames < 100 && !m->screenContains("Nine Tiles")) m->runFrames(1), ++frames;
  EXPECT_GE(frames, 10u);
  EXPECT_LE(frames, 20u) << "boot() allows 50 frames";
  ASSERT_TRUE(m->typeText("PRINT 7*6\n").has_value());
  EXPECT_EQ(m->run({.maxFrames = 20, .untilText = "OK, 0:1"}).reason, StopReason::Found);
  EXPECT_EQ(m->screenLine(0), "42");
}

TEST(ZxMachine, InterruptsOncePerFrameAndGoesOnAfterAStopAtAPc) {
  const std::pair<Model, double> frames[] = {{Model::Spectrum48K, 69888},
                                             {Model::Spectrum128K, 70908}};
  for (auto [model, frameLength] : frames) {
    auto m = calledProgram("spin", model);
    // $0038 is where an IM 1 interrupt enters the ROM, so each stop marks one interrupt. The
    // second run starts with the PC already there and must move on rather than stop at once.
    RunResult first = m->run({.maxFrames = 3, .stopAtPc = 0x0038});
    ASSERT_EQ(first.reason, StopReason::ReachedPc);
    RunResult second = m->run({.maxFrames = 3, .stopAtPc = 0x0038});
    ASSERT_EQ(second.reason, StopReason::ReachedPc);
    // One frame apart, give or take where the spinning JR was when INT came.
    EXPECT_NEAR(static_cast<double>(second.tstates - first.tstates), frameLength, 12.0);
  }
}

TEST(ZxMachine, ReadsBackWhatRst10PrintedAsScreenText) {
  auto m = calledProgram("hello");
  RunResult r = m->run({.maxFrames = 10});
  EXPECT_EQ(r.reason, StopReason::Returned);
  EXPECT_EQ(m->screenLine(0), "HELLO");
  EXPECT_EQ(m->screenLine(1), "");
  EXPECT_TRUE(m->screenContains("ELL"));
  EXPECT_FALSE(m->screenContains("HELLO!"));
  // Paper 7 in bits 3-5 and ink 0 in bits 0-2: 7 * 8 + 0 = $38.
  EXPECT_EQ(m->attribute(0, 0), 0x38) << "black ink on white paper";
}

// The bitmap check reads the second pixel line of the top left cell, as lines of a cell lie $100
// apart. Its font byte for 'A' is at $3D00 + 33 * 8 + 1 = $3E09.
TEST(ZxMachine, MatchesInverseCellsAndPlacesAtPositions) {
  auto m = calledProgram("inverse");
  ASSERT_EQ(m->run({.maxFrames = 10}).reason, StopReason::Returned);
  EXPECT_EQ(m->screenLine(0), "AB");
  EXPECT_EQ(m->screenLine(2), "   C");
  EXPECT_EQ(m->screenLine(4), "?");
  // An inverted cell is ink and paper swapped in the bitmap, not in the attribute.
  EXPECT_EQ(m->peek(0x4100), static_cast<std::uint8_t>(~m->peek(0x3D00 + ('A' - 32) * 8 + 1)));
}

// The exact count holds only if no interrupt lands in the loop. boot() stops a quarter into a
// frame, leaving about 52416 of 69888 T-states, far more than 1320; IFF1 is checked to show that
// interrupts were on.
TEST(ZxMachine, CountsTheTStatesOfAKnownLoopExactly) {
  auto m = calledProgram("loop");
  RunResult r = m->run({.maxFrames = 10});
  EXPECT_EQ(r.reason, StopReason::Returned);
  EXPECT_EQ(r.tstates, 1320u);
  EXPECT_EQ(m->programTStates(), 1320u);
  Registers regs = m->registers();
  EXPECT_EQ(regs.bc >> 8, 0) << "DJNZ counted B down";
  EXPECT_EQ(regs.pc, Machine::kReturnSentinel);
  EXPECT_TRUE(regs.iff1);
}

TEST(ZxMachine, DeliversKeysOfTheMatrixToAProgram) {
  auto m = calledProgram("keywait");
  EXPECT_EQ(m->run({.maxFrames = 5}).reason, StopReason::Timeout);
  EXPECT_EQ(m->screenLine(0), "");
  m->pressKey(Key::S);  // same half-row, other bit: still waiting
  EXPECT_EQ(m->run({.maxFrames = 2}).reason, StopReason::Timeout);
  m->pressKey(Key::A);
  EXPECT_EQ(m->run({.maxFrames = 2}).reason, StopReason::Returned);
  EXPECT_EQ(m->screenLine(0), "A");
}

TEST(ZxMachine, TypesKeywordsLetterByLetterIntoTheRomEditor) {
  auto m = bootedMachine();
  ASSERT_TRUE(m->typeText("PRINT 6*7, \"Hi\"\n").has_value());
  EXPECT_EQ(m->run({.maxFrames = 20, .untilText = "OK, 0:1"}).reason, StopReason::Found)
      << m->screenDump();
  // The comma in PRINT moves to column 16, hence 14 blanks after "42".
  EXPECT_EQ(m->screenLine(0), "42              Hi");
}

TEST(ZxMachine, RefusesToTypeACharacterNoKeyGives) {
  auto m = bootedMachine();
  auto typed = m->typeText("PRINT \x01");
  ASSERT_FALSE(typed.has_value());
  EXPECT_EQ(typed.error(), ErrorCode::InvalidCharacter);
  EXPECT_EQ(m->errorText(), "no key types the character '\x01'");
}

TEST(ZxMachine, StopsForEachReason) {
  struct Case {
    const char* program;
    RunLimits limits;
    StopReason reason;
  };
  const Case cases[] = {
      {"hello", {.maxFrames = 10}, StopReason::Returned},
      {"halt", {.maxFrames = 10}, StopReason::Halt},
      {"spin", {.maxFrames = 10, .stopAtPc = 0x0038}, StopReason::ReachedPc},
      {"halt",
       {.maxFrames = 10, .untilText = "HELL"},
       StopReason::Halt},  // halts before a frame ends
      {"spin", {.maxFrames = 3}, StopReason::Timeout},
      {"spin", {.maxFrames = 3, .maxTStates = 1000}, StopReason::Timeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    auto m = calledProgram(c.program);
    // Taken after the helper has booted, so the boot's frames don't count against the limit.
    std::uint64_t framesBefore = m->frameCount();
    RunResult r = m->run(c.limits);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_LE(m->frameCount() - framesBefore, c.limits.maxFrames + 1u);
    if (c.limits.maxTStates) {
      // A run ends between instructions, so it may pass the limit by part of the last one; for a
      // limit of 1000 the count must stay below 1030.
      EXPECT_LT(r.tstates, c.limits.maxTStates + 30);
    }
  }
}

TEST(ZxMachine, FindsTextOnTheScreenWhileTheProgramRuns) {
  auto m = bootedMachine();
  ASSERT_TRUE(m->typeText("10 PRINT \"READY\"\n20 GO TO 20\nRUN\n").has_value());
  RunResult r = m->run({.maxFrames = 50, .untilText = "READY"});
  EXPECT_EQ(r.reason, StopReason::Found);
}

TEST(ZxMachine, ReportsBorderAndHaltWithInterruptsOff) {
  auto m = calledProgram("halt");
  EXPECT_EQ(m->run({.maxFrames = 10}).reason, StopReason::Halt);
  EXPECT_EQ(m->border(), 1);
  EXPECT_EQ(m->screenLine(0), "HELLO");
  // With IFF1 clear no maskable interrupt can end the HALT, which is what separates this stop from
  // an ordinary wait for the next frame.
  EXPECT_FALSE(m->registers().iff1);
}

TEST(ZxMachine, PagesRamBanksAndTheScreenOnThe128kMachine) {
  auto m = calledProgram("paging", Model::Spectrum128K);
  ASSERT_EQ(m->run({.maxFrames = 10}).reason, StopReason::Halt);
  EXPECT_EQ(m->peekBank(1, 0), 0x11);
  EXPECT_EQ(m->peekBank(3, 0), 0x33);
  EXPECT_EQ(m->peekBank(4, 0), 0x44);
  EXPECT_EQ(m->peek(0x8100), 0x33);
  EXPECT_EQ(m->peek(0xC000), 0x33);
  // $0B is binary 01011: bits 0-2 put bank 3 at $C000, which is why $33 is read there, and bit 3
  // shows the screen in bank 7.
  EXPECT_EQ(m->pagingPort(), 0x0B);
  EXPECT_EQ(m->border(), 2);
  // Bank 7 was never written: the screen now shown is blank.
  EXPECT_EQ(m->screenLine(23), "");
}

TEST(ZxMachine, IgnoresPort7ffdOnThe48kMachine) {
  auto m = calledProgram("paging", Model::Spectrum48K);
  ASSERT_EQ(m->run({.maxFrames = 10}).reason, StopReason::Halt);
  // Without paging, the writes meant for separate banks all land in the same RAM at $C000, so
  // $8100 gets $44, bank 4's value in the 128K test, instead of $33.
  EXPECT_EQ(m->peek(0x8100), 0x44);
  EXPECT_EQ(m->pagingPort(), 0);
  // The display stays on bank 5, so the boot text remains where the 128K machine shows a blank
  // row.
  EXPECT_EQ(m->screenLine(23), " \x7F 1981 Nine Tiles Networks Ltd");
}

TEST(ZxMachine, RejectsABinaryOutsideRam) {
  auto m = bootedMachine();
  Bytes code(16, 0);
  struct Case {
    std::uint16_t address;
    std::size_t size;
    const char* message;
  };
  // One case starts a byte below RAM; the other ends past it, as $FFF8 + 16 = $10008 exceeds 16
  // bits and must not wrap round to a low address.
  const Case cases[] = {
      {0x3FFF, 1, "a binary of 1 bytes at $3FFF does not fit in RAM ($4000-$FFFF)"},
      {0xFFF8, 16, "a binary of 16 bytes at $FFF8 does not fit in RAM ($4000-$FFFF)"},
  };
  for (const Case& c : cases) {
    auto loaded = m->loadBinary(c.address, Bytes(c.size, 0));
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), ErrorCode::DoesNotFit);
    EXPECT_EQ(m->errorText(), c.message);
  }
  // The largest fit at this address: $FFF0 + 16 = $10000, so the last byte lands on $FFFF.
  EXPECT_TRUE(m->loadBinary(0xFFF0, code).has_value());
}

}  // namespace
}  // namespace mvn::zx
