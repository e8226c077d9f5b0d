/*
 * Reads operand text as numbers, splits index-register operands, and builds and inspects the
 * "*UNKNOWN_<n>" texts that stand for values not known. numericValue and isNumberText first try
 * quickNumber, which settles plain decimals and texts starting with "*". What it leaves open goes
 * to Evaluator, a recursive-descent parser that advances the caller's ExprCursor, and then to
 * prefixed or suffixed forms such as "$1F" and "101b". Parse and arithmetic failures travel up as
 * results and end the evaluation. The counter behind the unknown texts belongs to the caller and
 * is advanced for each new one.
 */
#include "optimizer/asm_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "common/text.h"

namespace mvn {
namespace {

using Value = IntExprValue;

Value intValue(std::int64_t v) {
  Value r;
  r.integer = v;
  r.isFloat = false;
  return r;
}

// Leaves `integer` at 0, so that field means nothing once isFloat is set.
Value floatValue(double v) {
  Value r;
  r.real = v;
  r.isFloat = true;
  return r;
}

// Integers beyond 2^53 may be rounded here, so integer operands of +, -, *, // and % are computed
// without it.
double asDouble(const Value& v) { return v.isFloat ? v.real : static_cast<double>(v.integer); }

// Each level method parses operands of the next tighter level: |, then ^, &, shifts, sums, terms,
// unary signs, and ** tightest. Every method starts at the cursor and leaves it after what it
// consumed, so the levels need no other shared position.
class Evaluator {
 public:
  explicit Evaluator(ExprCursor& cursor) : c_(cursor) {}

  Result<Value> expression() { return orLevel(); }

 private:
  static constexpr int maxDepth = 200;
  ExprCursor& c_;
  // Raised by both orLevel and unaryLevel, so a parenthesis costs two steps and a sign one: 99
  // nested parentheses around a number pass, 100 fail. A refused entry leaves it raised, which
  // does no harm because the failure ends the evaluation and evalIntExpr builds a new Evaluator
  // per call.
  int depth_ = 0;

  void skipBlanks() {
    while (c_.position < c_.text.size() && (c_.text[c_.position] == ' ' || c_.text[c_.position] == '\t'))
      ++c_.position;
  }
  // Gives '\0' past the end, so callers can look ahead without a bounds check of their own.
  char peek(std::size_t ahead = 0) const {
    std::size_t p = c_.position + ahead;
    return p < c_.text.size() ? c_.text[p] : '\0';
  }
  // Consumes `op` when it follows, after blanks.
  bool accept(std::string_view op) {
    skipBlanks();
    if (c_.text.substr(c_.position).starts_with(op)) {
      c_.position += op.size();
      return true;
    }
    return false;
  }

  // One left-associative level: operands of `next` joined by the operators that
  // `findOperator` recognises at the cursor.
  template <class FindOperator>
  Result<Value> leftAssoc(Result<Value> (Evaluator::*next)(), FindOperator findOperator) {
    auto left = (this->*next)();
    if (!left) return left;
    Value acc = *left;
    // Folding into `acc` gives left associativity: "10-4-3" goes 10, 6, 3. An operator of a looser
    // level ends the loop unconsumed and is picked up by the caller's level.
    for (;;) {
      std::string_view op = findOperator();
      if (op.empty()) return acc;
      c_.position += op.size();
      auto right = (this->*next)();
      if (!right) return right;
      auto r = apply(op, acc, *right);
      if (!r) return r;
      acc = *r;
    }
  }

  // Only blanks are consumed; leftAssoc steps over the operator itself. The first match wins, so a
  // longer operator must be listed before its own prefix, as "//" is before "/". The returned view
  // points at a string literal and so outlives the list.
  std::string_view operatorAt(std::initializer_list<std::string_view> ops) {
    skipBlanks();
    auto rest = c_.text.substr(c_.position);
    for (auto op : ops)
      if (rest.starts_with(op)) return op;
    return {};
  }

