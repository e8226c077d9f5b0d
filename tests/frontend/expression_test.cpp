/*
 * Checks what parseExpression makes of a line of text: the tree as text, or an error, together
 * with the diagnostics left behind. Most tests are tables given to checkCases, which gives each
 * row a fresh fixture with the same declared variables and passes it through asLines and
 * parseLines. Tests that need an option set or several lines in one parser state call parseLines
 * directly. Constant operands show up as folded values such as "14:ubyte", so tables with
 * variables are needed to see operators and inserted casts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/expressions.h"
#include "parser_fixture.h"
#include "tree_text.h"

namespace mvn {
namespace {

using Lines = std::vector<std::string>;

// Parses one expression per line of the text and gives each line's tree
// (or "error"), with the diagnostics of the whole text.
struct ExpressionRun {
  // One entry per input line, in order. A tree with tokens left over after it gets " <then ...>"
  // appended, so a partly read line cannot pass for a full match.
  Lines trees;
  Lines messages;
};

// Each line starts with "=" so that a leading number is no line label.
std::string asLines(std::string_view text) {
  // "a\nb" becomes "= a\n= b", which lets parseLines expect an EQ token at the start of each line.
  std::string out = "= ";
  for (char c : text) {
    out += c;
    if (c == '\n') out += "= ";
  }
  return out;
}

// Each round takes the "=", one expression and the line's end. It consumes at least the "=", so
// the loop ends even on bad input.
ExpressionRun parseLines(ParserFixture& f) {
  ExpressionRun run;
  ParserState& p = f.p;
  while (peekToken(p)) {
    EXPECT_EQ(peekToken(p)->kind, TokenKind::EQ);
    (void)consumeToken(p);
    auto e = parseExpression(p, 0);
    if (e) {
      run.trees.push_back(treeText(*e));
      // A depth left above zero would add up over the lines and make a later, shallow line hit the
      // nesting limit.
      EXPECT_EQ(p.expressionDepth, 0u);
      const Token* t = peekToken(p);
      if (t && t->kind != TokenKind::NEWLINE) {
        run.trees.back() += " <then " + t->text + ">";
        (void)syntaxErrorAndSkip(p, "trailing", "999");
      }
    } else {
      // A refused expression must come back as SyntaxError; its wording is checked apart, through
      // the messages.
      EXPECT_EQ(e.error(), ErrorCode::SyntaxError);
      run.trees.push_back("error");
      // The front end's statement loop skips what is left of the line.
      while (peekToken(p) && peekToken(p)->kind != TokenKind::NEWLINE) (void)consumeToken(p);
    }
    // The last line has no NEWLINE behind it, hence the test for a token first.
    if (peekToken(p)) (void)consumeToken(p);
  }
  run.messages = f.messages();
  return run;
}

// A row that leaves out the messages still checks them: the empty default demands that the parse
// reports nothing.
struct Case {
  const char* text;
  const char* tree;
  Lines messages = {};
};

struct Variable {
  const char* name;
  TypeCode type;
};
// The types decide which casts the trees show: ubyte operands can stay as they are, while a float
// is cast for SHL. Signed i and unsigned u separate the SGN and ABS cases.
const Variable kVariables[] = {
    {"a", TypeCode::ubyte}, {"b", TypeCode::ubyte}, {"c", TypeCode::ubyte}, {"x", TypeCode::float_},
    {"y", TypeCode::float_}, {"u", TypeCode::uinteger}, {"s", TypeCode::string}, {"i", TypeCode::integer},
};

// Must run before parsing, since an undeclared name is given an implicit type and can add a
// warning to the messages.
void declareVariables(ParserFixture& f) {
  for (const Variable& v : kVariables) f.declare(v.name, v.type);
}

void checkCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    ParserFixture f(asLines(c.text));
    declareVariables(f);
    ExpressionRun run = parseLines(f);
    // Guards the index below, so a row has to be a single line. A failure here leaves checkCases
    // and skips the remaining rows.
    ASSERT_EQ(run.trees.size(), 1u) << c.text;
    EXPECT_EQ(run.trees[0], c.tree) << c.text;
    EXPECT_EQ(run.messages, c.messages) << c.text;
  }
}

// The folded values reveal the grouping. "1 SHL 1 + 1" is 1 SHL 2 = 4, where shifting first would
// give 3; "-2^2" negates 4; "7 MOD 4 + 1" is 3 + 1, not 7 MOD 5 = 2; "8-3-2" is 3, not 8-1 = 7.
TEST(Expressions, PrecedenceAndAssociativity) {
  checkCases({
      {"2^3^2", "512:uinteger"},  // (2^3)^2 would be 64
      {"8-3-2", "3:ubyte"},
      {"2+3*4", "14:ubyte"},
      {"(2+3)*4", "20:ubyte"},
      {"-2^2", "-4:byte"},
      {"- - 3", "3:ubyte"},
      {"7 MOD 4 + 1", "4:ubyte"},
      {"1 SHL 1 + 1", "4:ubyte"},
      {"NOT 0 = 1", "1:ubyte"},
      {"2 ^ 0.5", "1.4142135623730951:float"},
  });
}

// Nothing folds between variables, so both grouping and casts are visible. In "x SHL 1 + 1" the
// constant right side still folds to 2 while the float x is cast to ulong, and "NOT a = b"
// compares the result of NOT a with b.
TEST(Expressions, TreesOfVariables) {
  checkCases({
      {"a OR b AND c", "(OR (boolean a) (AND b c))"},
      {"a < b AND c", "(AND (ubyte (LT a b)) c)"},
      {"x SHL 1 + 1", "(SHL (ulong x) 2:ubyte)"},
      {"x ^ y", "(POW x y)"},
      {"NOT a = b", "(EQ (ubyte (NOT:boolean a)) b)"},
      {"a BAND b BOR c", "(BOR (BAND a b) c)"},
      {"a XOR b", "(XOR a b)"},
  });
}

TEST(Expressions, ShortCircuitOption) {
  ParserFixture f(asLines("a AND b\na OR b\na XOR b"));
  declareVariables(f);
  // Has to be set before parseLines, as the operator node is chosen while parsing. XOR keeps its
  // node: its result depends on both operands, so it cannot stop early.
  f.ctx.options.bool_short_circuit = true;
  ExpressionRun run = parseLines(f);
  EXPECT_EQ(run.trees, (Lines{"(ANDALSO a b)", "(ORELSE a b)", "(XOR a b)"}));
}

// The limit lies between 499 pairs of parentheses, which parse, and 500, which fail with one
// diagnostic rather than one per level.
TEST(Expressions, NestingDepthIsBounded) {
  auto nested = [](int pairs) { return std::string(pairs, '(') + "1" + std::string(pairs, ')'); };
  {
    // The second line at the limit passes only if the first one gave back all its depth.
    ParserFixture f(asLines(nested(499) + "\n" + nested(499)));
    ExpressionRun run = parseLines(f);
    EXPECT_EQ(run.trees, (Lines{"1:ubyte", "1:ubyte"}));
    EXPECT_TRUE(run.messages.empty());
  }
  {
    // The 7 after the failure shows that depth is also unwound on the error path.
    ParserFixture f(asLines(nested(500) + "\n7"));
    ExpressionRun run = parseLines(f);
    EXPECT_EQ(run.trees, (Lines{"error", "7:ubyte"}));
    EXPECT_EQ(run.messages, Lines{"1: [E344] Syntax Error. Expression nested too deeply"});
  }
  {
    // Prefix operators and right-associative powers nest as deeply as parentheses.
    ParserFixture f(asLines(std::string(100000, '-') + "1\n" + std::string(20000, 'x') + "\n2" + [] {
      // Builds "2^2^2...", where each power's right side is itself a power, so the tree grows
      // deeper with each "^2".
      std::string s;
      for (int i = 0; i < 5000; ++i) s += "^2";
      return s;
    }()));
    ExpressionRun run = parseLines(f);
    // The middle line is one name of 20000 characters and nests nothing; its tree is not compared.
    ASSERT_EQ(run.trees.size(), 3u);
    EXPECT_EQ(run.trees[0], "error");
    EXPECT_EQ(run.trees[2], "error");
  }
}

// Where an operand or ")" is due, the end of the text gives E341, and another token gives E343
// with its text and kind.
TEST(Expressions, UnexpectedTokens) {
  checkCases({
      {"THEN", "error", {"1: [E343] Syntax Error. Unexpected token 'THEN' <THEN>"}},
      {"1 +", "error", {"1: [E341] Syntax Error. Unexpected end of file"}},
      {"1 + THEN", "error", {"1: [E343] Syntax Error. Unexpected token 'THEN' <THEN>"}},
      {"(1", "error", {"1: [E341] Syntax Error. Unexpected end of file"}},
      {"1 + )", "error", {"1: [E343] Syntax Error. Unexpected token ')' <RP>"}},
  });
}

// Calls with constant arguments fold where the result is known, while RND, INKEY$ and PEEK stay as
// nodes. INT rounds down, so -2.5 gives -3 and not -2. CAST(UBYTE, 300) keeps the low byte, 300 -
// 256 = 44. An argument without parentheses ends before a binary operator: "SIN x * 2" is (SIN x)
// * 2.
TEST(Builtins, FoldAndBuild) {
  checkCases({
      {"LEN(\"abc\")", "3:ubyte"},
      {"LEN \"\"", "0:ubyte"},
      {"PI", "3.141592653589793:float"},
      {"RND", "(RND:float)"},
      {"RND()", "(RND:float)"},
      {"INKEY$", "(INKEY:string)"},
      {"CHR(65, 66)", "(CHR:string 65:ubyte 66:ubyte)"},
      {"CHR 65", "(CHR:string 65:ubyte)"},
      {"chr$(x)", "(CHR:string (ubyte x))"},
      // STR of a constant folds only to digits the run-time STR would print too
      {"STR(1.5)", "(STR:string 1.5:float)"},
      {"STR(-3)", "\"-3\""},
      {"STR 0.1", "(STR:string 0.1:float)"},
      {"STR 99999999", "\"99999999\""},
      {"STR 123456789", "(STR:string 123456789.0:float)"},
      {"STR 1E10", "(STR:string 10000000000.0:float)"},
      {"INT(-2.5)", "-3:long", {"1: [W120] Conversion may lose significant digits"}},
      {"VAL(\"2 ^ 3\")", "8:float"},
      {"STR(x)", "(STR:string x)"},
      {"SIN 0", "0:float"},
      {"SQR(2)", "1.4142135623730951:float"},
      {"SIN x * 2", "(MUL (SIN:float x) 2.0:float)"},
      {"SGN(-7)", "-1:byte"},
      {"ABS(-3)", "3:byte"},
      {"INT(2.7)", "2:long", {"1: [W120] Conversion may lose significant digits"}},
      {"VAL(\"1 + 2\")", "3:float"},
      {"CODE(\"A\")", "65:ubyte"},
      {"PEEK(16384)", "(PEEK:ubyte 16384:uinteger)"},
      {"PEEK(UINTEGER, 23672)", "(PEEK:uinteger 23672:uinteger)"},
      {"IN 254", "(IN:ubyte 254:uinteger)"},
      {"USR 0", "(USR:uinteger 0:uinteger)"},
      {"USR \"x\"", "(USR$:uinteger \"x\")"},
      {"SIZEOF(float)", "5:ubyte"},
      {"SIZEOF(STRING)", "2:ubyte"},
      {"CAST(UBYTE, 300)", "44:ubyte", {"1: [W120] Conversion may lose significant digits"}},
      {"NOT 5", "0:ubyte"},
      {"BNOT 255", "-256:integer"},
  });
}

// A wrong argument type yields no tree at all, just like a syntax error. In "@x(1)" the x is
// declared, but as a plain float, so it is not accepted as an array.
TEST(Builtins, Errors) {
  checkCases({
      {"CHR()", "error", {"1: [E347] Syntax Error. CHR$ function needs at least 1 parameter"}},
      {"LEN(5)", "error", {"1: [E349] Expected string argument for LEN"}},
      {"VAL(5)", "error", {"1: [E350] Expected string argument for VAL"}},
      {"CODE(5)", "error", {"1: [E351] Expected string argument for CODE"}},
      {"SGN(\"a\")", "error", {"1: [E352] Expected numeric expression for SGN"}},
      {"RND(1)", "error", {"1: [E343] Syntax Error. Unexpected token '1.0' <NUMBER>"}},
      {"PEEK(STRING, 1)", "error", {"1: [E343] Syntax Error. Unexpected token 'STRING' <STRING>"}},
      {"@5", "error", {"1: [E345] Syntax Error. Expected ID or ARRAY_ID after @"}},
      {"@", "error", {"1: [E341] Syntax Error. Unexpected end of file"}},
      {"@x(1)", "error", {"1: [E346] Undeclared array \"x\""}},
  });
}

// SGN of an unsigned variable warns but keeps its node, whereas ABS warns and returns the operand
// itself. The constant 300 folds without a warning.
TEST(Builtins, UnsignedWarnings) {
  checkCases({
      {"SGN(u)", "(SGN:byte u)", {"1: [W] Sign of unsigned value is always 0 or 1"}},
      {"SGN(300)", "1:byte"},
      {"SGN(i)", "(SGN:byte i)"},
      {"ABS(u)", "u", {"1: [W] Redundant operation ABS for unsigned value"}},
      {"ABS(i)", "(ABS:integer i)"},
  });
}

// Positions count from 0 and the upper bound is included, so (1 TO 3) of HELLO is ELL. An upper
// bound past the end is cut to the length, and a reversed range gives an empty string. "(5).x"
// differs from the error rows: the parse succeeds with a POISON node and a diagnostic.
TEST(Slices, ConstantStrings) {
  checkCases({
      {"\"HELLO\"(1 TO 3)", "\"ELL\""},
      {"\"HELLO\"(3 TO 1)", "\"\""},
      {"\"AB\"(1 TO 99)", "\"B\""},
      {"\"HELLO\"(TO 1)", "\"HE\""},
      {"\"HELLO\"(3 TO)", "\"LO\""},
      {"\"HELLO\"(1)", "\"E\""},
      {"\"HELLO\"()", "\"HELLO\""},
      {"(5)(1 TO 2)", "error", {"1: [E354] Expected a string type expression. Got ubyte type instead"}},
      {"(5).x", "POISON", {"1: [E353] '.' can only follow a record value"}},
  });
}

}  // namespace
}  // namespace mvn
