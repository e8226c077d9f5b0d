/*
 * Checks the intermediate code for IF, FOR, DO, EXIT, CONTINUE, GOTO, GOSUB, ON and RETURN. The
 * tests build syntax trees by hand and compare the quads as text, label numbers included. A
 * statement draws its labels before it places them, so a number tells when a label was reserved,
 * not where it stands, and some drawn labels are never placed. While a loop's body is translated
 * the loop is on ts->loopStack, where EXIT and CONTINUE find their targets. Label and temporary
 * numbers run on across reset.
 */
#include "fixture.h"

namespace mvn {
namespace {

using Control = TranslatorFixture;

// The false jump goes straight to the end label, 1. Label 0, which IfElse uses for the ELSE part,
// is drawn all the same, so the counter ends at 2 and the labels of later statements depend on it.
TEST_F(Control, IfWithoutElseDrawsTwoLabels) {
  AstNode* c = var("c", TypeCode::boolean);
  AstNode* x = var("x", TypeCode::ubyte);
  AstNode* s = stmt(SentenceKind::IF, {c, block({stmt(SentenceKind::LET, {x, num(1, TypeCode::ubyte)})})});
  EXPECT_EQ(translate(s),
            "('jzerou8', '_c', '.LABEL.__LABEL1')\n"
            "('storeu8', '_x', '1')\n"
            "('label', '.LABEL.__LABEL1')\n");
  EXPECT_EQ(labels.counter, 2u);
}

// The jump's type follows the condition, here a 16-bit integer. The first part must end with a
// jump to label 1, or it would run on into the ELSE part.
TEST_F(Control, IfElse) {
  AstNode* c = var("c", TypeCode::integer);
  AstNode* s = stmt(SentenceKind::IF, {c, block({stmt(SentenceKind::CLS)}), block({stmt(SentenceKind::CLS)})});
  EXPECT_EQ(translate(s),
            "('jzeroi16', '_c', '.LABEL.__LABEL0')\n"
            "('call', '.core.CLS', '0')\n"
            "('jump', '.LABEL.__LABEL1')\n"
            "('label', '.LABEL.__LABEL0')\n"
            "('call', '.core.CLS', '0')\n"
            "('label', '.LABEL.__LABEL1')\n");
}

// No boolean value is computed for these conditions. With ANDALSO either false operand jumps to
// the end label. With ORELSE a true first operand jumps to an extra label, 4, placed before the
// body, and just the second operand is tested for false.
TEST_F(Control, ShortCircuitConditionsJumpDirectly) {
  AstNode* a = var("a", TypeCode::boolean);
  AstNode* b = var("b", TypeCode::boolean);
  AstNode* andIf = stmt(SentenceKind::IF, {bin(BinaryOp::ANDALSO, a, b, TypeCode::boolean), block({stmt(SentenceKind::CLS)})});
  EXPECT_EQ(translate(andIf),
            "('jzerou8', '_a', '.LABEL.__LABEL1')\n"
            "('jzerou8', '_b', '.LABEL.__LABEL1')\n"
            "('call', '.core.CLS', '0')\n"
            "('label', '.LABEL.__LABEL1')\n");
  reset(2);
  AstNode* orIf = stmt(SentenceKind::IF, {bin(BinaryOp::ORELSE, a, b, TypeCode::boolean), block({stmt(SentenceKind::CLS)})});
  EXPECT_EQ(translate(orIf),
            "('jnzerou8', '_a', '.LABEL.__LABEL4')\n"
            "('jzerou8', '_b', '.LABEL.__LABEL3')\n"
            "('label', '.LABEL.__LABEL4')\n"
            "('call', '.core.CLS', '0')\n"
            "('label', '.LABEL.__LABEL3')\n");
  reset(2);
  // The cast to ubyte does not change whether the value is zero, so the condition below it is
  // still split into two jumps.
  AstNode* cast = *newNode(arena, TypecastNode{bin(BinaryOp::ANDALSO, a, b, TypeCode::boolean), 1, TypeCode::ubyte});
  AstNode* castIf = stmt(SentenceKind::IF, {cast, block({})});
  EXPECT_EQ(translate(castIf),
            "('jzerou8', '_a', '.LABEL.__LABEL6')\n"
            "('jzerou8', '_b', '.LABEL.__LABEL6')\n"
            "('label', '.LABEL.__LABEL6')\n");
}

TEST_F(Control, LongConditionChainsStayFlat) {
  AstNode* c = var("a", TypeCode::boolean);
  // The chain so far becomes the left operand, so the first leaf lies 50000 levels down on the
  // left.
  for (int i = 0; i < 50000; ++i) c = bin(BinaryOp::ANDALSO, c, var("b", TypeCode::boolean), TypeCode::boolean);
  // Left-deep chains recurse; the visit bound stops them with a report.
  auto deep = jumpIfFalse(*ts, c, "L");
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), ErrorCode::NotImplemented);
  AstNode* r = var("a", TypeCode::boolean);
  // Here the chain grows on the right, and the same depth must pass, since the right operand can
  // be handled without going deeper.
  for (int i = 0; i < 50000; ++i) r = bin(BinaryOp::ANDALSO, var("b", TypeCode::boolean), r, TypeCode::boolean);
  reset(2);
  ASSERT_TRUE(jumpIfFalse(*ts, r, "L").has_value());
  // One jump per leaf: 50000 times b and the final a.
  EXPECT_EQ(backend.quads.size(), 50001u);
}

