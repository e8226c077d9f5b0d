/*
 * Checks how constant expressions are folded: the value, type and line of the resulting number,
 * and the cases where no number may result. Operands are made with the fixture's node makers and
 * joined by makeBinary, which receives the operator's fold function from foldFunctionFor.
 * Depending on the operands, the result is a number, a constexpr node left to the assembler, or a
 * plain binary node evaluated at run time. Further tests cover number normalisation, the
 * predicates that recognise constants, and the folding of address-of expressions. Warnings gather
 * in the fixture's sink for the length of one test.
 */
#include <cmath>

#include "fixture.h"

namespace mvn {
namespace {

struct Folding : SemanticFixture {
  // Folds `a op b` through makeBinary and returns the number node.
  const NumberNode* fold(BinaryOp op, AstNode* a, AstNode* b, std::optional<TypeCode> type = std::nullopt) {
    auto r = makeBinary(ctx, 5, op, a, b, foldFunctionFor(op), type);
    if (!r || !*r || !(*r)->is(NodeKind::number)) return nullptr;
    return &(*r)->as<NumberNode>();
  }
};

// One row of the table: both operands, the exact value expected and the type expected for it.
// Operands are doubles so that one table can mix whole and fractional input.
struct FoldCase {
  BinaryOp op;
  double a, b;
  double value;
  TypeCode type;
};

// Every operator on integers, fixed and float values, with the type the
// folded number gets.
TEST_F(Folding, EveryOperator) {
  // Many rows sit next to a type limit: 65535 * 65537 is 4294967295 and still fits ulong, while
  // 65536 * 65536 is one more and becomes float_. The MOD rows pin the signs: -7 MOD 3 is 2, but 7
  // MOD -3 is 1 and -7 MOD -3 is -1. BAND drops the fraction of 7.9 instead of rounding it, since
  // 7 BAND 3 is 3 and 8 BAND 3 would be 0. XOR is logical, so 5 XOR 3 is 0 because both are
  // nonzero, where BXOR gives 6.
  const FoldCase cases[] = {
      {BinaryOp::PLUS, 300, -100, 200, TypeCode::ubyte},
      {BinaryOp::MINUS, 300, 100, 200, TypeCode::ubyte},
      {BinaryOp::MINUS, 100, 300, -200, TypeCode::integer},
      {BinaryOp::PLUS, 39999, 1, 40000, TypeCode::uinteger},
      {BinaryOp::MINUS, -39999, 1, -40000, TypeCode::long_},
      {BinaryOp::PLUS, 1, 0.5, 1.5, TypeCode::fixed},
      {BinaryOp::PLUS, 40000, 0.5, 40000.5, TypeCode::float_},
      {BinaryOp::MUL, 2, 3, 6, TypeCode::ubyte},
      {BinaryOp::MUL, 65536, 65536, 4294967296.0, TypeCode::float_},  // no integer type holds 2^32
      {BinaryOp::MUL, 65535, 65537, 4294967295.0, TypeCode::ulong},
      {BinaryOp::MUL, -65536, 32768, -2147483648.0, TypeCode::long_},
      {BinaryOp::MUL, -65536, 32769, -2147549184.0, TypeCode::float_},
      {BinaryOp::DIV, 3, 2, 1.5, TypeCode::fixed},
      {BinaryOp::DIV, 1, 3, 1.0 / 3.0, TypeCode::float_},  // 16.16 cannot hold a third
      {BinaryOp::MOD, -7, 3, 2, TypeCode::ubyte},
      {BinaryOp::MOD, 7, -3, 1, TypeCode::ubyte},
      {BinaryOp::MOD, -7, -3, -1, TypeCode::byte},
      {BinaryOp::MOD, 7.5, 2, 1.5, TypeCode::fixed},
      {BinaryOp::POW, 2, 10, 1024, TypeCode::uinteger},
      {BinaryOp::POW, 2, -1, 0.5, TypeCode::fixed},
      {BinaryOp::POW, 0, 0, 1, TypeCode::ubyte},
      {BinaryOp::SHL, 1, 62, 4611686018427387904.0, TypeCode::float_},
      {BinaryOp::SHL, 3, 2, 12, TypeCode::ubyte},
      {BinaryOp::SHR, -1, 1, -1, TypeCode::byte},
      {BinaryOp::SHR, 256, 4, 16, TypeCode::ubyte},
      {BinaryOp::BAND, 12, 10, 8, TypeCode::ubyte},
      {BinaryOp::BOR, 12, 10, 14, TypeCode::ubyte},
      {BinaryOp::BXOR, 5, 3, 6, TypeCode::ubyte},
      {BinaryOp::BAND, 7.9, 3, 3, TypeCode::ubyte},
      {BinaryOp::AND, 5, 0, 0, TypeCode::ubyte},
      {BinaryOp::AND, 5, 2, 1, TypeCode::ubyte},
      {BinaryOp::OR, 5, 0, 1, TypeCode::ubyte},
      {BinaryOp::OR, 0, 0, 0, TypeCode::ubyte},
      {BinaryOp::XOR, 5, 3, 0, TypeCode::ubyte},
      {BinaryOp::XOR, 5, 0, 1, TypeCode::ubyte},
      {BinaryOp::EQ, 2, 2, 1, TypeCode::ubyte},
      {BinaryOp::NE, 2, 2, 0, TypeCode::ubyte},
      {BinaryOp::LT, -1, 2, 1, TypeCode::ubyte},
      {BinaryOp::LE, 2, 2, 1, TypeCode::ubyte},
      {BinaryOp::GT, 2.5, 2, 1, TypeCode::ubyte},
      {BinaryOp::GE, 1, 2, 0, TypeCode::ubyte},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(binaryOpName(c.op)) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
    // flt normalises the operands first, so 300 enters as a uinteger and 7.5 as a fixed number,
    // much as literals of the smallest type would.
    const NumberNode* n = fold(c.op, flt(c.a), flt(c.b));
    ASSERT_NE(n, nullptr);
    // Exact comparison works even for 1 / 3, because the expected value comes from the same double
    // division.
    EXPECT_EQ(n->value.toDouble(), c.value);
    EXPECT_EQ(n->type, c.type);
    EXPECT_EQ(n->line, 5u);
    // Integral results are held as integers where an integer type holds them.
    bool wide = c.value >= 4294967296.0 || c.value < -2147483648.0;
    // Having no fraction is not enough to be an integer: 4294967296 and -2147549184 are whole but
    // lie outside the range from -2147483648 to 4294967295, so they must stay floats.
    EXPECT_EQ(n->value.isFloat(), std::trunc(c.value) != c.value || wide);
  }
  // The short-circuit operators have no fold function, and other tests rely on this null to skip
  // them.
  EXPECT_EQ(foldFunctionFor(BinaryOp::ANDALSO), nullptr);
  EXPECT_EQ(foldFunctionFor(BinaryOp::ORELSE), nullptr);
}

// Without the explicit type, 2 * 3 would be typed ubyte, as the table above shows, so uinteger can
// only come from the caller.
TEST_F(Folding, ExplicitResultTypeWins) {
  const NumberNode* n = fold(BinaryOp::MUL, num(2), num(3), TypeCode::uinteger);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->value.intValue(), 6);
  EXPECT_EQ(n->type, TypeCode::uinteger);
}

TEST_F(Folding, ConstantsAreFoldedThroughTheirValues) {
  AstNode* k = constant("k", num(40));
  const NumberNode* n = fold(BinaryOp::PLUS, k, num(2));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->value.intValue(), 42);
  // Folding must produce a new number and leave the constant's own node alone; if 42 were written
  // into it, later uses of k would read the wrong value.
  EXPECT_EQ(k->symbol().constant().value->as<NumberNode>().value.intValue(), 40);
}

