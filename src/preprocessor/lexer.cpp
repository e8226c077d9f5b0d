/*
 * Turns text into preprocessor tokens one call at a time, with a stack of states choosing which
 * rules read the next character. Each ppLex call builds a Lexer over the PpLexer, where position,
 * line, states and stored texts persist. Source states push a directive state at a "#" that starts
 * a line; it is replaced as the directive takes shape and popped when its line ends. ppPushInput
 * may switch the input between two calls, and running out of it brings back the saved one with an
 * ENDFILE token. Within a state the first matching rule wins.
 */
#include <array>
#include <cstring>

#include "common/text.h"
#include "preprocessor/preprocessor.h"

namespace mvn {
namespace {

using K = PpTokenKind;
using S = PpLexState;

// Indexed by the value of the token kind, so the order must follow the enum. Two kinds share the
// name "ONCE".
constexpr std::array<std::string_view, kPpTokenKindCount> kKindNames = {
    "ID",       "NUMBER",      "STRING",  "FILENAME", "TEXT",  "NEWLINE", "CONTINUE", "ENDFILE",
    "CO",       "COMMA",       "LB",      "RB",       "LP",    "RP",      "LLP",      "RRP",
    "TOKEN",    "SEPARATOR",   "EQ",      "PASTE",    "STRINGIZING",      "GT",       "GE",
    "LT",       "LE",          "NE",      "AND",      "OR",    "ONCE",    "PUSH",     "POP",
    "INCLUDE",  "ONCE",        "DEFINE",  "UNDEF",    "IF",    "IFDEF",   "IFNDEF",   "ELSE",
    "ELIF",     "ENDIF",       "INIT",    "LINE",     "REQUIRE",          "PRAGMA",   "ERROR",
    "WARNING",
};

struct DirectiveWord {
  std::string_view word;
  K kind;
};
constexpr std::array<DirectiveWord, 16> kDirectiveWords = {{
    {"include", K::INCLUDE}, {"once", K::ONCE},     {"define", K::DEFINE},   {"undef", K::UNDEF},
    {"if", K::IF},           {"ifdef", K::IFDEF},   {"ifndef", K::IFNDEF},   {"else", K::ELSE},
    {"elif", K::ELIF},       {"endif", K::ENDIF},   {"init", K::INIT},       {"line", K::LINE},
    {"require", K::REQUIRE}, {"pragma", K::PRAGMA}, {"error", K::ERROR},     {"warning", K::WARNING},
}};

bool isIdentStart(char c) { return isLetter(c) || c == '_'; }
bool isIdentChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }
bool inSet(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

std::string_view stripBom(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

// Gives the text an owner that lives as long as the lexer. Each string sits in its own heap block,
// so views into it stay valid while the vector grows and when the PpLexer is moved.
std::string_view keep(PpLexer& lexer, std::string text) {
  lexer.storage.push_back(std::make_unique<const std::string>(std::move(text)));
  return *lexer.storage.back();
}

class Lexer {
 public:
  explicit Lexer(PpLexer& lx) : lx_(lx), t_(lx.text) {}

  // A rule that returns nullopt has consumed text or changed state without producing a token, and
  // the loop goes round again. A new rule must make such progress too, or the loop would not end.
  // The final nullopt means that the outermost input is used up.
  std::optional<PpToken> next() {
    for (;;) {
      if (lx_.pos >= t_.size()) {
        if (lx_.savedInputs.empty()) return std::nullopt;
        return endOfInput();
      }
      std::optional<PpToken> tok;
      switch (top()) {
        case S::sourceText: tok = lx_.asmMode ? asmSourceText() : basicSourceText(); break;
        case S::directiveLine: tok = directiveLine(); break;
        case S::lineArguments: tok = lineArguments(); break;
        case S::defineName: tok = defineName(); break;
        case S::afterMacroName: tok = afterMacroName(); break;
        case S::macroParameters: tok = macroParameters(); break;
        case S::macroBody: tok = lx_.asmMode ? asmMacroBody() : basicMacroBody(); break;
        case S::pragmaArguments: tok = pragmaArguments(); break;
        case S::lineComment: tok = lineComment(); break;
        case S::nestedComment: tok = nestedComment(); break;
        case S::asmBlock: tok = asmBlock(); break;
        case S::ifExpression: tok = ifExpression(); break;
        case S::messageText: tok = messageText(); break;
        case S::asmComment: tok = asmComment(); break;
      }
      if (tok) return tok;
    }
  }

 private:
  PpLexer& lx_;
  std::string_view t_;

  std::size_t pos() const { return lx_.pos; }
  bool at(std::size_t p, char c) const { return p < t_.size() && t_[p] == c; }
  bool at(char c) const { return at(pos(), c); }
  bool startsWith(std::string_view s) const { return t_.substr(pos()).starts_with(s); }
  S top() const { return static_cast<S>(lx_.states.back()); }
  void replaceTop(S s) { lx_.states.back() = static_cast<std::uint8_t>(s); }
  void push(S s) { lx_.states.push_back(static_cast<std::uint8_t>(s)); }
  void pop() {
    if (lx_.states.size() > 1)
      lx_.states.pop_back();
    else
      lx_.states.back() = lx_.baseState;
  }

  // Makes a token of [pos, end) and moves past it. Text and position are taken before pos changes.
  // The line is the one current at the call, so the newline rules raise lx_.line afterwards.
  PpToken make(K kind, std::size_t end) {
    PpToken tok;
    tok.text = t_.substr(pos(), end - pos());
    tok.pos = {static_cast<std::uint32_t>(pos()), static_cast<std::uint32_t>(end), lx_.line, 1};
    tok.kind = kind;
    lx_.pos = end;
    return tok;
  }
  PpToken makeNewline(std::size_t length, bool popState) {
    PpToken tok = make(K::NEWLINE, pos() + length);
    // After a line directive the next line must get the given number itself: with 50 set, skipping
    // the increment leaves 50 where it would have become 51. The state is examined before pop
    // removes it.
    if (lx_.lineSetByDirective && top() == S::lineArguments)
      lx_.lineSetByDirective = false;
    else
      ++lx_.line;
    if (popState) pop();
    return tok;
  }
  void skip(std::size_t n) { lx_.pos += n; }

  std::size_t newlineAt(std::size_t p) const {
    auto m = matchNewline(t_, p);
    return m.matched ? m.length : 0;
  }
  // Length of a continuation (marker from `markers`, then a newline), or 0.
  std::size_t continuation(std::string_view markers) const {
    if (pos() >= t_.size() || !inSet(t_[pos()], markers)) return 0;
    std::size_t nl = newlineAt(pos() + 1);
    return nl ? nl + 1 : 0;
  }
  // A CONTINUE token; `newlineOnly` leaves the marker out of its text.
  PpToken makeContinue(std::size_t length, bool newlineOnly) {
    std::size_t start = pos();
    PpToken tok = make(K::CONTINUE, start + length);
    if (newlineOnly) tok.text = t_.substr(start + 1, length - 1);
    ++lx_.line;
    return tok;
  }

  std::size_t blanksEnd(std::size_t p) const {
    while (p < t_.size() && isBlank(t_[p])) ++p;
    return p;
  }
  std::size_t identEnd(std::size_t p) const {
    if (p >= t_.size() || !isIdentStart(t_[p])) return p;
    ++p;
    while (p < t_.size() && isIdentChar(t_[p])) ++p;
    return p;
  }
  std::size_t basicIdentEnd(std::size_t p) const {
    // One trailing "$" or "%" joins the name, so "a$" is a single ID here, while macro bodies use
    // identEnd and split it in two.
    std::size_t e = identEnd(p);
    if (e > p && e < t_.size() && (t_[e] == '$' || t_[e] == '%')) ++e;
    return e;
  }
  std::size_t digitsEnd(std::size_t p) const {
    while (p < t_.size() && isDigit(t_[p])) ++p;
    return p;
  }
  // End of a string literal starting at `p`, or `p` when there is none.
  std::size_t stringEnd(std::size_t p, bool multiline) const {
    // A doubled quote is content: for the six characters "a""b" the scan passes the pair at
    // offsets 2 and 3 and returns p + 6. Without a closing quote the result is p, so no STRING
    // token is made.
    if (!at(p, '"')) return p;
    for (std::size_t q = p + 1; q < t_.size(); ++q) {
      if (t_[q] == '\n' && !multiline) return p;
      if (t_[q] != '"') continue;
      if (at(q + 1, '"')) {
        ++q;
        continue;
      }
      return q + 1;
    }
    return p;
  }
  std::size_t numberEnd(std::size_t p) const {
    std::size_t n = matchHexNumber(t_, p);
    if (!n) n = matchBinaryNumber(t_, p);
    if (!n) n = matchDecimalNumber(t_, p);
    return p + n;
  }
  bool basicPunct(std::size_t& end) const {
    // Pairs come first, or "<=" would come out as "<" and "=". `end` is set only when the result
    // is true.
    for (std::string_view two : {"=>", "<=", ">=", "<>"})
      if (startsWith(two)) {
        end = pos() + 2;
        return true;
      }
    if (pos() < t_.size() && inSet(t_[pos()], "$!&|~@:;{}.<>^=+%*-/")) {
      end = pos() + 1;
      return true;
    }
    return false;
  }

  // A comment character inside a directive or body: the rest of the line is dropped.
  std::optional<PpToken> toLineComment() {
    skip(1);
    // Replaces the directive state instead of stacking on it, so the one pop at the newline leaves
    // comment and directive together.
    replaceTop(S::lineComment);
    return std::nullopt;
  }
  bool skipBlankRun() {
    std::size_t b = blanksEnd(pos());
    if (b == pos()) return false;
    lx_.pos = b;
    return true;
  }

  void illegal() {
    // The character is skipped even when the list is full, so the lexer moves on. inputName is
    // recorded because a line directive changes fileName but not inputName.
    if (lx_.illegalChars.size() < kPpMaxLexErrorRecords)
      lx_.illegalChars.push_back({lx_.line, static_cast<std::uint8_t>(t_[pos()]), lx_.inputName});
    skip(1);
  }

  // The "#" rule over [pos, hashPos]: a directive at the start of a line, else a TOKEN.
  std::optional<PpToken> hashRule(std::size_t hashPos) {
    // A directive needs the run to begin the line: in "  #if" pos is at the line start, but in "x
    // #" the character before the blanks is "x", so blanks and "#" become one TOKEN.
    std::size_t start = pos();
    if (start == 0 || t_[start - 1] == '\n') {
      lx_.pos = hashPos + 1;
      push(S::directiveLine);
      lx_.atDirectiveStart = true;
      return std::nullopt;
    }
    return make(K::TOKEN, hashPos + 1);
  }

  // Shared tail rules: blanks as SEPARATOR, blanks skipped, strings, numbers.
  std::optional<PpToken> stringToken(bool multiline) {
    std::size_t e = stringEnd(pos(), multiline);
    if (e > pos()) return make(K::STRING, e);
    return std::nullopt;
  }

  // The words "rem" and "asm" are tested before identifiers, and a continuation too, since "_" can
  // begin a name. Blanks are checked for a following "#" before they can become a SEPARATOR, or an
  // indented directive would be missed.
  std::optional<PpToken> basicSourceText() {
    std::size_t p = pos();
    char c = t_[p];
    if (startsWith("/'")) {
      skip(2);
      push(S::nestedComment);
      ++lx_.commentDepth;
      return std::nullopt;
    }
    if (matchShortKeyword(t_, p, "rem")) {
      skip(3);
      push(S::lineComment);
      return std::nullopt;
    }
    if (c == '\'') {
      skip(1);
      push(S::lineComment);
      return std::nullopt;
    }
    if (matchShortKeyword(t_, p, "asm")) {
      PpToken tok = make(K::TOKEN, p + 3);
      // Replaced, not pushed: the block is closed by a rule of asmBlock that puts sourceText back,
      // and directives inside the block pop back to asmBlock.
      replaceTop(S::asmBlock);
      return tok;
    }
    if (std::size_t n = continuation("_\\")) return makeContinue(n, false);
    if (std::size_t b = blanksEnd(p); at(b, '#')) {
      if (auto tok = hashRule(b)) return tok;
      return std::nullopt;
    }
    if (std::size_t e = basicIdentEnd(p); e > p) return make(K::ID, e);
    if (c == ')') return make(K::RRP, p + 1);
    if (c == '(') return make(K::LLP, p + 1);
    if (auto tok = stringToken(false)) return tok;
    if (c == ',') return make(K::COMMA, p + 1);
    if (std::size_t b = blanksEnd(p); b > p) return make(K::SEPARATOR, b);
    if (std::size_t e = numberEnd(p); e > p) return make(K::NUMBER, e);
    if (std::size_t nl = newlineAt(p)) return makeNewline(nl, false);
    if (std::size_t e; basicPunct(e)) return make(K::TOKEN, e);
    illegal();
    return std::nullopt;
  }

  // A character literal of assembly source text: 'x' or '\n'''-style escapes.
  std::size_t asmCharLiteralEnd(std::size_t p) const {
    // 'a' ends at p + 3. A quote or newline as the character needs two quotes after it, so four
    // quotes in a row end at p + 4. An apostrophe that fits neither form yields p and becomes a
    // plain TOKEN.
    if (!at(p, '\'') || p + 1 >= t_.size()) return p;
    char c = t_[p + 1];
    if (c != '\n' && c != '\'' && at(p + 2, '\'')) return p + 3;
    if ((c == '\n' || c == '\'') && at(p + 2, '\'') && at(p + 3, '\'')) return p + 4;
    return p;
  }

  // Here the "#" must stand in the first column: hashRule gets no leading blanks, and after a
  // SEPARATOR the character before "#" is a blank. Comments are not dropped as in basicSourceText
  // but come out as tokens.
  std::optional<PpToken> asmSourceText() {
    std::size_t p = pos();
    char c = t_[p];
    if (c == '#') {
      if (auto tok = hashRule(p)) return tok;
      return std::nullopt;
    }
    if (c == ';') {
      PpToken tok = make(K::TOKEN, p + 1);
      push(S::asmComment);
      return tok;
    }
    if (std::size_t n = continuation("_\\")) return makeContinue(n, false);
    if (std::size_t e = identEnd(p); e > p) return make(K::ID, e);
    if (std::size_t e = asmCharLiteralEnd(p); e > p) return make(K::TOKEN, e);
    if (auto tok = stringToken(true)) return tok;
    if (std::size_t nl = newlineAt(p)) return makeNewline(nl, false);
    if (std::size_t b = blanksEnd(p); b > p) return make(K::SEPARATOR, b);
    if (std::size_t e = numberEnd(p); e > p) return make(K::NUMBER, e);
    if (inSet(c, "][}{%',.:$()*/<&+->^|~`")) return make(K::TOKEN, p + 1);
    illegal();
    return std::nullopt;
  }

  // Handles the directive word and later words of the line alike, which is how "once" after
  // "include" becomes ONCE. Only the first word can be recorded as an invalid directive, as
  // atDirectiveStart is cleared after it.
  std::optional<PpToken> directiveWord(std::size_t end) {
    std::string_view word = t_.substr(pos(), end - pos());
    std::optional<K> kind;
    if (word.size() <= 64) {
      std::string lowered = asciiLower(word);
      for (const auto& entry : kDirectiveWords)
        if (entry.word == lowered) kind = entry.kind;
    }
    if (!kind && !lx_.asmMode && lx_.atDirectiveStart &&
        lx_.invalidDirectives.size() < kPpMaxLexErrorRecords)
      lx_.invalidDirectives.push_back({word, lx_.line, lx_.inputName});
    lx_.atDirectiveStart = false;
    PpToken tok = make(kind.value_or(K::ID), end);
    if (kind) {
      switch (*kind) {
        case K::DEFINE: replaceTop(S::defineName); break;
        case K::IF: replaceTop(S::ifExpression); break;
        case K::LINE: replaceTop(S::lineArguments); break;
        case K::PRAGMA: replaceTop(S::pragmaArguments); break;
        case K::ERROR:
        case K::WARNING: replaceTop(S::messageText); break;
        default: break;
      }
    }
    return tok;
  }

  char commentChar() const { return lx_.asmMode ? ';' : '\''; }

  std::optional<PpToken> directiveLine() {
    std::size_t p = pos();
    char c = t_[p];
    if (isLetter(c) || c == '.' || c == '_') {
      std::size_t e = p + 1;
      while (e < t_.size() && (isIdentChar(t_[e]) || t_[e] == '.')) ++e;
      return directiveWord(e);
    }
    if (c == ':') return make(K::CO, p + 1);
    if (c == '[') return make(K::LB, p + 1);
    if (c == ']') return make(K::RB, p + 1);
    if (std::size_t n = continuation("\\")) {
      if (lx_.asmMode) return makeContinue(n, true);
      skip(n);
      ++lx_.line;
      return std::nullopt;
    }
    if (isDigit(c)) return make(K::NUMBER, digitsEnd(p));
    // noCloseAngleFrom remembers where a search for ">" ran to the end of the input in vain. From
    // a later "<" it would fail again, so a text full of "<" is not scanned once for each.
    if (c == '<' && p < lx_.noCloseAngleFrom) {
      std::size_t close = t_.find('>', p + 1);
      if (close != std::string_view::npos) {
        PpToken tok = make(K::FILENAME, close + 1);
        tok.text = t_.substr(p + 1, close - p - 1);
        return tok;
      }
      lx_.noCloseAngleFrom = p;
    }
    if (auto tok = stringToken(lx_.asmMode)) return tok;
    if (c == commentChar()) return toLineComment();
    if (c == ',') return make(K::COMMA, p + 1);
    if (std::size_t nl = newlineAt(p)) return makeNewline(nl, true);
    if (skipBlankRun()) return std::nullopt;
    illegal();
    return std::nullopt;
  }

  std::optional<PpToken> lineArguments() {
    std::size_t p = pos();
    if (isDigit(t_[p])) {
      std::size_t e = digitsEnd(p);
      auto value = parseInteger<std::uint32_t>(t_.substr(p, e - p));
      if (value) {
        lx_.line = *value;
        lx_.lineSetByDirective = true;
      }
      return make(K::NUMBER, e);
    }
    if (std::size_t e = stringEnd(p, false); e > p) {
      PpToken tok = make(K::STRING, e);
      // fileName changes for later line markers, while inputName still names the real file. The
      // view stays valid because the input text is held in storage.
      tok.text = t_.substr(p + 1, e - p - 2);
      lx_.fileName = tok.text;
      return tok;
    }
    if (std::size_t nl = newlineAt(p)) return makeNewline(nl, true);
    if (skipBlankRun()) return std::nullopt;
    illegal();
    return std::nullopt;
  }

  std::optional<PpToken> defineName() {
    std::size_t p = pos();
    if (std::size_t e = identEnd(p); e > p) {
      PpToken tok = make(K::ID, e);
      replaceTop(S::afterMacroName);
      return tok;
    }
    if (std::size_t nl = newlineAt(p)) return makeNewline(nl, true);
    if (t_[p] == commentChar()) return toLineComment();
    if (skipBlankRun()) return std::nullopt;
    illegal();
    return std::nullopt;
  }

  // The character right after the name decides the kind of macro. In "f(x)" the "(" opens a
  // parameter list; in "f (x)" the blank is a SEPARATOR that already switches to the body, where
  // "(" is LLP and part of the text.
  std::optional<PpToken> afterMacroName() {
    std::size_t p = pos();
    char c = t_[p];
    auto thenBody = [&](K kind, std::size_t end) {
      PpToken tok = make(kind, end);
      replaceTop(S::macroBody);
      return tok;
    };
    if (c == '(') {
      PpToken tok = make(K::LP, p + 1);
      replaceTop(S::macroParameters);
      return tok;
    }
    if (std::size_t e = stringEnd(p, false); e > p) return thenBody(K::STRING, e);
    if (std::size_t e = identEnd(p); e > p) return thenBody(K::ID, e);
    if (std::size_t b = blanksEnd(p); b > p) return thenBody(K::SEPARATOR, b);
    static constexpr std::string_view basicPairs[] = {"=>", "<=", "<>"};
    static constexpr std::string_view asmPairs[] = {"=>", "<=", "<>", "<<", ">>"};
    if (lx_.asmMode) {
      for (auto two : asmPairs)
        if (startsWith(two)) return thenBody(K::TOKEN, p + 2);
    } else {
      for (auto two : basicPairs)
        if (startsWith(two)) return thenBody(K::TOKEN, p + 2);
    }
    if (inSet(c, lx_.asmMode ? ")@,%&~|{}:.+*/<=>-" : ")@,{}:;.+*/!|&$-~<=>")) return thenBody(K::TOKEN, p + 1);
    if (std::size_t nl = newlineAt(p)) return makeNewline(nl, true);
    illegal();
    return std::nullopt;
  }

  // A newline pops the state even without ")", so an unfinished list does not spill into the next
  // line; only a backslash right before the newline continues it.
  std::optional<PpToken> macroParameters() {
    std::size_t p = pos();
    char c = t_[p];
    if (c == ')') {
      PpToken tok = make(K::RP, p + 1);
      replaceTop(S::macroBody);
      return tok;
    }
    if (c == '(') return make(K::LP, p + 1);
    if (std::size_t e = identEnd(p); e > p) return make(K::ID, e);
    if (c == ',') return make(K::COMMA, p + 1);
    if (std::size_t n = continuation("\\")) {
      skip(n);
      ++lx_.line;
      return std::nullopt;
    }
    if (std::size_t nl = newlineAt(p)) return makeNewline(nl, true);
    if (skipBlankRun()) return std::nullopt;
    illegal();
    return std::nullopt;
  }

  // "##" with the blanks on both sides.
  std::size_t pasteEnd(std::size_t p) const {
    // In "a ## b" the token spans both blanks and the two signs. It is tried before blanks and
    // before a single "#", which would otherwise take part of it.
    std::size_t q = blanksEnd(p);
    if (!at(q, '#') || !at(q + 1, '#')) return p;
    return blanksEnd(q + 2);
  }

  std::optional<PpToken> basicMacroBody() {
    std::size_t p = pos();
    char c = t_[p];
    if (std::size_t n = continuation("_\\")) return makeContinue(n, true);
    if (std::size_t e = pasteEnd(p); e > p) return make(K::PASTE, e);
    if (c == ')') return make(K::RRP, p + 1);
    if (c == '(') return make(K::LLP, p + 1);
    if (c == '#') return make(K::STRINGIZING, blanksEnd(p + 1));
    if (std::size_t e = identEnd(p); e > p) return make(K::ID, e);
    if (c == ',') return make(K::COMMA, p + 1);
    if (auto tok = stringToken(false)) return tok;
    if (std::size_t e; basicPunct(e)) return make(K::TOKEN, e);
    if (std::size_t b = blanksEnd(p); b > p) return make(K::SEPARATOR, b);
    if (std::size_t e = numberEnd(p); e > p) return make(K::NUMBER, e);
    if (std::size_t nl = newlineAt(p)) return makeNewline(nl, true);
    if (c == '\'') return toLineComment();
    illegal();
    return std::nullopt;
  }

  // Differs from basicMacroBody in that a continuation keeps its marker in the text, strings may
  // span lines and ";" starts the comment.
  std::optional<PpToken> asmMacroBody() {
    std::size_t p = pos();
    char c = t_[p];
    if (std::size_t n = continuation("_\\")) return makeContinue(n, false);
    if (std::size_t e = pasteEnd(p); e > p) return make(K::PASTE, e);
    if (c == ')') return make(K::RRP, p + 1);
    if (c == '(') return make(K::LLP, p + 1);
    if (c == '#') return make(K::STRINGIZING, blanksEnd(p + 1));
    if (std::size_t e = identEnd(p); e > p) return make(K::ID, e);
    if (auto tok = stringToken(true)) return tok;
    if (c == ',') return make(K::COMMA, p + 1);
    if (std::size_t e = numberEnd(p); e > p) return make(K::NUMBER, e);
    for (std::string_view two : {"=>", "<=", ">=", "<>"})
      if (startsWith(two)) return make(K::TOKEN, p + 2);
    if (inSet(c, "@:.<>^=+%&*-/|")) return make(K::TOKEN, p + 1);
    if (std::size_t b = blanksEnd(p); b > p) return make(K::SEPARATOR, b);
    if (std::size_t nl = newlineAt(p)) return makeNewline(nl, true);
    if (c == ';') return toLineComment();
    illegal();
    return std::nullopt;
  }

  std::optional<PpToken> pragmaArguments() {
    std::size_t p = pos();
    char c = t_[p];
    if (c == ')') return make(K::RP, p + 1);
    if (c == '(') return make(K::LP, p + 1);
    if (std::size_t e = identEnd(p); e > p) {
      std::string_view word = t_.substr(p, e - p);
      K kind = K::ID;
      if (equalsIgnoreCase(word, "push"))
        kind = K::PUSH;
      else if (equalsIgnoreCase(word, "pop"))
        kind = K::POP;
      else if (!lx_.asmMode && equalsIgnoreCase(word, "once"))
        kind = K::PRAGMA_ONCE;
      return make(kind, e);
    }
    if (isDigit(c)) return make(K::NUMBER, digitsEnd(p));
    if (auto tok = stringToken(lx_.asmMode)) return tok;
    if (std::size_t nl = newlineAt(p)) return makeNewline(nl, true);
    if (c == commentChar()) return toLineComment();
    if (c == '=') return make(K::EQ, p + 1);
    if (skipBlankRun()) return std::nullopt;
    illegal();
    return std::nullopt;
  }

  // A continuation ends the comment as well: its pop hands the next line to the state beneath, not
  // to the comment.
  std::optional<PpToken> lineComment() {
    std::size_t p = pos();
    if (std::size_t nl = newlineAt(p)) return makeNewline(nl, true);
    if (std::size_t n = continuation(lx_.asmMode ? "\\_" : "\\")) {
      PpToken tok = makeContinue(n, true);
      pop();
      return tok;
    }
    // Nothing of the comment reaches a token: jump to where its line ends (the
    // newline, or a continuation marker right before it).
    const void* hit = std::memchr(t_.data() + p, '\n', t_.size() - p);
    if (!hit) {
      lx_.pos = t_.size();
      return std::nullopt;
    }
    // Steps back over CR and a marker so that the next round can test them. With "abc\" CR LF from
    // p, the LF is at p + 5 and the CR at p + 4, and the stop becomes p + 3, the backslash.
    std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(hit) - t_.data());
    if (stop > p && t_[stop - 1] == '\r') --stop;
    if (stop > p && inSet(t_[stop - 1], lx_.asmMode ? "\\_" : "\\")) --stop;
    lx_.pos = stop > p ? stop : p + 1;
    return std::nullopt;
  }

  // Openings and closings are counted, so "/' a /' b '/ c '/" goes 1, 2, 1, 0 and only the last
  // one pops. Newlines still come out as tokens, which keeps the output lines in step with the
  // source.
  std::optional<PpToken> nestedComment() {
    std::size_t p = pos();
    if (std::size_t nl = newlineAt(p)) return makeNewline(nl, false);
    if (startsWith("/'")) {
      skip(2);
      ++lx_.commentDepth;
      return std::nullopt;
    }
    if (startsWith("'/")) {
      skip(2);
      if (lx_.commentDepth > 0) --lx_.commentDepth;
      if (lx_.commentDepth == 0) pop();
      return std::nullopt;
    }
    skip(1);
    return std::nullopt;
  }

  // The end of the block is tested first because its words would otherwise be read as identifiers.
  // A newline does not pop here: the state lasts until that match.
  std::optional<PpToken> asmBlock() {
    std::size_t p = pos();
    char c = t_[p];
    if (auto m = matchEndAsm(t_, p); m.matched) {
      PpToken tok = make(K::TOKEN, p + m.length);
      replaceTop(S::sourceText);
      return tok;
    }
    if (std::size_t n = continuation("_\\")) return makeContinue(n, true);
    if (c == ';') {
      std::size_t nl = t_.find('\n', p);
      lx_.pos = nl == std::string_view::npos ? t_.size() : nl;
      return std::nullopt;
    }
    if (auto m = matchLineMarker(t_, p); m.matched) {
      skip(m.length);
      lx_.line = m.line;
      return std::nullopt;
    }
    if (std::size_t b = blanksEnd(p); at(b, '#')) {
      if (auto tok = hashRule(b)) return tok;
      return std::nullopt;
    }
    if (std::size_t e = identEnd(p); e > p) return make(K::ID, e);
    if (c == ')') return make(K::RRP, p + 1);
    if (c == '(') return make(K::LLP, p + 1);
    if (c == '\'' && p + 1 < t_.size()) {
      // The quote takes the next character along, so in "';'" the semicolon does not start a
      // comment. Three quotes in a row are one token in the same way. A quote right before LF goes
      // on to the single-character rule below.
      if (t_[p + 1] != '\'' && t_[p + 1] != '\n') return make(K::TOKEN, p + 2);
      if (t_[p + 1] == '\'' && at(p + 2, '\'')) return make(K::TOKEN, p + 3);
    }
    if (auto tok = stringToken(false)) return tok;
    if (c == ',') return make(K::COMMA, p + 1);
    if (std::size_t b = blanksEnd(p); b > p) return make(K::SEPARATOR, b);
    if (std::size_t e = numberEnd(p); e > p) return make(K::NUMBER, e);
    if (std::size_t nl = newlineAt(p)) return makeNewline(nl, false);
    if (inSet(c, "][}{'.:$*/+<>|&%-^~`")) return make(K::TOKEN, p + 1);
    illegal();
    return std::nullopt;
  }

  std::optional<PpToken> ifExpression() {
    std::size_t p = pos();
    struct Op {
      std::string_view text;
      K kind;
    };
    // Tried in order, so each longer operator must precede its prefix: ">=" before ">", "<>" and
    // "<=" before "<".
    static constexpr Op ops[] = {{"==", K::EQ}, {"!=", K::NE}, {"<>", K::NE}, {">=", K::GE}, {">", K::GT},
                                 {"<=", K::LE}, {"<", K::LT},  {"&&", K::AND}, {"||", K::OR}};
    for (const auto& op : ops)
      if (startsWith(op.text)) return make(op.kind, p + op.text.size());
    if (std::size_t e = identEnd(p); e > p) return make(K::ID, e);
    if (std::size_t e = numberEnd(p); e > p) return make(K::NUMBER, e);
    if (auto tok = stringToken(lx_.asmMode)) return tok;
    if (t_[p] == ')') return make(K::RRP, p + 1);
    if (t_[p] == '(') return make(K::LLP, p + 1);
    if (std::size_t nl = newlineAt(p)) return makeNewline(nl, true);
    if (skipBlankRun()) return std::nullopt;
    illegal();
    return std::nullopt;
  }

  // Takes the rest of the line whole, newline included, so no NEWLINE token follows; the line is
  // counted and the state popped here instead. The text is trimmed and may be empty.
  std::optional<PpToken> messageText() {
    std::size_t p = pos();
    std::size_t nl = t_.find('\n', p);
    std::size_t end = nl == std::string_view::npos ? t_.size() : nl + 1;
    PpToken tok = make(K::TEXT, end);
    tok.text = trim(tok.text, " \t\r\n");
    ++lx_.line;
    pop();
    return tok;
  }

  // Reads what follows the ";" that asmSourceText returned: one TOKEN up to LF, then a NEWLINE
  // that pops. A continuation right after the ";" does not pop, so the next line is still comment.
  std::optional<PpToken> asmComment() {
    std::size_t p = pos();
    if (t_[p] == '\n') return makeNewline(1, true);
    if (std::size_t n = continuation("\\_")) return makeContinue(n, false);
    if (startsWith("\r\n")) return makeNewline(2, true);
    std::size_t nl = t_.find('\n', p);
    return make(K::TOKEN, nl == std::string_view::npos ? t_.size() : nl);
  }

  // Leaves an included text and takes up the one that was being read before it. The states are put
  // back whole, so one left open by the included text does not reach the includer. The token's
  // position comes from the ended text, but its line marker names the place where reading resumes.
  PpToken endOfInput() {
    std::uint32_t endLine = lx_.line;
    std::size_t endPos = pos();
    PpSavedInput saved = std::move(lx_.savedInputs.back());
    lx_.savedInputs.pop_back();
    lx_.text = saved.text;
    lx_.pos = saved.pos;
    lx_.line = saved.line;
    lx_.fileName = saved.fileName;
    lx_.inputName = saved.inputName;
    lx_.states = std::move(saved.states);
    // The remembered position belongs to the other text and would bar searches in this one.
    lx_.noCloseAngleFrom = UINT64_MAX;
    lx_.lineSetByDirective = false;
    t_ = lx_.text;
    PpToken tok;
    tok.text = keep(lx_, lineDirectiveText(lx_.line, lx_.fileName) + "\n");
    tok.pos = {static_cast<std::uint32_t>(endPos), static_cast<std::uint32_t>(endPos), endLine, 1};
    tok.kind = K::ENDFILE;
    return tok;
  }
};

// The input as the lexer reads it: byte-order mark dropped, a final newline added.
std::string_view storeInput(PpLexer& lexer, std::string_view text) {
  text = stripBom(text);
  // With the final newline, a last line without one still ends its directive or comment by the
  // ordinary newline rule. An empty text, or one of a byte-order mark alone, stays empty and ends
  // at once.
  return keep(lexer, !text.empty() && text.back() != '\n' ? appendNewline(text) : std::string(text));
}

}  // namespace

std::string_view ppTokenKindName(PpTokenKind kind) {
  auto index = static_cast<std::size_t>(kind);
  return index < kKindNames.size() ? kKindNames[index] : "?";
}

std::string appendNewline(std::string_view text) {
  std::string result(text);
  result += '\n';
  return result;
}

// fileName and inputName start out equal and part only at a line directive. The input is copied,
// so the caller's text need not outlive the lexer.
PpLexer ppLexerInit(std::string_view fileName, std::string_view text, bool asmMode) {
  PpLexer lexer;
  lexer.states = {static_cast<std::uint8_t>(PpLexState::sourceText)};
  lexer.baseState = static_cast<std::uint8_t>(PpLexState::sourceText);
  lexer.asmMode = asmMode;
  lexer.fileName = keep(lexer, std::string(fileName));
  lexer.inputName = lexer.fileName;
  lexer.text = storeInput(lexer, text);
  return lexer;
}

void ppPushInput(PpLexer& lexer, std::string_view fileName, std::string_view text) {
  // The states are saved but not reset: the new text starts in the state in force, so a file
  // included from an asm block is read as assembly.
  lexer.savedInputs.push_back({lexer.fileName, lexer.inputName, lexer.text, lexer.pos, lexer.states, lexer.line});
  lexer.fileName = keep(lexer, std::string(fileName));
  lexer.inputName = lexer.fileName;
  lexer.text = storeInput(lexer, text);
  lexer.pos = 0;
  lexer.line = 1;
  lexer.noCloseAngleFrom = UINT64_MAX;
  lexer.lineSetByDirective = false;
}

std::optional<PpToken> ppLex(PpLexer& lexer) { return Lexer(lexer).next(); }

}  // namespace mvn
