/*
 * Checks how expressions, assignments and calls turn into quads: operand texts, opcode suffixes,
 * short-circuit jumps, argument order and the release of strings. Most tests translate a hand-made
 * tree and compare the listing, while some ask operandText for the name a node goes by. Temporary
 * and label numbers run on across reset(), so expected names such as t1 or __LABEL2 depend on what
 * the same test translated before.
 */
#include "fixture.h"

namespace mvn {
namespace {

using Expressions = TranslatorFixture;

TEST_F(Expressions, LetOfASum) {
  AstNode* x = var("x", TypeCode::integer);
  AstNode* y = var("y", TypeCode::integer);
  AstNode* let = stmt(SentenceKind::LET, {x, bin(BinaryOp::PLUS, y, num(1), TypeCode::integer)});
  EXPECT_EQ(translate(let),
            "('addi16', 't0', '_y', '1')\n"
            "('storei16', '_x', 't0')\n");
}

TEST_F(Expressions, NeverReadTargetByLevel) {
  struct Case {
    std::uint8_t level;
    std::string listing;
  };
  // At level 2 a store to a variable that is never read disappears; at level 1 it is kept. sym()
  // marks symbols as used, hence the explicit false below.
  const Case cases[] = {{2, ""}, {1, "('storeu8', '_x', '5')\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.level));
    reset(c.level);
    AstNode* x = var("x", TypeCode::ubyte);
    x->symbol().used = false;
    EXPECT_EQ(translate(stmt(SentenceKind::LET, {x, num(5, TypeCode::ubyte)})), c.listing);
  }
}

TEST_F(Expressions, NumberOperandTexts) {
  struct Case {
    AstNode* node;
    std::string_view text;
  };
  // A float with a whole value keeps its .0, which tells it from an integer (3.0 against 3), but
  // 1e16 is written as bare digits.
  const Case cases[] = {
      {flt(3.0), "3.0"}, {flt(1e16), "10000000000000000"}, {num(3), "3"},
      {flt(0.5), "0.5"}, {num(-7), "-7"},                 {flt(-2.0), "-2.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(*operandText(*ts, c.node), c.text);
}

TEST_F(Expressions, SameNodeNamesSameTemporary) {
  AstNode* sum = bin(BinaryOp::PLUS, var("a", TypeCode::integer), num(1), TypeCode::integer);
  // The name belongs to the node. If a second request drew a new temporary, the quad that writes a
  // result and the one that reads it would disagree.
  EXPECT_EQ(*operandText(*ts, sum), *operandText(*ts, sum));
  AstNode* local = var("l", TypeCode::string, SymbolStorage::local, 4);
  // The $ form draws from the same counter as plain temporaries: the sum above took t0, so this is
  // $t1.
  EXPECT_EQ(*operandText(*ts, local), "$t1");
  EXPECT_EQ(*operandText(*ts, local), "$t1");
}

TEST_F(Expressions, OperatorsTypedByLeftOperand) {
  struct Case {
    BinaryOp op;
    TypeCode type;
    std::string_view name;
  };
  const Case cases[] = {
      {BinaryOp::LT, TypeCode::integer, "lti16"}, {BinaryOp::LT, TypeCode::byte, "lti8"},
      {BinaryOp::LT, TypeCode::float_, "ltf"},    {BinaryOp::LT, TypeCode::string, "ltstr"},
      {BinaryOp::AND, TypeCode::boolean, "andu8"}, {BinaryOp::XOR, TypeCode::boolean, "xoru8"},
      {BinaryOp::SHL, TypeCode::ulong, "shlu32"}, {BinaryOp::BXOR, TypeCode::uinteger, "bxoru16"},
      {BinaryOp::POW, TypeCode::float_, "powf"},  {BinaryOp::GE, TypeCode::fixed, "gef16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset(2);
    // The node is typed boolean in each row, so a suffix such as i16 or str can come only from the
    // operands. Boolean operands themselves use u8.
    AstNode* node = bin(c.op, var("a", c.type), var("b", c.type), TypeCode::boolean);
    ASSERT_TRUE(translatorVisitor(*ts, node).has_value());
    // Plain variables emit no quads of their own. Operand 0, the result, goes unchecked because
    // its number grows from row to row.
    ASSERT_EQ(backend.quads.size(), 1u);
    EXPECT_EQ(backend.quads[0].name, c.name);
    EXPECT_EQ(backend.quads[0].operands[1], "_a");
    EXPECT_EQ(backend.quads[0].operands[2], "_b");
  }
}

TEST_F(Expressions, ShortCircuitValues) {
  AstNode* x = var("x", TypeCode::boolean);
  AstNode* y = var("y", TypeCode::boolean);
  // Both tests jump to one shared false label, and y is tested only if x was nonzero. Either path
  // loads the same temporary, so later code reads t0 whichever way it came.
  EXPECT_EQ(translate(bin(BinaryOp::ANDALSO, x, y, TypeCode::boolean)),
            "('jzerou8s', '_x', '.LABEL.__LABEL0')\n"
            "('jzerou8s', '_y', '.LABEL.__LABEL0')\n"
            "('loadu8', 't0', '1')\n"
            "('jump', '.LABEL.__LABEL1')\n"
            "('label', '.LABEL.__LABEL0')\n"
            "('loadu8', 't0', '0')\n"
            "('label', '.LABEL.__LABEL1')\n");
  reset(2);
  // The mirror image: a nonzero operand jumps straight to the load of 1. Labels go on at 2 and the
  // temporary at t1 despite the reset.
  EXPECT_EQ(translate(bin(BinaryOp::ORELSE, x, y, TypeCode::boolean)),
            "('jnzerou8s', '_x', '.LABEL.__LABEL2')\n"
            "('jnzerou8s', '_y', '.LABEL.__LABEL2')\n"
            "('loadu8', 't1', '0')\n"
            "('jump', '.LABEL.__LABEL3')\n"
            "('label', '.LABEL.__LABEL2')\n"
            "('loadu8', 't1', '1')\n"
            "('label', '.LABEL.__LABEL3')\n");
}

TEST_F(Expressions, UnaryOperatorsAndTheirTypes) {
  AstNode* b = var("b", TypeCode::ubyte);
  // MINUS takes its suffix from the node's type, i16, though the operand is a ubyte. BNOT below
  // does the opposite: an integer node over the same operand gives bnotu8.
  EXPECT_EQ(translate(unary(UnaryOp::MINUS, b, TypeCode::integer)), "('negi16', 't0', '_b')\n");
  reset(2);
  EXPECT_EQ(translate(unary(UnaryOp::NOT, b, TypeCode::boolean)), "('notu8', 't1', '_b')\n");
  reset(2);
  EXPECT_EQ(translate(unary(UnaryOp::BNOT, b, TypeCode::integer)), "('bnotu8', 't2', '_b')\n");
}

TEST_F(Expressions, AddressOfVariables) {
  struct Case {
    AstNode* x;
    std::string listing;
  };
  // Locals lie below the frame pointer, so offset 4 becomes -4. A ubyte parameter is found one
  // byte above its offset, 5 giving 6, while an integer starts at the offset itself. A global
  // needs no frame and loads its label as an immediate.
  const Case cases[] = {
      {var("l", TypeCode::integer, SymbolStorage::local, 4), "('paddr', '-4', 't0')\n"},
      {var("p", TypeCode::ubyte, SymbolStorage::parameter, 5), "('paddr', '6', 't1')\n"},
      {var("q", TypeCode::integer, SymbolStorage::parameter, 5), "('paddr', '5', 't2')\n"},
      {var("g", TypeCode::integer), "('loadu16', 't3', '#_g')\n"},
  };
  for (const auto& c : cases) {
    reset(2);
    EXPECT_EQ(translate(unary(UnaryOp::ADDRESSOF, c.x, TypeCode::uinteger)), c.listing);
  }
}

TEST_F(Expressions, CallsPushArgumentsLastFirst) {
  AstNode* sub = function("s", SymbolKind::sub, TypeCode::unknown, 2);
  AstNode* call = *newNode(arena, CallNode{{sub, args({num(1, TypeCode::ubyte), num(2), var("f", TypeCode::float_)}), {}, 1}});
  EXPECT_EQ(translate(call),
            "('paramf', '_f')\n"
            "('parami16', '2')\n"
            "('paramu8', '1')\n"
            "('call', '_s', '0')\n");
  ASSERT_EQ(ctx.callSites.size(), 1u);
  EXPECT_EQ(ctx.callSites[0].kind, "sub");
  // No function is being translated, so the call is booked to the main program.
  EXPECT_EQ(ctx.callSites[0].callerIndex, kMainProgramCaller);
  reset(2);
  // Convention 1 leaves the pushes as they are and adds an fparam quad right before the call.
  sub->symbol().func().convention = 1;
  EXPECT_EQ(translate(call),
            "('paramf', '_f')\n"
            "('parami16', '2')\n"
            "('paramu8', '1')\n"
            "('fparamu8', 't0')\n"
            "('call', '_s', '0')\n");
}

TEST_F(Expressions, DiscardedStringResultIsFreed) {
  AstNode* f = function("f", SymbolKind::function, TypeCode::string, 2);
  AstNode* call = *newNode(arena, CallNode{{f, args({}), {}, 1}});
  // Used as a statement, the call leaves its string to nobody, so a free must follow at once. As a
  // FuncCallNode below, the result goes to the surrounding expression and is not freed here.
  EXPECT_EQ(translate(call), "('call', '_f', '0')\n('call', '.core.__MEM_FREE', '0')\n");
  EXPECT_TRUE(backend.usedRuntimeLabels.contains(".core.__MEM_FREE"));
  reset(2);
  AstNode* inExpr = *newNode(arena, FuncCallNode{{f, args({}), {}, 1}});
  EXPECT_EQ(translate(inExpr), "('call', '_f', '2')\n");
  reset(2);
  AstNode* untyped = function("g", SymbolKind::function, TypeCode::unknown, 2);
  EXPECT_EQ(translate(*newNode(arena, FuncCallNode{{untyped, args({}), {}, 1}})), "('call', '_g', '0')\n");
}

TEST_F(Expressions, StringLiteralsShareLabelsAndSlicesTellWhatToFree) {
  AstNode* a = str("hello");
  AstNode* b = str("hello");
  ASSERT_TRUE(translatorVisitor(*ts, a).has_value());
  ASSERT_TRUE(translatorVisitor(*ts, b).has_value());
  EXPECT_EQ(*operandText(*ts, a), "#.LABEL.__LABEL0");
  EXPECT_EQ(*operandText(*ts, b), "#.LABEL.__LABEL0");
  EXPECT_EQ(memo.names.size(), 1u);
  reset(2);
  // The literal keeps label 0 after the reset because the memo lives in the fixture. The fparamu8
  // operand is 0 for a literal, which must not be freed, and 1 for the computed string below.
  AstNode* slice = *newNode(arena, StrSliceNode{str("hello"), num(1), num(2), 1});
  EXPECT_EQ(translate(slice),
            "('paramu16', '#.LABEL.__LABEL0')\n"
            "('parami16', '1')\n"
            "('parami16', '2')\n"
            "('fparamu8', '0')\n"
            "('call', '.core.__STRSLICE', '2')\n");
  reset(2);
  AstNode* cat = bin(BinaryOp::PLUS, var("s", TypeCode::string), var("u", TypeCode::string), TypeCode::string);
  AstNode* computed = *newNode(arena, StrSliceNode{cat, num(1), num(2), 1});
  EXPECT_EQ(translate(computed),
            "('addstr', 't0', '_s', '_u')\n"
            "('parami16', '1')\n"
            "('parami16', '2')\n"
            "('fparamu8', '1')\n"
            "('call', '.core.__STRSLICE', '2')\n");
}

TEST_F(Expressions, DeepTreesAreRefusedNotFollowed) {
  AstNode* e = var("x", TypeCode::integer);
  // A loop builds the tree without recursion. Visiting it must stop at a depth limit and return an
  // error; following 100000 levels could exhaust the stack. One message is expected, so the way
  // back up adds no more.
  for (int i = 0; i < 100000; ++i) e = unary(UnaryOp::MINUS, e, TypeCode::integer);
  translate(e, ErrorCode::NotImplemented);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "[E001] Internal compiler error: not implemented: expression or block nested too deeply");
}

TEST_F(Expressions, LocalStringArgumentIsCopiedForTheCallee) {
  AstNode* sub = function("s", SymbolKind::sub, TypeCode::unknown, 2);
  AstNode* local = var("l", TypeCode::string, SymbolStorage::local, 4);
  AstNode* call = *newNode(arena, CallNode{{sub, args({local}), {}, 1}});
  // The local has to be loaded from its frame slot, offset 4 written as -4, before t0 can be
  // pushed.
  EXPECT_EQ(translate(call),
            "('ploadstr', 't0', '-4')\n"
            "('paramstr', 't0')\n"
            "('call', '_s', '0')\n");
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// The same road through the semantic builders the parser uses: declared
// symbols, a folded and typed binary node, a LET sentence.
TEST_F(Expressions, TreesFromTheSemanticBuilders) {
  DeclaredType integer{nullptr, 1, TypeCode::integer, false, true};
  AstNode* x = *declareVariable(ctx, "x", 1, integer, nullptr, SymbolKind::var);
  AstNode* y = *declareVariable(ctx, "y", 1, integer, nullptr, SymbolKind::var);
  ASSERT_TRUE(x && y);
  // x is only written here, so without this mark the store would be dropped at level 2.
  x->symbol().used = true;
  AstNode* one = *makeNumber(ctx, NumberValue::ofInt(1), 1, TypeCode::integer);
  // With no type given, the builder picks it from the operands, which shows in the i16 suffix. y
  // is a variable, so there is nothing to fold.
  AstNode* sum = *makeBinary(ctx, 1, BinaryOp::PLUS, y, one, foldFunctionFor(BinaryOp::PLUS), std::nullopt);
  ASSERT_NE(sum, nullptr);
  AstNode* let = stmt(SentenceKind::LET, {x, sum});
  EXPECT_EQ(translate(block({let})), "('addi16', 't0', '_y', '1')\n('storei16', '_x', 't0')\n");
  EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace mvn