// Division by zero and results the 5-byte float cannot hold stay for run
// time; a zero divisor is reported.
TEST_F(Folding, UnrepresentableResultsAreNotFolded) {
  struct Case {
    BinaryOp op;
    double a, b;
    std::string_view message;  // empty: nothing reported
  };
  constexpr std::string_view kZero = "[W141] Division by zero in a constant expression";
  // 10^40 and 1e60 are too large for the target's float, and -8 to the power 0.5 has no real
  // result. Shift counts of 64 and -1 fall outside the 64-bit width, and 1e19 is above the largest
  // signed 64-bit integer. Only the zero divisors among these carry the division warning.
  const Case cases[] = {
      {BinaryOp::DIV, 1, 0, kZero},     {BinaryOp::DIV, 0, 0, kZero},   {BinaryOp::MOD, 5, 0, kZero},
      {BinaryOp::MOD, 5.5, 0, kZero},   {BinaryOp::POW, 10, 40, {}},    {BinaryOp::MUL, 1e30, 1e30, {}},
      {BinaryOp::SHL, 1, 64, {}},       {BinaryOp::SHL, 1, -1, {}},     {BinaryOp::SHR, 1e19, 1, {}},
      {BinaryOp::POW, -8, 0.5, {}},
      // Left for run time, the operand is still cast to the operator's long type.
      {BinaryOp::BAND, 1e19, 1, "[W120] Conversion may lose significant digits"},
  };
  // Raised for each case, so that a warning can be matched to the operation that caused it and not
  // to an earlier row.
  std::uint32_t line = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(binaryOpName(c.op)) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
    // The sink keeps the messages of earlier rows, so the check counts from here instead of
    // expecting an empty list.
    std::size_t before = sink.diagnostics().size();
    auto r = makeBinary(ctx, ++line, c.op, flt(c.a), flt(c.b), foldFunctionFor(c.op), std::nullopt);
    ASSERT_TRUE(r.has_value());
    ASSERT_NE(*r, nullptr);
    // An operation that cannot be folded is still a valid result: the call succeeds and returns a
    // binary node with the same operator, not an error or a null node.
    EXPECT_EQ((*r)->kind(), NodeKind::binary);
    EXPECT_EQ((*r)->as<BinaryNode>().op, c.op);
    // Stops the test on a mismatch, because the text and line checks below read the last message
    // and would otherwise look at another row's.
    ASSERT_EQ(sink.diagnostics().size(), before + (c.message.empty() ? 0 : 1));
    if (!c.message.empty()) {
      EXPECT_EQ(sink.diagnostics().back().text, c.message);
      EXPECT_EQ(sink.diagnostics().back().pos.line, line);
    }
  }
}

