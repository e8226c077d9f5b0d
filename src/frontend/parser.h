#pragma once
// The parser's state and its token operations: the lookahead queue filled from
// the lexer, consumption that keeps the compile context's position current, the
// "expect" operations and the generic syntax-error reporters.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/diagnostics.h"
#include "common/error.h"
#include "frontend/lexer.h"
#include "semantic/context.h"

namespace mvn {

// One loop being parsed.
struct ParserLoopEntry {
  std::string_view name;  // the FOR variable as written; empty for DO and WHILE
  std::uint32_t line = 0;
  std::uint8_t kind = 0;  // 0 DO, 1 FOR, 2 WHILE
};

struct ParserState {
  ParserState(Arena& arena, BasicLexer& lexer, DiagnosticSink& sink, CompileContext& ctx,
              std::string_view mainFile = {})
      : arena(arena), lexer(lexer), sink(sink), ctx(ctx), mainFile(mainFile) {}

  Arena& arena;
  BasicLexer& lexer;
  DiagnosticSink& sink;
  CompileContext& ctx;
  std::deque<Token> tokens;                // element 0 is the next token
  std::deque<std::string_view> fileNames;  // the lexer's file name when each token was queued
  std::vector<ParserLoopEntry> loopStack;
  std::string_view mainFile;
  std::vector<AstNode*> functionStack;  // routines being defined, innermost last
  std::uint32_t expressionDepth = 0;
  std::uint32_t statementDepth = 0;  // block statements being parsed

  // The file name last interned into the arena, so tokens of one file share it.
  std::string_view internedFile;
  LineStartCache lineStarts;
};

// A classifier that answers from the symbol table as it stands at each call.
NameClassifier symbolTableClassifier(const SymbolTable& table);

Status fillLookahead(ParserState& p, std::size_t n);
Status consumeToken(ParserState& p);
Status pushFrontToken(ParserState& p, Token token);
Result<Token> expectToken(ParserState& p, TokenKind kind, bool check = true);
Result<Token> expectKeyword(ParserState& p, std::string_view word);
// Reports the token (or the end of the input) as unexpected; SyntaxError once reported.
ErrorCode reportUnexpectedToken(ParserState& p, const Token* token);
// Reports "Syntax Error. " + message and skips to the end of the line
// (the NEWLINE stays); SyntaxError once reported.
ErrorCode syntaxErrorAndSkip(ParserState& p, std::string_view message, std::string_view code,
                             std::optional<std::uint32_t> line = std::nullopt);
void parserDeinit(ParserState& p);

// The front token, or nullptr when the input is exhausted (after filling one).
const Token* peekToken(ParserState& p);
inline bool frontIsKind(ParserState& p, TokenKind kind) {
  const Token* t = peekToken(p);
  return t && t->kind == kind;
}
// The kind name unexpected-token reports show: a reserved word's upper-case
// name for an ID, else the kind's own name.
std::string_view shownKindName(const Token& token);

}  // namespace mvn
