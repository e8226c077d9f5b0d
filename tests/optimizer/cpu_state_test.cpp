/*
 * Runs short Z80 programs through the optimizer's simulation and liveness analysis and checks what
 * they conclude. The simulation tests use a small machine that starts with unknown contents; each
 * line updates its state, and values are read back as text: a decimal, a label or a name such as
 * *UNKNOWN_3. The liveness tests instead reset an optimizer, let it build blocks from the lines,
 * and then ask whether a register or memory cell is still needed at a position in the first block.
 */
#include <gtest/gtest.h>

#include "optimizer/optimizer.h"

namespace mvn {
namespace {

using Lines = std::vector<std::string>;

// The state points at this object's own counter, so a Machine has to stay where it was built. A
// new one for each case also restarts the numbering of unknowns.
struct Machine {
  std::uint32_t counter = 0;
  CpuState state;
  Machine() {
    // Has to come before the reset, which draws the names of the initial unknowns from this
    // counter.
    state.unknownCounter = &counter;
    resetCpuState(state);
  }
  void run(const Lines& lines) {
    for (const auto& l : lines) simulateInstruction(state, l);
  }
  std::string value(std::string_view operand) {
    if (operand.ends_with('\'')) return state.registers[std::string(operand)];  // shadow registers
    // An operand without a value becomes a text that no test expects, so it shows up as a
    // mismatch.
    return getOperandValue(state, operand).value_or("<absent>");
  }
};

TEST(CpuState, ResetGivesDistinctUnknownsAndPairs) {
  Machine m;
  // The exact numbers depend on the counter starting at 0 and on the order in which the reset
  // names the registers. A pair is written as its high half, a bar and its low half.
  EXPECT_EQ(m.state.registers["b"], "*UNKNOWN_3");
  EXPECT_EQ(m.state.registers["c"], "*UNKNOWN_5");
  EXPECT_EQ(m.state.registers["bc"], "*UNKNOWN_3|*UNKNOWN_5");
  EXPECT_NE(m.state.registers["a"], m.state.registers["b"]);
  // AF follows F through every flag change.
  EXPECT_EQ(m.state.registers["af"], m.state.registers["a"] + "|" + m.state.registers["f"]);
  EXPECT_FALSE(m.state.carry.known);
}

TEST(CpuState, FlagSettersKeepFKnownOnlyWhileItIs) {
  Machine m;
  // All flag bits are set in 255. Clearing carry, bit 0, gives 254; zero, bit 6, is already set
  // there, so the next setter leaves F alone.
  m.state.registers["f"] = "255";
  setCarryFlag(m.state, {0, true});
  EXPECT_EQ(m.state.registers["f"], "254");
  setZeroFlag(m.state, {1, true});
  EXPECT_EQ(m.state.registers["f"], "254");
  setSignFlag(m.state, {});
  EXPECT_TRUE(m.state.registers["f"].starts_with("*UNKNOWN_"));
  // One known flag cannot bring F back once another of its bits has been lost.
  setCarryFlag(m.state, {1, true});
  EXPECT_TRUE(m.state.registers["f"].starts_with("*UNKNOWN_"));
}

TEST(CpuState, IndexOffsetsAndResetWithValues) {
  Machine m;
  recordIndexOffset(m.state, {"ix", "3", '+'});
  recordIndexOffset(m.state, {"ix", "3", '+'});
  recordIndexOffset(m.state, {"ix", "3", '-'});
  // The repeated ix+3 is held once, while ix-3 differs in sign and counts separately.
  EXPECT_EQ(m.state.indexOffsets.size(), 2u);
  ValueMap regs{{"a", "7"}}, memory{{"ix+3", "9"}};
  resetCpuState(m.state, &regs, &memory);
  EXPECT_EQ(m.state.registers["a"], "7");
  // The reset rebuilds the offsets from the memory keys, so ix+3 remains and the earlier ix-3 is
  // gone.
  ASSERT_EQ(m.state.indexOffsets.size(), 1u);
  EXPECT_EQ(m.state.indexOffsets[0], (IndexOffset{"ix", "3", '+'}));
  EXPECT_EQ(m.value("(ix+3)"), "9");
}

TEST(ValueTracking, AddressPairs) {
  // Each address is paired with that of the next byte. Only the last number is stepped, so _x+2+3
  // leads to _x+2+4, and a zero offset is dropped, so _x-1 is followed by plain _x.
  const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
      {"23551", {"23551", "23552"}},       {"_x-1", {"_x-1", "_x"}},     {"_x+0", {"_x", "_x+1"}},
      {"_x+3", {"_x+3", "_x+4"}},          {"_x-3", {"_x-3", "_x-2"}},   {"_x+2+3", {"_x+2+3", "_x+2+4"}},
      {"_x", {"_x", "_x+1"}},              {"*UNKNOWN_12", {"*UNKNOWN_12", "*UNKNOWN_12+1"}},
      {"ix+0", {"ix", "ix+1"}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(computeAddressPair(text), expected) << text;
  EXPECT_EQ(formatOffsetAddress("ix", 127), "ix+127");
  EXPECT_EQ(formatOffsetAddress("ix", -128), "ix-128");
}

// Lines run from the reset state; then each operand must hold its value text.
TEST(Simulation, ValuesAfterLines) {
  struct Case {
    Lines lines;
    std::vector<std::pair<std::string, std::string>> expected;
    bool z80n = false;
  };
  // With B = 5 and C = 1, BC is 5 * 256 + 1 = 1281. Rotating 2 right with carry set gives 1 + 128
  // = 129. After inc ix the byte stored at ix+3 is found at ix+2, because the base moved up and
  // the byte did not.
  const Case cases[] = {
      {{"ld a, 5", "ld b, a", "ld c, 1"}, {{"b", "5"}, {"bc", "1281"}}},
      {{"ld hl, 513"}, {{"h", "2"}, {"l", "1"}}},
      {{"ld hl, _buf"}, {{"hl", "_buf"}, {"h", "*UNKNOWN_H__buf"}, {"l", "*UNKNOWN_L__buf"}}},
      {{"ld hl, 258", "ld (_x), hl", "ld de, (_x)"}, {{"(_x)", "258"}, {"de", "258"}, {"e", "2"}, {"d", "1"}}},
      {{"ld a, 9", "ld (_x+0), a", "ld b, (_x)"}, {{"b", "9"}}},
      {{"ld A, 5"}, {{"a", "5"}}},
      {{"ld a, 3", "ld (ix+3), a", "inc ix", "ld b, (ix+2)"}, {{"b", "3"}}},
      {{"ld a, 3", "ld (ix+0), a", "ld b, (ix)"}, {{"b", "3"}}},
      {{"ld a, 0", "dec a"}, {{"a", "255"}}},
      {{"ld hl, 0", "dec hl"}, {{"hl", "65535"}, {"h", "255"}}},
      {{"ld b, 1", "djnz L"}, {{"b", "0"}}},
      {{"ld sp, 65280", "ld hl, 77", "push hl", "pop de"}, {{"de", "77"}, {"sp", "65280"}}},
      {{"ld a, 255", "inc a"}, {{"a", "0"}}},
      {{"ld d, 3", "ld e, 5", "mul d, e"}, {{"de", "15"}}, true},
      {{"ld a, 1", "ex af, af'", "ld a, 2", "ex af, af'"}, {{"a", "1"}, {"a'", "2"}}},
      {{"ld de, 1", "ld hl, 2", "ex de, hl"}, {{"de", "2"}, {"l", "1"}}},
      {{"ld bc, 7", "exx", "ld bc, 8", "exx"}, {{"bc", "7"}, {"c", "7"}}},
      {{"ld a, 2", "scf", "rr a"}, {{"a", "129"}}},
      {{"ld a, 1", "rrca"}, {{"a", "128"}}},
      {{"ld a, 5", "neg"}, {{"a", "251"}}},
      {{"ld a, 5", "cpl"}, {{"a", "250"}}},
      {{"scf", "ld a, 1", "sbc a, a"}, {{"a", "255"}}},
      {{"ld a, 12", "and 10"}, {{"a", "8"}}},
      // A store through a pointer may hit any byte not surely elsewhere.
      {{"ld a, 1", "ld (_x), a", "ld a, 2", "ld (hl), a", "ld b, (_x)"}, {{"b", "*UNKNOWN_"}}},
      {{"ld a, 1", "ld (_x), a", "ld a, 2", "ld (_y), a", "ld b, (_x)"}, {{"b", "1"}}},
      // Index memory no longer follows IX once it is reloaded.
      {{"ld a, 1", "ld (ix+3), a", "ld ix, 36864", "ld b, (ix+3)"}, {{"b", "*UNKNOWN_"}}},
  };
  for (const auto& c : cases) {
    Machine m;
    m.state.z80n = c.z80n;
    m.run(c.lines);
    for (const auto& [operand, value] : c.expected) {
      const std::string got = m.value(operand);
      // The bare prefix accepts any unknown, as the number depends on how many were drawn before;
      // a full name such as *UNKNOWN_H__buf is compared exactly.
      if (value == "*UNKNOWN_")
        EXPECT_TRUE(got.starts_with(value)) << c.lines.back() << ": " << operand << " = " << got;
      else
        EXPECT_EQ(got, value) << c.lines.back() << ": " << operand;
    }
  }
}

// "or a" and "and a" test A and leave it; with another operand A changes.
TEST(Simulation, TestOfAKeepsItsValue) {
  const std::pair<std::string, bool> cases[] = {{"or a", true}, {"and a", true}, {"or b", false}, {"and (hl)", false}};
  for (const auto& [test, kept] : cases) {
    Machine m;
    // The loaded byte is unknown but has a name, so comparing names tells whether A still holds
    // the same value.
    m.run({"ld a, (hl)"});
    const std::string before = m.value("a");
    m.run({test});
    EXPECT_EQ(m.value("a") == before, kept) << test;
    // AND and OR clear carry whatever the operands are, while zero depends on the unknown A.
    EXPECT_TRUE(m.state.carry.known) << test;
    EXPECT_FALSE(m.state.zero.known) << test;
  }
}

TEST(Simulation, Flags) {
  struct Case {
    Lines lines;
    int carry, zero;  // -1 unknown
    bool z80n = false;
  };
  // inc leaves carry as it was: unknown from the reset state, 1 after scf. With carry set, sbc a,
  // a is A - A - 1 = 255 for any A, so both flags are known though A was not. In the adc row, and
  // a clears carry first, then 1 + 255 = 256 leaves A = 0 with carry and zero set.
  const Case cases[] = {
      {{"xor a"}, 0, 1},
      {{"ld a, 0", "or a"}, 0, 1},
      {{"scf", "ccf"}, 0, -1},
      {{"ccf"}, -1, -1},
      {{"ld a, 255", "inc a"}, -1, 1},
      {{"scf", "ld a, 255", "inc a"}, 1, 1},
      {{"scf", "sbc a, a"}, 1, 0},
      {{"ld a, 2", "cp 3"}, 1, 0},
      {{"ld a, 2", "cp -1"}, 1, 0},  // cp 255
      {{"ld a, 1", "and a", "adc a, 255"}, 1, 1},
      {{"xor a", "ld b, 1", "djnz L"}, 0, 1},
      {{"xor a", "ld a, i"}, -1, -1},
      {{"xor a", "in b, (c)"}, -1, -1},
      {{"xor a", "in a, (254)"}, 0, 1},
      {{"xor a", "ld d, 0", "ld e, 5", "mul d, e"}, 0, 1, true},
      {{"scf", "ld b, 1", "rr b"}, 1, 0},
      {{"xor a", "ex af, af'"}, -1, -1},
  };
  for (const auto& c : cases) {
    Machine m;
    m.state.z80n = c.z80n;
    m.run(c.lines);
    auto cell = [](const FlagCell& f) { return f.known ? int(f.value) : -1; };
    EXPECT_EQ(cell(m.state.carry), c.carry) << c.lines.back();
    EXPECT_EQ(cell(m.state.zero), c.zero) << c.lines.back();
  }
}

TEST(Simulation, UnknownLinesForgetEverything) {
  // This test does not switch on z80n, so mul d, e is treated like a line that is not understood.
  for (std::string_view line : {"halt", "#pragma x", "mul d, e", "ldir"}) {
    Machine m;
    m.run({"ld a, 5", std::string(line)});
    EXPECT_TRUE(m.value("a").starts_with("*UNKNOWN_")) << line;
  }
  // None of these lines writes A itself; what a called routine might do to A is not taken into
  // account at this level.
  for (std::string_view line : {"out (c), a", "call x", "jp nz, y"}) {
    Machine m;
    m.run({"ld a, 5", std::string(line)});
    EXPECT_EQ(m.value("a"), "5") << line;
  }
}

// Liveness over one run's blocks: the answer at the first line's end.
TEST(Liveness, RegistersAndMemory) {
  struct Case {
    Lines lines;
    std::string name;
    bool needed;
  };
  // A store is dead when the same place is written again before a read, but a load through DE or a
  // call in between may read _x and keeps it alive. Changing HL also keeps the store to (hl),
  // since the later text no longer names the same byte. At the program's end B still counts as
  // needed and A does not.
  const Case cases[] = {
      {{"ld hl, 5", "#pragma opt require hl", "jp __END_PROGRAM"}, "hl", true},
      {{"ld de, 0", "#pragma opt require hl,de", "jp __END_PROGRAM"}, "de", true},
      {{"ld a, 1", "ld a, 2", "jp __END_PROGRAM"}, "a", false},
      {{"ld a, 1", "add a, b", "jp __END_PROGRAM"}, "a", true},
      {{"ld b, 3", "djnz loop", "jp __END_PROGRAM"}, "b", true},
      {{"ld hl, 0", "ex (sp), hl", "jp __END_PROGRAM"}, "hl", true},
      {{"ld bc, 254", "out (c), a", "jp __END_PROGRAM"}, "bc", true},
      {{"ld a, 7", "xor a", "jp __END_PROGRAM"}, "a", false},
      {{"ld A, 7", "ld a, 1", "jp __END_PROGRAM"}, "A", false},
      {{"ld (hl), a", "ld (hl), b", "jp __END_PROGRAM"}, "(hl)", false},
      {{"ld (hl), a", "ld c, (hl)", "jp __END_PROGRAM"}, "(hl)", true},
      {{"ld (hl), a", "inc hl", "jp __END_PROGRAM"}, "(hl)", true},
      {{"ld (_x), a", "ld a, (_x+1)", "jp __END_PROGRAM"}, "(_x)", true},
      {{"ld (_x), a", "ld b, (de)", "ld (_x), hl"}, "(_x)", true},
      {{"ld (_x), a", "call F", "ld (_x), hl"}, "(_x)", true},
      {{"ld (_x), a", "ld (_x), hl", "jp __END_PROGRAM"}, "(_x)", false},
      // A return may go back to a caller the text does not show.
      {{"ld a, 1", "ret"}, "a", true},
      // INK reads only A, but returns to code that may read B.
      {{"ld b, 1", "call INK"}, "b", true},
      {{"ld a, 1", "jp __END_PROGRAM"}, "a", false},
      {{"ld b, 1", "jp __END_PROGRAM"}, "b", true},
      // A routine reached by a jump returns to callers the text does not show.
      {{"ld b, 1", "jp INK"}, "b", true},
  };
  for (const auto& c : cases) {
    AsmOptimizer run;
    ASSERT_TRUE(resetAsmOptimizer(run));
    Lines lines = c.lines;
    // Gives the jumps to __END_PROGRAM a target within the text.
    lines.push_back("__END_PROGRAM:");
    ASSERT_TRUE(asmOptimize(run, lines, 3));
    // Position 1 is just past the first line, so the question is about the value that line leaves
    // behind.
    EXPECT_EQ(isRegisterNeeded(*run.blocks[0], {c.name}, 1), c.needed) << c.lines[0] << " / " << c.lines[1];
  }
}

// Coming back round a loop, the block being asked about is scanned again from
// its start: a read there, before the asked position, keeps the register; a
// loop that never reads it does not.
TEST(Liveness, LoopBackIntoVisitedBlockIsScannedFromItsStart) {
  struct Case {
    Lines lines;
    std::string name;
    bool needed;
  };
  // Asked at the jump, the third row needs B because the next round reads it in ld c, b before
  // writing it. In the last row ld b, 2 comes first, so the old value is never read.
  const Case cases[] = {
      {{"L:", "ld a, 1", "jp L"}, "b", false},
      {{"L:", "ld c, b", "ld a, 1", "jp L"}, "b", true},
      {{"L:", "ld c, b", "ld b, 1", "jp L"}, "b", true},
      {{"L:", "ld b, 2", "ld c, b", "jp L"}, "b", false},
  };
  for (const auto& c : cases) {
    AsmOptimizer run;
    ASSERT_TRUE(resetAsmOptimizer(run));
    Lines lines = c.lines;
    ASSERT_TRUE(asmOptimize(run, lines, 3));
    EXPECT_EQ(isRegisterNeeded(*run.blocks[0], {c.name}, lines.size() - 1), c.needed) << c.lines[1];
    // The mark has to be cleared once the answer is found, or a later query would take this block
    // as still being scanned.
    EXPECT_FALSE(run.blocks[0]->visiting);
  }
}

TEST(Liveness, HelpersAndIntersection) {
  EXPECT_EQ(tokenizeWords("(_x+2)"), (Lines{"_x", "2"}));
  EXPECT_EQ(tokenizeWords(".core.__PRINT"), (Lines{"core", "__PRINT"}));
  ValueMap a{{"a", "1"}, {"b", "2"}, {"c", "3"}}, b{{"a", "1"}, {"b", "9"}};
  // An entry survives only if both maps hold the same value for it: b differs and c is missing
  // from the second map.
  EXPECT_EQ(intersectValueMaps(a, b), (ValueMap{{"a", "1"}}));
}

}  // namespace
}  // namespace mvn