// The fold functions do plain double arithmetic and refuse nothing, so 1 / 0 gives infinity and 0
// / 0 gives NaN. Rejecting such results is up to makeBinary. A NaN differs from itself, hence NE
// yields 1 and EQ yields 0, and 1 to any power is 1, even when the exponent is NaN.
TEST_F(Folding, TheFoldFunctionsThemselvesFollowIeee) {
  EXPECT_TRUE(std::isinf(foldFunctionFor(BinaryOp::DIV)(1, 0)));
  EXPECT_TRUE(std::isnan(foldFunctionFor(BinaryOp::DIV)(0, 0)));
  EXPECT_EQ(foldFunctionFor(BinaryOp::NE)(NAN, NAN), 1.0);
  EXPECT_EQ(foldFunctionFor(BinaryOp::EQ)(NAN, NAN), 0.0);
  EXPECT_EQ(foldFunctionFor(BinaryOp::POW)(1, NAN), 1.0);
}

TEST_F(Folding, NormalizeNumber) {
  struct Case {
    NumberValue in;
    bool isFloat;
    TypeCode type;
  };
  // Whole floats turn into integers when an integer type holds them, and integers too large for
  // any such type turn into floats. Values from 0 up take the unsigned types, so 32767.0 is
  // uinteger, while negative ones take byte, integer or long_. A fraction becomes fixed only if it
  // is in range and exact: 2.5 is, 0.2 is not, and 32767.5 is already float_ although 32766.5 is
  // fixed.
  const Case cases[] = {
      {NumberValue::ofFloat(3.0), false, TypeCode::ubyte},
      {NumberValue::ofFloat(2.5), true, TypeCode::fixed},
      {NumberValue::ofFloat(32767.0), false, TypeCode::uinteger},
      {NumberValue::ofFloat(32766.5), true, TypeCode::fixed},
      {NumberValue::ofFloat(32767.5), true, TypeCode::float_},
      {NumberValue::ofFloat(-32767.5), true, TypeCode::fixed},
      {NumberValue::ofFloat(-32768.5), true, TypeCode::float_},
      {NumberValue::ofFloat(0.2), true, TypeCode::float_},  // not exact in 16.16
      {NumberValue::ofFloat(1e19), true, TypeCode::float_},
      {NumberValue::ofFloat(INFINITY), true, TypeCode::float_},
      {NumberValue::ofFloat(NAN), true, TypeCode::float_},
      {NumberValue::ofInt(255), false, TypeCode::ubyte},
      {NumberValue::ofInt(256), false, TypeCode::uinteger},
      {NumberValue::ofInt(65535), false, TypeCode::uinteger},
      {NumberValue::ofInt(65536), false, TypeCode::ulong},
      {NumberValue::ofInt(4294967295), false, TypeCode::ulong},
      {NumberValue::ofInt(4294967296), true, TypeCode::float_},  // no integer type holds it
      {NumberValue::ofFloat(4294967296.0), true, TypeCode::float_},
      {NumberValue::ofFloat(-2147483648.0), false, TypeCode::long_},
      {NumberValue::ofInt(-2147483649), true, TypeCode::float_},
      {NumberValue::ofInt(-1), false, TypeCode::byte},
      {NumberValue::ofInt(-128), false, TypeCode::byte},
      {NumberValue::ofInt(-129), false, TypeCode::integer},
      {NumberValue::ofInt(-32768), false, TypeCode::integer},
      {NumberValue::ofInt(-32769), false, TypeCode::long_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.toDouble());
    NumberNode n = normalizeNumber(c.in, 3, std::nullopt);
    EXPECT_EQ(n.value.isFloat(), c.isFloat);
    EXPECT_EQ(n.type, c.type);
    EXPECT_EQ(n.line, 3u);
    // A requested type overrides the choice for every row, even NaN and 0.2; only the type is
    // compared here, not the value.
    EXPECT_EQ(normalizeNumber(c.in, 3, TypeCode::long_).type, TypeCode::long_);
  }
}

