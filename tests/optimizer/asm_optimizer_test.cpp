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

TEST(AsmOptimize, BlockOptimizerLevelsAreNotBuiltYet) {
  AsmOptimizer run;
  Lines lines = {"nop"};
  auto text = asmOptimize(run, lines, 3);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), ErrorCode::NotBuiltYet);
}

}  // namespace
}  // namespace mvn
