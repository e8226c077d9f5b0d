/*
 * Feeds the parser from a queue of tokens and keeps the compile context's position in step with
 * it. fillLookahead appends lexed tokens, consumeToken drops the front one, records where it ended
 * and refills, and the expect functions check the front token and then consume or report it. A
 * second queue holds the file name of each queued token, so both queues must be pushed and popped
 * together. Except for an unexpected NEWLINE, syntax errors end in syntaxErrorAndSkip, which drops
 * the rest of the line so that parsing can resume there.
 */
#include "frontend/parser.h"

#include <algorithm>
#include <new>

#include "frontend/keywords.h"
#include "frontend/messages.h"
#include "semantic/symbols.h"

namespace mvn {
namespace {

// Runs `f`, turning an allocation failure of the standard containers into OutOfMemory.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return fail(ErrorCode::OutOfMemory);
  }
}

// Copies the lexer's file name into the arena only when it differs from the last copy, so the
// views queued in fileNames stay valid when the lexer moves to another file.
Result<std::string_view> currentLexerFile(ParserState& p) {
  if (p.internedFile.data() == nullptr || p.internedFile != p.lexer.fileName) {
    auto text = p.ctx.arena.texts.copy(p.lexer.fileName);
    if (!text) return text;
    p.internedFile = *text;
    // A null data pointer means that nothing has been interned yet, so a copy that comes back with
    // one gets a non-null pointer; otherwise each call would copy again.
    if (p.internedFile.data() == nullptr) p.internedFile = std::string_view("", 0);
  }
  return p.internedFile;
}

ErrorCode reportFailure(const Status& st) { return st ? ErrorCode::SyntaxError : st.error(); }

}  // namespace

NameClassifier symbolTableClassifier(const SymbolTable& table) {
  // The table is captured by reference and must outlive the classifier. The search runs from the
  // innermost scope outwards, and the first scope that holds the name decides, so a local variable
  // hides an outer array of the same name.
  return [&table](std::string_view name) {
    for (auto it = table.scopes.rbegin(); it != table.scopes.rend(); ++it) {
      AstNode* node = scopeLookup(**it, name);
      if (!node) continue;
      const Symbol& s = node->symbol();
      if (s.cls() == SymbolClass::func) {
        SymbolKind k = s.func().kind;
        if (k == SymbolKind::function || k == SymbolKind::sub) return NameClass::routine;
        if (k == SymbolKind::array) return NameClass::array;
      }
      return s.cls() == SymbolClass::array ? NameClass::array : NameClass::unknown;
    }
    return NameClass::unknown;
  };
}

// Succeeds with fewer than n tokens queued when the input ends, so callers must still test the
// queue's size.
Status fillLookahead(ParserState& p, std::size_t n) {
  while (p.tokens.size() < n) {
    auto next = lexBasic(p.lexer);
    if (!next) return fail(next.error());
    if (!*next) return {};
    Token& t = **next;
    // The bad token is reported and still queued, so the grammar meets it as well.
    if (t.kind == TokenKind::ERROR) {
      std::string message = msg::illegalCharacter(t.text);
      if (auto st = p.sink.errorWithCode(t.line, p.lexer.fileName, "340", message); !st) return st;
    }
    auto file = currentLexerFile(p);
    if (!file) return fail(file.error());
    auto st = guarded([&]() -> Status {
      p.tokens.push_back(std::move(t));
      p.fileNames.push_back(*file);
      return {};
    });
    if (!st) return st;
  }
  return {};
}

Status consumeToken(ParserState& p) {
  if (!p.tokens.empty()) {
    const Token& t = p.tokens.front();
    std::string_view text = p.lexer.text;
    // Clamping keeps the count and the line search inside the text: with 10 bytes of text, a token
    // at 8 to 12 is treated as 8 to 10.
    std::uint32_t end = std::min<std::uint32_t>(t.end, static_cast<std::uint32_t>(text.size()));
    std::uint32_t start = std::min(t.start, end);
    auto newlines = static_cast<std::uint32_t>(std::count(text.begin() + start, text.begin() + end, '\n'));
    std::size_t lineStart = p.lineStarts.find(text, end);
    p.ctx.currentPos = SourcePos{end, end, t.line + newlines, static_cast<std::uint32_t>(end - lineStart + 1)};
    p.tokens.pop_front();
    p.fileNames.pop_front();
  }
  if (auto st = fillLookahead(p, 2); !st) return st;
  if (!p.fileNames.empty()) {
    // The current file follows the token that comes next, not the one just consumed.
    p.ctx.currentFile = p.fileNames.front();
  } else {
    auto file = currentLexerFile(p);
    if (!file) return fail(file.error());
    p.ctx.currentFile = *file;
  }
  return {};
}

