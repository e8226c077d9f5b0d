/*
 * Turns BASIC source into tokens, one for each lexBasic call. Everything that must outlast a call,
 * such as the offset, line, mode stack and text buffers, lives in the caller's BasicLexer, and a
 * short-lived Lexing works on it by reference. run() looks at the top of the mode stack and calls
 * the handler for that mode, which returns a token, an error, or an empty optional after consuming
 * text or changing mode. Block comments push a mode of their own, while strings, assembler blocks,
 * directive lines and BIN digits replace the top one. An empty optional from lexBasic means the
 * text is used up.
 */
#include "frontend/lexer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <new>

#include "common/text.h"
#include "frontend/keywords.h"
#include "frontend/messages.h"
#include "preprocessor/preprocessor.h"

namespace mvn {
namespace {

// tokenKindName indexes this by the numeric value of the kind, so the order here must follow the
// TokenKind enumeration exactly.
constexpr std::array<std::string_view, TokenKindCount> kTokenKindNames{
    "ID", "ARRAY_ID", "LABEL", "NUMBER", "STRC", "ASM", "NEWLINE", "ERROR",
    "PLUS", "MINUS", "MUL", "DIV", "POW", "LP", "RP", "LBRACE", "RBRACE",
    "LT", "GT", "LE", "GE", "NE", "EQ", "WEQ", "RIGHTARROW", "ADDRESSOF",
    "CO", "SC", "COMMA", "DOT", "SHL", "SHR", "BXOR", "BAND", "BOR", "BNOT",
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text is folded, so the word must be given in lower case. Testing pos against the size
// first keeps the unsigned subtraction from wrapping round.
bool wordAt(std::string_view text, std::size_t pos, std::string_view word) {
  if (pos > text.size() || text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[pos + i]) != word[i]) return false;
  return true;
}

struct Lexing {
  BasicLexer& lx;

  std::string_view text() const { return lx.text; }
  std::size_t size() const { return lx.text.size(); }
  char at(std::size_t i) const { return i < lx.text.size() ? lx.text[i] : '\0'; }
  LexerState& state() { return lx.states.back(); }

  // The column counts bytes from 1: a token at offset 12 on a line that starts at offset 10 gets
  // column 3. The line is passed in because an assembler token reports where its block opened.
  Token make(TokenKind kind, std::string tokenText, std::size_t start, std::size_t end, std::uint32_t line) {
    Token t;
    t.text = std::move(tokenText);
    t.start = static_cast<std::uint32_t>(start);
    t.end = static_cast<std::uint32_t>(end);
    t.line = line;
    t.column = static_cast<std::uint32_t>(start - lx.lineStarts.find(lx.text, start) + 1);
    t.kind = kind;
    return t;
  }

  // A token over source bytes [start, end), the offset moved past it.
  Token takeSource(TokenKind kind, std::size_t start, std::size_t end) {
    lx.offset = end;
    return make(kind, std::string(text().substr(start, end - start)), start, end, lx.line);
  }

  bool onlyBlanksBefore(std::size_t pos) {
    std::size_t lineStart = lx.lineStarts.find(lx.text, pos);
    while (pos > lineStart && isBlank(text()[pos - 1])) --pos;
    return pos == lineStart;
  }

  // Without a sink the message is dropped and lexing goes on. With one, the sink's own status
  // decides, and callers pass a failed status up, which ends the lexBasic call with that error.
  Status report(std::uint32_t line, std::string_view file, std::size_t offset, std::string_view message) {
    if (!lx.sink) return {};
    auto pos = static_cast<std::uint32_t>(offset);
    return lx.sink->error(file, SourcePos{pos, pos, line, 0}, message);
  }

  bool applyLineMarker(const LineMarkerMatch& m) {
    if (!m.matched) return false;
    lx.line = m.line;
    if (m.file) lx.fileName = std::string(*m.file);
    return true;
  }

