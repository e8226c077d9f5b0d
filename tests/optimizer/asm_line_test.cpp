/*
 * Checks how one line of Z80 assembly text is taken apart: into operand names, into a parsed
 * record with mnemonic, text, condition and written registers, and from that record into the
 * registers read and written. The tests share no state, and the table loops stream the source line
 * so that a failure names its row. Name lists are compared element by element, so order counts as
 * well as content.
 */
#include <gtest/gtest.h>

#include "optimizer/asm_line.h"

namespace mvn {
namespace {

using Names = std::vector<std::string>;

TEST(AsmLine, MnemonicsAreTheDistinctFirstWordsOfTheTable) {
  const auto& words = z80Mnemonics();
  // Stops the test on a wrong count, because front() on an empty list would be undefined.
  ASSERT_EQ(words.size(), 88u);
  EXPECT_EQ(words.front(), "ADC");
  for (auto w : {"NEXTREG", "MUL", "SWAPNIB", "XOR", "LD", "JP"})
    EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << w;
}

TEST(AsmLine, OperandListsWithImplicitRegisters) {
  struct Case {
    std::string_view line;
    Names operands;
  };
  // Implicit registers join the written operands: "jp nz, label" gives the label and then f in
  // place of the condition, whereas "ret z" keeps z and adds sp. A missing operand still yields
  // one empty name, so "ret" gives "" and sp. A numeric port is dropped, and a trailing comment
  // stays in the last operand.
  const Case cases[] = {
      {"jp nz, label", {"label", "f"}},
      {"call label", {"label", "sp"}},
      {"ret", {"", "sp"}},
      {"ret z", {"z", "sp"}},
      {"or b", {"b", "a"}},
      {"sub 3", {"a", "3"}},
      {"sbc a", {"a", "f", "a"}},
      {"out (c), a", {"c", "a"}},
      {"out (254), a", {"a"}},
      {"in a, (c)", {"a", "c"}},
      {"in a, (254)", {"a"}},
      {"ld a, ( HL )", {"a", "(hl)"}},
      {"nop", {""}},
      {"djnz loop", {"loop", "b"}},
      {"ldir", {"hl", "de", "bc"}},
      {"cpir", {"a", "hl", "bc"}},
      {"exx", {"*", "bc", "de", "hl", "b", "c", "d", "e", "h", "l"}},
      {"rra", {"", "a", "f"}},
      {"abcdefghijklmnopq x", {}},
      {"DEFB 1,2", {"1", "2"}},
      {"ld a, b ; note", {"a", "b ; note"}},
      {"#pragma opt require hl,de", {"opt require hl", "de"}},
      {"   ", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseAsmInstruction(c.line), c.operands) << c.line;
}

TEST(AsmLine, ParsedInstructionFields) {
  struct Case {
    std::string_view line;
    std::string mnemonic, text;
    std::optional<std::string> condition;
    // Not the same list as registersWritten() gives: here djnz includes f, and names keep the case
    // they were typed in.
    Names written;
  };
  // "or a" lists only f because A keeps its value, while "or b" lists both. Stores through (hl)
  // write no register. djnz carries the condition nz although its text names none.
  const Case cases[] = {
      {"NOP", "nop", "nop", std::nullopt, {}},
      {"LD A,(HL)", "ld", "ld A,(HL)", std::nullopt, {"A"}},
      {"jp nz, label", "jp", "jp nz, label", "nz", {}},
      {"ret po", "ret", "ret po", "po", {}},
      {"djnz loop", "djnz", "djnz loop", "nz", {"b", "f"}},
      {"ldir", "ldir", "ldir", std::nullopt, {"f", "b", "c", "d", "e", "h", "l"}},
      {"or a", "or", "or a", std::nullopt, {"f"}},
      {"or b", "or", "or b", std::nullopt, {"a", "f"}},
      {"sub b", "sub", "sub b", std::nullopt, {"a", "f"}},
      {"add hl, de", "add", "add hl, de", std::nullopt, {"h", "l", "f"}},
      {"ld (hl), a", "ld", "ld (hl), a", std::nullopt, {}},
      {"set 3, (hl)", "set", "set 3, (hl)", std::nullopt, {}},
      {"jp (hl)", "jp", "jp (hl)", std::nullopt, {}},
      {"DEFB 1,2", "DEFB", "DEFB 1,2", std::nullopt, {}},
      {"#pragma opt require hl,de", "#pragma", "#pragma opt require hl,de", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    auto p = buildParsedInstruction(c.line);
    EXPECT_EQ(p.mnemonic, c.mnemonic) << c.line;
    EXPECT_EQ(p.text, c.text) << c.line;
    EXPECT_EQ(p.condition, c.condition) << c.line;
    EXPECT_EQ(p.written, c.written) << c.line;
  }
  auto label = buildParsedInstruction("loop:");
  EXPECT_TRUE(label.isLabel);
  EXPECT_EQ(lineName(label), "loop");
  EXPECT_EQ(branchTarget(buildParsedInstruction("jp nz, label")), "label");
  EXPECT_EQ(branchTarget(buildParsedInstruction("call nz,label")), "nz,label");
  EXPECT_FALSE(branchTarget(buildParsedInstruction("ret")));
  EXPECT_TRUE(isBranchLine(buildParsedInstruction("djnz x")));
  EXPECT_FALSE(isBranchLine(buildParsedInstruction("ld a, b")));
}

TEST(AsmLine, RegisterNames) {
  // Pairs split into halves, and hl and (hl) merge into one h and one l. Case is kept, so "A" and
  // "a" both stay, capitals sorting first.
  EXPECT_EQ(registerNamesOf({"hl", "A", "(hl)", "af"}), (Names{"A", "a", "f", "h", "l"}));
  // r and label are dropped, sp stays whole, and the a' inside af' merges with the one given.
  EXPECT_EQ(registerNamesOf({"sp", "r", "a'", "af'", "label", "ix"}), (Names{"a'", "f'", "ixh", "ixl", "sp"}));
  EXPECT_TRUE(is8BitRegister("IXH"));
  EXPECT_FALSE(is8BitRegister("f"));
  EXPECT_TRUE(is16BitRegister("SP"));
  EXPECT_FALSE(is16BitRegister("hl'"));
}

TEST(AsmLine, RegistersReadAndWritten) {
  struct Case {
    std::string_view line;
    Names read, written;
  };
  const Case cases[] = {
      {"xor a", {}, {"a", "f"}},
      {"or a", {"a"}, {"f"}},
      {"sub b", {"a", "b"}, {"a", "f"}},
      {"sub a", {}, {"a", "f"}},
      {"adc b", {"a", "b", "f"}, {"a", "f"}},
      {"push hl", {"h", "l", "sp"}, {"sp"}},
      {"pop de", {"sp"}, {"d", "e", "sp"}},
      {"djnz loop", {"b", "f"}, {"b"}},  // djnz leaves the flags alone
      {"call nz, x", {"f"}, {"sp"}},
      {"ld a, (hl)", {"h", "l"}, {"a"}},
      {"ld (hl), a", {"a", "h", "l"}, {}},
      {"ld a, 5", {}, {"a"}},
      {"ex (sp), hl", {"h", "l", "sp"}, {"h", "l"}},
      {"ex de, hl", {"d", "e", "h", "l"}, {"d", "e", "h", "l"}},
      {"out (c), a", {"a", "b", "c"}, {}},
      {"out (254), a", {"a"}, {}},
      {"inc b", {"b"}, {"b"}},  // inc keeps the carry, so F is still read through
      {"#pragma opt require hl,de", {"d", "e", "h", "l"}, {}},
      {"#pragma opt require a,bc,de", {"a", "b", "c", "d", "e"}, {}},
      {"ld a, (ix+3)", {"ixh", "ixl"}, {"a"}},
  };
  for (const auto& c : cases) {
    auto p = buildParsedInstruction(c.line);
    EXPECT_EQ(registersRead(p), c.read) << c.line;
    EXPECT_EQ(registersWritten(p), c.written) << c.line;
  }
}

}  // namespace
}  // namespace mvn
