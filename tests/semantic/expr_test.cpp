/*
 * Checks how expression nodes are converted by makeTypecast and combined by makeBinary, and what
 * both report. Operands come from the fixture's small builders; a test then looks at the returned
 * node, which may be an operand itself, a folded constant, a new typecast or binary node, or null
 * after an error. Table-driven tests share one sink over all their rows, so they note the number
 * of reports before a call and compare with it afterwards. The two suites are aliases of
 * SemanticFixture and need no state of their own.
 */
#include "fixture.h"

namespace mvn {
namespace {

using Casts = SemanticFixture;
using Binaries = SemanticFixture;

// Constant conversion to every type: wrap-around to the target's width keeps
// the sign, and lost digits warn.
TEST_F(Casts, NumbersConvertInPlaceToEveryType) {
  // The type column is separate from target because a conversion to boolean yields a ubyte number.
  // The isFloat column tells how the value is stored, not whether it has a fraction: 7 as fixed is
  // still stored as a float.
  struct Case {
    double in;
    TypeCode target;
    double out;
    bool isFloat;
    TypeCode type;
    bool warns;
  };
  // For integer targets the value is first rounded down, then its magnitude is cut to the target's
  // width and the sign put back. So -300 to ubyte gives -(300 mod 256) = -44, and -4294967297.5 to
  // long gives -4294967298 and then -2. A fraction that is dropped also warns, hence -3.5 becomes
  // -4 with a warning. Boolean takes any nonzero value to 1, even 0.25, and does not warn.
  const Case cases[] = {
      {300, TypeCode::ubyte, 44, false, TypeCode::ubyte, true},
      {255, TypeCode::byte, 255, false, TypeCode::byte, false},
      {256, TypeCode::byte, 0, false, TypeCode::byte, true},
      {-129, TypeCode::byte, -129, false, TypeCode::byte, false},
      {65536, TypeCode::integer, 0, false, TypeCode::integer, true},
      {-1, TypeCode::ulong, -1, false, TypeCode::ulong, false},
      {-1, TypeCode::ubyte, -1, false, TypeCode::ubyte, false},
      {-300, TypeCode::ubyte, -44, false, TypeCode::ubyte, true},
      {70000, TypeCode::uinteger, 4464, false, TypeCode::uinteger, true},
      {65535, TypeCode::integer, 65535, false, TypeCode::integer, false},
      // Negative values are checked against the unsigned pattern, so this one keeps its value silently.
      {-32769, TypeCode::integer, -32769, false, TypeCode::integer, false},
      {-65537, TypeCode::integer, -1, false, TypeCode::integer, true},
      {3.5, TypeCode::integer, 3, false, TypeCode::integer, true},
      {-3.5, TypeCode::integer, -4, false, TypeCode::integer, true},
      {4294967296.0, TypeCode::uinteger, 0, false, TypeCode::uinteger, true},
      {4294967297.0, TypeCode::long_, 1, false, TypeCode::long_, true},
      {4294967295.0, TypeCode::long_, 4294967295.0, false, TypeCode::long_, false},
      {-4294967297.5, TypeCode::long_, -2, false, TypeCode::long_, true},
      {1.5, TypeCode::fixed, 1.5, true, TypeCode::fixed, false},
      {7, TypeCode::float_, 7, true, TypeCode::float_, false},
      {7, TypeCode::fixed, 7, true, TypeCode::fixed, false},
      {0.0, TypeCode::boolean, 0, false, TypeCode::ubyte, false},
      {0.25, TypeCode::boolean, 1, false, TypeCode::ubyte, false},
      {-9, TypeCode::boolean, 1, false, TypeCode::ubyte, false},
  };
  std::uint32_t line = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " to " + std::string(typeName(c.target)));
    // The sink keeps the reports of earlier rows, so each row is judged by how many it adds.
    std::size_t before = sink.diagnostics().size();
    AstNode* n = flt(c.in);
    auto r = makeTypecast(sink, arena, n, c.target, ++line, "f.bas");
    ASSERT_TRUE(r.has_value());
    // A number is changed in place, so the same node must come back, and the checks below read the
    // converted value from it.
    ASSERT_EQ(*r, n);
    const auto& nn = n->as<NumberNode>();
    EXPECT_EQ(nn.value.toDouble(), c.out);
    EXPECT_EQ(nn.value.isFloat(), c.isFloat);
    EXPECT_EQ(nn.type, c.type);
    // This must stop the test on a mismatch, since the lines below read the last report and rely
    // on it belonging to this row.
    ASSERT_EQ(sink.diagnostics().size(), before + (c.warns ? 1 : 0));
    if (c.warns) {
      EXPECT_EQ(sink.diagnostics().back().text, "[W120] Conversion may lose significant digits");
      EXPECT_EQ(sink.diagnostics().back().file, "f.bas");
    }
  }
}

