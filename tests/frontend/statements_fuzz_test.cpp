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
  ProgramFixture f(text);
  f.declare("s", TypeCode::string);
  f.declare("n", TypeCode::ubyte);
  f.declareArray("a", TypeCode::ubyte, {3});
  f.declareRoutine("fn", SymbolKind::function, TypeCode::ubyte);
  f.declareRoutine("sb", SymbolKind::sub, std::nullopt);
  auto program = parseProgram(f.p);
  ASSERT_TRUE(program.has_value()) << text;
  EXPECT_EQ(f.p.statementDepth, 0u) << text;
  EXPECT_EQ(f.p.expressionDepth, 0u) << text;
  EXPECT_TRUE(f.p.loopStack.empty()) << text;
  EXPECT_TRUE(f.p.functionStack.empty()) << text;
  EXPECT_TRUE(f.ctx.functionStack.empty()) << text;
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
      "lbl:", "asm\nnop\nend asm", "#pragma explicit = 1", "#pragma push(strict)", "#init x", "#require \"f\"",
  };
  std::mt19937 rng(20261221);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    std::size_t n = rng() % 60;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& piece = pieces[rng() % pieces.size()];
      // Hash lines only count in column 1.
      if (piece[0] == '#') text += "\n";
      text += piece + (piece[0] == '#' ? "\n" : " ");
    }
    parseProgramText(text);
  }
}

TEST(StatementFuzz, DeepNestingOfEveryBlock) {
  const std::vector<std::pair<std::string, std::string>> blocks = {
      {"IF n THEN\n", "END IF\n"},   {"FOR i = 1 TO 2\n", "NEXT\n"}, {"WHILE n\n", "WEND\n"},
      {"DO\n", "LOOP\n"},            {"SUB q\n", "END SUB\n"},       {"MODULE m\n", "END MODULE\n"},
  };
  for (const auto& [open, close] : blocks) {
    for (int depth : {50, 99, 100, 101, 2000}) {
      std::string text;
      for (int i = 0; i < depth; ++i) text += open;
      for (int i = 0; i < depth; ++i) text += close;
      SCOPED_TRACE(open + std::to_string(depth));
      parseProgramText(text);
    }
  }
  parseProgramText(std::string(5000, '{'));
  parseProgramText("DIM a(1) AS UBYTE => " + std::string(5000, '{'));
  std::string elseifs = "IF n THEN\n";
  for (int i = 0; i < 20000; ++i) elseifs += "ELSEIF n\n";
  parseProgramText(elseifs + "END IF\n");
}

}  // namespace
}  // namespace mvn
