// Program control: ERROR, STOP, BREAK and the errors of other routines give
// the ROM interpreter's reports and leave BASIC usable; ON GOTO/GOSUB, USR,
// PAUSE, BORDER and READ/RESTORE.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>

#include "screen_program.h"

namespace mvn::test {
namespace {

using Stop = BasicStop;

// Takes the program by value and moves it on, so a caller keeps its own copy. `during` is handed
// over as it is, empty by default, for the cases that must act on the machine while the program
// runs.
Stop stopOf(RuntimeProgram p, const std::function<void(zx::Machine&)>& during = {}) {
  return runFromBasic(std::move(p), during);
}

// One case in both forms. `basic` has neither line number nor newline, because the test puts "10 "
// before it and the newline after it.
struct ReportCase {
  const char* basic;       // a Sinclair BASIC line that gives the report
  std::string body;        // runtime calls that give it
  std::vector<std::string> includes;
};

// Each case runs twice, as a one-line BASIC program in the interpreter and as runtime calls
// started from BASIC, and the two report texts are compared. No report text is written here, so a
// new case needs only the statement and its calls.
TEST(Reports, AreTheInterpretersReports) {
  // The code passed in A is one less than the digit the ROM prints: 8 gives report 9 for STOP, and
  // 6 gives report 7 for RETURN without GOSUB. PRINT_AT takes the row from the stack, pushed as
  // AF, and the column in A. SAVE_CODE gets the empty name as a null pointer.
  const ReportCase cases[] = {
      {"STOP", " ld a, 8\n call .core.__STOP\n", {"error.asm"}},
      {"PRINT AT 0,40;1", " ld a, 0\n push af\n ld a, 40\n call .core.PRINT_AT\n", {"print.asm"}},
      {"PRINT AT 24,0;1", " ld a, 24\n push af\n ld a, 0\n call .core.PRINT_AT\n", {"print.asm"}},
      {"BORDER 9", " ld a, 9\n call .core.BORDER\n", {"border.asm"}},
      {"INK 10", " ld a, 10\n call .core.INK\n", {"ink.asm"}},
      {"FLASH 2", " ld a, 2\n call .core.FLASH\n", {"flash.asm"}},
      {"OVER 2", " ld a, 2\n call .core.OVER\n", {"over.asm"}},
      {"BEEP 1,128", floatPush(128) + floatLoad(1) + " call .core.BEEP\n", {"io/sound/beep.asm"}},
      {"BEEP 11,0", floatPush(0) + floatLoad(11) + " call .core.BEEP\n", {"io/sound/beep.asm"}},
      {"RETURN", " ld a, 6\n call .core.__ERROR\n", {"error.asm"}},
      {"SAVE \"\" CODE 16384,10",
       " ld hl, 0\n push hl\n ld hl, 16384\n push hl\n ld hl, 10\n push hl\n call .core.SAVE_CODE\n", {"save.asm"}},
  };
  for (const auto& c : cases) {
    zx::BasicRun rom = zx::runSinclairBasic(std::string("10 ") + c.basic + "\n");
    ASSERT_TRUE(rom.ok) << rom.failure;
    RuntimeProgram p;
    p.body = c.body;
    p.includes = c.includes;
    Stop s = stopOf(p);
    EXPECT_EQ(s.report, reportText(*rom.machine)) << c.basic << "\n" << s.screen;
    EXPECT_TRUE(s.usable) << c.basic;
  }
}

// Without keys the routine must come back, and the word pushed before the call must be in HL
// afterwards (4321 here). With both keys held it must end the program with the report the
// interpreter gives for BREAK.
TEST(Reports, BreakStopsOnlyWhenCapsShiftAndSpaceAreHeld) {
  RuntimeProgram p;
  p.includes = {"break.asm"};
  p.body = " ld hl, 4321\n push hl\n ld hl, 10\n call .core.CHECK_BREAK\n ld (kept), hl\n";
  p.data = "kept:\n DEFW 0\n";
  RuntimeRun r = runRuntimeProgram(p);
  ASSERT_TRUE(r.ok) << r.failure;
  ASSERT_TRUE(r.returned());
  EXPECT_EQ(r.machine->peekWord(r.label("kept")), 4321);

  // The loop has no exit of its own, so the report can only come from the keys. Each pass pushes
  // HL once and never pops it, relying on CHECK_BREAK to take that word off the stack and hand it
  // back in HL.
  RuntimeProgram held;
  held.includes = {"break.asm"};
  held.body = "again:\n push hl\n ld hl, 10\n call .core.CHECK_BREAK\n jr again\n";
  Stop s = stopOf(held, [](zx::Machine& m) {
    m.runFrames(5);
    m.pressKey(zx::Key::CapsShift);
    m.pressKey(zx::Key::Space);
    m.runFrames(2);
    m.releaseAllKeys();
  });
  zx::BasicRun rom = zx::runSinclairBasic("10 PAUSE 0\n", zx::Model::Spectrum48K, 5000, [](zx::Machine& m) {
    m.runFrames(5);
    m.pressKey(zx::Key::CapsShift);
    m.pressKey(zx::Key::Space);
  });
  ASSERT_TRUE(rom.ok) << rom.failure;
  EXPECT_EQ(s.report, reportText(*rom.machine)) << s.screen;
  EXPECT_TRUE(s.usable);

}

// The table is a count byte followed by that many addresses, with targets numbered from 1. With
// three targets, 2 jumps to t2 and leaves 2 in `hit`, while 0, 4 and 255 return to the code after
// the call and leave 9. The body never pops the table's address, which is the routine's to remove.
TEST(OnJump, GotoPicksTheTargetOrFallsThrough) {
  for (int x : {0, 1, 2, 3, 4, 255}) {
    RuntimeProgram p;
    p.includes = {"ongoto.asm"};
    p.body = " ld hl, table\n push hl\n ld a, " + std::to_string(x) +
             "\n call .core.__ON_GOTO\n ld a, 9\n jr done\n"
             "t1:\n ld a, 1\n jr done\nt2:\n ld a, 2\n jr done\nt3:\n ld a, 3\n"
             "done:\n ld (hit), a\n";
    p.data = "table:\n DEFB 3\n DEFW t1, t2, t3\nhit:\n DEFB 0\n";
    RuntimeRun r = runRuntimeProgram(p);
    ASSERT_TRUE(r.ok) << r.failure;
    ASSERT_TRUE(r.returned()) << x;
    EXPECT_EQ(r.machine->peek(r.label("hit")), x >= 1 && x <= 3 ? x : 9) << x;
  }
}

// `back` is set after the call whether or not a subroutine ran, so it shows that the RET of s1 or
// s2 comes back there. With two targets, 0 and 3 are out of range and `reached` stays 0.
TEST(OnJump, GosubReturnsAfterTheStatement) {
  for (int x = 0; x <= 3; ++x) {
    RuntimeProgram p;
    p.includes = {"ongoto.asm"};
    p.body = " ld hl, table\n push hl\n ld a, " + std::to_string(x) + "\n call .core.__ON_GOSUB\n ld a, 1\n ld (back), a\n";
    // The subroutines stand in the data so that the program cannot run into them after its last
    // statement.
    p.data = "table:\n DEFB 2\n DEFW s1, s2\nback:\n DEFB 0\nreached:\n DEFB 0\n"
             "s1:\n ld a, 11\n ld (reached), a\n ret\ns2:\n ld a, 22\n ld (reached), a\n ret\n";
    RuntimeRun r = runRuntimeProgram(p);
    ASSERT_TRUE(r.ok) << r.failure;
    ASSERT_TRUE(r.returned()) << x;
    EXPECT_EQ(r.machine->peek(r.label("back")), 1);
    EXPECT_EQ(r.machine->peek(r.label("reached")), x == 1 ? 11 : x == 2 ? 22 : 0) << x;
  }
}

// USR enters the code with BC holding the code's own address, as Sinclair BASIC does, and returns
// the BC it leaves, 1234, in HL. The called code clears IX and IY on purpose: the caller's IX,
// 7777, has to survive the call.
TEST(Usr, CallsTheCodeAndReturnsItsBc) {
  RuntimeProgram p;
  p.includes = {"usr.asm"};
  p.body = " ld ix, 7777\n ld hl, code\n call .core.USR\n ld (result), hl\n ld (ix_after), ix\n";
  p.data = "result:\n DEFW 0\nix_after:\n DEFW 0\nentry_bc:\n DEFW 0\n"
           "code:\n ld (entry_bc), bc\n ld iy, 0\n ld ix, 0\n ld bc, 1234\n ret\n";
  RuntimeRun r = runRuntimeProgram(p);
  ASSERT_TRUE(r.ok) << r.failure;
  ASSERT_TRUE(r.returned());
  EXPECT_EQ(r.machine->peekWord(r.label("result")), 1234);
  EXPECT_EQ(r.machine->peekWord(r.label("entry_bc")), r.label("code"));
  EXPECT_EQ(r.machine->peekWord(r.label("ix_after")), 7777);
}

TEST(Pause, WaitsFramesOrAKey) {
  for (int n : {1, 10, 50}) {
    RuntimeProgram p;
    p.includes = {"pause.asm"};
    // Address 23672 is the low word of the ROM's frame counter. Its value is kept on the stack
    // across the call and subtracted afterwards, so a counter going from 100 to 110 stores 10. OR
    // A clears the carry, which SBC would otherwise subtract as well.
    p.body = " ld hl, (23672)\n push hl\n ld hl, " + std::to_string(n) +
             "\n call .core.__PAUSE\n pop de\n ld hl, (23672)\n or a\n sbc hl, de\n ld (frames), hl\n";
    p.data = "frames:\n DEFW 0\n";
    RuntimeRun r = runRuntimeProgram(p);
    ASSERT_TRUE(r.ok) << r.failure;
    ASSERT_TRUE(r.returned());
    EXPECT_EQ(r.machine->peekWord(r.label("frames")), n);
  }
  // PAUSE 0 and a long PAUSE end with a key.
  for (int n : {0, 5000}) {
    RuntimeProgram p;
    p.includes = {"pause.asm"};
    p.body = " ld hl, " + std::to_string(n) + "\n call .core.__PAUSE\n";
    // The limit stops the machine while the program is still waiting, which is why the run must
    // not have returned yet.
    p.limits = {.maxFrames = 100};
    RuntimeRun r = runRuntimeProgram(p);
    ASSERT_TRUE(r.ok) << r.failure;
    ASSERT_FALSE(r.returned()) << n;
    r.machine->pressKey(zx::Key::K);
    // The same machine goes on from where the limit stopped it. Twenty frames are far fewer than
    // what is left of 5000, so only the key can have ended the pause.
    zx::RunResult more = r.machine->run({.maxFrames = 20});
    EXPECT_EQ(more.reason, zx::StopReason::Returned) << n;
  }
}

TEST(Border, SetsThePortAndTheLowerScreensColours) {
  for (int n = 0; n < 8; ++n) {
    zx::BasicRun rom = zx::runSinclairBasic("10 BORDER " + std::to_string(n) + "\n");
    ASSERT_TRUE(rom.ok) << rom.failure;
    RuntimeProgram p;
    p.includes = {"border.asm"};
    p.body = " ld a, " + std::to_string(n) + "\n call .core.BORDER\n";
    RuntimeRun r = runRuntimeProgram(p);
    ASSERT_TRUE(r.ok) << r.failure;
    ASSERT_TRUE(r.returned());
    EXPECT_EQ(r.machine->border(), n);
    // BORDCR holds the colour times 8 plus an ink that contrasts with it, so it depends on more
    // than the port value: BORDER 3 gives 3 * 8 + 7 = 31, BORDER 5 gives 40.
    EXPECT_EQ(r.machine->peek(23624), rom.machine->peek(23624)) << n;  // BORDCR
  }
}

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// rom.asm's system variables of the screen routines hold, after the
// interpreter has run statements, what those statements put there.
TEST(SystemVariables, AreTheOnesTheInterpreterSets) {
  std::ifstream in(std::string(MVN_SOURCE_ROOT) + "/lib/zx48k/runtime/rom.asm");
  std::map<std::string, int> at;
  // The key is the name after ROM_ and the value is hexadecimal, so a line ".core.ROM_UDG EQU
  // $5C7B" gives at["UDG"] = 23675. A name that matched no line reads as address 0 through
  // operator[].
  std::regex line(R"(^\.core\.ROM_(\w+) EQU \$([0-9A-F]+)\b.*)");
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (std::regex_match(text, m, line)) at[m[1]] = std::stoi(m[2], nullptr, 16);
  }
  // INK 9 comes after INK 2 and replaces it, so the ink bits of ATTR_P are left out of the checks.
  zx::BasicRun rom = zx::runSinclairBasic("10 INK 2: PAPER 5: BORDER 3: OVER 1: INVERSE 1: INK 9: PLOT 7,9\n");
  ASSERT_TRUE(rom.ok) << rom.failure;
  const zx::Machine& m = *rom.machine;
  EXPECT_EQ(m.peek(at["ATTR_P"]) & 0x38, 5 * 8);
  EXPECT_EQ(m.peek(at["MASK_P"]) & 0x07, 7);  // INK 9 keeps the cell's ink until the contrast is worked out
  // The odd bits of P_FLAG are the permanent settings, and 0xAA keeps just those. 0x2A is bits 1,
  // 3 and 5; bit 7, for PAPER 9, stays clear.
  EXPECT_EQ(m.peek(at["P_FLAG"]) & 0xAA, 0x2A);  // permanent OVER, INVERSE and INK 9
  EXPECT_EQ(m.peek(at["BORDCR"]), 3 * 8 + 7);
  EXPECT_EQ(m.peek(at["COORDS"]), 7);
  EXPECT_EQ(m.peek(at["COORDS"] + 1), 9);
  // CHARS points 256 bytes below the font because the first character in it is the space, code 32,
  // at 8 bytes a character.
  EXPECT_EQ(m.peekWord(at["CHARS"]), zx::Machine::kFontAddress - 256);
  // The 21 user-defined graphics take 168 bytes at the top of memory: 65536 - 168 = 65368.
  EXPECT_EQ(m.peekWord(at["UDG"]), 65368);
  // ERR_SP: the stack slot that holds the address BASIC's error handler runs from.
  std::uint16_t handler = m.peekWord(m.peekWord(at["ERR_SP"]));
  // Addresses below 0x4000 are in the ROM.
  EXPECT_LT(handler, 0x4000);
  EXPECT_EQ(at["ATTR_T"], at["ATTR_P"] + 2);
  EXPECT_EQ(at["MASK_T"], at["MASK_P"] + 2);
}

}  // namespace
}  // namespace mvn::test