// Nothing is built when the type already fits. A poison node passes through for any target without
// a further report, which keeps one error from causing others, and castNode hands a null node back
// as null.
TEST_F(Casts, SameTypeIsTheSameNode) {
  AstNode* v = var("v", TypeCode::integer);
  EXPECT_EQ(*makeTypecast(sink, arena, v, TypeCode::integer, 1, {}), v);
  AstNode* p = *newNode(arena, PoisonNode{1});
  EXPECT_EQ(*makeTypecast(sink, arena, p, TypeCode::string, 1, {}), p);
  EXPECT_EQ(*castNode(ctx, TypeCode::integer, nullptr, 1), nullptr);
  EXPECT_TRUE(sink.diagnostics().empty());
}

// A variable's value is not known here, so the conversion is kept in the tree as a node around the
// untouched variable. It carries the line of the cast.
TEST_F(Casts, VariablesGetATypecastNode) {
  AstNode* v = var("v", TypeCode::ubyte);
  AstNode* r = *makeTypecast(sink, arena, v, TypeCode::long_, 8, {});
  ASSERT_EQ(r->kind(), NodeKind::typecast);
  EXPECT_EQ(r->as<TypecastNode>().operand, v);
  EXPECT_EQ(r->as<TypecastNode>().type, TypeCode::long_);
  EXPECT_EQ(r->as<TypecastNode>().line, 8u);
}

// Elements of a whole array are not converted. Arrays of ubyte as byte and of long as fixed are
// accepted as the same node, without a typecast around them, while float as long is refused.
TEST_F(Casts, WholeArrays) {
  AstNode* ub = array("u", TypeCode::ubyte, {{0, 3}});
  AstNode* lg = array("l", TypeCode::long_, {{0, 3}});
  AstNode* fl = array("a", TypeCode::float_, {{0, 3}});
  EXPECT_EQ(*makeTypecast(sink, arena, ub, TypeCode::byte, 1, {}), ub);
  EXPECT_EQ(*makeTypecast(sink, arena, lg, TypeCode::fixed, 1, {}), lg);
  EXPECT_EQ(*makeTypecast(sink, arena, fl, TypeCode::long_, 1, {}), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E312] Array a type does not match parameter type"}));
}

// A refused conversion still completes the call: the outer result has a value and the node in it
// is null. Records are refused both as source and as target, and the report carries the line
// passed to the call.
TEST_F(Casts, Errors) {
  RecordType* rec = *arena.records.make();
  AstNode* r = var("r", TypeCode::record);
  r->symbol().type.record = rec;
  struct Case {
    AstNode* node;
    TypeCode target;
    std::string message;
  };
  const Case cases[] = {
      {r, TypeCode::integer, "[E311] A whole record value cannot be used where this type is expected"},
      {num(1), TypeCode::record, "[E311] A whole record value cannot be used where this type is expected"},
      {str("1"), TypeCode::integer, "[E313] Cannot convert string to a value. Use VAL() function"},
      {num(1), TypeCode::string, "[E314] Cannot convert value to string. Use STR() function"},
  };
  std::uint32_t line = 0;
  for (const auto& c : cases) {
    std::size_t before = sink.diagnostics().size();
    auto result = makeTypecast(sink, arena, c.node, c.target, ++line, "m.bas");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, nullptr);
    ASSERT_EQ(sink.diagnostics().size(), before + 1);
    EXPECT_EQ(sink.diagnostics().back().text, c.message);
    EXPECT_EQ(sink.diagnostics().back().pos.line, line);
  }
}

