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
}

}  // namespace
}  // namespace mvn
