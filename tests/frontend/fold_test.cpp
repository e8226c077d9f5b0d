/*
 * Tests constant folding directly on numbers and strings, without a parser. The string evaluator
 * returns a value, the position where it stopped and a fault, and the tests check that these agree
 * for both accepted and refused text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frontend/fold.h"

namespace mvn {
namespace {

// Row i must belong to the function with enum value 15 + i, so the enum and the table have to
// change together. ABS has a fold of its own and no row here, hence the null result.
TEST(MathFoldTable, NineRowsInBuiltinOrder) {
  ASSERT_EQ(MathFoldTable.size(), 9u);
  for (std::size_t i = 0; i < MathFoldTable.size(); ++i)
    EXPECT_EQ(static_cast<int>(MathFoldTable[i].function), 15 + static_cast<int>(i));
  EXPECT_EQ(MathFoldTable[0].fold(0), 0);
  EXPECT_DOUBLE_EQ(MathFoldTable[8].fold(2), 1.4142135623730951);
  EXPECT_EQ(mathFoldFor(BuiltinFunction::LN), &MathFoldTable[6]);
  EXPECT_EQ(mathFoldFor(BuiltinFunction::ABS), nullptr);
}

// The bitwise form drops the fraction first: 2.7 becomes 2, and NOT 2 is -3. NaN is neither above
// nor below zero, so its sign is 0.
TEST(UnaryFolds, Values) {
  EXPECT_EQ(foldNegate(255), -255);
  EXPECT_EQ(foldLogicalNot(0), 1);
  EXPECT_EQ(foldLogicalNot(5), 0);
  EXPECT_EQ(foldBitwiseNot(0), -1);
  EXPECT_EQ(foldBitwiseNot(255), -256);
  EXPECT_EQ(foldBitwiseNot(2.7), -3);
  EXPECT_EQ(foldAbs(-3), 3);
  EXPECT_EQ(foldSign(-7), -1);
  EXPECT_EQ(foldSign(0), 0);
  EXPECT_EQ(foldSign(NAN), 0);
}

struct EvalCase {
  const char* text;
  double value;
  // Index of the first character not used: 2 for "12abc". Blanks after the value count as used, so
  // " 1 + 2 * 3 " stops at 11.
  std::size_t stop;
};

// Trailing text is no fault once a value has been read. In "2^-1*4" the sign covers just the 1,
// giving 0.5 * 4 = 2.
TEST(NumericStrings, Evaluates) {
  const EvalCase cases[] = {
      {" 1 + 2 * 3 ", 7, 11}, {"2 ** 3 ** 2", 512, 11}, {"-(4)", -4, 4},     {"1e3", 1000, 3},
      {"8-3-2", 3, 5},        {"12abc", 12, 2},         {"+-+5", -5, 4},     {"(1+2)*(3)", 9, 9},
      {"7/2", 3.5, 3},        {"1.5E-1", 0.15, 6},      {"1e", 1, 1},        {"3 )", 3, 2},
      {"2 ^ 3 ^ 2", 512, 9},  {"2^-1*4", 2, 6},
  };
  for (const EvalCase& c : cases) {
    NumericStringValue r = evalConstNumericString(c.text);
    ASSERT_TRUE(r.value.has_value()) << c.text;
    EXPECT_DOUBLE_EQ(*r.value, c.value) << c.text;
    EXPECT_EQ(r.stop, c.stop) << c.text;
    EXPECT_EQ(r.fault, NumericStringFault::none);
  }
}

// An operator without a right operand is malformed, unlike the unfinished exponent "1e", which is
// read as 1. The divisor of "4 / (2 - 2)" is zero only after evaluation.
TEST(NumericStrings, RefusesWhatItCannotEvaluate) {
  struct Case {
    std::string text;
    NumericStringFault fault;
  } cases[] = {
      {"", NumericStringFault::malformed},
      {"abc", NumericStringFault::malformed},
      {"1..2", NumericStringFault::malformed},
      {"(1", NumericStringFault::malformed},
      {"1 +", NumericStringFault::malformed},
      {"2 *", NumericStringFault::malformed},
      {"2 / x", NumericStringFault::malformed},
      {"1/0", NumericStringFault::divisionByZero},
      {"4 / (2 - 2)", NumericStringFault::divisionByZero},
      {std::string(100000, '(') + "1" + std::string(100000, ')'), NumericStringFault::tooDeep},
      {std::string(100000, '-') + "1", NumericStringFault::tooDeep},
      {[] {
         // Powers group from the right, so a long chain nests as parentheses do and must meet the
         // same limit.
         std::string s = "2";
         for (int i = 0; i < 50000; ++i) s += "**2";
         return s;
       }(),
       NumericStringFault::tooDeep},
  };
  for (const Case& c : cases) {
    NumericStringValue r = evalConstNumericString(c.text);
    // The text is cut to 20 characters because some inputs are over 100000 long.
    EXPECT_FALSE(r.value.has_value()) << c.text.substr(0, 20);
    EXPECT_EQ(r.fault, c.fault) << c.text.substr(0, 20);
  }
  std::string deepButFine = std::string(100, '(') + "1" + std::string(100, ')');
  EXPECT_EQ(evalConstNumericString(deepButFine).value, 1.0);
}

// The shortest digits that give back the same double are wanted, without an exponent: 1e-3 prints
// as 0.001. Negative zero loses its sign.
TEST(NumberText, ShortestPlainDecimal) {
  EXPECT_EQ(formatNumberText(std::int64_t{-3}), "-3");
  EXPECT_EQ(formatNumberText(0.1), "0.1");
  EXPECT_EQ(formatNumberText(1.5), "1.5");
  EXPECT_EQ(formatNumberText(1234.25), "1234.25");
  EXPECT_EQ(formatNumberText(1e-3), "0.001");
  EXPECT_EQ(formatNumberText(-0.0), "0");
}

}  // namespace
}  // namespace mvn