// The cast goes to the expression inside, and the wrapper stays the same node, so the result is
// still marked as constant.
TEST_F(Casts, ConstExprChildIsCast) {
  AstNode* v = var("v", TypeCode::ubyte);
  AstNode* ce = *newNode(arena, ConstExprNode{v, 1});
  AstNode* r = *makeTypecast(sink, arena, ce, TypeCode::uinteger, 1, {});
  EXPECT_EQ(r, ce);
  EXPECT_EQ(ce->as<ConstExprNode>().expr->kind(), NodeKind::typecast);
  // With two wrappers the cast has to reach the innermost number: 300 becomes 44, and
  // constIntValue reads it through both layers.
  AstNode* nested = *newNode(arena, ConstExprNode{*newNode(arena, ConstExprNode{num(300), 1}), 1});
  EXPECT_EQ(*makeTypecast(sink, arena, nested, TypeCode::ubyte, 1, {}), nested);
  EXPECT_EQ(constIntValue(nested), 44);
}

// The value of a constant symbol is shared by every use of the name, so the conversion works on a
// copy. The copy holds 44 while the symbol keeps 300 for later uses with another type.
TEST_F(Casts, ConstantSymbolsAreCopied) {
  AstNode* value = num(300);
  AstNode* k = constant("k", value);
  AstNode* r = *makeTypecast(sink, arena, k, TypeCode::ubyte, 2, {});
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r, value);
  EXPECT_EQ(r->as<NumberNode>().value.intValue(), 44);
  EXPECT_EQ(value->as<NumberNode>().value.intValue(), 300);
  // A constant symbol whose value is a variable offers no number to copy, so the cast yields null.
  AstNode* weird = sym("w", SymbolClass::const_, TypeCode::ubyte);
  weird->symbol().constant().value = var("x", TypeCode::ubyte);
  EXPECT_EQ(*makeTypecast(sink, arena, weird, TypeCode::integer, 2, {}), nullptr);
}

// With PLUS the right operand is converted to the left one's type, so the side of the string
// decides between E314 and E313. Other operators here are refused by name before a conversion is
// tried, even when just one operand is a string. Exactly one report per row is expected.
TEST_F(Binaries, StringOperands) {
  struct Case {
    BinaryOp op;
    AstNode* left;
    AstNode* right;
    std::string message;
  };
  const Case cases[] = {
      {BinaryOp::PLUS, str("a"), num(1), "[E314] Cannot convert value to string. Use STR() function"},
      {BinaryOp::PLUS, num(1), str("a"), "[E313] Cannot convert string to a value. Use VAL() function"},
      {BinaryOp::MINUS, str("a"), str("b"), "[E259] Operator MINUS cannot be used with strings"},
      {BinaryOp::SHL, str("a"), num(1), "[E259] Operator SHL cannot be used with strings"},
      {BinaryOp::BAND, num(1), str("a"), "[E259] Operator BAND cannot be used with strings"},
      {BinaryOp::ANDALSO, str("a"), str("b"), "[E259] Operator ANDALSO cannot be used with strings"},
      {BinaryOp::MOD, str("a"), str("b"), "[E259] Operator MOD cannot be used with strings"},
      {BinaryOp::POW, str("a"), str("b"), "[E259] Operator POW cannot be used with strings"},
  };
  std::uint32_t line = 0;
  for (const auto& c : cases) {
    std::size_t before = sink.diagnostics().size();
    auto r = makeBinary(ctx, ++line, c.op, c.left, c.right, foldFunctionFor(c.op), std::nullopt);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, nullptr);
    ASSERT_EQ(sink.diagnostics().size(), before + 1) << c.message;
    EXPECT_EQ(sink.diagnostics().back().text, c.message);
  }
}