  Result<std::optional<Token>> run();
  Result<std::optional<Token>> normalText();
  Result<std::optional<Token>> stringLiteral();
  Result<std::optional<Token>> inlineAsm();
  std::optional<Token> hashLine();
  void blockComment();
  Result<std::optional<Token>> binDigits();
  Result<std::optional<Token>> number(std::size_t start);
  Result<std::optional<Token>> radixNumber(std::size_t start, std::size_t end, std::string_view digits, int base);
  std::optional<Token> identifier(std::size_t start);
  bool lineContinuation();
  Status endOfText();
};

// Returns the length of a dotted name, or 0 if none starts here. Each part may end in $ or %, and
// a dot is taken only when a letter or underscore follows: "a.b$" gives 4, but "a.1" gives 1 and
// leaves the dot.
std::size_t matchIdentifier(std::string_view text, std::size_t pos) {
  auto part = [&](std::size_t p) {
    if (p >= text.size() || !(isLetter(text[p]) || text[p] == '_')) return p;
    while (p < text.size() && isWordChar(text[p])) ++p;
    return p;
  };
  std::size_t p = part(pos);
  if (p == pos) return 0;
  for (;;) {
    if (p < text.size() && (text[p] == '$' || text[p] == '%')) ++p;
    if (p + 1 < text.size() && text[p] == '.' && (isLetter(text[p + 1]) || text[p + 1] == '_')) {
      p = part(p + 1);
      continue;
    }
    return p - pos;
  }
}

// REM (any case) followed by a byte that cannot continue a word.
bool remCommentAt(std::string_view text, std::size_t pos) {
  return wordAt(text, pos, "rem") && pos + 3 < text.size() && !isWordChar(text[pos + 3]);
}

// A result that is neither an error nor a token means the step only consumed text or switched
// mode, so the loop goes round again. A handler that did neither would keep it here forever.
Result<std::optional<Token>> Lexing::run() {
  while (lx.offset < size()) {
    switch (state()) {
      case LexerState::normalText: {
        auto r = normalText();
        if (!r || *r) return r;
        break;
      }
      case LexerState::stringLiteral: {
        auto r = stringLiteral();
        if (!r || *r) return r;
        break;
      }
      case LexerState::inlineAsm: {
        auto r = inlineAsm();
        if (!r || *r) return r;
        break;
      }
      case LexerState::hashLine:
        if (auto t = hashLine()) return t;
        break;
      case LexerState::blockComment:
        blockComment();
        break;
      case LexerState::binDigits: {
        auto r = binDigits();
        if (!r || *r) return r;
        break;
      }
    }
  }
  if (auto st = endOfText(); !st) return fail(st.error());
  return std::optional<Token>{};
}

// Without this report an unclosed string, block or comment would make the rest
// of the program vanish without a word.
Status Lexing::endOfText() {
  // The flag lets a caller ask again after the end without getting the same report twice.
  if (lx.endReported) return {};
  lx.endReported = true;
  switch (state()) {
    case LexerState::stringLiteral:
      return report(lx.openLine, lx.openFile, lx.openOffset, msg::UnterminatedString);
    case LexerState::inlineAsm:
      return report(lx.asmLine, lx.openFile, lx.openOffset, msg::UnterminatedAsm);
    case LexerState::blockComment:
      return report(lx.openLine, lx.openFile, lx.openOffset, msg::UnterminatedComment);
    default:
      return {};
  }
}

// Joins lines when only blanks and an optional comment stand between the continuation character
// and the newline. The newline is swallowed without a NEWLINE token, so the statement carries on.
// On false the offset has not moved, and the caller can still lex an underscore as the start of a
// name.
bool Lexing::lineContinuation() {
  std::size_t p = lx.offset + 1;
  while (p < size() && isBlank(text()[p])) ++p;
  if (at(p) == '\'' || remCommentAt(text(), p)) {
    while (p < size() && !matchNewline(text(), p).matched) ++p;
  }
  MatchResult nl = matchNewline(text(), p);
  if (!nl.matched) return false;
  lx.offset = p + nl.length;
  ++lx.line;
  // The next text opens a physical line but still belongs to the statement above. With the flag
  // cleared, a leading 10 there becomes a NUMBER instead of a LABEL; the next NEWLINE token from
  // normal text sets it again.
  lx.atLineStart = false;
  return true;
}

Result<std::optional<Token>> Lexing::normalText() {
  const std::size_t pos = lx.offset;
  const char c = text()[pos];
  if (LineMarkerMatch m = matchLineMarker(text(), pos); applyLineMarker(m)) {
    lx.offset = pos + m.length;
    return std::optional<Token>{};
  }
  if (c == '/' && at(pos + 1) == '\'') {
    lx.offset = pos + 2;
    lx.openLine = lx.line;
    lx.openFile = lx.fileName;
    lx.openOffset = pos;
    lx.states.push_back(LexerState::blockComment);
    return std::optional<Token>{};
  }
  if ((c == '_' || c == '\\') && lineContinuation()) return std::optional<Token>{};
  // The skip stops in front of the newline, so the next step still emits the NEWLINE token that
  // ends the statement.
  if (c == '\'' || (wordAt(text(), pos, "rem") && isBlank(at(pos + 3)))) {
    std::size_t p = pos;
    while (p < size() && !matchNewline(text(), p).matched) ++p;
    lx.offset = p;
    return std::optional<Token>{};
  }
  // An empty REM has no blank after it and missed the test above. The word and its newline become
  // a single NEWLINE token here.
  if (wordAt(text(), pos, "rem")) {
    if (MatchResult nl = matchNewline(text(), pos + 3); nl.matched) {
      Token t = takeSource(TokenKind::NEWLINE, pos, pos + 3 + nl.length);
      ++lx.line;
      lx.atLineStart = true;
      return std::optional<Token>{std::move(t)};
    }
  }
  if (matchShortKeyword(text(), pos, "asm")) {
    lx.offset = pos + 3;
    state() = LexerState::inlineAsm;
    lx.asmBuffer.clear();
    // The opening line, file and offset are saved now because lx.line moves on through the body,
    // and both the finished token and the report for an unclosed block need where it began.
    lx.asmLine = lx.line;
    lx.openFile = lx.fileName;
    lx.openOffset = pos;
    return std::optional<Token>{};
  }
  if (c == '"') {
    lx.offset = pos + 1;
    state() = LexerState::stringLiteral;
    lx.stringBuffer.clear();
    lx.openLine = lx.line;
    lx.openFile = lx.fileName;
    lx.openOffset = pos;
    return std::optional<Token>{};
  }
  if (c == '#') {
    // A directive must have its # in the very first column; even one blank before it makes the #
    // an ERROR token.
    if (lx.lineStarts.find(lx.text, pos) == pos) {
      lx.offset = pos + 1;
      state() = LexerState::hashLine;
      return std::optional<Token>{};
    }
    return std::optional<Token>{takeSource(TokenKind::ERROR, pos, pos + 1)};
  }
  if (auto r = number(pos); !r || *r) return r;
  if (auto t = identifier(pos)) return std::optional<Token>{std::move(*t)};
  if (lx.offset != pos) return std::optional<Token>{};  // BIN consumed

  struct Op {
    std::string_view text;
    TokenKind kind;
  };
  static constexpr Op twoChar[] = {
      {"<<", TokenKind::SHL}, {">>", TokenKind::SHR}, {":=", TokenKind::WEQ}, {"=>", TokenKind::RIGHTARROW},
      {">=", TokenKind::GE},  {"<=", TokenKind::LE},  {"<>", TokenKind::NE},
  };
  // Pairs are tried before single characters, otherwise "<=" would come out as LT and EQ.
  for (const Op& op : twoChar)
    if (text().substr(pos, 2) == op.text) return std::optional<Token>{takeSource(op.kind, pos, pos + 2)};
  static constexpr Op oneChar[] = {
      {"!", TokenKind::BNOT},  {"&", TokenKind::BAND},      {"(", TokenKind::LP},     {")", TokenKind::RP},
      {"*", TokenKind::MUL},   {"+", TokenKind::PLUS},      {",", TokenKind::COMMA},  {"-", TokenKind::MINUS},
      {".", TokenKind::DOT},   {"/", TokenKind::DIV},       {":", TokenKind::CO},     {";", TokenKind::SC},
      {"<", TokenKind::LT},    {"=", TokenKind::EQ},        {">", TokenKind::GT},     {"@", TokenKind::ADDRESSOF},
      {"^", TokenKind::POW},   {"{", TokenKind::LBRACE},    {"|", TokenKind::BOR},    {"}", TokenKind::RBRACE},
      {"~", TokenKind::BXOR},
  };
  for (const Op& op : oneChar)
    if (c == op.text[0]) return std::optional<Token>{takeSource(op.kind, pos, pos + 1)};
  if (MatchResult nl = matchNewline(text(), pos); nl.matched) {
    Token t = takeSource(TokenKind::NEWLINE, pos, pos + nl.length);
    ++lx.line;
    lx.atLineStart = true;
    return std::optional<Token>{std::move(t)};
  }
  if (isBlank(c)) {
    std::size_t p = pos;
    while (p < size() && isBlank(text()[p])) ++p;
    lx.offset = p;
    return std::optional<Token>{};
  }
  return std::optional<Token>{takeSource(TokenKind::ERROR, pos, pos + 1)};
}

// Radix forms are tried before decimal, which would otherwise take the 17 of "17o" and leave the
// letter behind; as octal it reads 15. An empty result with the offset unmoved tells normalText to
// try an identifier next.
Result<std::optional<Token>> Lexing::number(std::size_t start) {
  if (std::size_t n = matchHexNumber(text(), start)) {
    std::string_view m = text().substr(start, n);
    // A form with the $ prefix loses its first character and the suffixed form its last, leaving
    // bare digits for radixNumber.
    return radixNumber(start, start + n, m[0] == '$' ? m.substr(1) : m.substr(0, n - 1), 16);
  }
  if (at(start) == '0' && lower(at(start + 1)) == 'x' && isHexDigit(at(start + 2))) {
    std::size_t p = start + 2;
    while (p < size() && isHexDigit(text()[p])) ++p;
    return radixNumber(start, p, text().substr(start + 2, p - start - 2), 16);
  }
  if (std::size_t n = matchOctalNumber(text(), start))
    return radixNumber(start, start + n, text().substr(start, n - 1), 8);
  if (std::size_t n = matchBinaryNumber(text(), start)) {
    std::string_view m = text().substr(start, n);
    return radixNumber(start, start + n, m[0] == '%' ? m.substr(1) : m.substr(0, n - 1), 2);
  }
  std::size_t n = matchDecimalNumber(text(), start);
  if (n == 0) return std::optional<Token>{};
  std::string literal(text().substr(start, n));
  // strtod gives inf for a literal beyond the double range, as the token text wants.
  double value = std::strtod(literal.c_str(), nullptr);
  const bool integral = std::isfinite(value) && std::trunc(value) == value;
  constexpr double two63 = 9223372036854775808.0;
  lx.offset = start + n;
  // An integral number that comes first on its line is a line label. Its text is rebuilt from the
  // value, so 010 and 10 name the same label. The upper bound is strict because 2^63 itself does
  // not fit the signed 64-bit cast.
  if (integral && lx.atLineStart && value >= -two63 && value < two63 && onlyBlanksBefore(start))
    return std::optional<Token>{
        make(TokenKind::LABEL, std::to_string(static_cast<std::int64_t>(value)), start, start + n, lx.line)};
  // No type holds a number from 2^127 on (the largest float is just below it):
  // wrapped into the float's exponent byte it would read as a tiny number.
  if (!(value < 0x1p127))
    if (auto st = report(lx.line, lx.fileName, start, msg::numberBeyondFloat(literal)); !st) return fail(st.error());
  return std::optional<Token>{make(TokenKind::NUMBER, formatDoubleText(value), start, start + n, lx.line)};
}

Result<std::optional<Token>> Lexing::radixNumber(std::size_t start, std::size_t end, std::string_view digits,
                                                 int base) {
  lx.offset = end;
  std::uint64_t value = 0;
  bool overflow = false;
  for (char d : digits) {
    auto v = static_cast<std::uint64_t>(digitValue(d, base));
    // Tests value * base + v against the 64-bit limit without computing it. In base 16, fifteen F
    // digits followed by another F just fit; one more F sets the flag. The loop may then wrap
    // freely, since the value is discarded.
    if (value > (UINT64_MAX - v) / static_cast<std::uint64_t>(base)) overflow = true;
    value = value * static_cast<std::uint64_t>(base) + v;
  }
  if (overflow) {
    // A silent 0 would hide the mistake; the token still reads 0 so parsing goes on.
    auto st = report(lx.line, lx.fileName, start, msg::numberTooLarge(text().substr(start, end - start)));
    if (!st) return fail(st.error());
    value = 0;
  }
  return std::optional<Token>{make(TokenKind::NUMBER, formatDoubleText(static_cast<double>(value)), start, end,
                                   lx.line)};
}

std::optional<Token> Lexing::identifier(std::size_t start) {
  std::size_t n = matchIdentifier(text(), start);
  if (n == 0) return std::nullopt;
  std::string_view name = text().substr(start, n);
  // Keywords win over all other names, and their token carries the table's upper-case name rather
  // than the source spelling: both "chr" and "Chr$" give CHR.
  if (const KeywordRow* row = findKeyword(name)) {
    if (row->name == "BIN") {
      lx.offset = start + n;
      state() = LexerState::binDigits;
      return std::nullopt;
    }
    lx.offset = start + n;
    return make(TokenKind::ID, std::string(row->name), start, start + n, lx.line);
  }
  NameClass cls = NameClass::unknown;
  if (lx.classifyName) {
    std::string_view key = name;
    if (key.back() == '$' || key.back() == '%' || key.back() == '&') key.remove_suffix(1);
    cls = lx.classifyName(key);
    // Returning before the label test keeps a routine call at the start of a line, followed by a
    // colon, a call rather than a label.
    if (cls == NameClass::routine) return takeSource(TokenKind::ID, start, start + n);
  }
  if (lx.atLineStart && onlyBlanksBefore(start)) {
    std::size_t p = start + n;
    while (p < size() && isBlank(text()[p])) ++p;
    // The colon is only looked at, not consumed, so it follows the LABEL as a CO token of its own.
    if (at(p) == ':') return takeSource(TokenKind::LABEL, start, start + n);
  }
  return takeSource(cls == NameClass::array ? TokenKind::ARRAY_ID : TokenKind::ID, start, start + n);
}

// Each call handles one character, escape or newline and adds the decoded bytes to stringBuffer;
// the mode stays stringLiteral until the closing quote turns the buffer into a STRC token.
Result<std::optional<Token>> Lexing::stringLiteral() {
  const std::size_t pos = lx.offset;
  const char c = text()[pos];
  std::string& buf = lx.stringBuffer;
  auto append = [&](std::size_t consumed, std::initializer_list<unsigned char> bytes) {
    for (unsigned char b : bytes) buf.push_back(static_cast<char>(b));
    lx.offset = pos + consumed;
    return std::optional<Token>{};
  };
  if (c == '\\') {
    const char n1 = at(pos + 1), n2 = at(pos + 2);
    if (n1 == '\\') return append(2, {92});
    if (n1 == '*') return append(2, {127});
    auto leftValue = [](char ch) -> int {
      switch (ch) {
        case ' ': return 0;
        case '\'': return 2;
        case '.': return 8;
        case ':': return 10;
        default: return -1;
      }
    };
    auto rightValue = [](char ch) -> int {
      switch (ch) {
        case ' ': return 0;
        case '\'': return 1;
        case '.': return 4;
        case ':': return 5;
        default: return -1;
      }
    };
    // Two characters from blank, quote, dot and colon combine into one byte from 128 to 143. A
    // backslash, colon and single quote give 128 + 10 + 1 = 139. A blank is a valid 0, which is
    // why -1 marks a mismatch.
    if (pos + 2 < size() && leftValue(n1) >= 0 && rightValue(n2) >= 0)
      return append(3, {static_cast<unsigned char>(128 + leftValue(n1) + rightValue(n2))});
    // Letters A to U in either case yield 144 to 164; both 'a' and 'A' give 65 + 79 = 144.
    if (n1 >= 'a' && n1 <= 'u') return append(2, {static_cast<unsigned char>(n1 - 'a' + 'A' + 79)});
    if (n1 >= 'A' && n1 <= 'U') return append(2, {static_cast<unsigned char>(n1 + 79)});
    // Exactly three decimal digits are needed: \#065 adds byte 65. A value above 255 makes an
    // ERROR token of the backslash alone, and the mode stays stringLiteral, so the rest is read as
    // string text.
    if (n1 == '#' && pos + 4 < size() && isDigit(n2) && isDigit(at(pos + 3)) && isDigit(at(pos + 4))) {
      int v = (n2 - '0') * 100 + (at(pos + 3) - '0') * 10 + (at(pos + 4) - '0');
      if (v > 255) return std::optional<Token>{takeSource(TokenKind::ERROR, pos, pos + 1)};
      return append(5, {static_cast<unsigned char>(v)});
    }
    // A braced escape adds two bytes, a code and its argument: \{i2} adds 16 and 2. The letter's
    // case matters, since b and B give different codes. An argument outside the letter's range
    // leaves code at -1 and falls through to the plain backslash.
    if (n1 == '{' && pos + 4 < size() && at(pos + 4) == '}') {
      const char letter = n2, value = at(pos + 3);
      const bool digit = isDigit(value), bit = value == '0' || value == '1';
      int code = -1, v = value - '0';
      switch (letter) {
        case 'p': if (digit) code = 17; break;
        case 'i': if (digit) code = 16; break;
        case 'f': if (bit) code = 18; break;
        case 'b': if (bit) code = 19; break;
        case 'I': if (bit) code = 15; break;
        case 'B': if (bit) code = 14; break;
        case 'v':
          if (bit || value == 'i' || value == 'n') {
            code = 20;
            v = (value == 'i' || value == '1') ? 1 : 0;
          }
          break;
        default: break;
      }
      if (code >= 0)
        return append(5, {static_cast<unsigned char>(code), static_cast<unsigned char>(v)});
    }
    // An unrecognised escape keeps its backslash, and what follows is read as usual. A quote after
    // a lone backslash therefore still closes the string.
    return append(1, {92});
  }
  if (c == '"') {
    // A doubled quote stands for one quote character in the string, so it must be tested before
    // the closing case.
    if (at(pos + 1) == '"' && pos + 1 < size()) return append(2, {34});
    state() = LexerState::normalText;
    std::string bytes = std::move(buf);
    buf.clear();
    lx.offset = pos + 1;
    // The text holds the decoded bytes, while start, end, column and line describe the closing
    // quote, not the opening one.
    return std::optional<Token>{make(TokenKind::STRC, std::move(bytes), pos, pos + 1, lx.line)};
  }
  if (MatchResult nl = matchNewline(text(), pos); nl.matched) {
    buf.append(text().substr(pos, nl.length));
    lx.offset = pos + nl.length;
    ++lx.line;
    return std::optional<Token>{};
  }
  buf.push_back(c);
  lx.offset = pos + 1;
  return std::optional<Token>{};
}

// Copies the block's source unchanged into asmBuffer, one piece at a time, until the end marker. A
// closed quoted string or a ; comment is copied as one piece, so an end marker inside it does not
// end the block. A quote with no partner is copied as a single byte.
Result<std::optional<Token>> Lexing::inlineAsm() {
  const std::size_t pos = lx.offset;
  std::string& buf = lx.asmBuffer;
  if (MatchResult e = matchEndAsm(text(), pos); e.matched) {
    state() = LexerState::normalText;
    std::string body = std::move(buf);
    buf.clear();
    lx.offset = pos + e.length;
    return std::optional<Token>{make(TokenKind::ASM, std::move(body), pos, pos + e.length, lx.asmLine)};
  }
  // The marker is kept in the body as well as applied, so the block's text retains it and tokens
  // after the block get the right line and file.
  if (LineMarkerMatch m = matchLineMarker(text(), pos); m.matched) {
    buf.append(text().substr(pos, m.length));
    lx.offset = pos + m.length;
    applyLineMarker(m);
    return std::optional<Token>{};
  }
  if (MatchResult nl = matchNewline(text(), pos); nl.matched) {
    buf.append(text().substr(pos, nl.length));
    lx.offset = pos + nl.length;
    ++lx.line;
    return std::optional<Token>{};
  }
  const char c = text()[pos];
  std::size_t stop = pos + 1;
  if (c == '"') {
    std::size_t close = text().find('"', pos + 1);
    if (close != std::string_view::npos) stop = close + 1;
  } else if (c == ';') {
    stop = pos;
    while (stop < size() && !matchNewline(text(), stop).matched) ++stop;
  }
  buf.append(text().substr(pos, stop - pos));
  lx.offset = stop;
  return std::optional<Token>{};
}

// Directive lines have simpler rules: no keyword lookup, no escapes in strings, and names without
// digits, so "ab1" gives ID "ab" and NUMBER "1". Numbers keep their source text. The newline token
// switches back to normal text.
std::optional<Token> Lexing::hashLine() {
  const std::size_t pos = lx.offset;
  const char c = text()[pos];
  std::size_t p = pos;
  if (isLetter(c) || c == '_') {
    while (p < size() && (isLetter(text()[p]) || text()[p] == '_')) ++p;
    return takeSource(TokenKind::ID, pos, p);
  }
  if (isDigit(c)) {
    while (p < size() && isDigit(text()[p])) ++p;
    return takeSource(TokenKind::NUMBER, pos, p);
  }
  if (c == '"') {
    std::size_t close = text().find('"', pos + 1);
    if (close == std::string_view::npos) return takeSource(TokenKind::ERROR, pos, pos + 1);
    lx.offset = close + 1;
    return make(TokenKind::STRC, std::string(text().substr(pos + 1, close - pos - 1)), pos, close + 1, lx.line);
  }
  if (c == '(') return takeSource(TokenKind::LP, pos, pos + 1);
  if (c == ')') return takeSource(TokenKind::RP, pos, pos + 1);
  if (c == '=') return takeSource(TokenKind::EQ, pos, pos + 1);
  if (MatchResult nl = matchNewline(text(), pos); nl.matched) {
    state() = LexerState::normalText;
    Token t = takeSource(TokenKind::NEWLINE, pos, pos + nl.length);
    ++lx.line;
    return t;
  }
  if (isBlank(c)) {
    while (p < size() && isBlank(text()[p])) ++p;
    lx.offset = p;
    return std::nullopt;
  }
  return takeSource(TokenKind::ERROR, pos, pos + 1);
}

void Lexing::blockComment() {
  const std::size_t pos = lx.offset;
  if (text()[pos] == '/' && at(pos + 1) == '\'') {
    // Comments nest, with one stack entry for each level still open. The saved opening position is
    // left alone here, so a report on an unclosed comment points at the outermost one.
    lx.states.push_back(LexerState::blockComment);
    lx.offset = pos + 2;
    return;
  }
  if (text()[pos] == '\'' && at(pos + 1) == '/') {
    // The bottom entry is never popped, because state() needs one to read. If the comment is
    // itself that entry, the base mode takes its place.
    if (lx.states.size() > 1)
      lx.states.pop_back();
    else
      lx.states.back() = lx.baseState;
    lx.offset = pos + 2;
    return;
  }
  if (MatchResult nl = matchNewline(text(), pos); nl.matched) {
    lx.offset = pos + nl.length;
    ++lx.line;
    return;
  }
  lx.offset = pos + 1;
}

// Entered after the word BIN. Blanks are skipped in a step of their own with the mode unchanged;
// then a run of 0s and 1s is read as base 2, so BIN 101 gives 5. With no such digit next, a
// zero-width NUMBER 0 is made and the character is left for normal text.
Result<std::optional<Token>> Lexing::binDigits() {
  std::size_t p = lx.offset;
  if (isBlank(text()[p])) {
    while (p < size() && isBlank(text()[p])) ++p;
    lx.offset = p;
    return std::optional<Token>{};
  }
  state() = LexerState::normalText;
  while (p < size() && (text()[p] == '0' || text()[p] == '1')) ++p;
  if (p == lx.offset) return std::optional<Token>{make(TokenKind::NUMBER, "0", p, p, lx.line)};
  return radixNumber(lx.offset, p, text().substr(lx.offset, p - lx.offset), 2);
}

}  // namespace

std::string_view tokenKindName(TokenKind kind) {
  auto i = static_cast<std::size_t>(kind);
  return i < kTokenKindNames.size() ? kTokenKindNames[i] : "ERROR";
}

// Returns the offset just after the last '\n' before the given offset. start_ is the line start
// that belongs to offset_, so a forward query scans only the new bytes. An earlier offset is
// searched backwards without touching the cache. Calls must keep passing the same text.
std::size_t LineStartCache::find(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  // Offsets asked for mostly grow, so scanning on from the last answer keeps
  // long lines linear.
  if (offset >= offset_) {
    for (std::size_t i = offset_; i < offset; ++i)
      if (text[i] == '\n') start_ = i + 1;
    offset_ = offset;
    return start_;
  }
  std::size_t i = offset;
  while (i > 0 && text[i - 1] != '\n') --i;
  return i;
}

// The length includes the closing letter, and 0 means no match: "17o" gives 3, while "18o" gives 0
// because the run stops at the 8.
std::size_t matchOctalNumber(std::string_view text, std::size_t pos) {
  std::size_t p = pos;
  while (p < text.size() && text[p] >= '0' && text[p] <= '7') ++p;
  if (p > pos && p < text.size() && (text[p] == 'o' || text[p] == 'O')) return p + 1 - pos;
  return 0;
}

std::string formatDoubleText(double value) {
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (std::isnan(value)) return "nan";
  if (value == 0) value = 0;  // no "-0"
  // Fixed notation writes out every place: the largest double takes 309 digits and the tiniest
  // around 326 characters, so this size leaves room to spare.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc{}) return "0";
  return std::string(buf, r.ptr);
}

// Buffers and token texts grow while lexing, so a failed allocation is turned into an error result
// here instead of leaving as an exception.
Result<std::optional<Token>> lexBasic(BasicLexer& lexer) {
  try {
    return Lexing{lexer}.run();
  } catch (const std::bad_alloc&) {
    return fail(ErrorCode::OutOfMemory);
  }
}

}  // namespace mvn
