// The zx128k and zxnext program frames around small bodies of our own, run on
// the headless 128K machine and the headless Next: the paging the frames set up
// and put back, the registers they keep and the exit code they return.
#include <gtest/gtest.h>

#include "asm_image.h"
#include "codegen/codegen.h"
#include "common/text.h"
#include "harness/zx_machine.h"

namespace mvn {
namespace {

struct FrameRun {
  std::unique_ptr<zx::Machine> machine;
  zx::RunResult result;
  zx::Registers before, after;
};

// The caller at $6000, with its stack below $8000: sets BANKM and port $7FFD to `paging` (128K), calls the
// program at 32768 and stores the BC it returns at $6100. The program is the
// frame, then `main` at .core.__MAIN_PROGRAM__ ending in the "end" quad with
// exit code 5.
FrameRun runFramed(std::string_view arch, zx::Model model, const std::string& main, bool splitModules,
                   std::uint8_t paging) {
  BackendContext backend;
  TextPool texts;
  LabelContext labels;
  backend.arch = findArchRecord(arch);
  backend.splitModules = splitModules;
  auto frame = emitProgramFrame(backend, texts, {});
  EXPECT_TRUE(frame);
  const std::vector<std::string_view> exitCode = {"5"};
  auto end = lookupEmitter("end", backend)(backend, labels, texts, Quad{"end", exitCode});
  EXPECT_TRUE(end);
  std::string text = join(*frame, "\n") + "\n.core.MARVEN_USER_DATA_END:\n.core.__MAIN_PROGRAM__:\n" + main + "\n" + join(*end, "\n") + "\n";
  test::AsmRun run;
  AsmUnitOptions options;
  options.z80n = model == zx::Model::Next;
  test::assembleText(text, run, options);
  EXPECT_FALSE(run.sink.hasErrors()) << join(formatDiagnostics("(stdin)", run.sink), "\n") << "\n" << text;
  FrameRun out;
  out.machine = std::move(*zx::Machine::create(model));
  auto& m = *out.machine;
  m.boot();
  EXPECT_EQ(run.image.base, 32768);
  EXPECT_TRUE(m.loadBinary(32768, run.image.bytes));
  const std::vector<std::uint8_t> caller = {
      0x3E, paging,              // ld a, paging
      0x32, 0x5C, 0x5B,          // ld (23388), a
      0x01, 0xFD, 0x7F,          // ld bc, $7FFD
      0xED, 0x79,                // out (c), a
      0xCD, 0x00, 0x80,          // call 32768
      0xED, 0x43, 0x00, 0x61,    // ld ($6100), bc
      0xC9};                     // ret
  EXPECT_TRUE(m.loadBinary(0x6000, caller));
  // The stack below $8000, where no paging moves it.
  zx::Registers regs = m.registers();
  regs.sp = 0x7F00;
  m.setRegisters(regs);
  m.callAt(0x6000);
  out.before = m.registers();
  out.result = m.run({.maxFrames = 10});
  out.after = m.registers();
  return out;
}

// Main writes a marker at $C000, keeps BANKM at $6102, and trashes IX, IY and
// the alternate HL, which the 128K frame gives back.
const std::string kMain =
    " ld a, (23388)\n ld (0x6102), a\n ld a, 0x77\n ld (0xC000), a\n"
    " ld ix, 0x1111\n ld iy, 0x2222\n exx\n ld hl, 0x3333\n exx\n";

TEST(ProgramFrames, Zx128kPagesBankZeroAndPutsThePagingBack) {
  for (std::uint8_t paging : {0x13, 0x07, 0x00}) {
    SCOPED_TRACE(static_cast<int>(paging));
    auto r = runFramed("zx128k", zx::Model::Spectrum128K, kMain, false, paging);
    ASSERT_EQ(r.result.reason, zx::StopReason::Returned) << r.machine->screenDump();
    auto& m = *r.machine;
    EXPECT_EQ(m.peek(0x6102), (paging & 0xF8) | 0x10) << "BANKM while the program runs: bank 0, ROM 1";
    EXPECT_EQ(m.peekBank(0, 0), 0x77) << "bank 0 at $C000";
    EXPECT_EQ(m.pagingPort(), paging) << "port $7FFD as found";
    EXPECT_EQ(m.peek(23388), paging) << "BANKM as found";
    EXPECT_EQ(m.peekWord(0x6100), 5) << "the exit code in BC";
    EXPECT_EQ(r.after.ix, r.before.ix);
    EXPECT_EQ(r.after.iy, r.before.iy);
    EXPECT_EQ(r.after.hl2, r.before.hl2);
    EXPECT_EQ(r.after.sp, r.before.sp + 2);
    EXPECT_TRUE(r.after.iff1);
  }
}

TEST(ProgramFrames, ZxnextKeepsIyAndPagesModuleBanksForSplitBuilds) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    auto r = runFramed("zxnext", zx::Model::Next, kMain, split, 0x00);
    ASSERT_EQ(r.result.reason, zx::StopReason::Returned) << r.machine->screenDump();
    auto& m = *r.machine;
    EXPECT_EQ(m.peekWord(0x6100), 5) << "the exit code in BC";
    EXPECT_EQ(r.after.iy, r.before.iy);
    EXPECT_EQ(r.after.sp, r.before.sp + 2);
    EXPECT_EQ(m.nextRegister(0x56), split ? 32 : 0);
    EXPECT_EQ(m.nextRegister(0x57), split ? 33 : 1);
    EXPECT_EQ(m.peekPage(split ? 32 : 0, 0), 0x77) << "main's write at $C000";
    EXPECT_EQ(m.screenLine(23), " \x7F 1981 Nine Tiles Networks Ltd");
  }
}

}  // namespace
}  // namespace mvn