Status pushFrontToken(ParserState& p, Token token) {
  return guarded([&]() -> Status {
    p.tokens.push_front(std::move(token));
    p.fileNames.push_front(p.ctx.currentFile);
    return {};
  });
}

const Token* peekToken(ParserState& p) {
  if (p.tokens.empty()) (void)fillLookahead(p, 1);
  return p.tokens.empty() ? nullptr : &p.tokens.front();
}

Result<Token> expectToken(ParserState& p, TokenKind kind, bool check) {
  if (auto st = fillLookahead(p, 1); !st) return fail(st.error());
  if (!p.tokens.empty() && (!check || p.tokens.front().kind == kind)) {
    // Copied because consuming destroys the queue's element. With check false, a token of whatever
    // kind is accepted.
    Token t = p.tokens.front();
    if (auto st = consumeToken(p); !st) return fail(st.error());
    return t;
  }
  return fail(reportUnexpectedToken(p, p.tokens.empty() ? nullptr : &p.tokens.front()));
}

Result<Token> expectKeyword(ParserState& p, std::string_view word) {
  if (auto st = fillLookahead(p, 1); !st) return fail(st.error());
  if (!p.tokens.empty() && p.tokens.front().kind == TokenKind::ID && p.tokens.front().text == word) {
    Token t = p.tokens.front();
    if (auto st = consumeToken(p); !st) return fail(st.error());
    return t;
  }
  return fail(reportUnexpectedToken(p, p.tokens.empty() ? nullptr : &p.tokens.front()));
}

std::string_view shownKindName(const Token& token) {
  if (token.kind == TokenKind::ID) {
    const KeywordRow* row = findKeyword(token.text);
    return row ? row->name : "ID";
  }
  return tokenKindName(token.kind);
}

ErrorCode reportUnexpectedToken(ParserState& p, const Token* token) {
  if (!token) return syntaxErrorAndSkip(p, msg::UnexpectedEndOfFile, "341");
  if (token->kind == TokenKind::NEWLINE)
    return reportFailure(p.sink.errorWithCode(token->line, p.lexer.fileName, "342", msg::UnexpectedEndOfLine));
  // Copy first: skipping consumes the token the caller may have pointed at.
  std::string shown = token->text;
  // A number with no point or exponent is shown with ".0", so 10 appears as "10.0".
  if (token->kind == TokenKind::NUMBER && shown.find_first_of(".Ee") == std::string::npos) shown += ".0";
  std::uint32_t line = token->line;
  std::string message = msg::unexpectedToken(shown, shownKindName(*token));
  return syntaxErrorAndSkip(p, message, "343", line);
}

ErrorCode syntaxErrorAndSkip(ParserState& p, std::string_view message, std::string_view code,
                             std::optional<std::uint32_t> line) {
  if (!line) {
    if (auto st = fillLookahead(p, 1); !st) return st.error();
    line = p.tokens.empty() ? p.lexer.line : p.tokens.front().line;
  }
  std::string text(msg::SyntaxErrorPrefix);
  text += message;
  if (auto st = p.sink.errorWithCode(*line, p.lexer.fileName, code, text); !st) return st.error();
  for (;;) {
    if (auto st = fillLookahead(p, 1); !st) return st.error();
    if (p.tokens.empty() || p.tokens.front().kind == TokenKind::NEWLINE) break;
    if (auto st = consumeToken(p); !st) return st.error();
  }
  return ErrorCode::SyntaxError;
}

void parserDeinit(ParserState& p) {
  p.tokens.clear();
  p.fileNames.clear();
  p.loopStack.clear();
  p.functionStack.clear();
}

}  // namespace mvn
