/*
 * Works out what can be known of an expression before the program runs. foldFunctionFor maps an
 * operator to arithmetic in doubles, which makeBinary applies to values read by constNumberValue,
 * checks with foldResultFits and turns into a typed node with normalizeNumber. Besides numbers
 * there are values fixed only at assembly, such as the address of a global: isStaticConstantExpr
 * recognizes them. foldAddressOf wraps such an address, or rewrites an element's address as a sum
 * through makeBinary.
 */
#include "semantic/fold.h"

#include <array>
#include <cmath>
#include <limits>

#include "semantic/context.h"
#include "semantic/expr.h"
#include "semantic/types.h"

namespace mvn {

namespace {

// foldResultFits refuses values that are not finite, so returning this tells makeBinary not to
// fold.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Integer operands of the bitwise and shift folds; a NaN result marks values
// beyond the 64-bit range, which are then left unfolded.
template <class F>
double intFold(double a, double b, F f) {
  auto x = floatToInt(a);
  auto y = floatToInt(b);
  if (!x || !y) return kNaN;
  return f(*x, *y);
}

double foldPlus(double a, double b) { return a + b; }
double foldMinus(double a, double b) { return a - b; }
double foldMul(double a, double b) { return a * b; }
// Nothing is rounded, so 7 / 2 gives 3.5 for whole operands too. makeBinary catches a zero divisor
// before it calls this or foldMod.
double foldDiv(double a, double b) { return a / b; }
double foldMod(double a, double b) {
  double r = std::fmod(a, b);
  // fmod takes the sign of the dividend, so a negative one is moved up by b: -7 mod 3 goes from -1
  // to 2. The second fmod handles exact multiples: -6 mod 3 would otherwise give 3, not 0.
  return a < 0 ? std::fmod(r + b, b) : r;
}
double foldPow(double a, double b) { return std::pow(a, b); }
double foldShl(double a, double b) {
  return intFold(a, b, [](std::int64_t x, std::int64_t y) {
    // Shifting a 64-bit value by a negative count or by 64 and more is undefined in C++, so such
    // counts stay unfolded.
    if (y < 0 || y > 63) return kNaN;
    // Shifted as unsigned because bits may move into or past the sign; the pattern is then read as
    // signed again, so 1 shifted by 63 comes out as -2^63.
    return static_cast<double>(static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << y));
  });
}
double foldShr(double a, double b) {
  return intFold(a, b, [](std::int64_t x, std::int64_t y) {
    if (y < 0 || y > 63) return kNaN;
    // The shift is arithmetic and rounds downward: -5 shifted by 1 gives -3.
    return static_cast<double>(x >> y);
  });
}
double foldBand(double a, double b) {
  return intFold(a, b, [](std::int64_t x, std::int64_t y) { return static_cast<double>(x & y); });
}
double foldBor(double a, double b) {
  return intFold(a, b, [](std::int64_t x, std::int64_t y) { return static_cast<double>(x | y); });
}
double foldBxor(double a, double b) {
  return intFold(a, b, [](std::int64_t x, std::int64_t y) { return static_cast<double>(x ^ y); });
}
double foldAnd(double a, double b) { return a != 0 && b != 0 ? 1.0 : 0.0; }
double foldOr(double a, double b) { return a == 0 && b == 0 ? 0.0 : 1.0; }
double foldXor(double a, double b) { return (a == 0) != (b == 0) ? 1.0 : 0.0; }
double foldEq(double a, double b) { return a == b ? 1.0 : 0.0; }
double foldNe(double a, double b) { return a != b ? 1.0 : 0.0; }
double foldLt(double a, double b) { return a < b ? 1.0 : 0.0; }
double foldLe(double a, double b) { return a <= b ? 1.0 : 0.0; }
double foldGt(double a, double b) { return a > b ? 1.0 : 0.0; }
double foldGe(double a, double b) { return a >= b ? 1.0 : 0.0; }

// Indexed by BinaryOp, so the order must match the enum. The two null entries are ANDALSO and
// ORELSE, which makeBinary therefore does not fold. An operator missing at the end would also
// become null without a compile error.
constexpr std::array<FoldFunction, kBinaryOpCount> kFoldTable = {
    foldPlus, foldMinus, foldMul, foldDiv, foldMod, foldPow, foldShl, foldShr,
    foldBand, foldBor,   foldBxor, foldAnd, foldOr, foldXor, nullptr, nullptr,
    foldEq,   foldNe,    foldLt,  foldLe,  foldGt, foldGe,
};

// The largest magnitude the 5-byte float holds: exponents up to 127.
constexpr double kFloatLimit = 170141183460469231731687303715884105728.0;  // 2^127

// Whole numbers that no integer type holds (2^32 and more, below -2^31) are
// floats, as they are in Sinclair BASIC: they never wrap.
bool fitsIntegerType(std::int64_t v) { return v >= -2147483648LL && v <= 4294967295LL; }

}  // namespace