TEST_F(Folding, ConstantTests) {
  AstNode* k = constant("k", num(1));
  AstNode* ks = constant("ks", str("hi"));
  AstNode* v = var("v", TypeCode::ubyte);
  EXPECT_TRUE(isNumericConstant(num(1)));
  EXPECT_TRUE(isNumericConstant(k));
  // Being a constant is not enough: ks is one, but its value is a string.
  EXPECT_FALSE(isNumericConstant(ks));
  EXPECT_FALSE(isNumericConstant(v));
  EXPECT_FALSE(isNumericConstant(str("1")));
  EXPECT_EQ(constStringValue(ks), "hi");
  EXPECT_EQ(constStringValue(str("x")), "x");
  // The two lookups treat a constexpr wrapper differently. The string lookup does not see through
  // it, while the number lookup goes through the wrapper and then through the constant k to reach
  // 1.
  EXPECT_EQ(constStringValue(*newNode(arena, ConstExprNode{str("x"), 1})), std::nullopt);
  EXPECT_EQ(constNumberValue(*newNode(arena, ConstExprNode{k, 1}))->intValue(), 1);
  EXPECT_TRUE(isConstantForRange(num(1), k, flt(0.5)));
  // A single variable among the three bounds is enough to make the range non-constant.
  EXPECT_FALSE(isConstantForRange(num(1), v, num(1)));
}