  Result<Value> orLevel() {
    if (++depth_ > maxDepth) return fail(ErrorCode::Invalid);
    auto r = leftAssoc(&Evaluator::xorLevel, [this] { return operatorAt({"|"}); });
    --depth_;
    return r;
  }
  Result<Value> xorLevel() {
    return leftAssoc(&Evaluator::andLevel, [this] { return operatorAt({"^"}); });
  }
  Result<Value> andLevel() {
    return leftAssoc(&Evaluator::shiftLevel, [this] { return operatorAt({"&"}); });
  }
  Result<Value> shiftLevel() {
    return leftAssoc(&Evaluator::sumLevel, [this] { return operatorAt({"<<", ">>"}); });
  }
  Result<Value> sumLevel() {
    return leftAssoc(&Evaluator::termLevel, [this] { return operatorAt({"+", "-"}); });
  }
  Result<Value> termLevel() {
    return leftAssoc(&Evaluator::unaryLevel, [this]() -> std::string_view {
      auto op = operatorAt({"//", "**", "*", "/", "%"});
      return op == "**" ? std::string_view{} : op;  // "**" belongs to the power below
    });
  }

  // Nesting through parentheses and unary signs is bounded, so no text can
  // exhaust the stack.
  Result<Value> unaryLevel() {
    if (++depth_ > maxDepth) return fail(ErrorCode::Invalid);
    auto r = unary();
    --depth_;
    return r;
  }

  Result<Value> unary() {
    skipBlanks();
    char ch = peek();
    if (ch == '+') {
      ++c_.position;
      return unaryLevel();
    }
    if (ch == '-') {
      ++c_.position;
      // The operand includes any power, so "-2**2" is -(2**2) = -4.
      auto v = unaryLevel();
      if (!v) return v;
      if (v->isFloat) return floatValue(-v->real);
      // The negation of -2^63 does not fit. Literals stop at 2^63-1, so this value only arises
      // from arithmetic, as in "-(-9223372036854775807-1)".
      if (v->integer == std::numeric_limits<std::int64_t>::min()) return fail(ErrorCode::Invalid);
      return intValue(-v->integer);
    }
    if (ch == '~') {
      ++c_.position;
      auto v = unaryLevel();
      if (!v) return v;
      if (v->isFloat) return fail(ErrorCode::Invalid);
      return intValue(~v->integer);
    }
    auto base = primary();
    if (!base) return base;
    if (accept("**")) {
      // Going back through unaryLevel makes ** right-associative, so "2**3**2" is 2**9 = 512, and
      // allows a signed exponent as in "2**-1".
      auto exponent = unaryLevel();
      if (!exponent) return exponent;
      return power(*base, *exponent);
    }
    return base;
  }

  Result<Value> primary() {
    skipBlanks();
    char ch = peek();
    if (ch == '(') {
      ++c_.position;
      auto v = orLevel();
      if (!v) return v;
      if (!accept(")")) return fail(ErrorCode::Invalid);
      return v;
    }
    if (ch == '0') {
      // Setting bit 0x20 folds the letter to lower case, so "0X1F" and "0x1f" read alike. For a
      // lone "0" the look-ahead matches no prefix and the text falls through to decimalNumber.
      char r = static_cast<char>(peek(1) | 0x20);
      int base = r == 'b' ? 2 : r == 'o' ? 8 : r == 'x' ? 16 : 0;
      if (base != 0) return radixNumber(base);
    }
    if (isDigit(ch) || ch == '.' || ch == '_') return decimalNumber();
    return fail(ErrorCode::Invalid);
  }

