/*
 * Checks the layer under the statement parser: the token lookahead queue, the helpers that expect
 * a token or keyword, and the lexer's link to the symbol table. A ParserFixture has already lexed
 * up to two tokens when its constructor returns, so the tests reason about what is queued as well
 * as what is consumed. They then compare the queue, the context's current file and position, and
 * the diagnostics. Nothing here parses a whole program.
 */
#include <gtest/gtest.h>

#include "parser_fixture.h"
#include "semantic/symbols.h"

namespace mvn {
namespace {

using Lines = std::vector<std::string>;

// ASSERT_TRUE returns only from this helper, so a failed consumption is recorded but the calling
// test runs on.
void consume(ParserFixture& f, int n) {
  for (int i = 0; i < n; ++i) ASSERT_TRUE(consumeToken(f.p).has_value());
}

TEST(TokenQueue, KeepsTwoTokensWithTheirFileNames) {
  ParserFixture f("#line 1 \"a.bas\"\nx y\n#line 7 \"b.bas\"\nz\n");
  ASSERT_EQ(f.p.tokens.size(), 2u);
  EXPECT_EQ(f.p.fileNames.front(), "a.bas");
  // The refill lexes past the second #line marker to reach z, so the two queued tokens now carry
  // different file names.
  consume(f, 2);  // x, y
  ASSERT_EQ(f.p.tokens.size(), 2u);
  EXPECT_EQ(f.p.tokens[1].text, "z");
  EXPECT_EQ(f.p.fileNames[0], "a.bas");  // the NEWLINE after y
  EXPECT_EQ(f.p.fileNames[1], "b.bas");
  // The current file belongs to the front token, here the NEWLINE, and not to the last token
  // lexed.
  EXPECT_EQ(f.ctx.currentFile, "a.bas");
  consume(f, 1);
  EXPECT_EQ(f.ctx.currentFile, "b.bas");
  EXPECT_EQ(f.ctx.currentPos.line, 2u);  // the line after the NEWLINE, before the marker
}

TEST(TokenQueue, PositionAfterConsumption) {
  ParserFixture f("s = \"ab\ncd\" + t\nx");
  consume(f, 3);  // s = "ab\ncd"
  EXPECT_EQ(f.ctx.currentPos.line, 2u);
  EXPECT_EQ(f.ctx.currentPos.column, 4u);
  // The closing quote is at offset 10, so the next start is 11.
  EXPECT_EQ(f.ctx.currentPos.start, f.text.find("\" +") + 1);
  consume(f, 3);  // + t NEWLINE
  EXPECT_EQ(f.ctx.currentPos.line, 3u);
  EXPECT_EQ(f.ctx.currentPos.column, 1u);
}

TEST(TokenQueue, LastTokenLeavesAnEmptyQueueAndTheLexersFile) {
  ParserFixture f("x");
  // The text has one token, so the constructor's request for two gets only one and is no error.
  ASSERT_EQ(f.p.tokens.size(), 1u);
  consume(f, 1);
  EXPECT_TRUE(f.p.tokens.empty());
  EXPECT_TRUE(f.p.fileNames.empty());
  EXPECT_EQ(f.ctx.currentFile, "test.bas");
  consume(f, 1);  // consuming nothing is harmless
}

TEST(TokenQueue, PushFrontToken) {
  ParserFixture f("a b");
  Token colon;
  colon.kind = TokenKind::CO;
  colon.text = ":";
  // Pushing goes beyond the usual two tokens and must add a file name too, or the parallel queues
  // would drift apart.
  ASSERT_TRUE(pushFrontToken(f.p, colon).has_value());
  ASSERT_EQ(f.p.tokens.size(), 3u);
  EXPECT_EQ(f.p.tokens.front().kind, TokenKind::CO);
  EXPECT_EQ(f.p.fileNames.size(), 3u);
}

struct UnexpectedCase {
  const char* text;
  int consumed;  // tokens taken before expecting a NEWLINE
  Lines messages;
  TokenKind frontAfter;  // the token left in the queue
};

TEST(SyntaxErrors, UnexpectedTokenReports) {
  const UnexpectedCase cases[] = {
      {"PRINT 5 THEN x y\nz", 2, {"1: [E343] Syntax Error. Unexpected token 'THEN' <THEN>"}, TokenKind::NEWLINE},
      {"PRINT 5 then\n", 2, {"1: [E343] Syntax Error. Unexpected token 'THEN' <THEN>"}, TokenKind::NEWLINE},
      {"PRINT 5 6\n", 2, {"1: [E343] Syntax Error. Unexpected token '6.0' <NUMBER>"}, TokenKind::NEWLINE},
      {"PRINT 5 2.5\n", 2, {"1: [E343] Syntax Error. Unexpected token '2.5' <NUMBER>"}, TokenKind::NEWLINE},
      {"PRINT 5 x\n", 2, {"1: [E343] Syntax Error. Unexpected token 'x' <ID>"}, TokenKind::NEWLINE},
      {"\n\nPRINT 5 (\n", 4, {"3: [E343] Syntax Error. Unexpected token '(' <LP>"}, TokenKind::NEWLINE},
      {"PRINT 5 \"s\"\n", 2, {"1: [E343] Syntax Error. Unexpected token 's' <STRC>"}, TokenKind::NEWLINE},
      {"PRINT 5 ? 1\n", 2,
       {"1: [E340] ignoring illegal character '?'", "1: [E343] Syntax Error. Unexpected token '?' <ERROR>"},
       TokenKind::NEWLINE},
  };
  // A failed expectation skips to the end of the line, so NEWLINE is left in front even when x y
  // follow the bad token. Numbers are reported in float form (6 as '6.0') and keywords in upper
  // case.
  for (const UnexpectedCase& c : cases) {
    ParserFixture f(c.text);
    consume(f, c.consumed);
    auto r = expectToken(f.p, TokenKind::NEWLINE);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error(), ErrorCode::SyntaxError);
    EXPECT_EQ(f.messages(), c.messages) << c.text;
    ASSERT_FALSE(f.p.tokens.empty());
    EXPECT_EQ(f.p.tokens.front().kind, c.frontAfter);
  }
}

TEST(SyntaxErrors, EndOfLineAndEndOfFile) {
  {
    ParserFixture f("PRINT\nx");
    consume(f, 1);
    // The NEWLINE is reported as an end of line and stays queued.
    auto r = expectKeyword(f.p, "THEN");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ErrorCode::SyntaxError);
    EXPECT_EQ(f.messages(), Lines{"1: [E342] Unexpected end of line"});
    EXPECT_EQ(f.p.tokens.front().kind, TokenKind::NEWLINE);
  }
  {
    ParserFixture f("\n\nPRINT");
    consume(f, 3);
    auto r = expectToken(f.p, TokenKind::NUMBER);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ErrorCode::SyntaxError);
    EXPECT_EQ(f.messages(), Lines{"3: [E341] Syntax Error. Unexpected end of file"});
  }
}