// Builds a FOR over a counter named i. The order of the children, counter, start, end, step and
// body, is what the translator expects.
AstNode* forLoop(TranslatorFixture& f, TypeCode t, AstNode* start, AstNode* end, AstNode* step, AstNode* body) {
  return f.stmt(SentenceKind::FOR, {f.var("i", t), start, end, step, body});
}

// The sign of a constant step is known, so one comparison is enough and label 1, for the upward
// test, is drawn but not placed. The first jump goes to the test at the bottom, so a loop whose
// start is already past its end never runs its body. Label 4, before the increment, is where
// CONTINUE lands.
TEST_F(Control, ForWithConstantStepTestsOneDirection) {
  AstNode* up = forLoop(*this, TypeCode::integer, num(1), num(10), num(1), block({}));
  EXPECT_EQ(translate(up),
            "('storei16', '_i', '1')\n"
            "('jump', '.LABEL.__LABEL0')\n"
            "('label', '.LABEL.__LABEL3')\n"
            "('label', '.LABEL.__LABEL4')\n"
            "('addi16', 't0', '_i', '1')\n"
            "('storei16', '_i', 't0')\n"
            "('label', '.LABEL.__LABEL0')\n"
            "('gti16', 't1', '_i', '10')\n"
            "('jzerou8', 't1', '.LABEL.__LABEL3')\n"
            "('label', '.LABEL.__LABEL2')\n");
  reset(2);
  std::string down = translate(forLoop(*this, TypeCode::integer, num(10), num(1), num(-1), block({})));
  // Stepping down, the loop ends when i is less than the end; neither the upward comparison nor a
  // sign test may appear.
  EXPECT_NE(down.find("('lti16', 't3', '_i', '1')"), std::string::npos);
  EXPECT_EQ(down.find("gti16"), std::string::npos);
  EXPECT_EQ(down.find("jgezero"), std::string::npos);
}

