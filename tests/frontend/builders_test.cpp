#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/builders.h"
#include "semantic/fold.h"
#include "semantic/symbols.h"
#include "semantic/types.h"

namespace mvn {
namespace {

class BuilderTest : public ::testing::Test {
 protected:
  BuilderTest() : ctx(arena, sink) { (void)initCompileContext(ctx); }

  AstNode* number(NumberValue v) {
    auto n = newNode(arena, normalizeNumber(v, 1, std::nullopt));
    return *n;
  }
  AstNode* integer(std::int64_t v) { return number(NumberValue::ofInt(v)); }
  AstNode* real(double v) { return number(NumberValue::ofFloat(v)); }
  AstNode* string(std::string_view s) { return *makeStringNode(ctx, s, 1); }
  // Sets class and type on the node's own symbol instead of declaring the name in the context. The
  // type is marked present because the builders are to see a variable whose type is known.
  AstNode* variable(std::string_view name, TypeCode type) {
    AstNode* n = *newSymbolNode(arena, name, 1, "test.bas");
    n->symbol().setClass(SymbolClass::var_);
    n->symbol().type.code = type;
    n->symbol().type.present = true;
    return n;
  }

  // A failed build is recorded here and returned as null, so a caller must check for null before
  // it looks into the node.
  AstNode* unary(UnaryOp op, AstNode* x, UnaryFold fold) {
    auto r = makeUnary(ctx, 3, op, x, fold);
    EXPECT_TRUE(r.has_value());
    return r ? *r : nullptr;
  }
  // Wraps the single operand in an array because makeBuiltin takes a list; calls with more
  // operands go to makeBuiltin directly.
  AstNode* builtin(BuiltinFunction f, UnaryFold fold, std::optional<TypeCode> type, AstNode* a) {
    AstNode* ops[] = {a};
    auto r = makeBuiltin(ctx, 3, f, fold, type, ops);
    EXPECT_TRUE(r.has_value());
    return r ? *r : nullptr;
  }

  // Renders each diagnostic as kind, line and text, such as "error 3: [E258] ...", so one
  // comparison covers count, order, severity and position.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const Diagnostic& d : sink.diagnostics())
      out.push_back(std::string(diagnosticKindName(d.kind)) + " " + std::to_string(d.pos.line) + ": " + d.text);
    return out;
  }

  // The context is constructed from the arena and the sink, so both must stay declared before it:
  // members are initialized in declaration order.
  Arena arena;
  DiagnosticSink sink;
  CompileContext ctx;
};

// isFloat tells how the value is stored, not which type the node has: SIN(0) yields a whole 0 in a
// node typed float_, so both are checked.
struct Folded {
  bool isFloat;
  double value;
  TypeCode type;
};

// A failed ASSERT leaves just this helper, so a table loop goes on to its next case; `what` is
// what identifies the failing row.
void expectNumber(const AstNode* n, Folded want, const char* what) {
  ASSERT_NE(n, nullptr) << what;
  ASSERT_TRUE(n->is(NodeKind::number)) << what << ": " << nodeKindName(n->kind());
  const NumberNode& num = n->as<NumberNode>();
  EXPECT_EQ(num.value.isFloat(), want.isFloat) << what;
  EXPECT_DOUBLE_EQ(num.value.toDouble(), want.value) << what;
  EXPECT_EQ(num.type, want.type) << what << ": " << typeName(num.type);
  EXPECT_EQ(num.line, 3u) << what;
}

// The result's type follows the folded value, not the operand's type. Negating -128 gives 128,
// which no longer fits a byte and becomes ubyte; BNOT 255 gives -256, which needs an integer;
// -40000.5 is outside the range of fixed and becomes float_.
TEST_F(BuilderTest, UnaryFolding) {
  struct Case {
    const char* what;
    UnaryOp op;
    AstNode* operand;
    UnaryFold fold;
    Folded want;
  } cases[] = {
      {"-(255)", UnaryOp::MINUS, integer(255), foldNegate, {false, -255, TypeCode::integer}},
      {"-(-128)", UnaryOp::MINUS, integer(-128), foldNegate, {false, 128, TypeCode::ubyte}},
      {"-1.5", UnaryOp::MINUS, real(1.5), foldNegate, {true, -1.5, TypeCode::fixed}},
      {"-40000.5", UnaryOp::MINUS, real(40000.5), foldNegate, {true, -40000.5, TypeCode::float_}},
      {"NOT 0", UnaryOp::NOT, integer(0), foldLogicalNot, {false, 1, TypeCode::ubyte}},
      {"NOT 5", UnaryOp::NOT, integer(5), foldLogicalNot, {false, 0, TypeCode::ubyte}},
      {"BNOT 0", UnaryOp::BNOT, integer(0), foldBitwiseNot, {false, -1, TypeCode::byte}},
      {"BNOT 255", UnaryOp::BNOT, integer(255), foldBitwiseNot, {false, -256, TypeCode::integer}},
  };
  for (const Case& c : cases) expectNumber(unary(c.op, c.operand, c.fold), c.want, c.what);
  EXPECT_TRUE(sink.diagnostics().empty());
}

// 1e30 is beyond any 64-bit integer, so it has no whole-number bits to flip. The builder must then
// return the unary node, not null or a wrong constant.
TEST_F(BuilderTest, BitwiseNotOutsideTheIntegerRangeStaysUnfolded) {
  AstNode* n = unary(UnaryOp::BNOT, real(1e30), foldBitwiseNot);
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->is(NodeKind::unary));
}