// Comparisons of constant strings fold to 0 or 1 as a ubyte number. A prefix sorts before the
// longer string, so 'ab' < 'abc' gives 1. Characters compare as unsigned bytes: 0xff is 255 and
// above 'a', so the LE row gives 0, whereas signed bytes would give 1.
TEST_F(Binaries, StringFolding) {
  struct Case {
    BinaryOp op;
    std::string_view a, b;
    int value;  // -1: a concatenation
  };
  const Case cases[] = {
      {BinaryOp::PLUS, "ab", "c", -1}, {BinaryOp::LT, "ab", "abc", 1}, {BinaryOp::GE, "b", "a", 1},
      {BinaryOp::EQ, "x", "x", 1},     {BinaryOp::NE, "x", "x", 0},    {BinaryOp::GT, "ab", "b", 0},
      {BinaryOp::LE, "\xff", "a", 0},
  };
  for (const auto& c : cases) {
    AstNode* r = *makeBinary(ctx, 2, c.op, str(c.a), str(c.b), foldFunctionFor(c.op), std::nullopt);
    ASSERT_NE(r, nullptr);
    // The value -1 cannot come from a comparison, so it marks the rows where the result is a
    // joined string.
    if (c.value < 0) {
      EXPECT_EQ(r->as<StringNode>().text, std::string(c.a) + std::string(c.b));
    } else {
      EXPECT_EQ(r->as<NumberNode>().value.intValue(), c.value) << c.a << " " << binaryOpName(c.op) << " " << c.b;
      EXPECT_EQ(r->as<NumberNode>().type, TypeCode::ubyte);
    }
  }
  // Without a fold function the strings stay in a plain binary node of type string. They are not
  // wrapped as a link-time constant, as two numbers would be.
  AstNode* joined = *makeBinary(ctx, 2, BinaryOp::PLUS, str("a"), str("b"), nullptr, std::nullopt);
  ASSERT_EQ(joined->kind(), NodeKind::binary);
  EXPECT_EQ(joined->as<BinaryNode>().type, TypeCode::string);
}

// A whole record is refused as an operand even when the other side is an ordinary number.
TEST_F(Binaries, RecordOperandsAreRejected) {
  AstNode* r = var("r", TypeCode::record);
  r->symbol().type.record = *arena.records.make();
  EXPECT_EQ(*makeBinary(ctx, 3, BinaryOp::PLUS, r, num(1), nullptr, std::nullopt), nullptr);
  EXPECT_EQ(messages(), (std::vector<std::string>{"[E258] A whole record value cannot be used in an expression here"}));
}

// A missing operand gives a null result. A poison operand is itself the result, whichever side it
// is on, and with two of them the left one is returned.
TEST_F(Binaries, MissingAndPoisonOperands) {
  AstNode* p = *newNode(arena, PoisonNode{1});
  AstNode* q = *newNode(arena, PoisonNode{2});
  EXPECT_EQ(*makeBinary(ctx, 1, BinaryOp::PLUS, nullptr, num(1), nullptr, std::nullopt), nullptr);
  EXPECT_EQ(*makeBinary(ctx, 1, BinaryOp::PLUS, p, q, nullptr, std::nullopt), p);
  EXPECT_EQ(*makeBinary(ctx, 1, BinaryOp::PLUS, num(1), q, nullptr, std::nullopt), q);
}

// Logical AND takes booleans as they are and stays boolean. Arithmetic needs numbers, so PLUS
// casts both sides to ubyte and has that type itself.
TEST_F(Binaries, BooleanOperands) {
  AstNode* t = var("t", TypeCode::boolean);
  AstNode* u = var("u", TypeCode::boolean);
  AstNode* a = *makeBinary(ctx, 1, BinaryOp::AND, t, u, nullptr, std::nullopt);
  EXPECT_EQ(a->as<BinaryNode>().left, t);
  EXPECT_EQ(a->as<BinaryNode>().right, u);
  EXPECT_EQ(a->as<BinaryNode>().type, TypeCode::boolean);
  AstNode* p = *makeBinary(ctx, 1, BinaryOp::PLUS, t, u, nullptr, std::nullopt);
  for (AstNode* side : {p->as<BinaryNode>().left, p->as<BinaryNode>().right}) {
    ASSERT_EQ(side->kind(), NodeKind::typecast);
    EXPECT_EQ(side->as<TypecastNode>().type, TypeCode::ubyte);
  }
  EXPECT_EQ(p->as<BinaryNode>().type, TypeCode::ubyte);
  // A constant TRUE is folded with 1 as the ubyte it is cast to.
  AstNode* yes = num(1, TypeCode::boolean);
  auto sum = makeBinary(ctx, 1, BinaryOp::PLUS, yes, num(1), foldFunctionFor(BinaryOp::PLUS), std::nullopt);
  EXPECT_EQ((*sum)->as<NumberNode>().value.intValue(), 2);
}