  Result<Value> radixNumber(int base) {
    c_.position += 2;
    std::string digits;
    while (c_.position < c_.text.size()) {
      char ch = c_.text[c_.position];
      // The whole run of letters and digits is taken, so a digit foreign to the base fails the
      // number instead of ending it: "0b12" is an error, not 1 followed by "2".
      if (!isLetter(ch) && !isDigit(ch) && ch != '_') break;
      if (ch != '_') digits += ch;
      ++c_.position;
    }
    if (digits.empty() || digits.size() > 64) return fail(ErrorCode::Invalid);
    // The digits are read as unsigned, then must fit a signed value.
    std::uint64_t value = 0;
    for (char ch : digits) {
      int d = digitValue(ch, base);
      if (d < 0) return fail(ErrorCode::Invalid);
      // Tests value * base + d against the unsigned maximum by rearranging it, so that the check
      // itself cannot wrap.
      if (value > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / static_cast<unsigned>(base))
        return fail(ErrorCode::Invalid);
      value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return fail(ErrorCode::Invalid);
    return intValue(static_cast<std::int64_t>(value));
  }

  Result<Value> decimalNumber() {
    std::string digits;
    bool dot = false, exponent = false, anyDigit = false;
    while (c_.position < c_.text.size()) {
      char ch = c_.text[c_.position];
      if (isDigit(ch)) {
        anyDigit = true;
        digits += ch;
      } else if (ch == '_') {
      } else if (ch == '.' && !dot && !exponent) {
        dot = true;
        digits += ch;
      } else if ((ch == 'e' || ch == 'E') && !exponent && anyDigit) {
        exponent = true;
        digits += 'e';
        // A sign belongs to the number only directly after the "e"; elsewhere it ends the number
        // and is left for sumLevel. The extra step here covers the sign's predecessor, and the
        // step at the loop's end covers the sign.
        if (peek(1) == '+' || peek(1) == '-') {
          ++c_.position;
          digits += c_.text[c_.position];
        }
      } else {
        break;
      }
      ++c_.position;
    }
    if (!anyDigit || digits.size() > 64) return fail(ErrorCode::Invalid);
    if (!dot && !exponent) {
      // Leading zeros are refused unless every digit is zero: "012" fails, "00" is 0.
      if (digits.size() > 1 && digits[0] == '0' && digits.find_first_not_of('0') != std::string::npos)
        return fail(ErrorCode::Invalid);
      auto v = parseInteger<std::int64_t>(digits);
      if (!v) return fail(ErrorCode::Invalid);
      return intValue(*v);
    }
    if (digits.front() == '.') digits.insert(digits.begin(), '0');
    if (digits.back() == '.') digits += '0';
    char* end = nullptr;
    double v = std::strtod(digits.c_str(), &end);
    // A bare exponent is caught here: for "2e" strtod stops before the "e". Too large a value such
    // as "1e999" is not caught; it becomes infinity, which numericValue later drops by its range
    // check.
    if (end != digits.c_str() + digits.size()) return fail(ErrorCode::Invalid);
    return floatValue(v);
  }

  static Result<Value> power(const Value& a, const Value& b) {
    if (a.isFloat || b.isFloat) return floatValue(std::pow(asDouble(a), asDouble(b)));
    std::int64_t base = a.integer, e = b.integer;
    // A negative exponent gives a float even for integers: "2**-1" is 0.5.
    if (e < 0) return floatValue(std::pow(asDouble(a), asDouble(b)));
    // From 64 up, any base of magnitude two or more overflows; 63 must still pass because (-2)**63
    // is exactly -2^63.
    if (e >= 64) return fail(ErrorCode::Invalid);
    if (base == 1 || e == 0 || (base == -1 && e % 2 == 0)) return intValue(1);
    if (base == -1) return intValue(-1);
    if (base == 0) return intValue(0);
    std::int64_t result = 1;
    // Square-and-multiply: for 3**5 the result becomes 3, the base goes 9 then 81, and the last
    // set bit gives 3 * 81 = 243.
    while (e != 0) {
      if (e & 1) {
        if (__builtin_mul_overflow(result, base, &result)) return fail(ErrorCode::Invalid);
      }
      e >>= 1;
      // Squaring is skipped after the last bit. Otherwise 2**62 would fail on squaring 2^32,
      // although its result is already complete and fits.
      if (e != 0 && __builtin_mul_overflow(base, base, &base)) return fail(ErrorCode::Invalid);
    }
    return intValue(result);
  }

  static Result<Value> apply(std::string_view op, const Value& a, const Value& b) {
    bool anyFloat = a.isFloat || b.isFloat;
    // Meaningful only when neither operand is a float; each use below comes after that has been
    // ruled out.
    std::int64_t x = a.integer, y = b.integer, r = 0;
    if (op == "|" || op == "^" || op == "&" || op == "<<" || op == ">>") {
      if (anyFloat) return fail(ErrorCode::Invalid);
      if (op == "|") return intValue(x | y);
      if (op == "^") return intValue(x ^ y);
      if (op == "&") return intValue(x & y);
      if (y < 0 || y > 62) return fail(ErrorCode::Invalid);
      if (op == ">>") return intValue(x >> y);
      // Multiplying in 128 bits keeps the exact product, at most 2^125 in magnitude, so the range
      // check sees the true value, also for negative x.
      __int128 wide = static_cast<__int128>(x) * (static_cast<__int128>(1) << y);
      if (wide > std::numeric_limits<std::int64_t>::max() || wide < std::numeric_limits<std::int64_t>::min())
        return fail(ErrorCode::Invalid);
      return intValue(static_cast<std::int64_t>(wide));
    }
    if (op == "+" || op == "-" || op == "*") {
      if (anyFloat) {
        double p = asDouble(a), q = asDouble(b);
        return floatValue(op == "+" ? p + q : op == "-" ? p - q : p * q);
      }
      bool overflow = op == "+"   ? __builtin_add_overflow(x, y, &r)
                      : op == "-" ? __builtin_sub_overflow(x, y, &r)
                                  : __builtin_mul_overflow(x, y, &r);
      if (overflow) return fail(ErrorCode::Invalid);
      return intValue(r);
    }
    // "/", "//", "%"
    if (asDouble(b) == 0.0) return fail(ErrorCode::Invalid);
    // The quotient is a float even for two integers: "6/2" is 3.0, which the bitwise operators
    // then refuse.
    if (op == "/") return floatValue(asDouble(a) / asDouble(b));
    if (anyFloat) {
      double p = asDouble(a), q = asDouble(b);
      if (op == "//") return floatValue(std::floor(p / q));
      double m = std::fmod(p, q);
      if (p < 0) m = std::fmod(m + q, q);
      return floatValue(m);
    }
    // This quotient would be 2^63, which does not fit, and the division would be undefined
    // behaviour.
    if (x == std::numeric_limits<std::int64_t>::min() && y == -1) return fail(ErrorCode::Invalid);
    std::int64_t q = x / y, m = x % y;
    // C++ division truncates, so a nonzero remainder whose sign differs from the divisor's moves
    // the quotient down by one: -7 // 2 has q = -3, m = -1 and gives -4. The remainder is shifted
    // to match, so -7 % 2 is -1 + 2 = 1.
    if (op == "//") return intValue((m != 0 && ((m < 0) != (y < 0))) ? q - 1 : q);
    return intValue((m != 0 && ((m < 0) != (y < 0))) ? m + y : m);
  }
};

bool onlyBlanksFollow(const ExprCursor& c) {
  // The position is clamped because substr throws when it starts past the end.
  return trim(c.text.substr(std::min(c.position, c.text.size())), " \t").empty();
}

// True for an empty text, so callers must rule out a bare prefix or suffix themselves.
bool allOf(std::string_view s, bool (*pred)(char)) {
  for (char ch : s)
    if (!pred(ch)) return false;
  return true;
}

bool isBinaryDigit(char c) { return c == '0' || c == '1'; }

std::optional<std::int64_t> readInteger(std::string_view digits, int base) {
  auto v = parseInteger<std::int64_t>(digits, base);
  if (!v) return std::nullopt;
  return *v;
}

// The value texts of the simulation are mostly unknowns ("*UNKNOWN_7", which
// no reading takes for a number) and plain decimals: both are told without
// the evaluator, with the answers it would give.
enum class QuickNumber { unknown, notNumber, number };

// Expects text already trimmed and writes `value` only when it returns `number`. The answer
// `unknown` means undecided, not that the text is no number.
QuickNumber quickNumber(std::string_view t, std::int64_t& value) {
  if (t.empty()) return QuickNumber::unknown;
  if (t[0] == '*') return QuickNumber::notNumber;
  const std::size_t first = t[0] == '-' ? 1 : 0;
  const std::size_t digits = t.size() - first;
  // Leading zeros ("007") and long digit runs take the full reading.
  if (digits == 0 || digits > 18 || (t[first] == '0' && digits > 1)) return QuickNumber::unknown;
  // At most 18 digits get here, so the sum stays below 10^18 and cannot overflow.
  std::int64_t v = 0;
  for (std::size_t i = first; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return QuickNumber::unknown;
    v = v * 10 + (t[i] - '0');
  }
  value = first == 1 ? -v : v;
  return QuickNumber::number;
}

}  // namespace

// Text after a complete expression is no error: "5)" gives 5 with the cursor on ")". Callers that
// need the whole text used must check the rest, as isNumberText does with onlyBlanksFollow.
Result<IntExprValue> evalIntExpr(ExprCursor& cursor) { return Evaluator(cursor).expression(); }

bool isNumberText(std::string_view text) {
  std::string_view t = trim(text, " \t\r\n");
  if (t.empty()) return false;
  std::int64_t quick = 0;
  if (auto q = quickNumber(t, quick); q != QuickNumber::unknown) return q == QuickNumber::number;
  // Must come before the evaluator, which would read "(5)" as 5.
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') return false;
  ExprCursor cursor{t, 0};
  if (evalIntExpr(cursor) && onlyBlanksFollow(cursor)) return true;
  // Accepts digit runs that the evaluator refuses, such as "007" or values beyond 64 bits. For
  // "007" numericValue still returns nullopt, so a true result here does not promise a value.
  std::string_view unsignedPart = (t[0] == '+' || t[0] == '-') ? t.substr(1) : t;
  if (!unsignedPart.empty() && allOf(unsignedPart, isDigit)) return true;
  // Without this, a lone "$", "%" or "b" would pass below, since allOf accepts the empty rest.
  if (t.size() == 1) return false;
  if (t[0] == '$' && allOf(t.substr(1), isHexDigit)) return true;
  // The first character must be a decimal digit: "0FFh" is a number, "FFh" is not.
  if (isDigit(t[0]) && (t.back() == 'h' || t.back() == 'H') && allOf(t.substr(1, t.size() - 2), isHexDigit))
    return true;
  if (t[0] == '%' && allOf(t.substr(1), isBinaryDigit)) return true;
  if ((t.back() == 'b' || t.back() == 'B') && allOf(t.substr(0, t.size() - 1), isBinaryDigit)) return true;
  return false;
}

std::optional<std::int64_t> numericValue(std::string_view text) {
  std::int64_t quick = 0;
  switch (quickNumber(trim(text, " \t\r\n"), quick)) {
    case QuickNumber::number: return quick;
    case QuickNumber::notNumber: return std::nullopt;
    case QuickNumber::unknown: break;
  }
  // Also guarantees that the trimmed text is not empty, which the t[0] and t.back() reads below
  // depend on.
  if (!isNumberText(text)) return std::nullopt;
  std::string_view t = trim(text, " \t\r\n");
  if (t[0] == '$') return readInteger(t.substr(1), 16);
  if (t[0] == '%') return readInteger(t.substr(1), 2);
  if (t.back() == 'B' || t.back() == 'b') return readInteger(t.substr(0, t.size() - 1), 2);
  if (t.back() == 'H' || t.back() == 'h') return readInteger(t.substr(0, t.size() - 1), 16);
  ExprCursor cursor{t, 0};
  auto v = evalIntExpr(cursor);
  if (!v || !onlyBlanksFollow(cursor)) return std::nullopt;
  if (!v->isFloat) return v->integer;
  // Drops the fraction toward zero, unlike "//": "-7/2" is -3.5 and gives -3, while "-7//2" gives
  // -4.
  double truncated = std::trunc(v->real);
  // Within [-2^63, 2^63): NaN fails both comparisons.
  if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) return std::nullopt;
  return static_cast<std::int64_t>(truncated);
}

// "IX - 3" gives base "ix", sign '-' and offset "3". The text must start with the register name,
// so "(ix+5)" is refused, and so is "ix" without a sign. The offset is copied without being
// checked as a number.
std::optional<IndexOffset> splitIndexOperand(std::string_view text) {
  if (text.size() < 3 || (text[0] != 'i' && text[0] != 'I')) return std::nullopt;
  char r = text[1];
  if (r != 'x' && r != 'X' && r != 'y' && r != 'Y') return std::nullopt;
  std::size_t p = 2;
  while (p < text.size() && text[p] == ' ') ++p;
  if (p >= text.size() || (text[p] != '+' && text[p] != '-')) return std::nullopt;
  const char sign = text[p];
  ++p;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  // Built whole from its parts: assigning into a default-made record lets g++
  // at -O3 warn that the short-string buffer may be read uninitialised.
  std::string_view base = (r == 'x' || r == 'X') ? "ix" : "iy";
  return IndexOffset{std::string(base), std::string(text.substr(p)), sign};
}


void appendUnknownValue(std::string& out, std::uint32_t number) {
  constexpr std::string_view prefix = "*UNKNOWN_";
  // A 32-bit number has at most ten digits, so twelve places suffice and to_chars cannot run out
  // of room. No terminator is written, hence the explicit length in the append.
  char text[prefix.size() + 12];
  std::copy(prefix.begin(), prefix.end(), text);
  auto r = std::to_chars(text + prefix.size(), text + sizeof text, number);
  out.append(text, static_cast<std::size_t>(r.ptr - text));
}

void assignNewUnknownValue(std::string& out, std::uint32_t& unknownCounter) {
  // Incrementing first means a counter starting at 0 yields "*UNKNOWN_1", and afterwards the
  // counter holds the last number used.
  ++unknownCounter;
  out.clear();
  appendUnknownValue(out, unknownCounter);
}

std::string newUnknownValue(std::uint32_t& unknownCounter) {
  std::string value;
  assignNewUnknownValue(value, unknownCounter);
  return value;
}

// The high part comes first: "1" and "*UNKNOWN_4" give "1|*UNKNOWN_4", from which takeLowByte
// returns "*UNKNOWN_4".
std::string joinPairValue(std::string_view high, std::string_view low) {
  std::string r(high);
  r += '|';
  r += low;
  return r;
}

bool hasUnknownPart(std::optional<std::string_view> value) {
  if (!value) return true;
  auto bar = value->find('|');
  if (bar == std::string_view::npos) return value->starts_with("*UNKNOWN_");
  // Only a single bar makes a pair; with two or more the answer is false, even if a part is
  // unknown.
  if (value->find('|', bar + 1) != std::string_view::npos) return false;
  return value->substr(0, bar).starts_with("*UNKNOWN_") || value->substr(bar + 1).starts_with("*UNKNOWN_");
}

bool isUnknownComposite(std::optional<std::string_view> value) {
  if (!value) return true;
  // The bar separates the cases: "*UNKNOWN_3|5" is a composite, a bare "*UNKNOWN_3" is not.
  return hasUnknownPart(value) && value->find('|') != std::string_view::npos;
}

std::string takeLowByte(std::optional<std::string_view> value, std::uint32_t& unknownCounter) {
  if (!value) return newUnknownValue(unknownCounter);
  // Converting to unsigned first gives negative values their two's complement low byte: -1 gives
  // "255", and 4660 gives "52".
  if (auto n = numericValue(*value)) return std::to_string(static_cast<std::uint64_t>(*n) & 0xFF);
  if (hasUnknownPart(value)) {
    // The part after the bar is returned as written, so "*UNKNOWN_3|18" gives "18". A bare unknown
    // is returned unchanged and the counter stays as it was.
    auto bar = value->rfind('|');
    return std::string(bar == std::string_view::npos ? *value : value->substr(bar + 1));
  }
  return newUnknownValue(unknownCounter);
}

}  // namespace mvn