// Both the test and the NEXT must choose a direction at run time. Take a step of -3 with i at
// -32767 and the end at -32768: i is not below the end, the distance is 1, and 1 is less than 3,
// so the NEXT leaves through label 6. Comparing after the addition would see i wrapped to 32766,
// above the end, and loop on. The counter is still stepped on the way out.
TEST_F(Control, ForWithVariableStep) {
  AstNode* s = var("s", TypeCode::integer);
  std::string out = translate(forLoop(*this, TypeCode::integer, var("a", TypeCode::integer), var("b", TypeCode::integer), s, block({})));
  // A negative step falls through to the less-than test, and any other jumps to the greater-than
  // test at label 1. Both write t14, which is fine since one of them runs per pass.
  EXPECT_NE(out.find("('label', '.LABEL.__LABEL0')\n"
                     "('jgezeroi16', '_s', '.LABEL.__LABEL1')\n"
                     "('lti16', 't14', '_i', '_b')\n"
                     "('jzerou8', 't14', '.LABEL.__LABEL3')\n"
                     "('jump', '.LABEL.__LABEL2')\n"
                     "('label', '.LABEL.__LABEL1')\n"
                     "('gti16', 't14', '_i', '_b')\n"
                     "('jzerou8', 't14', '.LABEL.__LABEL3')\n"
                     "('label', '.LABEL.__LABEL2')\n"),
            std::string::npos)
      << out;
  // The end and the step are not constants: the NEXT ends the loop on the
  // distance left to the end, taken without sign, never on the counter
  // passing the end (which it may wrap around instead).
  EXPECT_NE(out.find("('jgezeroi16', '_s', '.LABEL.__LABEL5')\n"
                     "('lti16', 't0', '_i', '_b')\n"
                     "('subi16', 't1', '_i', '_b')\n"
                     "('subi16', 't2', '0', '_s')\n"
                     "('ltu16', 't3', 't1', 't2')\n"
                     "('boru8', 't4', 't0', 't3')\n"
                     "('jnzerou8', 't4', '.LABEL.__LABEL6')\n"
                     "('addi16', 't5', '_i', '_s')\n"
                     "('storei16', '_i', 't5')\n"
                     "('jump', '.LABEL.__LABEL3')\n"
                     "('label', '.LABEL.__LABEL6')\n"
                     "('addi16', 't6', '_i', '_s')\n"
                     "('storei16', '_i', 't6')\n"
                     "('jump', '.LABEL.__LABEL2')\n"),
            std::string::npos)
      << out;
  reset(2);
  // A ubyte step cannot be negative, so the upward test alone is made, even though the counter is
  // a float and the step a variable.
  std::string unsignedStep =
      translate(forLoop(*this, TypeCode::float_, flt(1), flt(2), var("u", TypeCode::ubyte), block({})));
  EXPECT_NE(unsignedStep.find("gtf"), std::string::npos);
  EXPECT_EQ(unsignedStep.find("ltf"), std::string::npos);
  EXPECT_EQ(unsignedStep.find("jgezero"), std::string::npos);
}

// EXIT DO stands inside the inner FOR and must pass over it to the exit of the outer DO, label 1.
// CONTINUE FOR goes to the FOR's own next label, 6.
TEST_F(Control, ExitAndContinueFindTheirLoop) {
  AstNode* exitDo = stmt(SentenceKind::EXIT_DO);
  AstNode* contFor = stmt(SentenceKind::CONTINUE_FOR);
  AstNode* inner = forLoop(*this, TypeCode::ubyte, num(1, TypeCode::ubyte), num(2, TypeCode::ubyte),
                           num(1, TypeCode::ubyte), block({exitDo, contFor}));
  AstNode* loop = stmt(SentenceKind::DO_LOOP, {block({inner})});
  std::string out = translate(loop);
  // DO draws 0 and 1; FOR draws 2 to 6 (test, up, exit, body, next).
  EXPECT_NE(out.find("('label', '.LABEL.__LABEL5')\n"
                     "('jump', '.LABEL.__LABEL1')\n"
                     "('jump', '.LABEL.__LABEL6')\n"),
            std::string::npos)
      << out;
  // Loops must be taken off the stack when done, or a later EXIT would find one that has ended.
  EXPECT_TRUE(ts->loopStack.empty());
  reset(2);
  // With no WHILE around it the statement has no target, so translation must fail with this error.
  translate(stmt(SentenceKind::EXIT_WHILE), ErrorCode::InvalidLoopError);
}