TEST_F(Binaries, OperandCastsAndResultTypes) {
  AstNode* b = var("b", TypeCode::ubyte);
  AstNode* i = var("i", TypeCode::integer);
  AstNode* f = var("f", TypeCode::float_);
  // A shift leaves its operands uncast, the count included, even though they differ in type; the
  // node still gets the wider type, integer.
  AstNode* shl = *makeBinary(ctx, 1, BinaryOp::SHL, b, i, nullptr, std::nullopt);
  EXPECT_EQ(shl->as<BinaryNode>().left, b);
  EXPECT_EQ(shl->as<BinaryNode>().right, i);
  EXPECT_EQ(shl->as<BinaryNode>().type, TypeCode::integer);
  // The operands of a comparison are brought to a common type, here float, but the node itself is
  // boolean.
  AstNode* lt = *makeBinary(ctx, 1, BinaryOp::LT, b, f, nullptr, std::nullopt);
  EXPECT_EQ(lt->as<BinaryNode>().type, TypeCode::boolean);
  EXPECT_EQ(lt->as<BinaryNode>().left->as<TypecastNode>().type, TypeCode::float_);
  // Bitwise operators work on integers, so a float operand makes long the common type and the
  // ubyte side is cast to it too.
  AstNode* band = *makeBinary(ctx, 1, BinaryOp::BAND, f, b, nullptr, std::nullopt);
  EXPECT_EQ(band->as<BinaryNode>().type, TypeCode::long_);
  EXPECT_EQ(band->as<BinaryNode>().right->as<TypecastNode>().type, TypeCode::long_);
  // An explicit type sets just the type of the node; the ubyte operands are not cast to uinteger.
  AstNode* forced = *makeBinary(ctx, 1, BinaryOp::PLUS, b, b, nullptr, TypeCode::uinteger);
  EXPECT_EQ(forced->as<BinaryNode>().type, TypeCode::uinteger);
  EXPECT_EQ(forced->as<BinaryNode>().left, b);
}

// The address of g is constant but has no number yet, so the sum cannot be folded even though a
// fold function is given. It stays a binary node inside a constant wrapper. The literal 2 is
// converted in place to the address type, uinteger, so no typecast node appears on either side.
TEST_F(Binaries, LinkTimeConstantsAreWrapped) {
  AstNode* g = var("g", TypeCode::ubyte);
  AstNode* addr = *newNode(arena, UnaryNode{g, 1, UnaryOp::ADDRESSOF, TypeCode::uinteger});
  AstNode* r = *makeBinary(ctx, 7, BinaryOp::PLUS, addr, num(2), foldFunctionFor(BinaryOp::PLUS), std::nullopt);
  ASSERT_EQ(r->kind(), NodeKind::constexpr_);
  EXPECT_EQ(r->as<ConstExprNode>().line, 7u);
  const auto& bin = r->as<ConstExprNode>().expr->as<BinaryNode>();
  EXPECT_EQ(bin.type, TypeCode::uinteger);
  EXPECT_EQ(bin.left, addr);
  EXPECT_EQ(bin.right->as<NumberNode>().type, TypeCode::uinteger);
  // Without a fold function two numbers are still a link-time constant.
  AstNode* unfolded = *makeBinary(ctx, 7, BinaryOp::PLUS, num(1), num(2), nullptr, std::nullopt);
  EXPECT_EQ(unfolded->kind(), NodeKind::constexpr_);
}

}  // namespace
}  // namespace mvn