// An address counts as static when it can be known before the program runs. That holds for globals
// and labels, but not for a local scalar, whose place depends on the stack frame.
TEST_F(Folding, StaticConstantExpressions) {
  AstNode* global = var("g", TypeCode::ubyte);
  AstNode* local = var("l", TypeCode::ubyte, SymbolStorage::local);
  AstNode* lab = sym("here", SymbolClass::label);
  AstNode* arr = array("a", TypeCode::ubyte, {{0, 10}, {0, 10}}, SymbolStorage::local);
  auto addr = [&](AstNode* x) { return *newNode(arena, UnaryNode{x, 1, UnaryOp::ADDRESSOF, TypeCode::uinteger}); };
  // The array has local storage, yet constant indexes are enough for the element's address to be
  // accepted here. In computed, the second index is a variable, and that alone turns the answer to
  // false.
  AstNode* element = *newNode(arena, ArrayAccessNode{{arr, args({num(2), num(3)}), {}, 1}});
  AstNode* computed = *newNode(arena, ArrayAccessNode{{arr, args({num(2), local}), {}, 1}});
  EXPECT_TRUE(isStaticConstantExpr(addr(global)));
  EXPECT_TRUE(isStaticConstantExpr(addr(lab)));
  EXPECT_TRUE(isStaticConstantExpr(addr(element)));
  EXPECT_FALSE(isStaticConstantExpr(addr(computed)));
  EXPECT_FALSE(isStaticConstantExpr(addr(local)));
  // Only the address of a global is static; its value is not.
  EXPECT_FALSE(isStaticConstantExpr(global));
  std::vector<AstNode*> both = {num(1), addr(global)};
  EXPECT_TRUE(isStaticConstantExpr(std::span<AstNode* const>(both)));
}

