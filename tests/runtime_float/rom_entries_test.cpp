// Every address in rom.asm is checked against the ROM the programs run with:
// the entry points must begin with the bytes of the documented routine, the
// system variables must behave as the named ones.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "float_support.h"

namespace mvn::test {
namespace {

std::map<std::string, int> romEntries() {
  std::ifstream in(std::string(MVN_SOURCE_ROOT) + "/lib/zx48k/runtime/rom.asm");
  std::map<std::string, int> out;
  std::regex line(R"(^(\.core\.\w+) EQU \$([0-9A-F]+)\b.*)");
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (std::regex_match(text, m, line)) out[m[1]] = std::stoi(m[2], nullptr, 16);
  }
  return out;
}

TEST(RomEntries, EachAddressHoldsTheRoutineItNames) {
  // The first bytes of each routine in the 48K ROM's documented form (-1: any
  // byte, such as a call's target inside the ROM).
  const std::map<std::string, std::vector<int>> code = {
      {".core.ROM_BEEP", {0xEF, 0x31, 0x27, 0xC0, 0x03}},              // rst 28h: duplicate, int, st-mem-0, subtract
      {".core.ROM_BEEPER", {0xF3, 0x7D, 0xCB, 0x3D, 0xCB, 0x3D, 0x2F}},  // di; ld a, l; srl l; srl l; cpl
      {".core.ROM_BREAK_KEY", {0x3E, 0x7F, 0xDB, 0xFE, 0x1F, 0xD8}},      // ld a, 7Fh; in a, (0FEh); rra; ret c
      {".core.ROM_CIRCLE", {0xEF, 0x2A, 0x3D, 0x38, 0x7E, 0xFE, 0x81}},   // rst 28h: abs, re-stack; ld a, (hl); cp 81h
      {".core.ROM_DRAW_ARC", {0xEF, 0xC5, 0xA2, 0x04, 0x1F}},            // rst 28h: st-mem-5, stk-half, multiply, sin
      {".core.ROM_FP_TO_A", {0xCD, 0xA2, 0x2D, 0xD8, 0xF5}},             // call FP-TO-BC; ret c; push af
      {".core.ROM_FP_TO_BC", {0xEF, 0x38, 0x7E, 0xA7}},                  // rst 28h: end-calc; ld a, (hl); and a
      {".core.ROM_KEY_SCAN", {0x2E, 0x2F, 0x11, 0xFF, 0xFF, 0x01, 0xFE, 0xFE}},  // ld l, 2Fh; ld de, -1; ld bc, 0FEFEh
      // OpenSE disables interrupts first; the Sinclair ROM does it after inc d; ex af, af'; dec d.
      {".core.ROM_LD_BYTES", {0xF3, 0x14, 0x08, 0x15, 0x3E, 0x0F, 0xD3, 0xFE}},
      {".core.ROM_SA_BYTES", {0x21, 0x3F, 0x05, 0xE5}},                    // ld hl, SA/LD-RET; push hl
      {".core.ROM_STACK_A", {0x4F, 0x06, 0x00, 0xFD, 0x21, 0x3A, 0x5C}},  // ld c, a; ld b, 0; then STACK-BC
      {".core.ROM_STACK_BC", {0xFD, 0x21, 0x3A, 0x5C}},                    // ld iy, ERR-NR
      {".core.ROM_PRINT_FP", {0xEF, 0x31, 0x36, 0x00}},  // rst 28h: duplicate, less-0, jump-true
      {".core.ROM_STK_FETCH", {0x2A, 0x65, 0x5C, 0x2B, 0x46}},  // ld hl, (STKEND); dec hl; ld b, (hl)
      // push bc; call TEST-5-SP; pop bc; ld hl, (STKEND); ld (hl), a
      {".core.ROM_STK_STORE", {0xC5, 0xCD, -1, -1, 0xC1, 0x2A, 0x65, 0x5C, 0x77}},
  };
  auto entries = romEntries();
  ASSERT_FALSE(entries.empty());
  RuntimeProgram p;
  p.includes = {"rom.asm"};
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  for (const auto& [name, address] : entries) {
    if (address >= 0x4000) continue;  // system variables: below
    auto at = code.find(name);
    ASSERT_NE(at, code.end()) << name << " has no expected bytes in this test";
    for (std::size_t i = 0; i < at->second.size(); ++i) {
      if (at->second[i] < 0) continue;
      EXPECT_EQ(run.machine->peek(static_cast<std::uint16_t>(address + i)), static_cast<std::uint8_t>(at->second[i]))
          << name << " byte " << i;
    }
  }
}

TEST(RomEntries, SystemVariablesAreTheNamedOnes) {
  auto entries = romEntries();
  RuntimeProgram p;
  // CURCHL: after the ROM's CHAN-OPEN of stream 2, the screen channel "S".
  p.body = " ld a, 2\n call 1601h\n ld hl, (" + std::to_string(entries[".core.ROM_CURCHL"]) +
           ")\n inc hl\n inc hl\n inc hl\n inc hl\n ld a, (hl)\n ld (letter), a\n"
           // FRAMES counts frames: two HALTs later it has moved by 2.
           " ld hl, (" + std::to_string(entries[".core.ROM_FRAMES"]) + ")\n halt\n halt\n ld de, (" +
           std::to_string(entries[".core.ROM_FRAMES"]) + ")\n ex de, hl\n or a\n sbc hl, de\n ld (frames), hl\n";
  p.data = "letter:\n defb 0\nframes:\n defw 0\n";
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned());
  EXPECT_EQ(run.machine->peek(run.label("letter")), 'S');
  EXPECT_EQ(run.machine->peekWord(run.label("frames")), 2);
  // SEED: what RANDOMIZE writes there is what BASIC's RANDOMIZE writes.
  EXPECT_EQ(entries[".core.ROM_SEED"], 23670);
}

}  // namespace
}  // namespace mvn::test
