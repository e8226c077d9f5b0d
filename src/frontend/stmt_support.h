#pragma once
// Small token and message helpers the statement handlers share.
#include <cstdint>
#include <span>
#include <string_view>

#include "frontend/expressions.h"
#include "frontend/parser.h"
#include "semantic/builders.h"
#include "semantic/context.h"

namespace mvn {

// No token, NEWLINE or ":": the statement ends here.
inline bool atStatementEnd(ParserState& p) {
  const Token* t = peekToken(p);
  return !t || t->kind == TokenKind::NEWLINE || t->kind == TokenKind::CO;
}

// The token at queue position i (filling the queue), or nullptr past the end.
inline const Token* tokenAt(ParserState& p, std::size_t i) {
  if (!fillLookahead(p, i + 1)) return nullptr;
  return i < p.tokens.size() ? &p.tokens[i] : nullptr;
}

inline bool keywordAt(ParserState& p, std::size_t i, std::string_view word) {
  const Token* t = tokenAt(p, i);
  return t && t->kind == TokenKind::ID && t->text == word;
}

// The line the parser stands on: the front token's, so that the lexer's
// lookahead past a NEWLINE does not move messages to the next line.
inline std::uint32_t currentLine(ParserState& p) {
  const Token* t = peekToken(p);
  return t ? t->line : p.lexer.line;
}

inline Status consumeFront(ParserState& p) { return consumeToken(p); }

// A numbered error at a line in the lexer's current file.
inline Status errorAt(ParserState& p, std::uint32_t line, std::string_view code, std::string_view text) {
  return p.sink.errorWithCode(line, p.lexer.fileName, code, text);
}

// Reports and yields SyntaxError, or the report's own failure.
inline ErrorCode errorAndFail(ParserState& p, std::uint32_t line, std::string_view code, std::string_view text,
                              std::string_view file) {
  auto st = p.sink.errorWithCode(line, file, code, text);
  return st ? ErrorCode::SyntaxError : st.error();
}

inline SourcePos tokenPos(const Token& t) { return SourcePos{t.start, t.end, t.line, t.column}; }

// A sentence node placed at token `at`.
inline Result<AstNode*> sentenceAt(ParserState& p, const Token& at, SentenceKind kind,
                                   std::span<AstNode* const> children) {
  return makeSentence(p.ctx, tokenPos(at), kind, children, false);
}

// ":" or NEWLINE is required after a statement inside a block.
inline Status expectStatementSeparator(ParserState& p) {
  const Token* t = peekToken(p);
  if (t && (t->kind == TokenKind::CO || t->kind == TokenKind::NEWLINE)) return consumeToken(p);
  return fail(reportUnexpectedToken(p, t));
}

// Takes tokens up to, not including, the next NEWLINE.
inline Status skipToNewline(ParserState& p) {
  for (;;) {
    const Token* t = peekToken(p);
    if (!t || t->kind == TokenKind::NEWLINE) return {};
    if (auto st = consumeToken(p); !st) return st;
  }
}

// One statement of a block body, appended when it yields a node. A syntax
// error inside it skips its line and gives false; other errors are returned.
Result<bool> parseBodyStatement(ParserState& p, NodeList& statements);

// Closes routine scopes, without the unused-parameter warnings, until `count` are open.
Status closeScopesTo(ParserState& p, std::size_t count);

// Counts the nesting of block statements for the time one is being parsed.
struct StatementDepthGuard {
  std::uint32_t& depth;
  explicit StatementDepthGuard(std::uint32_t& d) : depth(d) { ++depth; }
  ~StatementDepthGuard() { --depth; }
};

}  // namespace mvn
