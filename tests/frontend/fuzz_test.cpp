/*
 * Throws random tokens, random bytes and very long texts at parseExpression. No tree is compared;
 * parseEverything only checks that errors are of the expected kind, that depth returns to zero and
 * that the input is used up in a bounded number of steps.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "frontend/expressions.h"
#include "parser_fixture.h"

namespace mvn {
namespace {

// Feeds a text through the expression parser line by line, the way a
// statement loop would, and checks that it always terminates cleanly.
void parseEverything(const std::string& text) {
  ParserFixture f(text);
  // One name of each kind lets the random text reach the variable, array and call paths; "x" stays
  // undeclared on purpose of the mix.
  f.declare("s", TypeCode::string);
  f.declare("n", TypeCode::ubyte);
  f.declareArray("a", TypeCode::ubyte, {3});
  f.declareRoutine("fn", SymbolKind::function, TypeCode::ubyte);
  f.declareRoutine("sb", SymbolKind::sub, std::nullopt);
  std::size_t steps = 0;
  while (peekToken(f.p)) {
    auto e = parseExpression(f.p, 0);
    if (!e) {
      ASSERT_EQ(e.error(), ErrorCode::SyntaxError);
    }
    ASSERT_EQ(f.p.expressionDepth, 0u);
    while (peekToken(f.p) && peekToken(f.p)->kind != TokenKind::NEWLINE) ASSERT_TRUE(consumeToken(f.p));
    if (peekToken(f.p)) {
      ASSERT_TRUE(consumeToken(f.p));
    }
    // Each round ends by taking a NEWLINE or reaching the end, so there can be at most one round
    // per character plus one. A parser that stood still would break this bound instead of hanging.
    ASSERT_LE(++steps, text.size() + 1);
  }
}

TEST(ParserFuzz, RandomTokenSoup) {
  // The parentheses are listed twice and so are drawn twice as often as other pieces.
  const std::vector<std::string> pieces = {
      "1", "2.5", "$FF", "\"ab\"", "s", "n", "a", "fn", "sb", "x", "(", ")", "(", ")", "+", "-", "*", "/", "^",
      "<", "=", "<>", "AND", "OR", "NOT", "MOD", "SHL", ",", "TO", ":=", ".", "@", "CHR", "LEN", "VAL", "SIN",
      "PEEK", "LBOUND", "UBOUND", "CAST", "SIZEOF", "STR", "INKEY", "RND", "ABS", "SGN", "BIN", "r.f", "THEN",
      "\n", " ", "UINTEGER", "STRING", "~", "!", "&", "|",
  };
  // The fixed seed gives the same texts in each run, so a failure can be repeated.
  std::mt19937 rng(777);
  for (int round = 0; round < 1500; ++round) {
    std::string text;
    std::size_t n = rng() % 40;
    for (std::size_t i = 0; i < n; ++i) text += pieces[rng() % pieces.size()] + " ";
    parseEverything(text);
  }
}

TEST(ParserFuzz, RandomBytes) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    std::size_t n = rng() % 200;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>(rng() % 256);
    parseEverything(text);
  }
}

TEST(ParserFuzz, LongInputsStayLinear) {
  // One long line of additions, and many unclosed groups.
  std::string sum = "1";
  // Left-associative additions must not use up nesting depth, however many there are.
  for (int i = 0; i < 20000; ++i) sum += "+n";
  parseEverything(sum);
  std::string groups;
  // Each line leaves its "(" open, so the parser has to recover 5000 times.
  for (int i = 0; i < 5000; ++i) groups += "s(1\n";
  parseEverything(groups);
}

}  // namespace
}  // namespace mvn
