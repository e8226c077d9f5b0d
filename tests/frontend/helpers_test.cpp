/*
 * Tests the small functions the expression and statement parsers lean on: operator levels, tokens
 * that can start an argument, type names, token checks, the END statement and implicit variables.
 * Pure token questions are asked of a single token made by tokenOf, and the others of a
 * ParserFixture, whose tokens are consumed step by step, so the order of the calls matters there.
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

Token tokenOf(std::string_view text) {
  BasicLexer lexer(text);
  // At the start of a line "1" would come out as a LABEL and not as a NUMBER.
  lexer.atLineStart = false;
  auto t = lexBasic(lexer);
  // A lexer failure and an empty text both give a default Token, so a caller cannot tell them
  // apart.
  return t && *t ? **t : Token{};
}

// A higher level binds tighter: "*" at 12 goes before MOD at 11, and MOD before "+" at 10. Level 0
// means that the token is no binary operator, which holds for prefix words such as NOT and for
// closers such as ")". "mod" matches "MOD" because the lexer already turned it to upper case.
TEST(Precedence, TableOfLevels) {
  struct Case {
    const char* text;
    std::uint32_t level;
  } cases[] = {
      {"(", 15},  {".", 15},    {"^", 14},    {"*", 12},   {"/", 12},    {"MOD", 11}, {"mod", 11}, {"+", 10},
      {"-", 10},  {"<<", 9},    {">>", 9},    {"SHL", 9},  {"SHR", 9},   {"&", 8},    {"BAND", 8}, {"~", 7},
      {"BXOR", 7}, {"XOR", 6},  {"|", 5},     {"BOR", 5},  {"=", 4},     {"<>", 4},   {"<", 4},    {"<=", 4},
      {">", 4},   {">=", 4},    {"AND", 2},   {"ANDALSO", 2}, {"OR", 1}, {"ORELSE", 1}, {"x", 0},  {"THEN", 0},
      {"1", 0},   {"\"s\"", 0}, {")", 0},     {",", 0},    {":", 0},     {";", 0},    {"@", 0},    {"!", 0},
      {":=", 0},  {"=>", 0},    {"{", 0},     {"NOT", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(tokenPrecedence(tokenOf(c.text)), c.level) << c.text;
  EXPECT_EQ(keywordBinaryOp("MOD"), BinaryOp::MOD);
  EXPECT_EQ(keywordBinaryOp("ORELSE"), BinaryOp::ORELSE);
  EXPECT_EQ(keywordBinaryOp("SHR"), BinaryOp::SHR);
}

TEST(Precedence, PeekAtTheEndOfInput) {
  ParserFixture f("+");
  EXPECT_EQ(*peekPrecedence(f.p), 10u);
  ASSERT_TRUE(consumeToken(f.p));
  // The end of input reads as level 0 and not as an error, the same as a token that ends an
  // expression.
  EXPECT_EQ(*peekPrecedence(f.p), 0u);
}

// "-" and "+" are refused because after a name they could as well be binary operators. Statement
// words such as PRINT are refused too, although they are ID tokens like x.
TEST(BuiltinStart, WhichTokensBeginACallArgument) {
  struct Case {
    const char* text;
    bool begins;
  } cases[] = {
      {"1", true},     {"\"s\"", true}, {"(", true},   {"@", true},   {"x", true},  {"SIN", true},
      {"NOT", true},   {"PI", true},    {"THEN", false}, {"PRINT", false}, {"-", false}, {"+", false},
      {")", false},    {",", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isBuiltinFunction(tokenOf(c.text)), c.begins) << c.text;
  Token array = tokenOf("a");
  // tokenOf has no symbol table, so "a" comes out as a plain ID and the array kind is set by hand.
  array.kind = TokenKind::ARRAY_ID;
  EXPECT_TRUE(isBuiltinFunction(array));
  // A word of 64 characters is no keyword and must count as an ordinary name.
  Token longWord = tokenOf(std::string(64, 'p'));
  EXPECT_TRUE(isBuiltinFunction(longWord));
}

TEST(TypeNames, ResolveTypeCode) {
  EXPECT_EQ(resolveTypeCode("UINTEGER"), TypeCode::uinteger);
  EXPECT_EQ(resolveTypeCode("Float"), TypeCode::float_);
  EXPECT_EQ(resolveTypeCode("boolean"), TypeCode::boolean);
  EXPECT_EQ(resolveTypeCode("record"), TypeCode::record);
  EXPECT_EQ(resolveTypeCode("word"), std::nullopt);
  // At 17 characters this is longer than any type name above; it must not match on its first
  // eight.
  EXPECT_EQ(resolveTypeCode("uintegeruintegeru"), std::nullopt);
}

TEST(TypeNames, ParseTypeName) {
  ParserFixture f("UINTEGER Point point 5 Other");
  RecordType* rt = *f.arena.records.make();
  rt->name = "Point";
  // Record types are filed under the lower-case name, which is why both "Point" and "point" are
  // found. The text returned keeps the spelling of the source.
  currentScope(f.ctx.symbols).types["point"] = rt;
  EXPECT_EQ(*parseTypeName(f.p), "UINTEGER");
  EXPECT_EQ(*parseTypeName(f.p), "Point");
  EXPECT_EQ(*parseTypeName(f.p), "point");
  auto bad = parseTypeName(f.p);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), ErrorCode::SyntaxError);
  EXPECT_EQ(f.messages(), Lines{"1: [E343] Syntax Error. Unexpected token '5.0' <NUMBER>"});
}

TEST(TokenHelpers, ExpectOneOfAndPeekKeyword) {
  ParserFixture f("TO ; x");
  EXPECT_TRUE(peekKeyword(f.p, "TO"));
  // The comparison is exact. Callers pass the upper-case name, the form in which keyword tokens
  // carry their text.
  EXPECT_FALSE(peekKeyword(f.p, "to"));
  ASSERT_TRUE(consumeToken(f.p));
  // A match is consumed as well as returned, so the next call sees x.
  auto t = expectOneOfTokens(f.p, {TokenKind::COMMA, TokenKind::SC});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->kind, TokenKind::SC);
  auto bad = expectOneOfTokens(f.p, {TokenKind::COMMA, TokenKind::SC, TokenKind::CO});
  ASSERT_FALSE(bad);
  EXPECT_EQ(f.messages(), Lines{"1: [E343] Syntax Error. Unexpected token 'x' <ID>"});
  EXPECT_FALSE(peekKeyword(f.p, "TO"));
}

TEST(TokenHelpers, AttributeKinds) {
  EXPECT_EQ(attributeSentenceKind("ITALIC"), SentenceKind::ITALIC);
  EXPECT_EQ(attributeSentenceKind("BORDER"), SentenceKind::BORDER);
  EXPECT_EQ(attributeSentenceKind("INVERSE"), SentenceKind::INVERSE);
}

// A bare END and one followed by ":" both get the exit code 0, so the node has one child in either
// case. "3 + 4" is folded to 7 before it is stored.
TEST(EndStatement, ExitCodeOrZero) {
  ParserFixture f("END\nEND 3 + 4\nEND: x");
  std::vector<std::string> codes;
  for (int i = 0; i < 3; ++i) {
    auto s = parseEndStatement(f.p);
    ASSERT_TRUE(s && *s) << i;
    const SentenceNode& sentence = (*s)->as<SentenceNode>();
    EXPECT_EQ(sentence.kind, SentenceKind::END);
    // The loop relies on each END standing on its own line, in order, which makes the expected
    // line i + 1.
    EXPECT_EQ(sentence.line, static_cast<std::uint32_t>(i + 1));
    ASSERT_EQ(sentence.children.size(), 1u);
    codes.push_back(treeText(sentence.children[0]));
    while (peekToken(f.p) && peekToken(f.p)->kind != TokenKind::NEWLINE) ASSERT_TRUE(consumeToken(f.p));
    // What follows the statement, such as ": x", has been skipped; taking the NEWLINE puts the
    // next END first.
    if (peekToken(f.p)) {
      ASSERT_TRUE(consumeToken(f.p));
    }
  }
  EXPECT_EQ(codes, (Lines{"0:ubyte", "7:ubyte", "0:ubyte"}));
  EXPECT_TRUE(f.messages().empty());
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// The first use of zz declares it as float, so the second line finds it and stays silent. The
// constant 1 becomes 1.0:float to match. The "$" already fixes the type of q$, which therefore
// gives no warning.
TEST(ImplicitVariables, WarnOnceWithTheDefaultType) {
  ParserFixture f("= zz + 1\n= zz\n= q$");
  std::vector<std::string> trees;
  while (peekToken(f.p)) {
    ASSERT_TRUE(consumeToken(f.p));  // "="
    auto e = parseExpression(f.p, 0);
    ASSERT_TRUE(e && *e);
    trees.push_back(treeText(*e));
    if (peekToken(f.p)) {
      ASSERT_TRUE(consumeToken(f.p));
    }
  }
  EXPECT_EQ(trees, (Lines{"(PLUS zz 1.0:float)", "zz", "q"}));
  EXPECT_EQ(f.messages(), Lines{"1: [W100] Using default implicit type 'float' for 'zz'"});
}

}  // namespace
}  // namespace mvn
