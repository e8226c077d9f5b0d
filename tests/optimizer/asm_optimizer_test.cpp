#include <gtest/gtest.h>

#include "optimizer/optimizer.h"

namespace mvn {
namespace {

using Lines = std::vector<std::string>;

TEST(AsmOptimize, LevelsUpToTwoSplitLabelsAndDropMarkerLines) {
  struct Case {
    unsigned level;
    Lines input;
    std::string expected;
  };
  const Case cases[] = {
      {2, {"x: ld a, 1", "#pragma opt require a", "; note"}, "x:\nld a, 1\n; note"},
      {0, {"start:   "}, "start:   "},
      {1, {"loop: djnz loop"}, "loop:\ndjnz loop"},
      {1, {"  a1 : b2: nop  "}, "a1:\nb2:\nnop"},
      {1, {"__L1: nop", "a_b: nop"}, "__L1: nop\na_b: nop"},
      {2, {"a:", "a:"}, "a:\na:"},
      {2, {}, ""},
      {2, {"", "nop", ""}, "\nnop\n"},
      {2,
       {"# pragma opt require a", "#\tpragma\topt\tx", "#pragma opt", "#pragma  opt x", "#PRAGMA opt x",
        "#  pragma opt x"},
       "#pragma opt\n#pragma  opt x\n#PRAGMA opt x\n#  pragma opt x"},
  };
  for (const auto& c : cases) {
    AsmOptimizer run;
    ASSERT_TRUE(resetAsmOptimizer(run));
    Lines lines = c.input;
    auto text = asmOptimize(run, lines, c.level);
    ASSERT_TRUE(text) << c.expected;
    EXPECT_EQ(*text, c.expected);
  }
}

TEST(AsmOptimize, BlockLevelsNormaliseScopeAndJoin) {
  struct Case {
    unsigned level;
    Lines input;
    std::string expected;
  };
  const Case cases[] = {
      {3, {"PROC", "LOCAL loop", "loop:", "djnz loop", "ENDP"}, "PROC\nPROC0.loop:\ndjnz loop\nENDP"},
      {3, {"PROC", "LOCAL a, b", "a:", "PROC", "LOCAL a", "a:", "ENDP", "b:", "ENDP", "a:"},
       "PROC\nPROC0.a:\nPROC\nPROC1.a:\nENDP\nPROC0.b:\nENDP\na:"},
      {3, {}, ""},
      {3, {"  LD A, 5 ; load", "; gone", "x: NOP", "#pragma opt require a"}, "ld A, 5 ; load\nx:\nnop"},
      {3, {"ld a, 2+3"}, "ld a, 2+3"},
      {4, {"ld a, 2+3", "ld hl, (10*2)", "ld a, -(1)", "ld a,b", "ld a ,  b", "defb 1+1,2,3"},
       "ld a, 5\nld hl, (20)\nld a, -1\nld a, b\nld a, b\ndefb 2, 2,3"},
      {4, {"ld a, 7/2", "ld a, 6/2", "jp label+1", "ld a, $FF", "ld a, 0FFh", "ld (ix+5), a"},
       "ld a, 3.5\nld a, 3.0\njp label+1\nld a, $FF\nld a, 0FFh\nld (ix+5), a"},
      {3, {"", "nop", "   "}, "nop"},
      // Jump threading follows unconditional and equal-condition jumps.
      {3, {"jp nz, L1", "nop", "L1:", "jp L2", "L2:", "ret"}, "jp nz, L2\nnop\nL1:\njp L2\nL2:\nret"},
      {3, {"jp z, L1", "nop", "L1:", "jp nz, L2", "L2:", "ret"}, "jp z, L1\nnop\nL1:\njp nz, L2\nL2:\nret"},
      {3, {"call L1", "ret", "L1:", "jp L2", "L2:", "ret"}, "call L2\nret\nL1:\njp L2\nL2:\nret"},
      // Relative jumps may not reach the new target; djnz tests B, not Z; an
      // indirect target takes no condition; the condition word is not the label.
      {3, {"jr L1", "nop", "L1:", "jp L2", "L2:", "ret"}, "jr L1\nnop\nL1:\njp L2\nL2:\nret"},
      {3, {"djnz L1", "nop", "L1:", "jp nz, L2", "L2:", "ret"}, "djnz L1\nnop\nL1:\njp nz, L2\nL2:\nret"},
      {3, {"jp nz, L1", "nop", "L1:", "jp (hl)"}, "jp nz, L1\nnop\nL1:\njp (hl)"},
      {3, {"jp c, c", "nop", "c:", "jp L2", "L2:", "ret"}, "jp c, L2\nnop\nc:\njp L2\nL2:\nret"},
  };
  for (const auto& c : cases) {
    AsmOptimizer run;
    ASSERT_TRUE(resetAsmOptimizer(run));
    Lines lines = c.input;
    auto text = asmOptimize(run, lines, c.level);
    ASSERT_TRUE(text) << c.expected;
    EXPECT_EQ(*text, c.expected);
  }
}

TEST(AsmOptimize, DuplicatedLabelsFailFromLevelThree) {
  for (const Lines& input : {Lines{"a:", "a:"}, Lines{"INK:", "ret"}, Lines{"x: nop", "x:"}}) {
    AsmOptimizer run;
    ASSERT_TRUE(resetAsmOptimizer(run));
    Lines lines = input;
    auto text = asmOptimize(run, lines, 3);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), ErrorCode::DuplicatedLabel);
  }
}

