/*
 * Feeds random and deeply nested texts to the statement parser and checks that it recovers from
 * whatever it meets. The tests only build texts; parseProgramText parses each in a fresh fixture
 * and checks the result. Diagnostics are expected and not compared: what counts is that the parse
 * returns a value, uses up the tokens and unwinds its depths, scopes and stacks.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "statement_text.h"

namespace mvn {
namespace {

// Parses a whole text; every input must end cleanly with the parser's stacks
// back where they started.
void parseProgramText(const std::string& text) {
  // These names also occur in the random pieces, so the soup reaches the paths for a string, a
  // number, an array, a function and a sub as well as those for undeclared names.
  ProgramFixture f(text);
  f.declare("s", TypeCode::string);
  f.declare("n", TypeCode::ubyte);
  f.declareArray("a", TypeCode::ubyte, {3});
  f.declareRoutine("fn", SymbolKind::function, TypeCode::ubyte);
  f.declareRoutine("sb", SymbolKind::sub, std::nullopt);
  auto program = parseProgram(f.p);
  // Syntax errors must end up as diagnostics; an error returned from the parse itself fails the
  // test, and the text is printed so that it can be replayed.
  ASSERT_TRUE(program.has_value()) << text;
  EXPECT_EQ(f.p.statementDepth, 0u) << text;
  EXPECT_EQ(f.p.expressionDepth, 0u) << text;
  EXPECT_TRUE(f.p.loopStack.empty()) << text;
  EXPECT_TRUE(f.p.functionStack.empty()) << text;
  EXPECT_TRUE(f.ctx.functionStack.empty()) << text;
  // The one scope left is the global one; a routine or module abandoned halfway must still close
  // its own.
  EXPECT_EQ(f.ctx.symbols.scopes.size(), 1u) << text;
  EXPECT_TRUE(f.ctx.privacyStack.empty()) << text;
  EXPECT_TRUE(f.p.tokens.empty()) << text;
}

TEST(StatementFuzz, RandomStatementSoup) {
  const std::vector<std::string> pieces = {
      "IF", "THEN", "ELSE", "ELSEIF", "END", "ENDIF", "FOR", "TO", "STEP", "NEXT", "WHILE", "WEND", "DO", "LOOP",
      "UNTIL", "EXIT", "CONTINUE", "GOTO", "GOSUB", "GO", "ON", "RETURN", "PRINT", "AT", "TAB", "INK", "DIM",
      "CONST", "REDIM", "ERASE", "PRESERVE", "AS", "UBYTE", "STRING", "SUB", "FUNCTION", "DECLARE", "BYREF",
      "BYVAL", "FASTCALL", "MODULE", "PRIVATE", "PUBLIC", "USE", "FROM", "TYPE", "CONSTRUCTOR", "DATA", "READ",
      "RESTORE", "LOAD", "SAVE", "CODE", "SCREEN$", "POKE", "PLOT", "DRAW", "CIRCLE", "CLS", "STOP", "ERROR",
      "BORDER", "RANDOMIZE", "BEEP", "PAUSE", "OUT", "LET", "x", "s", "n", "a", "fn", "sb", "this", "r.f", "1",
      "2.5", "\"t\"", "(", ")", "{", "}", "=", "=>", ",", ";", ":", ".", "+", "*", "\n", "\n", "\n", "10 ",
      "lbl:", "AT", "DYNAMIC", "STATIC", "t", "q", "LONG", "asm\nnop\nend asm", "#pragma explicit = 1", "#pragma push(strict)", "#init x", "#require \"f\"",
  };
  // The fixed seed gives the same texts on each run, so a failure can be reproduced.
  std::mt19937 rng(20261221);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Gives 0 to 59 pieces, so the empty text is covered too.
    std::size_t n = rng() % 60;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& piece = pieces[rng() % pieces.size()];
      // Hash lines only count in column 1.
      if (piece[0] == '#') text += "\n";
      // A hash line needs its own line end, or the next piece would be read as part of it.
      text += piece + (piece[0] == '#' ? "\n" : " ");
    }
    parseProgramText(text);
  }
}

// Whole, mostly well-formed lines in random order, so that declarations,
// scopes and blocks meet one another in ways token soup rarely reaches.
TEST(StatementFuzz, RandomLines) {
  const std::vector<std::string> lines = {
      "SUB q(a AS UBYTE, BYREF b AS LONG, m() AS INTEGER)", "END SUB", "FUNCTION g(x) AS UBYTE", "END FUNCTION",
      "DECLARE FUNCTION g(x) AS UBYTE", "RETURN 1", "RETURN", "TYPE t", "f AS UBYTE", "list(3) AS t", "END TYPE",
      "CONSTRUCTOR t(v AS UBYTE)", "this.f = v", "END CONSTRUCTOR", "MODULE m", "END MODULE", "PUBLIC", "PRIVATE",
      "USE m", "FROM m USE w", "DIM w AS UBYTE = 3", "DIM d(2) AS UBYTE => {1, 2, 3}", "DIM z AS UBYTE AT 16384",
      "DIM y(3) AS UBYTE AT n", "DIM DYNAMIC e(n) AS UBYTE", "REDIM e(5)", "ERASE e", "CONST k = 2",
      "DIM r AS t", "r.f = 1", "r.list(1).f = 2", "PRINT r", "PRINT AT 1, 2; n; s", "IF n THEN", "ELSEIF n", "ELSE",
      "END IF", "IF n THEN PRINT 1 ELSE PRINT 2", "FOR i = 1 TO 3", "NEXT i", "NEXT", "WHILE n", "WEND", "DO",
      "LOOP UNTIL n", "EXIT FOR", "CONTINUE DO", "GOTO 10", "GOSUB lbl", "10 PRINT", "lbl:", "DATA 1, n * 2, \"s\"",
      "READ n, a(1)", "RESTORE 10", "s$(1 TO 2) = \"ab\"", "a = a", "sb 1, 2", "fn(1)", "POKE 1, 2",
      "PLOT INK 1; 2, 3", "SAVE \"x\" DATA a()", "#pragma push(explicit)", "#pragma pop(explicit)",
  };
  std::mt19937 rng(1221);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    std::size_t n = rng() % 30;
    // Each entry ends its line, so the hash lines here start in column 1 without special care.
    for (std::size_t i = 0; i < n; ++i) text += lines[rng() % lines.size()] + "\n";
    parseProgramText(text);
  }
}

TEST(StatementFuzz, DeepNestingOfEveryBlock) {
  const std::vector<std::pair<std::string, std::string>> blocks = {
      {"IF n THEN\n", "END IF\n"},   {"FOR i = 1 TO 2\n", "NEXT\n"}, {"WHILE n\n", "WEND\n"},
      {"DO\n", "LOOP\n"},            {"SUB q\n", "END SUB\n"},       {"MODULE m\n", "END MODULE\n"},
  };
  for (const auto& [open, close] : blocks) {
    // The neighbours 99, 100 and 101 would expose an off-by-one at a limit of 100, while 2000 goes
    // far beyond it.
    for (int depth : {50, 99, 100, 101, 2000}) {
      std::string text;
      for (int i = 0; i < depth; ++i) text += open;
      for (int i = 0; i < depth; ++i) text += close;
      // Names the opening text and depth in a failure.
      SCOPED_TRACE(open + std::to_string(depth));
      parseProgramText(text);
    }
  }
  // Unclosed braces are tried first as a statement and then as an array initializer, which are
  // parsed by different rules.
  parseProgramText(std::string(5000, '{'));
  parseProgramText("DIM a(1) AS UBYTE => " + std::string(5000, '{'));
  std::string elseifs = "IF n THEN\n";
  // An ELSEIF becomes an IF inside the previous one's else part, so this chain makes a tree 20000
  // levels deep out of a flat text that needs only one END IF.
  for (int i = 0; i < 20000; ++i) elseifs += "ELSEIF n\n";
  parseProgramText(elseifs + "END IF\n");
}

}  // namespace
}  // namespace mvn
