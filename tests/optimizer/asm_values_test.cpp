/*
 * Checks the helpers that work on values held as text: expression evaluation, number operands,
 * index operands and the naming of unknown values. The larger tests loop over tables that pair an
 * input text with its expected outcome, and they print that text on a mismatch. Evaluation moves a
 * cursor along the text, while fresh unknowns take their numbers from a counter the caller owns.
 */
#include <gtest/gtest.h>

#include "optimizer/asm_values.h"

namespace mvn {
namespace {

// When ok is false the later fields are not looked at; otherwise isFloat picks whether integer or
// real is compared.
struct ExprCase {
  std::string_view text;
  bool ok;
  bool isFloat;
  std::int64_t integer;
  double real;
};

TEST(EvalIntExpr, GrammarAndOperations) {
  // Integer division rounds down and the remainder takes the divisor's sign: -7//2 is -4 and 7%-3
  // is -2. Power binds tighter than a leading minus, so -2**2 is -4, and groups from the right, so
  // 2**3**2 is 2**9 = 512. Integers must fit in 64 signed bits: 1<<62 does, while 1<<63 fails
  // instead of wrapping.
  const ExprCase cases[] = {
      {"1+2*3", true, false, 7, 0},
      {"(1+2)*3", true, false, 9, 0},
      {"7//2", true, false, 3, 0},
      {"-7//2", true, false, -4, 0},
      {"-7%3", true, false, 2, 0},
      {"7%-3", true, false, -2, 0},
      {"7/2", true, true, 0, 3.5},
      {"1<<62", true, false, 4611686018427387904, 0},
      {"1<<63", false, false, 0, 0},
      {"2<<62", false, false, 0, 0},
      {"-1>>1", true, false, -1, 0},
      {"2**10", true, false, 1024, 0},
      {"2**63", false, false, 0, 0},
      {"1**64", false, false, 0, 0},
      {"2**-1", true, true, 0, 0.5},
      {"-2**2", true, false, -4, 0},
      {"2**3**2", true, false, 512, 0},
      {"1.5|1", false, false, 0, 0},
      {"1|1.5", false, false, 0, 0},
      {"0x1F", true, false, 31, 0},
      {"0b101", true, false, 5, 0},
      {"0o17", true, false, 15, 0},
      {"0X1f", true, false, 31, 0},
      {"0x", false, false, 0, 0},
      {"1_000", true, false, 1000, 0},
      {".5", true, true, 0, 0.5},
      {"1e3", true, true, 0, 1000},
      {"2.", true, true, 0, 2},
      {"007", false, false, 0, 0},
      {"00", true, false, 0, 0},
      {"9223372036854775807", true, false, 9223372036854775807, 0},
      {"9223372036854775808", false, false, 0, 0},
      {"9223372036854775807+1", false, false, 0, 0},
      {"1/0", false, false, 0, 0},
      {"1//0", false, false, 0, 0},
      {"1%0.0", false, false, 0, 0},
      {"~0", true, false, -1, 0},
      {"~1.0", false, false, 0, 0},
      {"6 & 3 | 8 ^ 1", true, false, 11, 0},
      {"(1", false, false, 0, 0},
      {"abc", false, false, 0, 0},
      {"", false, false, 0, 0},
      {"$FF", false, false, 0, 0},
  };
  for (const auto& c : cases) {
    ExprCursor cursor{c.text, 0};
    auto r = evalIntExpr(cursor);
    // A mismatch leaves the test here, so the error or the result is read below only when it is
    // present.
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(r.error(), ErrorCode::Invalid) << c.text;
      continue;
    }
    EXPECT_EQ(r->isFloat, c.isFloat) << c.text;
    if (c.isFloat)
      EXPECT_DOUBLE_EQ(r->real, c.real) << c.text;
    else
      EXPECT_EQ(r->integer, c.integer) << c.text;
  }
}

TEST(EvalIntExpr, LeavesCursorAfterLastCharacterUsed) {
  ExprCursor cursor{"1+2 )", 0};
  ASSERT_TRUE(evalIntExpr(cursor));
  // Index 4 is the closing parenthesis, so the blank at index 3 has been consumed as well.
  EXPECT_EQ(cursor.position, 4u);
}

TEST(EvalIntExpr, DeepNestingFailsInsteadOfOverflowingTheStack) {
  std::string deep(100000, '(');
  deep += "1";
  ExprCursor cursor{deep, 0};
  EXPECT_FALSE(evalIntExpr(cursor));
  // Unlike the unclosed parentheses above, this text is well formed, so its failure comes from a
  // limit on nesting.
  std::string minus(100000, '-');
  minus += "1";
  ExprCursor cursor2{minus, 0};
  EXPECT_FALSE(evalIntExpr(cursor2));
}

TEST(OperandNumberText, RecognitionAndValue) {
  struct Case {
    std::string_view text;
    bool isNumber;
    std::optional<std::int64_t> value;
  };
  // A text can count as a number and still have no value, as 007 and numbers beyond 64 signed bits
  // do. Fractions are cut toward zero: -3.7 gives -3, not -4. With the h suffix the text has to
  // start with a digit, so 0FFh is 255 but FFh is no number.
  const Case cases[] = {
      {"$FF", true, 255},   {"0FFh", true, 255},     {"%101", true, 5},      {"101b", true, 5},
      {"-5", true, -5},     {"3.7", true, 3},        {"-3.7", true, -3},     {"007", true, std::nullopt},
      {"(5)", false, std::nullopt}, {"$", false, std::nullopt}, {"b", false, std::nullopt},
      {"hl", false, std::nullopt},  {"_label", false, std::nullopt}, {" 12 ", true, 12},
      {"99999999999999999999", true, std::nullopt}, {"FFh", false, std::nullopt}, {"", false, std::nullopt},
      {"1e300", true, std::nullopt},
      // Value texts of the simulation: unknowns and plain decimals at the
      // edges of the short reading.
      {"*UNKNOWN_3", false, std::nullopt}, {"*UNKNOWN_3|*UNKNOWN_4", false, std::nullopt},
      {"5|*UNKNOWN_4", false, std::nullopt}, {"0", true, 0}, {"-0", true, 0}, {"-", false, std::nullopt},
      {"--5", true, 5}, {"-007", true, std::nullopt}, {"12a", false, std::nullopt},
      {"123456789012345678", true, 123456789012345678}, {"-123456789012345678", true, -123456789012345678},
      {"1234567890123456789", true, 1234567890123456789}, {"9223372036854775808", true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isNumberText(c.text), c.isNumber) << c.text;
    EXPECT_EQ(numericValue(c.text), c.value) << c.text;
  }
}

TEST(SplitIndexOperand, Forms) {
  // The register comes back in lower case and the offset stays text, with its sign held apart. A
  // sign with nothing after it gives an empty offset, not a failure.
  EXPECT_EQ(splitIndexOperand("ix+5"), (IndexOffset{"ix", "5", '+'}));
  EXPECT_EQ(splitIndexOperand("IY - 3"), (IndexOffset{"iy", "3", '-'}));
  EXPECT_EQ(splitIndexOperand("ix+"), (IndexOffset{"ix", "", '+'}));
  EXPECT_FALSE(splitIndexOperand("ix"));
  EXPECT_FALSE(splitIndexOperand("ixh"));
  EXPECT_FALSE(splitIndexOperand("hl+1"));
}

TEST(UnknownValues, FreshUnknownsAndTheirTests) {
  std::uint32_t counter = 0;
  EXPECT_EQ(newUnknownValue(counter), "*UNKNOWN_1");
  EXPECT_EQ(newUnknownValue(counter), "*UNKNOWN_2");
  EXPECT_TRUE(hasUnknownPart("*UNKNOWN_3"));
  EXPECT_TRUE(hasUnknownPart("*UNKNOWN_3|7"));
  EXPECT_TRUE(hasUnknownPart("7|*UNKNOWN_3"));
  EXPECT_FALSE(hasUnknownPart("7|8"));
  EXPECT_FALSE(hasUnknownPart("label"));
  EXPECT_FALSE(hasUnknownPart("*UNKNOWN_1|2|3"));
  EXPECT_TRUE(hasUnknownPart(std::nullopt));
  EXPECT_FALSE(isUnknownComposite("*UNKNOWN_3"));
  EXPECT_TRUE(isUnknownComposite("*UNKNOWN_3|7"));
  EXPECT_EQ(joinPairValue("1", "2"), "1|2");
  EXPECT_EQ(takeLowByte("4660", counter), "52");
  EXPECT_EQ(takeLowByte("-1", counter), "255");
  EXPECT_EQ(takeLowByte("*UNKNOWN_1|*UNKNOWN_2", counter), "*UNKNOWN_2");
  EXPECT_EQ(takeLowByte("*UNKNOWN_9", counter), "*UNKNOWN_9");
  // The low byte of a label cannot be worked out, so a fresh unknown is drawn. Its number 3 shows
  // that the four calls above left the counter at 2.
  EXPECT_EQ(takeLowByte("label", counter), "*UNKNOWN_3");
}

}  // namespace
}  // namespace mvn