// The last child says where the loop is entered: with 1 it first jumps to the test, with 0 the
// body runs once before it. WHILE jumps back when the condition is nonzero, UNTIL when it is zero.
// In debug mode the loop's statement label stands before the test, so it is passed on each round
// and not just on entry.
TEST_F(Control, DoWithConditionAndStatementLabels) {
  ctx.debug = true;
  AstNode* c = var("c", TypeCode::boolean);
  AstNode* p = num(1, TypeCode::ubyte);
  AstNode* loop = stmt(SentenceKind::DO_WHILE, {c, block({}), p});
  AstNode* cls = stmt(SentenceKind::CLS);
  EXPECT_EQ(translate(block({loop, cls})),
            "('jump', '.LABEL.__LABEL2')\n"
            "('label', '.LABEL.__LABEL0')\n"
            "('label', '.LABEL.__STMT_0')\n"
            "('label', '.LABEL.__LABEL2')\n"
            "('jnzerou8', '_c', '.LABEL.__LABEL0')\n"
            "('label', '.LABEL.__LABEL1')\n"
            "('label', '.LABEL.__STMT_1')\n"
            "('call', '.core.CLS', '0')\n");
  reset(2);
  ctx.debug = false;
  AstNode* once = stmt(SentenceKind::DO_UNTIL, {c, block({}), num(0, TypeCode::ubyte)});
  EXPECT_EQ(translate(once),
            "('label', '.LABEL.__LABEL3')\n"
            "('label', '.LABEL.__LABEL5')\n"
            "('jzerou8', '_c', '.LABEL.__LABEL3')\n"
            "('label', '.LABEL.__LABEL4')\n");
}

// In debug mode a label follows the calls made by GOSUB and ON GOSUB, marking where they return
// to; GOTO and ON GOTO get none. These labels have a counter of their own, apart from the
// statement labels. ON passes the address of a jump table and the index to the runtime routine,
// and the tables themselves are kept in ts->jumpTables.
TEST_F(Control, JumpsGosubAndOnGoto) {
  ctx.debug = true;
  AstNode* l10 = sym("10", SymbolClass::label);
  AstNode* l20 = sym("20", SymbolClass::label);
  AstNode* x = var("x", TypeCode::ubyte);
  EXPECT_EQ(translate(block({stmt(SentenceKind::GOTO, {l10}), stmt(SentenceKind::GOSUB, {l20}),
                             stmt(SentenceKind::GOSUB, {l20}), stmt(SentenceKind::ON_GOTO, {x, l10, l20}),
                             stmt(SentenceKind::ON_GOSUB, {x, l20})})),
            "('label', '.LABEL.__STMT_0')\n"
            "('jump', '_10')\n"
            "('label', '.LABEL.__STMT_1')\n"
            "('call', '_20', '0')\n"
            "('label', '.LABEL.__DBGCALL_0')\n"
            "('label', '.LABEL.__STMT_2')\n"
            "('call', '_20', '0')\n"
            "('label', '.LABEL.__DBGCALL_1')\n"
            "('label', '.LABEL.__STMT_3')\n"
            "('paramu16', '#.LABEL.__LABEL0')\n"
            "('fparamu8', '_x')\n"
            "('call', '.core.__ON_GOTO', '0')\n"
            "('label', '.LABEL.__STMT_4')\n"
            "('paramu16', '#.LABEL.__LABEL1')\n"
            "('fparamu8', '_x')\n"
            "('call', '.core.__ON_GOSUB', '0')\n"
            "('label', '.LABEL.__DBGCALL_2')\n");
  // The sizes are asserted first because the next lines index into the lists. The count of 2
  // covers the targets 10 and 20, not the selector x.
  ASSERT_EQ(ts->jumpTables.size(), 2u);
  EXPECT_EQ(ts->jumpTables[0].count, 2u);
  EXPECT_EQ(ts->jumpTables[0].targets[1], l20);
  ASSERT_EQ(ctx.callSites.size(), 3u);
  EXPECT_EQ(ctx.callSites[2].kind, "on-gosub");
  // Sentences count from 0, so the ON GOSUB, fifth in the block, is 4.
  EXPECT_EQ(ctx.callSites[2].sentence, 4u);
}

// The number of children picks the form: none leaves without naming a function, one goes to that
// function's leave label, and two also hand back a value, with a quad typed for a 16-bit integer.
TEST_F(Control, Returns) {
  AstNode* f = function("f", SymbolKind::function, TypeCode::integer, 2);
  EXPECT_EQ(translate(block({stmt(SentenceKind::RETURN), stmt(SentenceKind::RETURN, {f}),
                             stmt(SentenceKind::RETURN, {f, var("x", TypeCode::integer)})})),
            "('leave', '__fastcall__')\n"
            "('ret', '_f__leave')\n"
            "('reti16', '_x', '_f__leave')\n");
}

}  // namespace
}  // namespace mvn
