/*
 * Builds the typed nodes for conversions and binary operations, and works them out during the
 * compile where the operands allow it. makeBinary turns away missing, poison, record and
 * unsuitable string operands, settles a common type, then tries a numeric fold, an expression for
 * the assembler and a string fold, in that order, before it builds a run-time node. It converts
 * operands through castNode, which passes the current file on to makeTypecast. A failed result
 * comes from the sink or the arena; a null node means there is nothing to build on, and callers
 * pass it upward.
 */
#include "semantic/expr.h"

#include <array>
#include <cmath>

#include "semantic/context.h"
#include "semantic/types.h"

namespace mvn {

namespace {

// Indexed by the operator's numeric value, so the order must be that of BinaryOp. An operator
// added to the enum but not here would still compile and get an empty name, because std::array
// fills missing entries with defaults.
constexpr std::array<std::string_view, kBinaryOpCount> kOpNames = {
    "PLUS", "MINUS", "MUL", "DIV", "MOD", "POW", "SHL", "SHR", "BAND", "BOR", "BXOR",
    "AND", "OR", "XOR", "ANDALSO", "ORELSE", "EQ", "NE", "LT", "LE", "GT", "GE"};

bool isShift(BinaryOp op) { return op == BinaryOp::SHL || op == BinaryOp::SHR; }
// The range tests here rest on the enum order mirrored in kOpNames: BAND to BXOR, AND to ORELSE,
// EQ to the end. An operator inserted into one of these runs joins its group with no further edit.
bool isBitwise(BinaryOp op) { return op >= BinaryOp::BAND && op <= BinaryOp::BXOR; }
bool isLogical(BinaryOp op) { return op >= BinaryOp::AND && op <= BinaryOp::ORELSE; }
bool isComparison(BinaryOp op) { return op >= BinaryOp::EQ; }

// Operators that have no string form. MOD and POW have none either, and are
// refused here rather than folded to a meaningless 0.
bool rejectsStrings(BinaryOp op) {
  return op != BinaryOp::PLUS && !isComparison(op);
}

// An operation over addresses is left to the assembler only where it computes
// what the program would: whole numbers, and for DIV, MOD and SHR unsigned ones
// (it divides and shifts 64-bit signed values) by a constant divisor above 0.
bool assemblerComputes(BinaryOp op, TypeCode type, const AstNode* right) {
  // The comparison with SHR drops the bitwise, logical and comparison operators by enum position.
  // POW lies below SHR and has to be named.
  if (op > BinaryOp::SHR || op == BinaryOp::POW || !isNumericType(type) || type == TypeCode::fixed ||
      type == TypeCode::float_)
    return false;
  if (op != BinaryOp::DIV && op != BinaryOp::MOD && op != BinaryOp::SHR) return true;
  if (!isUnsignedType(type)) return false;
  if (op == BinaryOp::SHR) return true;
  // The divisor must be known as a number now. One built on an address yields no value here, so
  // that division is left for run time.
  auto divisor = constNumberValue(right);
  return divisor && divisor->toDouble() > 0;
}

// A node without a type counts as unknown, so callers can compare types without testing for
// absence.
TypeCode typeOrUnknown(const AstNode* node) {
  auto t = nodeType(node);
  return t ? *t : TypeCode::unknown;
}

// A number converted to `target` in place: 8n-bit targets wrap, keeping the sign.
Status convertNumber(DiagnosticSink& sink, NumberNode& num, TypeCode target, std::uint32_t line,
                     std::string_view file) {
  double v = num.value.toDouble();
  // The result is typed ubyte, not boolean, and holds 0 or 1. The test is against zero, not a
  // truncation, so 0.5 becomes 1.
  if (target == TypeCode::boolean) {
    num.value = NumberValue::ofInt(v != 0.0 ? 1 : 0);
    num.type = TypeCode::ubyte;
    return {};
  }
  // These targets take the value as it is: it is not rounded to their precision, and no warning is
  // given.
  if (target == TypeCode::fixed || target == TypeCode::float_) {
    num.value = NumberValue::ofFloat(v);
    num.type = target;
    return {};
  }
  unsigned bits = 8u * typeSize(target);
  if (bits == 0) return {};  // unknown and nil hold no value to convert
  std::uint64_t mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
  double m = std::ldexp(1.0, static_cast<int>(bits));
  // The mask keeps the low bits of the floor. A value with no 64-bit integer form counts as 0,
  // which the test below reports as lost.
  auto fl = floatToInt(std::floor(v));
  auto k = static_cast<std::int64_t>(static_cast<std::uint64_t>(fl ? *fl : 0) & mask);
  // A negative value is compared through its two's complement pattern. For a ubyte, -1 gives k =
  // 255 and -1 + 256 is 255, so nothing is lost; 300 gives k = 44 and warns; -1.5 has the floor
  // -2, so k = 254 differs from 254.5 and warns.
  bool lost = v >= 0 ? static_cast<double>(k) != v : static_cast<double>(k) != v + m;
  if (lost)
    if (auto st = conversionWarning(sink, line, file); !st) return st;
  // Subtracting 2^bits restores the sign, even for an unsigned target: -1 stays -1, and -300 cast
  // to ubyte goes from k = 212 to -44.
  num.value = NumberValue::ofInt(v >= 0 ? k : k - static_cast<std::int64_t>(1ull << bits));
  num.type = target;
  return {};
}

}  // namespace

std::string_view binaryOpName(BinaryOp op) { return kOpNames[static_cast<std::size_t>(op)]; }

std::string operatorWithStringsMessage(BinaryOp op) {
  return "Operator " + std::string(binaryOpName(op)) + " cannot be used with strings";
}

std::string arrayTypeMismatchMessage(std::string_view name) {
  return "Array " + std::string(name) + " type does not match parameter type";
}

Status conversionWarning(DiagnosticSink& sink, std::uint32_t line, std::string_view file) {
  return sink.warnWithCode(file, "120", SourcePos{0, 0, line, 0}, "Conversion may lose significant digits");
}

// Refuses the impossible conversions first, then treats the rest in three ways: a number literal
// is converted in place, a numeric const gives a converted copy, and other nodes get a
// TypecastNode. Since literals and constexpr wrappers are altered in place, whoever shares such a
// node sees the change.
Result<AstNode*> makeTypecast(DiagnosticSink& sink, Arena& arena, AstNode* node, TypeCode target,
                              std::uint32_t line, std::string_view file) {
  // constexpr wrappers are peeled in a loop; `outer` is what the caller gets back.
  AstNode* outer = nullptr;
  // The innermost wrapper passed so far. Its expr is replaced by the converted node, so the caller
  // keeps the same outer constexpr.
  AstNode* wrapper = nullptr;
  for (;;) {
    if (!node) return nullptr;
    if (node->is(NodeKind::poison)) return outer ? outer : node;
    TypeCode t = typeOrUnknown(node);
    // Tested before the error cases, so string to string and record to record pass without a
    // message.
    if (t == target) return outer ? outer : node;
    if (t == TypeCode::record || target == TypeCode::record) {
      if (auto st = sink.errorWithCode(line, file, "311", kRecordIsNotAValue); !st)
        return fail(st.error());
      return nullptr;
    }
    if (node->is(NodeKind::id) && node->symbol().cls() == SymbolClass::array) {
      // The elements of a whole array are not converted, so equal element sizes are required and
      // the node goes back with its own type. A byte array passes for a ubyte target, while a
      // uinteger target gives error 312.
      if (t != TypeCode::string && target != TypeCode::string && typeSize(t) == typeSize(target))
        return outer ? outer : node;
      auto text = arrayTypeMismatchMessage(node->symbol().name);
      if (auto st = sink.errorWithCode(line, file, "312", text); !st) return fail(st.error());
      return nullptr;
    }
    if (t == TypeCode::string) {
      if (auto st = sink.errorWithCode(line, file, "313", kStringIsNotAValue); !st)
        return fail(st.error());
      return nullptr;
    }
    if (target == TypeCode::string) {
      if (auto st = sink.errorWithCode(line, file, "314", "Cannot convert value to string. Use STR() function"); !st)
        return fail(st.error());
      return nullptr;
    }
    if (!node->is(NodeKind::constexpr_)) break;
    // A float has no form in the assembler's whole-number expressions: the
    // address is converted at run time.
    if (target == TypeCode::float_) {
      auto cast = newNode(arena, TypecastNode{node, line, target});
      if (!cast) return cast;
      if (!wrapper) return *cast;
      wrapper->as<ConstExprNode>().expr = *cast;
      return outer;
    }
    if (!outer) outer = node;
    wrapper = node;
    node = node->as<ConstExprNode>().expr;
  }

  AstNode* result = nullptr;
  bool isConstId = node->is(NodeKind::id) && node->symbol().cls() == SymbolClass::const_;
  if (!isNumericConstant(node) && !isConstId) {
    auto cast = newNode(arena, TypecastNode{node, line, target});
    if (!cast) return cast;
    result = *cast;
  } else if (isConstId) {
    // Copied before converting because convertNumber writes into its node: changing the const's
    // own value would change it for its other uses.
    AstNode* value = node->symbol().constant().value;
    if (!value || !value->is(NodeKind::number)) return nullptr;
    const auto& vn = value->as<NumberNode>();
    auto copy = newNode(arena, normalizeNumber(vn.value, vn.line, vn.type));
    if (!copy) return copy;
    result = *copy;
  } else {
    result = node;
  }
  // A known number is converted now; a TypecastNode leaves the work to a later stage.
  if (result->is(NodeKind::number))
    if (auto st = convertNumber(sink, result->as<NumberNode>(), target, line, file); !st) return fail(st.error());
  if (!wrapper) return result;
  wrapper->as<ConstExprNode>().expr = result;
  return outer;
}

Result<AstNode*> castNode(CompileContext& ctx, TypeCode target, AstNode* node, std::uint32_t line) {
  if (!node || node->is(NodeKind::poison)) return node;
  return makeTypecast(ctx.sink, ctx.arena, node, target, line, ctx.currentFile);
}

Result<AstNode*> makeBinary(CompileContext& ctx, std::uint32_t line, BinaryOp op, AstNode* left, AstNode* right,
                            FoldFunction fold, std::optional<TypeCode> resultType) {
  // A missing operand takes precedence over poison, and poison on the left over poison on the
  // right. None of them causes a new message.
  if (!left || !right) return nullptr;
  if (left->is(NodeKind::poison)) return left;
  if (right->is(NodeKind::poison)) return right;
  std::string_view file = ctx.currentFile;
  TypeCode lt = typeOrUnknown(left);
  TypeCode rt = typeOrUnknown(right);
  if (lt == TypeCode::record || rt == TypeCode::record) {
    if (auto st = ctx.sink.errorWithCode(line, file, "258", "A whole record value cannot be used in an expression here"); !st)
      return fail(st.error());
    return nullptr;
  }
  bool anyString = lt == TypeCode::string || rt == TypeCode::string;
  if (anyString && rejectsStrings(op)) {
    if (auto st = ctx.sink.errorWithCode(line, file, "259", operatorWithStringsMessage(op)); !st)
      return fail(st.error());
    return nullptr;
  }
  // Logical operators take boolean operands as they are; the others count with them as ubyte. The
  // type is read again after each cast because the choice of the common type depends on it.
  if (anyString || !isLogical(op)) {
    if (lt == TypeCode::boolean) {
      auto c = castNode(ctx, TypeCode::ubyte, left, line);
      if (!c || !*c) return c;
      left = *c;
      lt = typeOrUnknown(left);
    }
    if (rt == TypeCode::boolean) {
      auto c = castNode(ctx, TypeCode::ubyte, right, line);
      if (!c || !*c) return c;
      right = *c;
      rt = typeOrUnknown(right);
    }
  }
  TypeCode ct = commonType(lt, rt);
  // Bitwise operators need whole numbers, so a fixed or float common type gives way to long, and a
  // run-time BAND of 6.5 and 3 casts both sides to long.
  TypeCode ot = isBitwise(op) && (ct == TypeCode::fixed || ct == TypeCode::float_) ? TypeCode::long_ : ct;

  bool refused = false;  // a fold whose value the target cannot hold stays for run time
  if (isNumericType(ct)) {
    // A const symbol may stand for an address. It passes this test, but constNumberValue then
    // finds no number and the fold is skipped.
    bool numeric = (isNumericConstant(left) || (left->is(NodeKind::id) && left->symbol().cls() == SymbolClass::const_)) &&
                   (isNumericConstant(right) || (right->is(NodeKind::id) && right->symbol().cls() == SymbolClass::const_));
    auto a = numeric && fold ? constNumberValue(left) : std::nullopt;
    auto b = numeric && fold ? constNumberValue(right) : std::nullopt;
    if (a && b) {
      double x = a->toDouble();
      double y = b->toDouble();
      // In doubles this would give infinity or NaN. Setting refused also keeps the expression out
      // of the assembler branch, so after the warning a run-time node is built.
      if ((op == BinaryOp::DIV || op == BinaryOp::MOD) && y == 0.0) {
        if (auto st = ctx.sink.warnWithCode(file, "141", SourcePos{0, 0, line, 0}, "Division by zero in a constant expression"); !st)
          return fail(st.error());
        refused = true;
      } else {
        double r = fold(x, y);
        // The fold ignores the operand types, and without a resultType the type is chosen afresh
        // from the value: 200 + 100 from two ubytes gives 300 as uinteger, with no wrap at 256.
        if (foldResultFits(r)) return newNode(ctx.arena, normalizeNumber(NumberValue::ofFloat(r), line, resultType));
        refused = true;
      }
    }
    // Reached mainly by operands that are static without being plain numbers, such as addresses.
    // The constexpr around the result makes isStaticConstantExpr accept it in turn, so an
    // enclosing operation can build on it.
    if (!refused && isStaticConstantExpr(left) && isStaticConstantExpr(right) &&
        assemblerComputes(op, resultType ? *resultType : ot, right)) {
      auto l = castNode(ctx, ot, left, line);
      if (!l || !*l) return l;
      auto r = castNode(ctx, ot, right, line);
      if (!r || !*r) return r;
      auto bin = newNode(ctx.arena, BinaryNode{*l, *r, line, op, resultType ? *resultType : ot});
      if (!bin) return bin;
      return newNode(ctx.arena, ConstExprNode{*bin, line});
    }
  }

  // Operators other than PLUS and the comparisons were refused for strings above, so the default
  // case below is not reached.
  if (lt == TypeCode::string && rt == TypeCode::string && fold) {
    auto a = constStringValue(left);
    auto b = constStringValue(right);
    if (a && b) {
      if (op == BinaryOp::PLUS) {
        auto text = ctx.arena.texts.concat({*a, *b});
        if (!text) return fail(text.error());
        return newNode(ctx.arena, StringNode{*text, *text, line});
      }
      // Ordered by character codes, and a string comes before a longer one that starts with it: AB
      // against ABC gives c < 0, so LT yields 1.
      int c = a->compare(*b);
      bool v = false;
      switch (op) {
        case BinaryOp::EQ: v = c == 0; break;
        case BinaryOp::NE: v = c != 0; break;
        case BinaryOp::LT: v = c < 0; break;
        case BinaryOp::LE: v = c <= 0; break;
        case BinaryOp::GT: v = c > 0; break;
        case BinaryOp::GE: v = c >= 0; break;
        default: break;
      }
      return newNode(ctx.arena, NumberNode{NumberValue::ofInt(v ? 1 : 0), line, TypeCode::ubyte});
    }
  }

  // When just one side is a string, both are cast to the left type so that makeTypecast reports
  // the mix: a string on the left and a number on the right gives error 314, the reverse gives
  // 313.
  TypeCode castType = anyString && lt != rt ? lt : ot;
  // The count of a shift need not share the type of the shifted value, so neither operand is cast
  // to the common type here.
  if (!isShift(op)) {
    auto l = castNode(ctx, castType, left, line);
    if (!l || !*l) return l;
    left = *l;
    auto r = castNode(ctx, castType, right, line);
    if (!r || !*r) return r;
    right = *r;
  }
  // A type named by the caller wins, even over the boolean of comparisons and logical operators.
  TypeCode type = resultType ? *resultType : (isLogical(op) || isComparison(op)) ? TypeCode::boolean : castType;
  return newNode(ctx.arena, BinaryNode{left, right, line, op, type});
}

}  // namespace mvn
