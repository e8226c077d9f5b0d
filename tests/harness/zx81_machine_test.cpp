// The headless zx81sd machine running the zx81sd program frame the code
// generator emits, with small bodies of our own after it.
#include <gtest/gtest.h>

#include "asm_image.h"
#include "codegen/codegen.h"
#include "common/text.h"
#include "harness/zx81_machine.h"

namespace mvn::zx {
namespace {

// A finished run with its machine still alive, so a test can look at memory, display and registers
// after the stop. The labels come from the assembled image and turn names in the source into
// addresses.
struct Zx81Run {
  std::unique_ptr<Zx81Machine> machine;
  RunResult result;
  std::map<std::string, std::int64_t> labels;
  std::uint16_t label(const std::string& name) const {
    auto at = labels.find(name);
    // A name is tried as written and then with a leading dot, so a test may ask for "row" or
    // ".row". A missing label fails the test but still returns 0, which lets the remaining checks
    // run.
    if (at == labels.end()) at = labels.find("." + name);
    EXPECT_NE(at, labels.end()) << name;
    return at == labels.end() ? 0 : static_cast<std::uint16_t>(at->second);
  }
};

// The frame, then `main` at .core.__MAIN_PROGRAM__, then `data`. The calculator
// entry the frame's RST $28 names is a plain return here.
Zx81Run runWithFrame(const std::string& main, const std::string& data, RunLimits limits = {.maxFrames = 100},
                     std::uint8_t statusPort = 0x02) {
  BackendContext backend;
  TextPool texts;
  backend.arch = findArchRecord("zx81sd");
  auto frame = emitProgramFrame(backend, texts, {});
  EXPECT_TRUE(frame);
  std::string text = join(*frame, "\n") + "\n.core.MARVEN_USER_DATA_END:\n.core.__MAIN_PROGRAM__:\n" + main +
                     "\n.core.FP_CALC_ENTRY:\n ret\n" + data + "\n";
  test::AsmRun run;
  test::assembleText(text, run);
  EXPECT_FALSE(run.sink.hasErrors()) << join(formatDiagnostics("(stdin)", run.sink), "\n") << "\n" << text;
  Zx81Run out;
  out.machine = Zx81Machine::create().value();
  // load() and start() below both use address 0, so the image must have been assembled for base 0
  // or its absolute addresses would be off.
  EXPECT_EQ(run.image.base, 0);
  EXPECT_TRUE(out.machine->load(0, run.image.bytes));
  out.machine->setStatusPort(statusPort);
  out.machine->start(0);
  out.result = out.machine->run(limits);
  out.labels = run.image.labels;
  return out;
}

// A full display file (24 lines of 32 blanks) with D_FILE pointing at it, and
// "HELLO" written into line 2.
const std::string kDisplay =
    " ld hl, dfile\n ld (16396), hl\n"
    " ld de, dfile + 1 + 2 * 33\n ld hl, hello\n ld bc, 5\n ldir\n";
std::string displayData() {
  std::string d = "hello:\n DEFB 45, 42, 49, 49, 52\ndfile:\n DEFB 118\n";
  for (int i = 0; i < 24; ++i) d += " DEFS 32, 0\n DEFB 118\n";
  return d;
}

TEST(Zx81Machine, FramePagesMemoryAndTheProgramEndsHalted) {
  auto r = runWithFrame(kDisplay + " di\n halt\n", displayData());
  EXPECT_EQ(r.result.reason, StopReason::Halt);
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
  for (const auto& w : r.machine->pagingWrites()) writes.emplace_back(w.port, w.value);
  std::vector<std::pair<std::uint16_t, std::uint8_t>> expected = {
      {0x09E7, 1}, {0x0AE7, 2}, {0x0BE7, 3}, {0x0CE7, 4}, {0x0DE7, 5}, {0x0FE7, 7}};
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(r.machine->registers().sp, 0x7FFF);
  EXPECT_EQ(r.machine->displayLine(2), "HELLO");
  EXPECT_EQ(r.machine->displayLine(0), "");
  EXPECT_EQ(r.machine->displayText().size(), 24u);
}

TEST(Zx81Machine, CollapsedDisplayLinesAndInverseCharacters) {
  std::string data = "dfile:\n DEFB 118, 166, 39, 118\n";
  for (int i = 0; i < 23; ++i) data += " DEFB 118\n";
  auto r = runWithFrame(" ld hl, dfile\n ld (16396), hl\n di\n halt\n", data);
  EXPECT_EQ(r.machine->displayLine(0), "AB");
  EXPECT_EQ(r.machine->displayCodes(0), (std::vector<std::uint8_t>{166, 39}));
  EXPECT_EQ(r.machine->displayLine(23), "");
}

TEST(Zx81Machine, HaltWithInterruptsOnWaitsOneFrame) {
  // Ten "ei; halt" pairs: the frame's interrupt routine returns with interrupts
  // off, so each pair waits for exactly one interrupt.
  auto r = runWithFrame(" ld b, 10\nwait:\n ei\n halt\n djnz wait\n di\n halt\n", "");
  EXPECT_EQ(r.result.reason, StopReason::Halt);
  EXPECT_EQ(r.machine->interruptsTaken(), 10u);
  EXPECT_GE(r.machine->frameCount(), 9u);
  EXPECT_LE(r.machine->frameCount(), 10u);
}

TEST(Zx81Machine, InterruptRoutineWaitsForTheStatusPort) {
  // With status 0 none of bits 1 to 6 is set, so the interrupt routine's poll does not end and the
  // closing di and halt are not reached before the 20 frames run out.
  auto r = runWithFrame(" ei\n halt\n di\n halt\n", "", {.maxFrames = 20}, 0x00);
  EXPECT_EQ(r.result.reason, StopReason::Timeout);
  // The limit can fall on any instruction of the polling loop, so the mask accepts every PC from
  // $0030 to $003F.
  EXPECT_EQ(r.machine->registers().pc & 0xFFF0, 0x0030);  // still polling in the routine
}

TEST(Zx81Machine, KeyboardRowsReadActiveLow) {
  const std::string read = " ld bc, $FDFE\n in a, (c)\n ld (row), a\n ld bc, $7FFE\n in a, (c)\n ld (row + 1), a\n"
                           " di\n halt\n";
  auto r = runWithFrame(read, "row:\n DEFW 0\n");
  EXPECT_EQ(r.machine->peek(r.label("row")) & 0x1F, 0x1F);
  // Keys held from the start.
  auto again = runWithFrame(read, "row:\n DEFW 0\n", {.maxFrames = 0});
  // The zero-frame run supplies a loaded machine and its labels; the keys go down before start(0)
  // begins the program again from the top.
  again.machine->pressKey(Zx81Key::A);
  again.machine->pressKey(Zx81Key::Dot);
  again.machine->start(0);
  again.result = again.machine->run({.maxFrames = 50});
  std::uint16_t row = again.label("row");
  // A is bit 0 of the $FDFE row, so $1F reads as $1E; Dot is bit 1 of the $7FFE row, which gives
  // $1D.
  EXPECT_EQ(again.machine->peek(row) & 0x1F, 0x1E);
  EXPECT_EQ(again.machine->peek(static_cast<std::uint16_t>(row + 1)) & 0x1F, 0x1D);
}

TEST(Zx81Machine, CharacterSetFollowsThePageTools) {
  EXPECT_EQ(zx81CodeText(0), " ");
  EXPECT_EQ(zx81CodeText(28), "0");
  EXPECT_EQ(zx81CodeText(38), "A");
  EXPECT_EQ(zx81CodeText(63), "Z");
  EXPECT_EQ(zx81CodeText(38 + 128), "A");
  EXPECT_EQ(zx81CodeText(27), ".");
}

}  // namespace
}  // namespace mvn::zx