// MINUS turns an unsigned operand into the signed type of the same width and casts it first, as
// ubyte to byte. NOT gives boolean and leaves its operand as it is.
TEST_F(BuilderTest, UnaryOfVariablesTypesAndCasts) {
  struct Case {
    const char* what;
    UnaryOp op;
    TypeCode operandType;
    TypeCode resultType;
    bool castOperand;
  } cases[] = {
      {"-ubyte", UnaryOp::MINUS, TypeCode::ubyte, TypeCode::byte, true},
      {"-boolean", UnaryOp::MINUS, TypeCode::boolean, TypeCode::byte, true},
      {"-uinteger", UnaryOp::MINUS, TypeCode::uinteger, TypeCode::integer, true},
      {"-ulong", UnaryOp::MINUS, TypeCode::ulong, TypeCode::long_, true},
      {"-float", UnaryOp::MINUS, TypeCode::float_, TypeCode::float_, false},
      {"-integer", UnaryOp::MINUS, TypeCode::integer, TypeCode::integer, false},
      {"NOT uinteger", UnaryOp::NOT, TypeCode::uinteger, TypeCode::boolean, false},
      {"BNOT ubyte", UnaryOp::BNOT, TypeCode::ubyte, TypeCode::ubyte, false},
      // Bitwise NOT has whole-number forms only: fractions take their long part.
      {"BNOT float", UnaryOp::BNOT, TypeCode::float_, TypeCode::long_, true},
      {"BNOT fixed", UnaryOp::BNOT, TypeCode::fixed, TypeCode::long_, true},
      {"BNOT boolean", UnaryOp::BNOT, TypeCode::boolean, TypeCode::ubyte, true},
  };
  for (const Case& c : cases) {
    AstNode* x = variable("v", c.operandType);
    // A variable has no value to fold, so the rows without a fold function still test the typing
    // rules.
    AstNode* n = unary(c.op, x, c.op == UnaryOp::MINUS ? foldNegate : nullptr);
    ASSERT_NE(n, nullptr) << c.what;
    ASSERT_TRUE(n->is(NodeKind::unary)) << c.what;
    const UnaryNode& u = n->as<UnaryNode>();
    EXPECT_EQ(u.type, c.resultType) << c.what;
    EXPECT_EQ(u.op, c.op) << c.what;
    EXPECT_EQ(u.line, 3u);
    if (c.castOperand) {
      ASSERT_TRUE(u.operand->is(NodeKind::typecast)) << c.what;
      EXPECT_EQ(u.operand->as<TypecastNode>().type, c.resultType) << c.what;
    } else {
      // Comparing pointers shows that the operand was neither wrapped in a cast nor copied.
      EXPECT_EQ(u.operand, x) << c.what;
    }
  }
}