TEST_F(Folding, AddressOfGlobalsAndElements) {
  AstNode* a = array("a", TypeCode::ubyte, {{0, 10}});
  AstNode* element = *newNode(arena, ArrayAccessNode{{a, args({num(3)}), {}, 1}});
  AstNode* u = *newNode(arena, UnaryNode{element, 2, UnaryOp::ADDRESSOF, TypeCode::uinteger});
  // The address of a(3) is rewritten as the address of a plus a constant offset. With lower bound
  // 0 and one byte per ubyte element, the offset is (3 - 0) * 1 = 3.
  AstNode* r = *foldAddressOf(ctx, u);
  ASSERT_EQ(r->kind(), NodeKind::binary);
  const auto& sum = r->as<BinaryNode>();
  EXPECT_EQ(sum.op, BinaryOp::PLUS);
  EXPECT_EQ(sum.type, TypeCode::uinteger);
  EXPECT_EQ(sum.left->as<UnaryNode>().operand, a);
  EXPECT_EQ(sum.right->as<NumberNode>().value.intValue(), 3);

  AstNode* local = array("b", TypeCode::ubyte, {{0, 10}}, SymbolStorage::local);
  AstNode* lu = *newNode(arena, UnaryNode{*newNode(arena, ArrayAccessNode{{local, args({num(3)}), {}, 1}}), 2,
                                          UnaryOp::ADDRESSOF, TypeCode::uinteger});
  // A local array has no address fixed in advance, so the very same node is returned and nothing
  // is rewritten.
  EXPECT_EQ(*foldAddressOf(ctx, lu), lu);

  AstNode* g = var("g", TypeCode::integer);
  AstNode* gu = *newNode(arena, UnaryNode{g, 4, UnaryOp::ADDRESSOF, TypeCode::uinteger});
  AstNode* wrapped = *foldAddressOf(ctx, gu);
  ASSERT_EQ(wrapped->kind(), NodeKind::constexpr_);
  EXPECT_EQ(wrapped->as<ConstExprNode>().expr, gu);
  EXPECT_EQ(wrapped->as<ConstExprNode>().line, 4u);
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// Folding does not depend on how the operands were typed: every numeric type
// folds the same value, and the result takes the smallest fitting type unless
// the caller names one.
TEST_F(Folding, OperandsOfEveryNumericType) {
  // The operands are always 1 because each of these types can hold it and no operator fails on it:
  // 1 is a valid divisor, modulus and shift count.
  const TypeCode types[] = {TypeCode::byte,  TypeCode::ubyte, TypeCode::integer, TypeCode::uinteger, TypeCode::long_,
                            TypeCode::ulong, TypeCode::fixed, TypeCode::float_,  TypeCode::boolean};
  for (TypeCode t : types) {
    SCOPED_TRACE(typeName(t));
    for (int op = 0; op < kBinaryOpCount; ++op) {
      // The cast relies on the operators being numbered from 0 to kBinaryOpCount - 1; in return,
      // an operator added within that count is tested without a change here.
      auto bop = static_cast<BinaryOp>(op);
      FoldFunction f = foldFunctionFor(bop);
      if (!f) continue;
      AstNode* a = num(1, t);
      AstNode* b = num(1, t);
      const NumberNode* n = fold(bop, a, b);
      ASSERT_NE(n, nullptr) << binaryOpName(bop);
      // Compares with a direct call of the fold function, so this checks that the operand types do
      // not alter the value; the values themselves are pinned by the table test.
      EXPECT_EQ(n->value.toDouble(), f(1, 1)) << binaryOpName(bop);
      EXPECT_EQ(n->type, smallestTypeFor(n->value)) << binaryOpName(bop);
      const NumberNode* typed = fold(bop, num(1, t), num(1, t), t);
      ASSERT_NE(typed, nullptr);
      EXPECT_EQ(typed->type, t);
    }
  }
  // Operands that fit their type must not cause conversion warnings either, whatever the operator.
  EXPECT_TRUE(sink.diagnostics().empty());
}

// Nor are they left to the assembler, which has no such operators: they stay
// for run time.
TEST_F(Folding, ShortCircuitOperatorsAreNotFolded) {
  for (BinaryOp op : {BinaryOp::ANDALSO, BinaryOp::ORELSE}) {
    // Both operands are constants, so only the null fold function and the operator itself can keep
    // this from becoming a number.
    AstNode* r = *makeBinary(ctx, 1, op, num(1), num(0), foldFunctionFor(op), std::nullopt);
    ASSERT_EQ(r->kind(), NodeKind::binary);
    EXPECT_EQ(r->as<BinaryNode>().op, op);
  }
}

// Over addresses the assembler computes only what it computes as the program
// would: whole-number arithmetic, unsigned division by a constant above 0.
TEST_F(Folding, OnlyWholeNumberArithmeticOverAddressesIsLeftToTheAssembler) {
  struct Case {
    BinaryOp op;
    double right;
    bool assembler;
  };
  const Case cases[] = {{BinaryOp::PLUS, 1, true},   {BinaryOp::MUL, 3, true},  {BinaryOp::DIV, 4, true},
                        {BinaryOp::DIV, 0, false},   {BinaryOp::MOD, 0, false}, {BinaryOp::MUL, 0.5, false},
                        {BinaryOp::OR, 1, false},    {BinaryOp::BAND, 7, false}, {BinaryOp::LT, 3, false}};
  for (const Case& c : cases) {
    // The constexpr wrapper stands for an address the compiler treats as unknown: adding 1 gives
    // another constexpr node, not the number 16385.
    AstNode* address = *newNode(ctx.arena, ConstExprNode{num(16384, TypeCode::uinteger), 1});
    // Built directly instead of through flt, which would normalise the value and pick ubyte for
    // the whole numbers. This way they share the address's uinteger type, and just 0.5 is a
    // float_.
    AstNode* right = *newNode(ctx.arena, NumberNode{NumberValue::ofFloat(c.right), 1,
                                                    c.right == 0.5 ? TypeCode::float_ : TypeCode::uinteger});
    AstNode* r = *makeBinary(ctx, 1, c.op, address, right, foldFunctionFor(c.op), std::nullopt);
    // For the refused rows it is enough that the result is not a constexpr node; its exact kind is
    // not checked.
    EXPECT_EQ(r->is(NodeKind::constexpr_), c.assembler) << binaryOpName(c.op) << " " << c.right;
  }
}

}  // namespace
}  // namespace mvn