FoldFunction foldFunctionFor(BinaryOp op) { return kFoldTable[static_cast<std::size_t>(op)]; }

TypeCode smallestTypeFor(NumberValue value) {
  if (value.isFloat()) {
    double v = value.floatValue();
    // Fixed point only when 16.16 holds the value exactly: 0.2 in fixed point
    // would print as 0.19999695.
    double scaled = std::ldexp(v, 16);
    // Scaling by 2^16 makes an exact 16.16 value whole: 0.5 becomes 32768 and passes, 0.2 becomes
    // 13107.2 and does not. The finite test is needed because infinity equals its own truncation.
    bool exact = std::isfinite(scaled) && std::trunc(scaled) == scaled;
    return exact && v > -32768.0 && v < 32767.0 ? TypeCode::fixed : TypeCode::float_;
  }
  // The smallest range wins, unsigned for values from 0 up: 255 is ubyte, 256 uinteger, 65536
  // ulong; -128 is byte, -129 integer, -32769 long.
  std::int64_t v = value.intValue();
  if (!fitsIntegerType(v)) return TypeCode::float_;
  if (v >= 0 && v <= 255) return TypeCode::ubyte;
  if (v >= -128 && v <= -1) return TypeCode::byte;
  if (v >= 256 && v <= 65535) return TypeCode::uinteger;
  if (v >= -32768 && v <= -129) return TypeCode::integer;
  return v < 0 ? TypeCode::long_ : TypeCode::ulong;
}

// Settles the representation before the type. A whole double in integer range becomes an integer,
// so a folded 5.0 is typed ubyte where smallestTypeFor alone would say fixed; an integer out of
// range, such as 4294967296, becomes a float.
NumberNode normalizeNumber(NumberValue value, std::uint32_t line, std::optional<TypeCode> type) {
  if (value.isFloat()) {
    double v = value.floatValue();
    auto i = floatToInt(v);
    if (i && static_cast<double>(*i) == v && fitsIntegerType(*i)) value = NumberValue::ofInt(*i);
  } else if (!fitsIntegerType(value.intValue())) {
    value = NumberValue::ofFloat(static_cast<double>(value.intValue()));
  }
  // A given type is only attached: the value is neither converted to it nor checked against its
  // range.
  return NumberNode{value, line, type ? *type : smallestTypeFor(value)};
}

// Looks at the kind and type of the node, not at the value behind a const, so a caller that needs
// the number must still test constNumberValue. A constexpr wrapper is not accepted.
bool isNumericConstant(const AstNode* node) {
  if (!node) return false;
  bool candidate = node->is(NodeKind::number) ||
                   (node->is(NodeKind::id) && node->symbol().cls() == SymbolClass::const_);
  if (!candidate) return false;
  auto t = nodeType(node);
  return t && isNumericType(*t);
}