TEST_F(BuilderTest, ForcedTypeForAddresses) {
  AstNode* x = variable("v", TypeCode::float_);
  // The type passed in wins over the operand's float_, and the operand must stay uncast: an
  // address belongs to the variable itself, not to a converted value.
  auto r = makeUnary(ctx, 3, UnaryOp::ADDRESSOF, x, nullptr, TypeCode::uinteger, true);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->as<UnaryNode>().type, TypeCode::uinteger);
  EXPECT_EQ((*r)->as<UnaryNode>().operand, x);
}

// All three calls succeed as far as the returned wrapper goes; what differs is the node inside. A
// null operand gives null, poison comes back as the same node, and a record gives null plus an
// error.
TEST_F(BuilderTest, UnaryPassesNoneAndPoisonAndRefusesRecords) {
  EXPECT_EQ(*makeUnary(ctx, 3, UnaryOp::MINUS, nullptr, foldNegate), nullptr);
  AstNode* poison = *newNode(arena, PoisonNode{2});
  EXPECT_EQ(*makeUnary(ctx, 3, UnaryOp::MINUS, poison, foldNegate), poison);
  AstNode* r = variable("r", TypeCode::record);
  EXPECT_EQ(*makeUnary(ctx, 3, UnaryOp::MINUS, r, foldNegate), nullptr);
  // The single message also proves that the null and poison operands were passed on silently,
  // since all three calls report to the same sink.
  EXPECT_EQ(messages(),
            std::vector<std::string>{"error 3: [E258] A whole record value cannot be used in an expression here"});
}

// Unlike the unary folds, the result keeps the type asked for: ABS(-3) stays byte although 3 would
// fit ubyte, and VAL without a type gives float_. CODE and VAL fold without a fold function.
// "\xC8" must give 200, which a signed char would turn into -56, and 2 ** 3 ** 2 groups from the
// right: 2 ** 9 = 512, not 8 ** 2 = 64.
TEST_F(BuilderTest, BuiltinFolding) {
  struct Case {
    const char* what;
    BuiltinFunction f;
    UnaryFold fold;
    std::optional<TypeCode> type;
    AstNode* operand;
    Folded want;
  } cases[] = {
      {"SIN(0)", BuiltinFunction::SIN, mathFoldFor(BuiltinFunction::SIN)->fold, TypeCode::float_, integer(0),
       {false, 0, TypeCode::float_}},
      {"SQR(2)", BuiltinFunction::SQR, mathFoldFor(BuiltinFunction::SQR)->fold, TypeCode::float_, integer(2),
       {true, 1.4142135623730951, TypeCode::float_}},
      {"SGN(-7)", BuiltinFunction::SGN, foldSign, TypeCode::byte, integer(-7), {false, -1, TypeCode::byte}},
      {"ABS(-3)", BuiltinFunction::ABS, foldAbs, TypeCode::byte, integer(-3), {false, 3, TypeCode::byte}},
      {"CODE(\"A\")", BuiltinFunction::CODE, nullptr, TypeCode::ubyte, string("A"), {false, 65, TypeCode::ubyte}},
      {"CODE(\"\")", BuiltinFunction::CODE, nullptr, TypeCode::ubyte, string(""), {false, 0, TypeCode::ubyte}},
      {"CODE(\"\\xC8\")", BuiltinFunction::CODE, nullptr, TypeCode::ubyte, string("\xC8"),
       {false, 200, TypeCode::ubyte}},
      {"VAL(\" 1 + 2 * 3 \")", BuiltinFunction::VAL, nullptr, TypeCode::float_, string(" 1 + 2 * 3 "),
       {false, 7, TypeCode::float_}},
      {"VAL(\"2 ** 3 ** 2\")", BuiltinFunction::VAL, nullptr, TypeCode::float_, string("2 ** 3 ** 2"),
       {false, 512, TypeCode::float_}},
      {"VAL(\"-(4)\")", BuiltinFunction::VAL, nullptr, TypeCode::float_, string("-(4)"),
       {false, -4, TypeCode::float_}},
      {"VAL(\"1e3\")", BuiltinFunction::VAL, nullptr, std::nullopt, string("1e3"), {false, 1000, TypeCode::float_}},
      {"VAL(\"0.5\")", BuiltinFunction::VAL, nullptr, TypeCode::float_, string("0.5"),
       {true, 0.5, TypeCode::float_}},
  };
  for (const Case& c : cases) expectNumber(builtin(c.f, c.fold, c.type, c.operand), c.want, c.what);
  EXPECT_TRUE(sink.diagnostics().empty());
}

