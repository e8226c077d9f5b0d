/*
 * Computes unary operators and math functions on doubles and evaluates constant numeric strings by
 * recursive descent. evalConstNumericString builds a fresh evaluator whose methods call down from
 * expression through term, power and factor to number, all moving one cursor, pos_, over the text.
 * The first fault stays in fault_ and stops the loops, so a partial value still travels up but
 * run() withholds it. Math builtins are found through a table that pairs each function with its
 * fold.
 */
#include "frontend/fold.h"
#include "common/text.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "frontend/lexer.h"

namespace mvn {
namespace {

double foldSin(double x) { return std::sin(x); }
double foldCos(double x) { return std::cos(x); }
double foldTan(double x) { return std::tan(x); }
double foldAsin(double x) { return std::asin(x); }
double foldAcos(double x) { return std::acos(x); }
double foldAtan(double x) { return std::atan(x); }
double foldLog(double x) { return std::log(x); }
double foldExp(double x) { return std::exp(x); }
double foldSqrt(double x) { return std::sqrt(x); }

class NumericStringEvaluator {
 public:
  explicit NumericStringEvaluator(std::string_view text) : text_(text) {}

  // Text left over after a complete expression is no fault: "12x" gives 12 with stop at 2, so a
  // caller that needs the whole string used must compare stop with its length.
  NumericStringValue run() {
    auto v = expression();
    NumericStringValue r;
    r.stop = pos_;
    r.fault = fault_;
    if (fault_ == NumericStringFault::none) r.value = v;
    return r;
  }

 private:
  // Each returns a value or sets fault_.
  double expression() {
    double value = term();
    while (ok()) {
      char op = peek();
      if (op != '+' && op != '-') break;
      ++pos_;
      double right = term();
      if (!ok()) break;
      value = op == '+' ? value + right : value - right;
    }
    return value;
  }

  double term() {
    double value = power();
    while (ok()) {
      char op = peek();
      if (op == '*' && at(pos_ + 1) == '*') break;
      if (op != '*' && op != '/') break;
      ++pos_;
      double right = power();
      if (!ok()) break;
      // Checked before dividing, so "1/0" ends in a fault rather than an infinity.
      if (op == '/' && right == 0) {
        fault_ = NumericStringFault::divisionByZero;
        break;
      }
      value = op == '*' ? value * right : value / right;
    }
    return value;
  }

  // Calling itself for the exponent makes powers group from the right: 2^3^2 is 2^9, or 512. A
  // sign is taken inside factor() and so binds first: -2^2 gives 4.
  double power() {
    double base = factor();
    bool caret = ok() && peek() == '^';
    if (caret || (ok() && peek() == '*' && at(pos_ + 1) == '*')) {
      pos_ += caret ? 1 : 2;
      // factor() gives its level back before returning, so a long chain such as 2^2^2 has to count
      // its own recursion here to meet the depth bound.
      if (!enter()) return 0;
      double exponent = power();
      leave();
      if (ok()) base = std::pow(base, exponent);
    }
    return base;
  }

  double factor() {
    if (!enter()) return 0;
    double value = 0;
    char c = peek();
    if (c == '+' || c == '-') {
      ++pos_;
      value = factor();
      if (c == '-') value = -value;
    } else if (c == '(') {
      ++pos_;
      value = expression();
      if (ok()) {
        if (peek() == ')')
          ++pos_;
        else
          fault_ = NumericStringFault::malformed;
      }
    } else {
      value = number();
    }
    leave();
    return value;
  }

  double number() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && (isDigit(text_[pos_]) || text_[pos_] == '.')) ++pos_;
    // An exponent is taken only when a digit follows, so in "2e" the cursor stays on the e and the
    // number reads as 2.
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      std::size_t q = pos_ + 1;
      if (q < text_.size() && (text_[q] == '+' || text_[q] == '-')) ++q;
      if (q < text_.size() && isDigit(text_[q])) {
        while (q < text_.size() && isDigit(text_[q])) ++q;
        pos_ = q;
      }
    }
    std::string run(text_.substr(start, pos_ - start));
    char* end = nullptr;
    double value = run.empty() ? 0 : std::strtod(run.c_str(), &end);
    // strtod must use up the whole run: for "1.2.3" it stops after "1.2", which is malformed. A
    // missing operand leaves the run empty and faults too.
    if (run.empty() || end != run.c_str() + run.size()) fault_ = NumericStringFault::malformed;
    return value;
  }

  char peek() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
    return at(pos_);
  }
  char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  bool ok() const { return fault_ == NumericStringFault::none; }
  bool enter() {
    if (++depth_ > MaxNumericStringDepth) {
      if (ok()) fault_ = NumericStringFault::tooDeep;
      --depth_;
      return false;
    }
    return ok();
  }
  void leave() { --depth_; }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t depth_ = 0;
  NumericStringFault fault_ = NumericStringFault::none;
};

}  // namespace

double foldNegate(double x) { return -x; }
double foldLogicalNot(double x) { return x == 0 ? 1 : 0; }
// The fraction is dropped before the bits are flipped: 5.7 becomes 5 and gives -6.
double foldBitwiseNot(double x) {
  // Values outside the signed 64-bit range are kept out by the caller.
  return static_cast<double>(~static_cast<std::int64_t>(std::trunc(x)));
}
double foldAbs(double x) { return std::fabs(x); }
double foldSign(double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }

const std::array<MathFoldRow, 9> MathFoldTable{{
    {foldSin, BuiltinFunction::SIN},
    {foldCos, BuiltinFunction::COS},
    {foldTan, BuiltinFunction::TAN},
    {foldAsin, BuiltinFunction::ASN},
    {foldAcos, BuiltinFunction::ACS},
    {foldAtan, BuiltinFunction::ATN},
    {foldLog, BuiltinFunction::LN},
    {foldExp, BuiltinFunction::EXP},
    {foldSqrt, BuiltinFunction::SQR},
}};

const MathFoldRow* mathFoldFor(BuiltinFunction function) {
  for (const MathFoldRow& row : MathFoldTable)
    if (row.function == function) return &row;
  return nullptr;
}

NumericStringValue evalConstNumericString(std::string_view text) { return NumericStringEvaluator(text).run(); }

std::string formatNumberText(std::int64_t value) { return std::to_string(value); }
std::string formatNumberText(double value) { return formatDoubleText(value); }

}  // namespace mvn
