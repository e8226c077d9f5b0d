#pragma once
// Parse-time folding of unary operators and builtin functions, the evaluator of
// constant numeric strings behind VAL, and the text form of a number behind STR.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mvn {

// The builtin functions as `builtin` nodes number them.
enum class BuiltinFunction : std::uint8_t {
  RND, INKEY, CHR, STR, PEEK, IN, USR_STR, USR, LBOUND, UBOUND, LEN, VAL, CODE, SGN, ABS,
  SIN, COS, TAN, ASN, ACS, ATN, LN, EXP, SQR,
};
inline constexpr std::size_t BuiltinFunctionCount = 24;

using UnaryFold = double (*)(double);

double foldNegate(double x);
double foldLogicalNot(double x);
double foldBitwiseNot(double x);
double foldAbs(double x);
double foldSign(double x);

struct MathFoldRow {
  UnaryFold fold;
  BuiltinFunction function;
};
// SIN to SQR, in builtin order.
extern const std::array<MathFoldRow, 9> MathFoldTable;
// The row of a math builtin, or nullptr.
const MathFoldRow* mathFoldFor(BuiltinFunction function);

enum class NumericStringFault : std::uint8_t {
  none,
  malformed,       // not an expression of numbers, signs, parentheses and operators
  divisionByZero,  // a divisor evaluated to 0
  tooDeep,         // signs, parentheses or powers nested beyond the evaluator's bound
};

struct NumericStringValue {
  std::optional<double> value;  // none when evaluation failed
  std::size_t stop = 0;         // where evaluation stopped
  NumericStringFault fault = NumericStringFault::none;
};

// Nesting beyond this many levels of signs, parentheses or powers is refused,
// so no string can exhaust the stack; the run-time VAL keeps the same bound.
inline constexpr std::uint32_t MaxNumericStringDepth = 256;

// Evaluates "+", "-", "*", "/", "^" or "**" (right-grouping) and parentheses over
// decimal numbers, skipping blanks; any other character ends the expression.
NumericStringValue evalConstNumericString(std::string_view text);

// A number as STR shows it: an integer in decimal, a double in the shortest
// plain decimal form that reads back to it.
std::string formatNumberText(std::int64_t value);
std::string formatNumberText(double value);

}  // namespace mvn
