/*
 * Checks that expression text is parsed into a tree, evaluated to signed 64-bit values and
 * converted into postfix items for the linker. Typically a test builds a unit from the text,
 * parses from its token buffer and hands the tree to evalAsmExpr or exprToRpn, with the unit's
 * arena as the store for new nodes. The location counter has to be set before parsing, because "$"
 * turns into a plain number there. Messages gather in the unit's sink, so a case can demand both a
 * result and silence.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "asm_fixture.h"
#include "object_dump.h"
#include "common/text.h"

namespace mvn {
namespace {

using test::AsmUnit;
using test::joinLines;

struct EvalCase {
  const char* text;
  std::optional<std::int64_t> value;  // nothing: unknown
  const char* messages = "";
};

// The sign bit alone. 2^63 wraps to it, and so does 1 shifted left by 63 places.
std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

class ExprEvalTest : public ::testing::TestWithParam<EvalCase> {};

TEST_P(ExprEvalTest, Value) {
  const EvalCase& c = GetParam();
  AsmUnit u(c.text);
  // Gives "$" a value that can't be mistaken for the default: "$+3" must come out as 0x8003.
  // Setting it after the parse would be too late.
  u.ctx->labels.location_counter = 0x8000;
  auto e = parseAsmExpr(u.ctx->allocator, *u.ctx, 0);
  ASSERT_TRUE(e.has_value()) << c.text;
  // With false as the last argument an undefined label is reported; DeferredUndefinedLabelIsSilent
  // passes true for the quiet form.
  auto v = evalAsmExpr(u.ctx->allocator, u.sink, *e, false);
  ASSERT_TRUE(v.has_value());
  if (c.value) {
    EXPECT_TRUE(v->known) << c.text;
    EXPECT_EQ(v->value, *c.value) << c.text;
  } else {
    EXPECT_FALSE(v->known) << c.text;
  }
  EXPECT_EQ(joinLines(u.messages()), c.messages) << c.text;
}

// Shifts bind looser than "+", so 1<<2+1 is 1<<3 = 8. Division rounds down and the remainder takes
// the divisor's sign: 7/-2 is -4 and 7%-2 is 7-8 = -1. Shift counts act as if held within 0 to 63,
// so 8>>-1 stays 8 and 1<<70 equals 1<<63. A negative power counts as power 0. The smallest number
// divided by -1 has no 64-bit quotient, and the table fixes the result as 0.
INSTANTIATE_TEST_SUITE_P(
    PrecedenceAndArithmetic, ExprEvalTest,
    ::testing::Values(
        EvalCase{"2+3*4", 14}, EvalCase{"2*3^2", 18}, EvalCase{"1<<2+1", 8}, EvalCase{"10-4-3", 3},
        EvalCase{"2^3^2", 64},  // "^" associates to the left
        EvalCase{"-2^2", 4},    // the sign binds before the power
        EvalCase{"(2+3)*4", 20}, EvalCase{"100/10/5", 2}, EvalCase{"1|2&3", 3}, EvalCase{"6~3", 5},
        EvalCase{"12&10|1", 9}, EvalCase{"-(3)", -3}, EvalCase{"+-+5", -5}, EvalCase{"--5", 5},
        EvalCase{"-7/2", -4}, EvalCase{"-7%2", 1}, EvalCase{"7%-2", -1}, EvalCase{"7/-2", -4}, EvalCase{"-8/2", -4},
        EvalCase{"7%2", 1}, EvalCase{"-6%3", 0},
        EvalCase{"1<<70", kMin}, EvalCase{"8>>-1", 8}, EvalCase{"-8>>1", -4}, EvalCase{"-1>>100", -1},
        EvalCase{"2^0", 1}, EvalCase{"2^-1", 1}, EvalCase{"3^3", 27}, EvalCase{"2^64", 0}, EvalCase{"2^63", kMin},
        EvalCase{"$FFFFFFFFFFFFFFFF+2", 1},  // wrapping at 64 bits
        EvalCase{"(-9223372036854775807-1)/-1", 0}, EvalCase{"(-9223372036854775807-1)%-1", 0},
        EvalCase{"$+3", 0x8003}, EvalCase{"$-$", 0}, EvalCase{"'A'+1", 66}, EvalCase{"0FFh & %1010", 10}));

// Two kinds of failure differ here. A zero divisor or an undefined label makes the whole result
// unknown, while a syntax error is reported and 0 stands in for the missing operand, so the parse
// succeeds with a known value: "1+" before a line end gives 1+0 = 1.
INSTANTIATE_TEST_SUITE_P(
    ErrorsAndUnknowns, ExprEvalTest,
    ::testing::Values(
        EvalCase{"5/0", std::nullopt, "u.asm:1: error: Division by 0"},
        EvalCase{"5%(2-2)", std::nullopt, "u.asm:1: error: Division by 0"},
        EvalCase{"foo+1", std::nullopt, "u.asm:1: error: Undefined label '.foo'"},
        EvalCase{")", 0, "u.asm:1: error: Syntax error. Unexpected token ')' [RP]"},
        EvalCase{",", 0, "u.asm:1: error: Syntax error. Unexpected token ',' [COMMA]"},
        EvalCase{"HL", 0, "u.asm:1: error: Syntax error. Unexpected token 'HL' [HL]"},
        EvalCase{"1+\nnop", 1, "u.asm:1: error: Syntax error. Unexpected end of line [NEWLINE]"},
        EvalCase{"\"s\"", 0, "u.asm:1: error: Syntax error. Unexpected token 's' [STRING]"}));

// A label that may still be defined further down must not raise an error while evaluation is
// deferred. The result is just unknown, and the caller can try again later.
TEST(ExprParseTest, DeferredUndefinedLabelIsSilent) {
  AsmUnit u("later*2");
  auto e = parseAsmExpr(u.ctx->allocator, *u.ctx, 0);
  ASSERT_TRUE(e.has_value());
  auto v = evalAsmExpr(u.ctx->allocator, u.sink, *e, true);
  ASSERT_TRUE(v.has_value());
  EXPECT_FALSE(v->known);
  EXPECT_TRUE(u.messages().empty());
}

// Running out of tokens or missing a closing parenthesis comes back as an error code without a
// message, which leaves the wording to the caller. Excess depth is reported by the parser itself.
TEST(ExprParseTest, FailureCodes) {
  struct Case {
    std::string text;
    ErrorCode code;
    const char* messages;
  };
  // 300 levels must be refused, while NestingWithinTheBoundIsAccepted shows that 200 pass, so the
  // limit lies between the two.
  const std::string deepParens = std::string(300, '(') + "1" + std::string(300, ')');
  // There are no parentheses here, yet the tree is deep: "+" groups to the left, so each further
  // "+1" puts the whole sum so far one level lower. 2000 of them would make later recursive walks
  // just as deep as nested parentheses do.
  std::string longChain = "1";
  for (int i = 0; i < 2000; ++i) longChain += "+1";
  const Case cases[] = {
      {"", ErrorCode::UnexpectedEof, ""},
      {"1+", ErrorCode::UnexpectedEof, ""},
      {"(1+2\n", ErrorCode::UnexpectedToken, ""},
      {"(1+2", ErrorCode::UnexpectedEof, ""},
      {deepParens + "\nnop", ErrorCode::UnexpectedToken, "u.asm:1: error: Syntax error. Expression too deeply nested"},
      {std::string(300, '-') + "1", ErrorCode::UnexpectedToken,
       "u.asm:1: error: Syntax error. Expression too deeply nested"},
      {longChain, ErrorCode::UnexpectedToken, "u.asm:1: error: Syntax error. Expression too deeply nested"},
  };
  for (const auto& c : cases) {
    AsmUnit u(c.text);
    auto e = parseAsmExpr(u.ctx->allocator, *u.ctx, 0);
    ASSERT_FALSE(e.has_value()) << c.text.substr(0, 20);
    EXPECT_EQ(e.error(), c.code) << c.text.substr(0, 20);
    EXPECT_EQ(joinLines(u.messages()), c.messages);
  }
  // Refusing a too deep expression leaves the line end, so the next line is read.
  AsmUnit u(deepParens + "\nnop");
  ASSERT_FALSE(parseAsmExpr(u.ctx->allocator, *u.ctx, 0).has_value());
  EXPECT_EQ(peekAsmToken(*u.ctx, 0)->kind, AsmTokenKind::NEWLINE);
}

// The counterpart of the refusals in FailureCodes: lowering the depth limit to below 200 breaks
// this test.
TEST(ExprParseTest, NestingWithinTheBoundIsAccepted) {
  AsmUnit u(std::string(200, '(') + "7" + std::string(200, ')'));
  auto e = parseAsmExpr(u.ctx->allocator, *u.ctx, 0);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(evalAsmExpr(u.ctx->allocator, u.sink, *e, false)->value, 7);
}

// "$" means the address of the statement being read, so it must be fixed during the parse, whereas
// x may not be defined yet and has to stay a symbol. The symbol already carries its qualified
// name, ".x".
TEST(ExprParseTest, TreeKeepsLabelsAndFoldsOnlyTheLocationCounter) {
  AsmUnit u("x-$");
  u.ctx->labels.location_counter = 0x8000;
  auto e = parseAsmExpr(u.ctx->allocator, *u.ctx, 0);
  ASSERT_TRUE(e.has_value());
  const AsmExpr* root = *e;
  ASSERT_EQ(root->kind, AsmExprKind::binary);
  EXPECT_EQ(root->op, AsmOperator::sub);
  EXPECT_EQ(root->left->kind, AsmExprKind::label);
  EXPECT_EQ(root->left->symbol->name, ".x");
  EXPECT_EQ(root->right->kind, AsmExprKind::number);
  EXPECT_EQ(root->right->value, 0x8000);
}

// The parser stops at the first token that can't continue the expression and leaves it in the
// buffer. Operand lists such as "1+2,3" depend on finding the comma there.
TEST(ExprParseTest, TokensAfterTheExpressionStay) {
  AsmUnit u("1+2,3");
  ASSERT_TRUE(parseAsmExpr(u.ctx->allocator, *u.ctx, 0).has_value());
  EXPECT_EQ(peekAsmToken(*u.ctx, 0)->kind, AsmTokenKind::COMMA);
}

// The labels a and b are each defined by the other. Evaluation has to notice that it came back to
// a label it is still working on: quietly when deferred, with one message otherwise. Conversion to
// items doesn't follow the definition of an ordinary label, so there the loop does no harm.
TEST(ExprEvalTest, CircularEquIsReportedNotRecursedForever) {
  AsmUnit u("a");
  AsmLabelState& labels = u.ctx->labels;
  AsmArena& arena = u.ctx->allocator;
  // Builds by hand the node that parsing a label name would give. referenceLabel creates the
  // symbol if it is new, so b can be mentioned before it is defined.
  auto labelExpr = [&](const char* name) {
    AsmExpr* e = arena.make<AsmExpr>();
    e->kind = AsmExprKind::label;
    e->symbol = referenceLabel(labels, name, 1);
    e->line = 1;
    return e;
  };
  // A label value holding an expression has true as its third member, one holding a plain number
  // has a null expression and false.
  ASSERT_TRUE(defineAsmLabel(labels, u.sink, "a", 1, AsmLabelValue{0, labelExpr("b"), true}).has_value());
  ASSERT_TRUE(defineAsmLabel(labels, u.sink, "b", 2, AsmLabelValue{0, labelExpr("a"), true}).has_value());
  auto deferred = evalAsmExpr(arena, u.sink, labelExpr("a"), true);
  EXPECT_FALSE(deferred->known);
  EXPECT_TRUE(u.messages().empty());
  auto v = evalAsmExpr(arena, u.sink, labelExpr("a"), false);
  EXPECT_FALSE(v->known);
  EXPECT_EQ(joinLines(u.messages()), "u.asm:1: error: Circular definition of label '.a'");
  std::vector<RpnItem> items;
  ASSERT_TRUE(exprToRpn(arena, items, 0, labelExpr("a")).has_value());
  ASSERT_EQ(items.size(), 1u);  // an ordinary label goes to the linker by name
  EXPECT_EQ(items[0].label, ".a");
}

// Calls the operator function directly. A zero divisor gives no value rather than a message, since
// the function has no sink to report to; -7 divided by 2 gives -4 with remainder 1, because -4*2+1
// = -7.
TEST(ExprEvalTest, ApplyOperatorMatchesTheTable) {
  EXPECT_EQ(applyAsmOperator(AsmOperator::div, -7, 2), -4);
  EXPECT_EQ(applyAsmOperator(AsmOperator::mod, -7, 2), 1);
  EXPECT_FALSE(applyAsmOperator(AsmOperator::div, 1, 0).has_value());
  EXPECT_FALSE(applyAsmOperator(AsmOperator::mod, 1, 0).has_value());
  EXPECT_EQ(applyAsmOperator(AsmOperator::shl, 1, 70), kMin);
  EXPECT_EQ(applyAsmOperator(AsmOperator::bxor, 6, 3), 5);
}

// A unit whose labels are set up through the label operations, then one
// expression converted with the unit base 0x8000.
struct RpnCase {
  const char* setup;  // "name=value" address labels, "name:=value" EQU numbers,
                      // "local name=value" LOCAL address labels inside a PROC,
                      // "extern name", "temp n=value"
  const char* expr;
  // The expected postfix text as rpnString writes it, with "@" for the unit origin.
  const char* items;
};

class RpnTest : public ::testing::TestWithParam<RpnCase> {};

// Replays the setup words as label operations, parses the expression, fills in temporary
// references and compares the items. Setup has to come first, because the parser looks names up in
// the scope that is open at that moment.
TEST_P(RpnTest, Items) {
  const RpnCase& c = GetParam();
  AsmUnit u(c.expr);
  AsmLabelState& labels = u.ctx->labels;
  // An empty setup has to yield no words at all, since an empty word would reach std::stoll below
  // and make it throw.
  for (const auto& word : split(c.setup, ';', true)) {
    auto eq = word.find('=');
    if (word.rfind("extern ", 0) == 0) {
      declareExtern(labels, word.substr(7), 1);
      continue;
    }
    std::string name = word.substr(0, eq);
    // Base 0 lets the setup write 0x8010 as well as plain decimal.
    std::int64_t value = std::stoll(word.substr(eq + 1), nullptr, 0);
    if (name.rfind("local ", 0) == 0) {
      name = name.substr(6);
      // One scope means that no PROC is open yet, so the first local word opens it and later ones
      // share it. It is left open so that the expression is parsed inside and finds the LOCAL
      // label.
      if (labels.scopes.size() == 1) beginProc(labels, 1);
      ASSERT_TRUE(declareLocal(labels, u.sink, name, 1).has_value());
      // A definition without a value takes the location counter as its address, so the counter
      // must be set just before.
      labels.location_counter = value;
      ASSERT_TRUE(defineAsmLabel(labels, u.sink, name, 1, std::nullopt).has_value());
    } else if (name.rfind("temp ", 0) == 0) {
      labels.location_counter = value;
      ASSERT_TRUE(defineAsmLabel(labels, u.sink, name.substr(5), 1, std::nullopt).has_value());
    } else if (name.back() == ':') {
      name.pop_back();
      ASSERT_TRUE(defineAsmLabel(labels, u.sink, name, 1, AsmLabelValue{value, nullptr, false}).has_value());
    } else {
      labels.location_counter = value;
      ASSERT_TRUE(defineAsmLabel(labels, u.sink, name, 1, std::nullopt).has_value());
    }
  }
  auto e = parseAsmExpr(u.ctx->allocator, *u.ctx, 0);
  ASSERT_TRUE(e.has_value());
  // Temporary references take the value of their definition (as pass two does).
  for (auto& [file, set] : labels.temp_labels)
    for (AsmSymbol* ref : set.references)
      for (auto& [line, defs] : set.definitions)
        for (auto& [n, def] : defs)
          if (ref->name.substr(0, ref->name.size() - 1) == n) {
            // "1B" without its last character is "1", which matches the definition's number. The
            // direction letter is ignored, which is enough as long as a case defines a number
            // once.
            ref->value = def->value;
            ref->defined = true;
          }
  std::vector<RpnItem> items;
  // With base 0x8000 a LOCAL label at 0x8010 becomes "@ 16 +": it is written as a distance from
  // the origin, because its name is not visible outside the PROC.
  ASSERT_TRUE(exprToRpn(u.ctx->allocator, items, 0x8000, *e).has_value());
  EXPECT_EQ(test::rpnString(items), c.items) << c.expr;
  EXPECT_TRUE(u.messages().empty());
}

// Ordinary labels stay names even when their address is known, as FOO=0x8010 shows. Postfix has no
// sign operator, so -tmp becomes "0 @ 16 + -", and a leading "+" disappears.
INSTANTIATE_TEST_SUITE_P(
    Cases, RpnTest,
    ::testing::Values(RpnCase{"", "FOO+1", ".FOO 1 +"},
                      RpnCase{"FOO=0x8010", "FOO+1", ".FOO 1 +"},
                      RpnCase{"extern FOO", "FOO+1", ".FOO 1 +"},
                      RpnCase{"local tmp=0x8010", "tmp+1", "@ 16 + 1 +"},
                      RpnCase{"local tmp=0x8010", "-tmp", "0 @ 16 + -"},
                      RpnCase{"", "+x*(2-y)", ".x 2 .y - *"},
                      RpnCase{"", "1<<2|3~4", "1 2 << 3 | 4 ~"},
                      RpnCase{"temp 1=0x8005", "1B+1", "32773 1 +"},
                      RpnCase{"", "3F", "0"},  // a temporary label never defined stands as 0
                      RpnCase{"", "$-2", "0 2 -"}));

// Converts what a symbol stands for, not a reference to it. An address becomes origin plus
// distance (0x8010 - 0x8000 = 16), a number stays a number, an EQU expression is written out, and
// an undefined symbol gives an empty list.
TEST(RpnTest, OperandOfOneSymbol) {
  AsmUnit u("");
  AsmLabelState& labels = u.ctx->labels;
  AsmArena& arena = u.ctx->allocator;
  labels.location_counter = 0x8010;
  ASSERT_TRUE(defineAsmLabel(labels, u.sink, "here", 1, std::nullopt).has_value());
  ASSERT_TRUE(defineAsmLabel(labels, u.sink, "five", 2, AsmLabelValue{5, nullptr, false}).has_value());
  AsmExpr* sum = arena.make<AsmExpr>();
  sum->kind = AsmExprKind::binary;
  sum->left = makeNumberExpr(arena, 3, 2);
  sum->right = makeNumberExpr(arena, 3, 3);
  ASSERT_TRUE(defineAsmLabel(labels, u.sink, "sum", 3, AsmLabelValue{0, sum, true}).has_value());
  AsmSymbol* missing = referenceLabel(labels, "missing", 4);
  auto items = [&](const char* name) {
    // Scope 0 is the global one and its keys are qualified names, hence the added dot. The lookup
    // is not checked, so the name must have been defined above.
    return test::rpnString(*buildRpnForOperand(arena, 0x8000, *labels.scopes[0].find(std::string(".") + name)->second));
  };
  EXPECT_EQ(items("here"), "@ 16 +");
  EXPECT_EQ(items("five"), "5");
  EXPECT_EQ(items("sum"), "2 3 +");
  EXPECT_TRUE(buildRpnForOperand(arena, 0x8000, *missing)->empty());
}

}  // namespace
}  // namespace mvn
