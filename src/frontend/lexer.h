#pragma once
// The BASIC lexer: turns the preprocessed program text into tokens on demand,
// following the line markers, resolving string escapes and collecting inline
// assembly blocks; identifiers are classified against the symbol table as it
// stands when the token is made.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/diagnostics.h"
#include "common/error.h"

namespace mvn {

enum class TokenKind : std::uint8_t {
  ID, ARRAY_ID, LABEL, NUMBER, STRC, ASM, NEWLINE, ERROR,
  PLUS, MINUS, MUL, DIV, POW, LP, RP, LBRACE, RBRACE,
  LT, GT, LE, GE, NE, EQ, WEQ, RIGHTARROW, ADDRESSOF,
  CO, SC, COMMA, DOT, SHL, SHR, BXOR, BAND, BOR, BNOT,
};
inline constexpr std::size_t TokenKindCount = 36;

// The kind's name as syntax errors print it ("ID", "LP", ...).
std::string_view tokenKindName(TokenKind kind);

struct Token {
  std::string text;
  std::uint32_t start = 0;   // byte offset in the program text
  std::uint32_t end = 0;     // just past the token
  std::uint32_t line = 0;    // source line, as restored by the line markers
  std::uint32_t column = 0;  // from 1, bytes from the start of the physical line
  TokenKind kind = TokenKind::ERROR;
};

enum class LexerState : std::uint8_t {
  normalText = 0, stringLiteral = 1, inlineAsm = 2, hashLine = 3, blockComment = 4, binDigits = 5,
};

// How a name stands in the symbol table, as far as the lexer cares.
enum class NameClass : std::uint8_t {
  unknown,  // not declared, or nothing the lexer distinguishes
  routine,  // a SUB or FUNCTION: never a label
  array,    // an array (or a function symbol standing for one)
};
// Looks a name up (trailing sigil already removed) from the innermost scope out.
using NameClassifier = std::function<NameClass(std::string_view name)>;

// Finds the first byte of the physical line holding an offset; remembers its
// last answer so that growing offsets cost one pass over the text.
class LineStartCache {
 public:
  std::size_t find(std::string_view text, std::size_t offset);

 private:
  std::size_t offset_ = 0;
  std::size_t start_ = 0;
};

struct BasicLexer {
  std::string_view text;
  std::size_t offset = 0;
  std::vector<LexerState> states{LexerState::normalText};
  LexerState baseState = LexerState::normalText;
  std::string stringBuffer;
  std::string asmBuffer;
  std::uint32_t asmLine = 0;
  std::string fileName = "(stdin)";
  std::uint32_t line = 1;
  NameClassifier classifyName;  // empty: no identifier is looked up
  bool atLineStart = true;

  // Unterminated constructs and oversized literals are reported here; with no
  // sink they are dropped silently.
  DiagnosticSink* sink = nullptr;
  std::uint32_t openLine = 0;     // where the string or outermost comment began
  std::string openFile;
  std::size_t openOffset = 0;
  bool endReported = false;

  LineStartCache lineStarts;

  BasicLexer() = default;
  BasicLexer(std::string_view programText, NameClassifier classifier = {}, DiagnosticSink* diagnostics = nullptr)
      : text(programText), classifyName(std::move(classifier)), sink(diagnostics) {}
};

// The next token, none at the end of the text, or OutOfMemory.
Result<std::optional<Token>> lexBasic(BasicLexer& lexer);


// Octal digits and "o"/"O"; the length of the match, 0 for none.
std::size_t matchOctalNumber(std::string_view text, std::size_t pos);

// A double as the shortest decimal that reads back to it, in positional form
// ("1000", "0.001", "inf").
std::string formatDoubleText(double value);

}  // namespace mvn