TEST(SyntaxErrors, ExpectKeywordComparesTheUpperCaseName) {
  ParserFixture f("then to");
  EXPECT_TRUE(expectKeyword(f.p, "THEN").has_value());
  // The token is TO, but the argument is compared as given, so a lower-case "to" does not match.
  EXPECT_FALSE(expectKeyword(f.p, "to").has_value());
  EXPECT_EQ(f.messages(), Lines{"1: [E343] Syntax Error. Unexpected token 'TO' <TO>"});
}

TEST(SyntaxErrors, ExpectTokenWithoutCheckTakesAnyToken) {
  ParserFixture f("+ x");
  // With the check off, the kind asked for is ignored and the PLUS comes back.
  auto t = expectToken(f.p, TokenKind::ID, false);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->kind, TokenKind::PLUS);
}

TEST(SyntaxErrors, SkipStopsAtTheNewlineOfTheLine) {
  ParserFixture f("a b c d\ne");
  // The skip drops a to d and refills the queue behind the NEWLINE.
  EXPECT_EQ(syntaxErrorAndSkip(f.p, "Whatever", "399"), ErrorCode::SyntaxError);
  EXPECT_EQ(f.messages(), Lines{"1: [E399] Syntax Error. Whatever"});
  ASSERT_EQ(f.p.tokens.size(), 2u);
  EXPECT_EQ(f.p.tokens[0].kind, TokenKind::NEWLINE);
  EXPECT_EQ(f.p.tokens[1].text, "e");
}

TEST(Classifier, FollowsTheSymbolTable) {
  ParserFixture f("a a: f: g:\n");
  // Names declared after the fixture filled its lookahead still classify the later tokens.
  auto arr = newSymbolNode(f.arena, "a", 1, "test.bas");
  ASSERT_TRUE(arr);
  (*arr)->symbol().setClass(SymbolClass::array);
  // The fixture's lexer classifies names through this same symbol table, so the declaration counts
  // for tokens lexed from here on.
  ASSERT_TRUE(scopeDeclare(currentScope(f.ctx.symbols), f.arena, "a", *arr));
  auto fn = newSymbolNode(f.arena, "f", 1, "test.bas");
  ASSERT_TRUE(fn);
  (*fn)->symbol().setClass(SymbolClass::func);
  (*fn)->symbol().func().kind = SymbolKind::sub;
  ASSERT_TRUE(scopeDeclare(currentScope(f.ctx.symbols), f.arena, "f", *fn));
  std::vector<TokenKind> kinds;
  // Consuming a token lexes a later one, so f and g are classified with the declarations in place.
  for (int i = 0; i < 8 && !f.p.tokens.empty(); ++i) {
    kinds.push_back(f.p.tokens.front().kind);
    consume(f, 1);
  }
  // The first two tokens were lexed before the declarations.
  std::vector<TokenKind> expected{TokenKind::ID, TokenKind::ID,    TokenKind::CO,    TokenKind::ID,
                                  TokenKind::CO, TokenKind::ID, TokenKind::CO,    TokenKind::NEWLINE};
  EXPECT_EQ(kinds, expected);
}

}  // namespace
}  // namespace mvn