// The blocks and edges that the driver builds.
TEST(AsmOptimize, BlocksAndEdges) {
  auto blocksOf = [](Lines lines, AsmOptimizer& run) {
    EXPECT_TRUE(resetAsmOptimizer(run));
    EXPECT_TRUE(asmOptimize(run, lines, 3));
    std::vector<std::string> texts;
    for (BasicBlock* b : run.blocks) {
      std::string t;
      for (const auto& l : b->lines) t += l.text + ";";
      texts.push_back(t);
    }
    return texts;
  };
  {
    AsmOptimizer run;
    EXPECT_EQ(blocksOf({"jp L", "L:", "ret"}, run), (Lines{"jp L;", "L:;ret;"}));
    EXPECT_EQ(run.blocks[0]->successors, std::vector<BasicBlock*>{run.blocks[1]});
  }
  {
    AsmOptimizer run;
    EXPECT_EQ(blocksOf({"jp nz, L", "nop", "L:", "ret"}, run), (Lines{"jp nz, L;", "nop;", "L:;ret;"}));
    EXPECT_EQ(run.blocks[0]->successors.size(), 2u);
  }
  {
    AsmOptimizer run;
    auto texts = blocksOf({"call F", "ld a, 1", "ret", "F:", "ld b, 2", "ret"}, run);
    EXPECT_EQ(texts, (Lines{"call F;", "ld a, 1;ret;", "F:;ld b, 2;ret;"}));
    // The callee's return leads back to the line after the call.
    EXPECT_EQ(run.blocks[2]->successors, std::vector<BasicBlock*>{run.blocks[1]});
  }
  {
    // A label whose address is loaded starts a block of its own.
    AsmOptimizer run;
    auto texts = blocksOf({"ld hl, T", "push hl", "ld a, 1", "T:", "ld a, 1", "ret"}, run);
    EXPECT_EQ(texts, (Lines{"ld hl, T;push hl;ld a, 1;", "T:;ld a, 1;ret;"}));
    EXPECT_TRUE(run.blocks[1]->entryUnknown);
  }
  {
    // A BASIC line label that nothing names is only fallen into: no new block.
    AsmOptimizer run;
    auto texts = blocksOf({".LABEL._10:", "ld a, 1", ".LABEL._20:", "ld b, 2", "jp .LABEL._30", ".LABEL._30:", "ret"}, run);
    EXPECT_EQ(texts, (Lines{".LABEL._10:;ld a, 1;.LABEL._20:;ld b, 2;jp .LABEL._30;", ".LABEL._30:;ret;"}));
  }
  {
    // Named by a load, by a table or by held-out inline assembly, or not a BASIC
    // line label: a way in.
    AsmOptimizer run;
    const std::map<std::string, std::vector<std::string>, std::less<>> held = {{"##ASM0", {"jp .LABEL._50"}}};
    run.readAllLines = &held;
    auto texts = blocksOf({"ld hl, .LABEL._20", "nop", ".LABEL._20:", "nop", ".LABEL._30:", "DEFW .LABEL._40",
                           "nop", ".LABEL._40:", "##ASM0", "nop", ".LABEL._50:", "nop", "X:", "ret"},
                          run);
    EXPECT_EQ(texts, (Lines{"ld hl, .LABEL._20;nop;", ".LABEL._20:;nop;.LABEL._30:;DEFW .LABEL._40;nop;",
                            ".LABEL._40:;##ASM0;", "nop;", ".LABEL._50:;nop;", "X:;ret;"}));
  }
  {
    // A jump relative to "$" may land on any line within its reach: those lines
    // are blocks of their own that no rewrite touches; "$FF" is a number.
    AsmOptimizer run;
    auto texts = blocksOf({"ld a, $FF", "ld b, a", "jr nz, $+3", "nop", "ld c, 1", ".LABEL._9:", "ld d, 1", "ld e, 1",
                           "ld h, 1", "ret"},
                          run);
    EXPECT_EQ(texts, (Lines{"ld a, $FF;ld b, a;", "jr nz, $+3;", "nop;ld c, 1;.LABEL._9:;ld d, 1;", "ld e, 1;ld h, 1;ret;"}));
    std::vector<bool> frozen;
    for (BasicBlock* b : run.blocks) frozen.push_back(b->frozen);
    EXPECT_EQ(frozen, (std::vector<bool>{false, true, true, false}));
  }
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

std::vector<PeepholePattern> patternsOf(std::initializer_list<std::string_view> texts) {
  std::vector<PeepholePattern> out;
  for (auto t : texts) {
    auto p = readPeepholePattern(t);
    EXPECT_TRUE(p) << t;
    if (p) out.push_back(*p);
  }
  return out;
}

constexpr std::string_view redundantLoad =
    "OLEVEL: 3\nOFLAG: 1\nREPLACE {{\nld $1, $2\n}}\nWITH {{\n}}\nIF {{\nIS_REG8($1) && GVAL($1) == GVAL($2)\n}}\n";
constexpr std::string_view deadLoad =
    "OLEVEL: 3\nOFLAG: 2\nREPLACE {{\nld $1, $2\n}}\nWITH {{\n}}\nIF {{\nIS_REG8($1) && !IS_REQUIRED($1)\n}}\n";

Result<std::string> optimizeWith(const std::vector<PeepholePattern>& patterns, Lines lines, unsigned level) {
  AsmOptimizer run;
  if (auto s = resetAsmOptimizer(run); !s) return fail(s.error());
  run.patterns = patterns;
  return asmOptimize(run, lines, level);
}

TEST(BlockOptimizer, ARewriteDoesNotWalkTheBlockAgainFromItsFirstLine) {
  // Every read of unknown memory draws a fresh value, so the values drawn count
  // the lines simulated. Each pair's second "ld b, a" goes; walking the block
  // again from its first line after each rewrite drew values in proportion to
  // the square of its length.
  const auto patterns = patternsOf({redundantLoad});
  auto valuesDrawn = [&](int pairs) {
    Lines lines;
    std::string expected;
    for (int i = 0; i < pairs; ++i) {
      const std::string read = "ld a, (_m" + std::to_string(i) + ")";
      lines.insert(lines.end(), {read, "ld b, a", "ld b, a"});
      expected += read + "\nld b, a\n";
    }
    lines.push_back("ret");
    AsmOptimizer run;
    EXPECT_TRUE(resetAsmOptimizer(run));
    run.patterns = patterns;
    auto text = asmOptimize(run, lines, 3);
    EXPECT_TRUE(text);
    EXPECT_EQ(text.value_or(""), expected + "ret");
    return run.unknownCounter;
  };
  const auto small = valuesDrawn(200), large = valuesDrawn(800);
  EXPECT_LT(large, 6 * small) << small << " " << large;
}

TEST(BlockOptimizer, RewritesWithTrackedValuesAndLiveness) {
  const auto patterns = patternsOf({redundantLoad, deadLoad});
  struct Case {
    unsigned level;
    Lines input;
    std::string expected;
  };
  const Case cases[] = {
      // Only B and C reach the end of the program; a return keeps everything.
      {3, {"ld a, 5", "ld b, a", "ld b, 5", "jp __END_PROGRAM", "__END_PROGRAM:"},
       "ld b, 5\njp __END_PROGRAM\n__END_PROGRAM:"},
      {3, {"ld a, 5", "ld b, a", "ld b, 5", "ret"}, "ld a, 5\nld b, 5\nret"},
      {3, {"ld a, 5", "ld b, a", "ld b, a", "ret"}, "ld a, 5\nld b, a\nret"},
      // A label is a way in from outside: what held before it may not hold after.
      {4, {"ld a, 5", "ld (hl), a", "X:", "ld a, 5", "ret"}, "ld a, 5\nld (hl), a\nX:\nld a, 5\nret"},
      // At -O4 a block starts with what all its predecessors agree on.
      {4, {"ld a, 7", "or a", "jp z, L", "ld b, 1", "L:", "ld a, 7", "ret"},
       "ld a, 7\nor a\njp z, L\nld b, 1\nL:\nret"},
      // An unknown line forgets everything.
      {4, {"ld a, 7", "or a", "jp z, L", "nop", "L:", "ld a, 7", "ret"},
       "ld a, 7\nor a\njp z, L\nnop\nL:\nld a, 7\nret"},
      {3, {"ld a, 7", "or a", "jp z, L", "nop", "L:", "ld a, 7", "ret"},
       "ld a, 7\nor a\njp z, L\nnop\nL:\nld a, 7\nret"},
      // The dead "ld a, 6" goes first; then both ways into L hold 7.
      {4, {"ld a, 7", "or a", "jp z, L", "ld a, 6", "L:", "ld a, 7", "ret"}, "ld a, 7\nor a\njp z, L\nL:\nret"},
      {4, {"ld a, 7", "or a", "jp z, L", "ld a, 6", "ld (hl), a", "L:", "ld a, 7", "ret"},
       "ld a, 7\nor a\njp z, L\nld a, 6\nld (hl), a\nL:\nld a, 7\nret"},
      // After a call the callee may have returned through other code, so the
      // second load stays; the first is dead, for the callee returns to it.
      {4, {"ld a, 7", "call F", "ld a, 7", "ret", "F:", "ret"}, "call F\nld a, 7\nret\nF:\nret"},
      {4, {"ld a, 7", "call F", "ld a, 7", "ret", "F:", "push bc", "pop bc", "ret"},
       "ld a, 7\ncall F\nld a, 7\nret\nF:\npush bc\npop bc\nret"},
      // A label whose address is taken has ways in that the graph does not show.
      {4, {"ld hl, L", "ld a, 7", "or a", "jp z, L", "nop", "L:", "ld a, 7", "ret"},
       "ld hl, L\nld a, 7\nor a\njp z, L\nnop\nL:\nld a, 7\nret"},
      // Registers equal to each other on every way in stay equal, whatever
      // their values; unequal on one way, they are not.
      {4, {"ld a, (hl)", "ld b, a", "cp 3", "jp z, L", "ld a, c", "ld b, a", "L:", "ld a, b", "ret"},
       "ld a, (hl)\nld b, a\ncp 3\njp z, L\nld a, c\nld b, a\nL:\nret"},
      {4, {"ld a, (hl)", "ld b, a", "cp 3", "jp z, L", "inc b", "L:", "ld a, b", "ret"},
       "ld a, (hl)\nld b, a\ncp 3\njp z, L\ninc b\nL:\nld a, b\nret"},
      // -O3 starts every block with nothing known.
      {3, {"ld a, (hl)", "ld b, a", "cp 3", "jp z, L", "ld a, c", "ld b, a", "L:", "ld a, b", "ret"},
       "ld a, (hl)\nld b, a\ncp 3\njp z, L\nld a, c\nld b, a\nL:\nld a, b\nret"},
      {3, {"ld a, 7", "or a", "jp z, L", "ld b, 1", "L:", "ld a, 7", "ret"},
       "ld a, 7\nor a\njp z, L\nld b, 1\nL:\nld a, 7\nret"},
      {4, {"ld a, 7", "or a", "jp z, L", "ld b, 1", "L:", "ld a, 7", "ret"},
       "ld a, 7\nor a\njp z, L\nld b, 1\nL:\nret"},
      // A listed runtime routine reads only its inputs; any other reads all.
      {3, {"ld a, 5", "ld h, 1", "ld l, 2", "ld de, 3", "call .core.__MUL16_FAST", "ld a, 1", "ld b, a",
           "jp .core.__END_PROGRAM", ".core.__END_PROGRAM:", "ret"},
       "ld h, 1\nld l, 2\nld de, 3\ncall .core.__MUL16_FAST\nld a, 1\nld b, a\njp .core.__END_PROGRAM\n"
       ".core.__END_PROGRAM:\nret"},
      {3, {"ld a, 5", "call .core.__OTHER", "ld a, 1", "ld b, a", ".core.__END_PROGRAM:", "ret"},
       "ld a, 5\ncall .core.__OTHER\nld a, 1\nld b, a\n.core.__END_PROGRAM:\nret"},
      // The program's exit hands over BC only.
      {3, {"ld a, 5", "ld c, 7", ".core.__END_PROGRAM:", "ret"}, "ld c, 7\n.core.__END_PROGRAM:\nret"},
      // Around a loop: a register that the body leaves alone and the exit
      // overwrites is dead; one that the body reads, also before the asked
      // position, is not.
      {3, {"ld c, 5", "L:", "add a, b", "djnz L", "ld c, 2", "ld b, c", ".core.__END_PROGRAM:", "ret"},
       "L:\nadd a, b\ndjnz L\nld c, 2\nld b, c\n.core.__END_PROGRAM:\nret"},
      {3, {"ld c, 5", "L:", "add a, c", "djnz L", "ld c, 2", "ld b, c", ".core.__END_PROGRAM:", "ret"},
       "ld c, 5\nL:\nadd a, c\ndjnz L\nld c, 2\nld b, c\n.core.__END_PROGRAM:\nret"},
      {3, {"L:", "add a, c", "ld c, 5", "djnz L", "ld c, 2", "ld b, c", ".core.__END_PROGRAM:", "ret"},
       "L:\nadd a, c\nld c, 5\ndjnz L\nld c, 2\nld b, c\n.core.__END_PROGRAM:\nret"},
  };
  for (const auto& c : cases) {
    auto text = optimizeWith(patterns, c.input, c.level);
    ASSERT_TRUE(text) << c.expected;
    EXPECT_EQ(*text, c.expected);
  }
}

// Liveness of the two flag groups, of registers moved by "exx", and of
// registers that a listed runtime routine sets on every return.
TEST(BlockLiveness, FlagGroupsExchangedSetsAndRoutineWrites) {
  struct Case {
    Lines program;
    std::size_t block, start;
    std::string name;
    bool needed;
  };
  auto withExit = [&](Lines lines) {
    lines.push_back(".core.__END_PROGRAM:");
    lines.push_back("ret");
    return lines;
  };
  const Case cases[] = {
      // A jump on the carry reads the carry only; one on zero the other flags only.
      {withExit({"add a, b", "jp c, L", "L:", "xor a"}), 0, 1, "fc", true},
      {withExit({"add a, b", "jp c, L", "L:", "xor a"}), 0, 1, "fnc", false},
      {withExit({"add a, b", "jp z, L", "L:", "xor a"}), 0, 1, "fc", false},
      {withExit({"add a, b", "jp z, L", "L:", "xor a"}), 0, 1, "fnc", true},
      {withExit({"add a, b", "jp z, L", "L:", "xor a"}), 0, 1, "f", true},
      // A 16-bit add sets the carry and keeps the other flags.
      {withExit({"or a", "add hl, de", "jp c, L", "L:", "xor a"}), 0, 1, "fc", false},
      {withExit({"or a", "add hl, de", "jp z, L", "L:", "xor a"}), 0, 1, "fnc", true},
      // Other readers of F read both groups, also after the block.
      {withExit({"or a", "jp c, L", "L:", "adc a, 0", "xor a"}), 0, 1, "fnc", true},
      {withExit({"or a", "jp c, L", "L:", "push af", "xor a"}), 0, 1, "fnc", true},
      // "exx" moves what is asked about to the other set and back.
      {withExit({"exx", "ld d, 0", "exx", "ld b, d"}), 0, 0, "d", true},
      {withExit({"exx", "ld d, 0", "exx", "ld d, 5", "ld b, d"}), 0, 0, "d", false},
      {withExit({"exx", "ld b, d", "exx", "ld d, 5", "ld b, d"}), 0, 0, "d", false},
      {withExit({"exx", "ld b, d", "exx", "ld d, 5", "ld b, d"}), 0, 1, "d", true},
      {withExit({"exx", "ld b, 1"}), 0, 0, "d", true},
      // A listed routine that sets a register on every return ends its life;
      // one that keeps it, or one that is not listed, does not.
      {withExit({"call .core.COPY_ATTR", "ld b, h", "ld c, a"}), 0, 0, "h", false},
      {withExit({"call .core.COPY_ATTR", "ld b, h", "ld c, a"}), 0, 0, "a", false},
      {withExit({"call .core.COPY_ATTR", "ld b, d"}), 0, 0, "d", true},
      {withExit({"call .core.COPY_ATTR", "jp c, L", "L:", "ld bc, 0"}), 0, 0, "fc", false},
      {withExit({"call .core.PRINT_EOL", "ld b, h", "ld c, a"}), 0, 0, "h", true},
      // A routine met again on the way on from itself adds no reader.
      {withExit({"call .core.PRINT_EOL", "call .core.PRINT_EOL", "ld d, 1", "ld b, d"}), 0, 0, "d", false},
      {withExit({"call .core.PRINT_EOL", "call .core.PRINT_EOL", "ld b, d"}), 0, 0, "d", true},
      {withExit({"call .core.__OTHER", "ld b, 0", "ld c, 0"}), 0, 0, "h", true},
  };
  for (const auto& c : cases) {
    AsmOptimizer run;
    ASSERT_TRUE(resetAsmOptimizer(run));
    Lines lines = c.program;
    ASSERT_TRUE(asmOptimize(run, lines, 3));
    ASSERT_LT(c.block, run.blocks.size());
    std::string listing;
    for (const auto& l : c.program) listing += l + "; ";
    EXPECT_EQ(isRegisterNeeded(*run.blocks[c.block], {c.name}, c.start), c.needed)
        << listing << "asking " << c.name << " from line " << c.start;
  }
}

// A return goes on to the code after the calls of its subroutine when only
// calls enter the subroutine and nothing in it moves the stack; otherwise it
// may go anywhere and every register counts as read.
TEST(BlockLiveness, ReturnsOfSubroutinesThatKeepTheStack) {
  auto program = [](Lines sub, Lines before = {}) {
    Lines lines = before;
    for (std::string_view l : {"ld a, 5", "call S", "ld b, 0", "ld c, 0", "jp .core.__END_PROGRAM", "S:"})
      lines.emplace_back(l);
    for (auto& l : sub) lines.push_back(l);
    lines.push_back(".core.__END_PROGRAM:");
    lines.push_back("ret");
    return lines;
  };
  struct Case {
    std::string what;
    Lines program;
    std::size_t block;
    bool needed;
  };
  const Case cases[] = {
      {"a return straight back", program({"ret"}), 0, false},
      {"a return reached by a jump", program({"jp S2", "nop", "S2:", "ret"}), 0, false},
      {"a subroutine that calls itself", program({"dec e", "call nz, S", "ret"}), 0, false},
      {"a subroutine that calls a clean one", program({"call T", "ret", "T:", "ret"}), 0, false},
      {"a return that reads A", program({"ld b, a", "ret"}), 0, true},
      {"a subroutine that saves a pair", program({"push bc", "pop bc", "ret"}), 0, true},
      {"a subroutine that takes its return address", program({"pop hl", "jp (hl)"}), 0, true},
      {"a subroutine whose callee drops its return", program({"call T", "ret", "T:", "pop hl", "ret"}), 0, true},
      {"a subroutine whose callee moves SP", program({"call T", "ret", "T:", "ld sp, hl", "ret"}), 0, true},
      {"a subroutine also entered by a jump", program({"ret"}, {"jp z, S"}), 1, true},
      {"a subroutine whose address is taken", program({"ret"}, {"ld hl, S"}), 0, true},
      {"a subroutine that runs into outside code", program({"jp .core.__ELSEWHERE"}), 0, true},
  };
  for (const auto& c : cases) {
    AsmOptimizer run;
    ASSERT_TRUE(resetAsmOptimizer(run));
    Lines lines = c.program;
    ASSERT_TRUE(asmOptimize(run, lines, 3));
    ASSERT_LT(c.block, run.blocks.size());
    BasicBlock& caller = *run.blocks[c.block];
    // From the call on: A is read only if the subroutine, or where its
    // return may lead, reads it.
    EXPECT_EQ(isRegisterNeeded(caller, {"a"}, caller.lines.size() - 1), c.needed) << c.what;
  }
}

TEST(BlockOptimizer, PatternErrorsEndTheRun) {
  const auto patterns = patternsOf({"OLEVEL: 3\nOFLAG: 1\nREPLACE {{\nnop\n}}\nWITH {{\n}}\nIF {{\n$9\n}}\n"});
  auto text = optimizeWith(patterns, {"nop"}, 3);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), ErrorCode::UnboundVar);
  // Level 3 patterns are not used at -O2.
  EXPECT_TRUE(optimizeWith(patterns, {"nop"}, 2));
}