std::optional<NumberValue> constNumberValue(const AstNode* node) {
  // Bounded: a constant defined through itself must not hang the compile.
  for (int hops = 0; node && hops < 10000; ++hops) {
    switch (node->kind()) {
      case NodeKind::number: return node->as<NumberNode>().value;
      // Wrappers and consts are followed to a number node, but nothing is calculated on the way: a
      // binary or typecast node inside ends the search without a value.
      case NodeKind::constexpr_: node = node->as<ConstExprNode>().expr; continue;
      case NodeKind::id:
        if (node->symbol().cls() != SymbolClass::const_) return std::nullopt;
        node = node->symbol().constant().value;
        continue;
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> constStringValue(const AstNode* node) {
  if (!node) return std::nullopt;
  // Unlike constNumberValue, this follows a const one step only: its value must itself be a string
  // node.
  if (node->is(NodeKind::id) && node->symbol().cls() == SymbolClass::const_) node = node->symbol().constant().value;
  if (node && node->is(NodeKind::string)) return node->as<StringNode>().text;
  return std::nullopt;
}

// A null bound or step makes the range not constant, so a caller with a default step must pass a
// node for it.
bool isConstantForRange(const AstNode* start, const AstNode* end, const AstNode* step) {
  return isNumericConstant(start) && isNumericConstant(end) && isNumericConstant(step);
}

// Accepts more than isNumericConstant does: the value need not be known yet, only fixed without
// running the program. makeBinary uses this to choose what goes into a constexpr.
bool isStaticConstantExpr(const AstNode* node) {
  // Index expressions nest; each level is one array access, bounded by the parser's depth.
  if (!node) return false;
  switch (node->kind()) {
    case NodeKind::number:
    case NodeKind::constexpr_: return true;
    case NodeKind::id: return node->symbol().cls() == SymbolClass::const_;
    case NodeKind::unary: {
      const auto& u = node->as<UnaryNode>();
      if (u.op != UnaryOp::ADDRESSOF || !u.operand) return false;
      const AstNode* x = u.operand;
      if (x->is(NodeKind::id)) {
        const Symbol& s = x->symbol();
        if (s.cls() == SymbolClass::label) return true;
        // A symbol whose class is still unknown counts like a variable. Storage must be global,
        // since other storage gives no fixed address.
        return (s.cls() == SymbolClass::unknown || s.cls() == SymbolClass::var_) &&
               s.storage == SymbolStorage::global;
      }
      if (x->is(NodeKind::arrayaccess)) {
        const AstNode* idx = x->as<ArrayAccessNode>().indexes;
        if (!idx) return true;
        for (const AstNode* arg : idx->as<ArgListNode>().args) {
          // Indexes may come wrapped in an argument node or bare. A null entry ends up in the null
          // test above and makes the whole access not static.
          const AstNode* v = arg && arg->is(NodeKind::argument) ? arg->as<ArgumentNode>().value : arg;
          if (!isStaticConstantExpr(v)) return false;
        }
        return true;
      }
      return false;
    }
    default: return false;
  }
}

bool isStaticConstantExpr(std::span<AstNode* const> nodes) {
  // Without this test an empty list would pass the loop and count as constant.
  if (nodes.empty()) return false;
  for (const AstNode* n : nodes)
    if (!isStaticConstantExpr(n)) return false;
  return true;
}

bool foldResultFits(double result) {
  // The limit itself is excluded, and NaN from the integer folds fails the first test.
  return std::isfinite(result) && std::fabs(result) < kFloatLimit;
}

// Takes an address-of node and hands the same node back whenever it cannot be simplified, so the
// caller can use the result in either case.
Result<AstNode*> foldAddressOf(CompileContext& ctx, AstNode* u) {
  auto& un = u->as<UnaryNode>();
  AstNode* x = un.operand;
  if (!x) return u;
  if (x->is(NodeKind::arrayaccess)) {
    const auto& acc = x->as<ArrayAccessNode>();
    // Both parts must be fixed: the offset of the element within the array and, through global
    // storage, the place of the array.
    auto offset = constArrayElementOffset(x);
    if (!offset || !acc.array || acc.array->symbol().storage != SymbolStorage::global) return u;
    auto addr = newNode(ctx.arena, UnaryNode{acc.array, un.line, UnaryOp::ADDRESSOF, TypeCode::uinteger});
    if (!addr) return addr;
    // Typed uinteger explicitly to match the address; by value alone an offset of 6 would be a
    // ubyte.
    auto num = newNode(ctx.arena, NumberNode{NumberValue::ofInt(*offset), acc.line, TypeCode::uinteger});
    if (!num) return num;
    auto sum = makeBinary(ctx, un.line, BinaryOp::PLUS, *addr, *num, foldFunctionFor(BinaryOp::PLUS),
                          TypeCode::uinteger);
    if (!sum) return sum;
    // If makeBinary yields no node, the original address expression still stands.
    return *sum ? *sum : u;
  }
  if (x->is(NodeKind::id) && x->symbol().storage == SymbolStorage::global)
    return newNode(ctx.arena, ConstExprNode{u, un.line});
  return u;
}

}  // namespace mvn
