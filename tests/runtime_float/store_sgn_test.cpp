// Float stores and loads through addresses, pointers and the frame register,
// and SGN of every numeric type.
#include <gtest/gtest.h>

#include "float_support.h"

namespace mvn::test {
namespace {

// Builds small assembly programs, runs each once on the emulated machine and reads the answers
// back from labelled memory. The store test sends one float through four stores with no reload of
// the registers in between, so a store that spoils the value shows up in a later slot. The SGN
// test calls its routines one after another and keeps each answer byte in a numbered slot, so the
// answers must be read in the order the calls were generated.
TEST(FloatStore, EveryAddressFormReachesItsPlace) {
  Float5 f = float5(-12.375);
  RuntimeProgram p;
  p.includes = {"storef.asm", "pstoref.asm", "ploadf.asm"};
  // IX as a frame register pointing into `frame`: offset -5 is a local, +2 holds a pointer.
  p.body = " push ix\n ld ix, frame + 8\n" + loadRegs(f) +
           " ld hl, direct\n call .core.__STOREF\n" + storeRegs("kept") +
           " ld hl, pointer\n call .core.__ISTOREF\n"
           " ld hl, -5\n call .core.__PSTOREF\n"
           " ld hl, 2\n call .core.__PISTOREF\n"
           " push ix\n pop hl\n ld de, -5\n add hl, de\n xor a\n ld b, a\n ld c, a\n ld d, a\n ld e, a\n"
           " call .core.__PLOADF\n" + storeRegs("loaded") + " pop ix\n";
  // IX is frame + 8: the eight bytes before it hold the local, and the word at frame + 10 (offset
  // 2) points to byref.
  p.data = "direct:\n defs 5\nkept:\n defs 5\nloaded:\n defs 5\ntarget:\n defs 5\nbyref:\n defs 5\n"
           "pointer:\n defw target\nframe:\n defs 8\n defb 0, 0\n defw byref\n defs 4\n";
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned());
  // "kept" is written from the registers after the first store, so it shows they survive; "loaded"
  // is filled after they were cleared, so a load that did nothing would fail.
  for (const char* slot : {"direct", "kept", "target", "byref", "loaded"}) EXPECT_EQ(hex(readFloat(run, slot)), hex(f)) << slot;
  Float5 local{};
  // Offset -5 from IX is frame + 8 - 5, hence frame + 3.
  for (int i = 0; i < 5; ++i) local[i] = run.machine->peek(static_cast<std::uint16_t>(run.label("frame") + 3 + i));
  EXPECT_EQ(hex(local), hex(f));
}

TEST(Sign, OfEveryNumericType) {
  struct Case {
    const char* file;
    const char* label;
    std::string load;
    int want;
  };
  auto f = [](double x) { return loadRegs(float5(x)); };
  // DE is the high word: 8000h there is negative for the signed routine and positive for the
  // unsigned one. 256 has a zero low byte, so a test of L alone would wrongly give 0.
  const Case cases[] = {
      {"sgnf.asm", ".core.__SGNF", f(0), 0},          {"sgnf.asm", ".core.__SGNF", f(-0.001), -1},
      {"sgnf.asm", ".core.__SGNF", f(1e30), 1},       {"sgnf.asm", ".core.__SGNF", " xor a\n ld e, 80h\n", 0},
      {"sgnf16.asm", ".core.__SGNF16", " ld de, 0FFFFh\n ld hl, 0FFFFh\n", -1},
      {"sgnf16.asm", ".core.__SGNF16", " ld de, 0\n ld hl, 1\n", 1},
      {"sgnf16.asm", ".core.__SGNF16", " ld de, 0\n ld hl, 0\n", 0},
      {"sgni32.asm", ".core.__SGNI32", " ld de, 8000h\n ld hl, 0\n", -1},
      {"sgni32.asm", ".core.__SGNI32", " ld de, 1\n ld hl, 0\n", 1},
      {"sgni32.asm", ".core.__SGNI32", " ld de, 0\n ld hl, 0\n", 0},
      {"sgnu32.asm", ".core.__SGNU32", " ld de, 8000h\n ld hl, 0\n", 1},
      {"sgnu32.asm", ".core.__SGNU32", " ld de, 0\n ld hl, 0\n", 0},
      {"sgni16.asm", ".core.__SGNI16", " ld hl, 8000h\n", -1},
      {"sgni16.asm", ".core.__SGNI16", " ld hl, 256\n", 1},
      {"sgni16.asm", ".core.__SGNI16", " ld hl, 0\n", 0},
      {"sgnu16.asm", ".core.__SGNU16", " ld hl, 0FFFFh\n", 1},
      {"sgnu16.asm", ".core.__SGNU16", " ld hl, 0\n", 0},
      {"sgni8.asm", ".core.__SGNI8", " ld a, 80h\n", -1},
      {"sgni8.asm", ".core.__SGNI8", " ld a, 7Fh\n", 1},
      {"sgni8.asm", ".core.__SGNI8", " xor a\n", 0},
      {"sgnu8.asm", ".core.__SGNU8", " ld a, 0FFh\n", 1},
      {"sgnu8.asm", ".core.__SGNU8", " xor a\n", 0},
  };
  RuntimeProgram p;
  int n = 0;
  for (const auto& c : cases) {
    p.includes.push_back(c.file);
    // The answer comes back in A; the slot number follows the order of the cases.
    p.body += c.load + " call " + std::string(c.label) + "\n ld (got" + std::to_string(n++) + "), a\n";
  }
  p.data = dataSlots("got", n, 1);
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned());
  n = 0;
  // The byte 0FFh must be read as signed to compare equal to -1.
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<std::int8_t>(run.machine->peek(run.label("got" + std::to_string(n++)))), c.want)
        << c.label << " case " << n - 1;
}

}  // namespace
}  // namespace mvn::test