// Patterns that undo each other, long chains of blocks and long blocks end.
TEST(BlockOptimizer, LargeAndLoopingInputsEnd) {
  const auto flipFlop = patternsOf({"OLEVEL: 3\nOFLAG: 1\nREPLACE {{\nld a, b\n}}\nWITH {{\nld a, c\n}}\n",
                                    "OLEVEL: 3\nOFLAG: 2\nREPLACE {{\nld a, c\n}}\nWITH {{\nld a, b\n}}\n"});
  EXPECT_TRUE(optimizeWith(flipFlop, {"ld a, b", "ret"}, 3));
  Lines chain;
  for (int i = 0; i < 2000; ++i) {
    chain.push_back("jp nz, L" + std::to_string(i));
    chain.push_back("L" + std::to_string(i) + ":");
  }
  chain.push_back("ld a, 1");
  auto patterns = patternsOf({deadLoad});
  EXPECT_TRUE(optimizeWith(patterns, chain, 4));
  Lines flat(2000, "ld a, (hl)");
  EXPECT_TRUE(optimizeWith(patterns, flat, 4));
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// The routine blocks that a reset makes, in table order, with what they read.
TEST(AsmOptimize, ResetMakesThePseudoBlocks) {
  AsmOptimizer run;
  ASSERT_TRUE(resetAsmOptimizer(run));
  const Lines all = {"a", "b", "c", "d", "e", "f", "h", "l", "ixh", "ixl", "iyh", "iyl", "r", "i", "sp"};
  const std::pair<std::string, Lines> rows[] = {
      {"*START*", all},         {"*__END_PROGRAM*", {"b", "c"}},
      {"__ADDF", {"a", "e", "d", "b", "c"}},     {"__SUBF", {"a", "e", "d", "b", "c"}},
      {"__DIVF", {"a", "e", "d", "b", "c"}},     {"__MULF", {"a", "e", "d", "b", "c"}},
      {"__GEF", {"a", "e", "d", "b", "c"}},      {"__GTF", {"a", "e", "d", "b", "c"}},
      {"__EQF", {"a", "e", "d", "b", "c"}},      {"__STOREF", {"h", "l", "a", "e", "d", "b", "c"}},
      {"PRINT_AT", {"a"}},      {"INK", {"a"}},  {"INK_TMP", {"a"}},  {"PAPER", {"a"}},
      {"PAPER_TMP", {"a"}},     {"RND", {}},     {"INKEY", {}},       {"PLOT", {"a"}},
      {"DRAW", {"h", "l"}},     {"DRAW3", {"a", "b", "c", "d", "e"}}, {"__ARRAY", {"h", "l"}},
      {"__MEMCPY", {"b", "c", "d", "e", "h", "l"}},                   {"__PLOADF", all},
      {"__PSTOREF", all},
  };
  ASSERT_EQ(run.labelMap.size(), std::size(rows));
  ASSERT_EQ(run.ownedBlocks.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& [key, readSet] = rows[i];
    auto it = run.labelMap.find(key);
    ASSERT_NE(it, run.labelMap.end()) << key;
    EXPECT_EQ(it->second.block, run.ownedBlocks[i].get()) << key;
    EXPECT_TRUE(it->second.block->isPseudo);
    EXPECT_EQ(it->second.block->readSet, readSet) << key;
    ASSERT_EQ(it->second.block->lines.size(), 1u);
    EXPECT_EQ(it->second.block->lines[0].text, "ret");
  }
  EXPECT_EQ(run.labelMap.find("*__END_PROGRAM*")->second.name, "__END_PROGRAM");
}

}  // namespace
}  // namespace mvn