// A string that cannot be evaluated is not a failure: the call still returns a number node, 0
// typed float_, and the one warning carries the call's line.
TEST_F(BuilderTest, ValOfStringsItCannotEvaluateWarnsAndGivesZero) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"12abc", "warning 3: Invalid string numeric constant '12abc' evaluated as 0"},
      {"", "warning 3: Invalid string numeric constant '' evaluated as 0"},
      {"2 *", "warning 3: Invalid string numeric constant '2 *' evaluated as 0"},
      {"1/0", "warning 3: Division by zero in string numeric constant '1/0' evaluated as 0"},
  };
  for (const Case& c : cases) {
    // A new sink per case lets the count of exactly one warning hold for each string. The arena is
    // still the fixture's, so the operands and results share its lifetime.
    DiagnosticSink fresh;
    CompileContext local(arena, fresh);
    AstNode* ops[] = {string(c.text)};
    auto r = makeBuiltin(local, 3, BuiltinFunction::VAL, nullptr, TypeCode::float_, ops);
    ASSERT_TRUE(r && *r);
    expectNumber(*r, {false, 0, TypeCode::float_}, c.text);
    ASSERT_EQ(fresh.diagnostics().size(), 1u) << c.text;
    const Diagnostic& d = fresh.diagnostics()[0];
    EXPECT_EQ(std::string(diagnosticKindName(d.kind)) + " " + std::to_string(d.pos.line) + ": " + d.text, c.message);
  }
}

// Both operands must survive in order, as the same nodes. The SIN call at the end does pass a fold
// function, yet stays a builtin because its operand is a variable.
TEST_F(BuilderTest, NonConstantBuiltinKeepsItsOperands) {
  AstNode* x = variable("x", TypeCode::float_);
  AstNode* y = variable("y", TypeCode::float_);
  AstNode* ops[] = {x, y};
  auto r = makeBuiltin(ctx, 3, BuiltinFunction::CHR, nullptr, TypeCode::string, ops);
  ASSERT_TRUE(r && *r);
  ASSERT_TRUE((*r)->is(NodeKind::builtin));
  const BuiltinNode& b = (*r)->as<BuiltinNode>();
  EXPECT_EQ(b.args, (NodeList{x, y}));
  EXPECT_EQ(b.function, static_cast<std::uint8_t>(BuiltinFunction::CHR));
  EXPECT_EQ(b.type, TypeCode::string);
  EXPECT_EQ(b.line, 3u);
  AstNode* s = builtin(BuiltinFunction::SIN, mathFoldFor(BuiltinFunction::SIN)->fold, TypeCode::float_, x);
  ASSERT_TRUE(s->is(NodeKind::builtin));
}

TEST_F(BuilderTest, ConstExprAndStrText) {
  EXPECT_EQ(*makeConstExpr(ctx, 3, nullptr), nullptr);
  AstNode* x = integer(5);
  AstNode* c = *makeConstExpr(ctx, 4, x);
  EXPECT_EQ(c->as<ConstExprNode>().expr, x);
  EXPECT_EQ(c->as<ConstExprNode>().line, 4u);
  EXPECT_EQ(formatNumberText(*real(0.1)), "0.1");
  EXPECT_EQ(formatNumberText(*integer(-3)), "-3");
}

}  // namespace
}  // namespace mvn
