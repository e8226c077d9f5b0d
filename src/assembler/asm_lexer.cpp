/*
 * Turns assembler text into tokens, one per call. A Scanner lasts for a single call; the position,
 * line, file name and mode live in the caller's AsmLexer, whose mode stack must not be empty.
 * Normal mode reads code, and a '#' at the start of a line that is no line marker switches to
 * directive mode until the next newline. Token text is a view of the source, of the static
 * upper-case spellings or of an arena copy, so source and arena must outlive the tokens.
 */
#include "assembler/asm_lexer.h"

#include <algorithm>
#include <span>
#include <string>

#include "common/text.h"
#include "preprocessor/preprocessor.h"

namespace mvn {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentChar(char c) { return isAsciiLetter(c) || isDecimalDigit(c) || c == '_'; }

constexpr std::size_t kReservedWordCount = kAsmReservedWords.size() + kAsmZ80nReservedWords.size();

// The Z80N words follow the common ones, so an index alone tells which list a word is from;
// reservedUpper relies on this.
constexpr std::string_view reservedWordAt(std::size_t i) {
  return i < kAsmReservedWords.size() ? kAsmReservedWords[i] : kAsmZ80nReservedWords[i - kAsmReservedWords.size()];
}

constexpr std::size_t longestReservedWord() {
  std::size_t n = 0;
  for (std::size_t i = 0; i < kReservedWordCount; ++i) n = std::max(n, reservedWordAt(i).size());
  return n;
}

constexpr bool lowerCaseLetters(std::span<const std::string_view> words) {
  for (std::string_view w : words)
    for (char c : w)
      if (c < 'a' || c > 'z') return false;
  return true;
}
constexpr bool everyReservedWordIsLetters() {
  return lowerCaseLetters(kAsmReservedWords) && lowerCaseLetters(kAsmZ80nReservedWords);
}
static_assert(everyReservedWordIsLetters(), "reservedUpper turns away any name with another character");
// Twelve letters need 60 bits; a thirteenth would need 65 and push part of the first letter out of
// the key.
static_assert(longestReservedWord() * 5 < 64, "a reserved word packs into one 64-bit key");

// A word of letters as a number, five bits a letter, each letter 1..26 in
// either case: two words have the same key only when they differ in case alone.
constexpr std::uint64_t letterKey(std::uint64_t key, char c) {
  // Counting from 1 keeps the length in the key: "a" is 1 and "aa" is 33. "ld" and "LD" both give
  // 12 * 32 + 4 = 388. Setting bit 0x20 folds the case of letters, so c must be one.
  return key << 5 | static_cast<std::uint64_t>((c | 0x20) - 'a' + 1);
}

struct ReservedKey {
  std::uint64_t key = 0;
  std::size_t index = 0;  // in reservedWordAt's order
};

// Every reserved word's key, sorted, so that a name is looked up without
// hashing or copying it.
constexpr std::array<ReservedKey, kReservedWordCount> kReservedKeys = [] {
  std::array<ReservedKey, kReservedWordCount> keys{};
  for (std::size_t i = 0; i < kReservedWordCount; ++i) {
    std::uint64_t key = 0;
    for (char c : reservedWordAt(i)) key = letterKey(key, c);
    keys[i] = {key, i};
  }
  std::sort(keys.begin(), keys.end(), [](const ReservedKey& a, const ReservedKey& b) { return a.key < b.key; });
  return keys;
}();

constexpr bool reservedKeysDistinct() {
  for (std::size_t i = 1; i < kReservedKeys.size(); ++i)
    if (kReservedKeys[i - 1].key == kReservedKeys[i].key) return false;
  return true;
}
static_assert(reservedKeysDistinct(), "each reserved word is listed once");

// The upper-case spellings, in reservedWordAt's order.
constexpr auto kReservedUpper = [] {
  std::array<std::array<char, longestReservedWord()>, kReservedWordCount> upper{};
  for (std::size_t i = 0; i < kReservedWordCount; ++i) {
    std::string_view w = reservedWordAt(i);
    for (std::size_t k = 0; k < w.size(); ++k) upper[i][k] = static_cast<char>(w[k] - 'a' + 'A');
  }
  return upper;
}();

// The upper-case spelling of a reserved word, or nothing. Lexing asks this of
// every name, so a name with a digit, '_' or '.' (every generated label) is
// turned away as it is read.
std::optional<std::string_view> reservedUpper(std::string_view text, bool z80n) {
  constexpr std::size_t longest = longestReservedWord();
  // Must come before the key is built: a longer name could lose its first letters in the shifts
  // and match a reserved word by its tail.
  if (text.size() > longest) return std::nullopt;
  std::uint64_t key = 0;
  for (char c : text) {
    if (!isAsciiLetter(c)) return std::nullopt;
    key = letterKey(key, c);
  }
  auto it = std::lower_bound(kReservedKeys.begin(), kReservedKeys.end(), key,
                             [](const ReservedKey& entry, std::uint64_t k) { return entry.key < k; });
  if (it == kReservedKeys.end() || it->key != key) return std::nullopt;
  if (!z80n && it->index >= kAsmReservedWords.size()) return std::nullopt;
  // The rows are padded with zeros to the longest word, so the length comes from the original
  // spelling. The view is of static data and outlives the lexer.
  return std::string_view(kReservedUpper[it->index].data(), reservedWordAt(it->index).size());
}

// End of a run of `base` digits starting at p (text[p] is one), with single '_'
// allowed between two digits.
std::size_t scanRun(std::string_view text, std::size_t p, int base) {
  // In base 10 "1_000" is read whole, while "1__0" and "1_" end after the 1. The step of two takes
  // the '_' together with the digit just checked behind it.
  std::size_t i = p + 1;
  while (i < text.size()) {
    if (digitValue(text[i], base) >= 0) {
      ++i;
    } else if (text[i] == '_' && i + 1 < text.size() && digitValue(text[i + 1], base) >= 0) {
      i += 2;
    } else {
      break;
    }
  }
  return i;
}

bool identCharAt(std::string_view text, std::size_t i) { return i < text.size() && isIdentChar(text[i]); }

struct RunValue {
  std::uint64_t value = 0;
  bool overflow = false;
};

// Expects a run that scanRun accepted, since the result of digitValue is used unchecked. The
// largest value is 18446744073709551615; one more gives 0 with overflow set.
RunValue runValue(std::string_view digits, int base) {
  RunValue r;
  for (char c : digits) {
    if (c == '_') continue;
    std::uint64_t next;
    if (__builtin_mul_overflow(r.value, static_cast<std::uint64_t>(base), &next) ||
        __builtin_add_overflow(next, static_cast<std::uint64_t>(digitValue(c, base)), &next)) {
      r.overflow = true;
      r.value = 0;
      return r;
    }
    r.value = next;
  }
  return r;
}

Status reportLexError(AsmLexer& lx, std::string_view text) {
  if (!lx.sink) return {};
  std::string_view file = lx.file_name == "(stdin)" ? std::string_view() : lx.file_name;
  return lx.sink->error(file, SourcePos{0, 0, lx.line, 1}, text);
}

Status reportIllegalCharacter(AsmLexer& lx, char c) {
  std::string message = "illegal character '";
  message += c;
  message += '\'';
  return reportLexError(lx, message);
}

// The closing quote of a string opening at p: the first quote not followed by
// another one; npos when there is none.
std::size_t findStringEnd(std::string_view text, std::size_t p) {
  // With p = 0 in "a""b", the quote at 2 pairs with the one at 3, the search resumes at 4, and the
  // quote at 5 is the end.
  std::size_t i = p + 1;
  for (;;) {
    i = text.find('"', i);
    if (i == std::string_view::npos) return i;
    if (i + 1 < text.size() && text[i + 1] == '"') {
      i += 2;
      continue;
    }
    return i;
  }
}

std::uint32_t u32(std::size_t v) { return static_cast<std::uint32_t>(v); }

class Scanner {
 public:
  explicit Scanner(AsmLexer& lx) : lx_(lx), text_(lx.text) {}

  Result<std::optional<AsmToken>> next() {
    while (lx_.position < text_.size()) {
      // A step that takes text but makes no token, such as blanks or a comment, leaves this empty
      // and the loop goes on. Each step must advance the position, or the loop would not end.
      std::optional<AsmToken> token;
      auto step = lx_.mode_stack.back() == 1 ? directiveMode(token) : normalMode(token);
      if (!step) return fail(step.error());
      if (token) return token;
    }
    return std::optional<AsmToken>();
  }

 private:
  std::size_t pos() const { return lx_.position; }
  char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

  // "\n" or "\r\n" at p: its length, else 0.
  std::size_t newlineAt(std::size_t p) const {
    if (at(p) == '\n') return 1;
    if (at(p) == '\r' && at(p + 1) == '\n') return 2;
    return 0;
  }

  AsmToken take(AsmTokenKind kind, std::size_t end) {
    AsmToken t = makeAsmToken(lx_, kind, u32(pos()), u32(end));
    lx_.position = u32(end);
    return t;
  }

  Status integerToken(std::optional<AsmToken>& out, std::size_t end, RunValue v) {
    if (v.overflow) {
      std::string_view literal = text_.substr(pos(), end - pos());
      std::string message = "number '";
      message += literal.size() > 40 ? std::string(literal.substr(0, 40)) + "..." : std::string(literal);
      message += "' is too large";
      if (auto s = reportLexError(lx_, message); !s) return s;
    }
    AsmToken t = take(AsmTokenKind::INTEGER, end);
    // The text becomes plain decimal whatever the notation: "$FF" gives "255". Values from 2^63 up
    // turn negative, so $FFFFFFFFFFFFFFFF gives "-1". An overflow, once reported, still yields a
    // token with "0", so the parser finds an operand here.
    t.text = lx_.allocator->keepText(std::to_string(static_cast<std::int64_t>(v.value)));
    out = t;
    return {};
  }

  Status newlineToken(std::optional<AsmToken>& out, std::size_t length) {
    // Taken before the line count rises, so the token carries the number of the line it ends.
    // Resetting the mode afterwards ends a directive.
    out = take(AsmTokenKind::NEWLINE, pos() + length);
    ++lx_.line;
    lx_.mode_stack.back() = 0;
    return {};
  }

  // A string at pos(); false when it is not closed.
  bool stringToken(std::optional<AsmToken>& out) {
    std::size_t close = findStringEnd(text_, pos());
    // Nothing has been consumed yet, so the caller can still report the opening quote as illegal.
    if (close == std::string_view::npos) return false;
    std::string_view content = text_.substr(pos() + 1, close - pos() - 1);
    AsmToken t = take(AsmTokenKind::STRING, close + 1);
    t.text = content.find('"') == std::string_view::npos ? content
                                                         : lx_.allocator->keepText(unescapeAsmString(content));
    out = t;
    return true;
  }

  Status illegal() {
    char c = at(pos());
    ++lx_.position;
    return reportIllegalCharacter(lx_, c);
  }

  // A run of spaces and tabs.
  bool skipBlanks() {
    if (at(pos()) != ' ' && at(pos()) != '\t') return false;
    while (at(lx_.position) == ' ' || at(lx_.position) == '\t') ++lx_.position;
    return true;
  }

  // A backslash at the end of a line joins the next line to it.
  bool skipContinuation() {
    std::size_t n = at(pos()) == '\\' ? newlineAt(pos() + 1) : 0;
    if (!n) return false;
    lx_.position = u32(pos() + 1 + n);
    // The line is counted, but no NEWLINE token is made and the mode stays, so a directive can run
    // over several lines.
    ++lx_.line;
    return true;
  }

  Status directiveMode(std::optional<AsmToken>& out) {
    std::size_t p = pos();
    char c = at(p);
    if (skipBlanks()) return {};
    if (std::size_t n = newlineAt(p)) return newlineToken(out, n);
    if (skipContinuation()) return {};
    if (c == '"' && stringToken(out)) return {};
    if (auto run = scanDigitRun(text_, p)) {
      return integerToken(out, p + run->length, RunValue{run->value, run->overflow});
    }
    if (isAsciiLetter(c) || c == '_') {
      std::size_t e = p + 1;
      while (identCharAt(text_, e)) ++e;
      // Names in a directive keep their spelling and cannot contain a '.'; "init", in whatever
      // case, gets a kind of its own.
      bool init = equalsIgnoreCase(text_.substr(p, e - p), "init");
      out = take(init ? AsmTokenKind::INIT : AsmTokenKind::ID, e);
      return {};
    }
    return illegal();
  }

  Status normalMode(std::optional<AsmToken>& out) {
    std::size_t p = pos();
    char c = at(p);
    // A line marker is tried first; otherwise its '#' would start a directive below. A marker
    // without a file name keeps the current one.
    if (c == '#') {
      auto marker = matchLineMarker(text_, p);
      if (marker.matched) {
        lx_.position = u32(p + marker.length);
        lx_.line = marker.line;
        if (marker.file) lx_.file_name = lx_.allocator->keepText(std::string(*marker.file));
        return {};
      }
    }
    if (skipBlanks()) return {};
    if (std::size_t n = newlineAt(p)) return newlineToken(out, n);
    if (skipContinuation()) return {};
    if (c == ';') {
      auto e = text_.find('\n', p);
      // Stops before the line feed so that the NEWLINE token is still made. A backslash at the end
      // of a comment is skipped with it and joins nothing.
      lx_.position = u32(e == std::string_view::npos ? text_.size() : e);
      return {};
    }
    if (c == '#') {
      // The '#' must be the very first character of the line; after blanks it is illegal.
      if (p == 0 || text_[p - 1] == '\n') {
        ++lx_.position;
        lx_.mode_stack.back() = 1;
        return {};
      }
      return illegal();
    }
    if (c == '"') {
      if (stringToken(out)) return {};
      return illegal();
    }
    // 'A' gives 65, and the cast keeps bytes above 127 positive. A lone quote, as at the end of
    // AF', falls through and becomes APO.
    if (c == '\'' && p + 2 < text_.size() && text_[p + 1] != '\'' && text_[p + 2] == '\'') {
      return integerToken(out, p + 3, RunValue{static_cast<unsigned char>(text_[p + 1]), false});
    }
    // Must come before the single characters, since '$' and '%' also stand for ADDR and MOD.
    if (numberLiteral(out)) return out ? Status{} : pendingStatus_;
    if (isAsciiLetter(c) || c == '_' || c == '.') {
      std::size_t e = p + 1;
      while (identCharAt(text_, e) || at(e) == '.') ++e;
      AsmToken t = take(AsmTokenKind::ID, e);
      // The kind stays ID; a reserved word is told by its upper-case text, so "ld" and "LD" reach
      // the parser alike.
      if (auto upper = reservedUpper(t.text, lx_.z80n)) t.text = *upper;
      out = t;
      return {};
    }
    if (c == '<' && at(p + 1) == '<') {
      out = take(AsmTokenKind::LSHIFT, p + 2);
      return {};
    }
    if (c == '>' && at(p + 1) == '>') {
      out = take(AsmTokenKind::RSHIFT, p + 2);
      return {};
    }
    if (auto kind = singleCharKind(c)) {
      out = take(*kind, p + 1);
      return {};
    }
    return illegal();
  }

  static std::optional<AsmTokenKind> singleCharKind(char c) {
    switch (c) {
      case '$': return AsmTokenKind::ADDR;
      case '%': return AsmTokenKind::MOD;
      case '&': return AsmTokenKind::BAND;
      case '\'': return AsmTokenKind::APO;
      case '(': return AsmTokenKind::LP;
      case ')': return AsmTokenKind::RP;
      case '*': return AsmTokenKind::MUL;
      case '+': return AsmTokenKind::PLUS;
      case ',': return AsmTokenKind::COMMA;
      case '-': return AsmTokenKind::MINUS;
      case '/': return AsmTokenKind::DIV;
      case ':': return AsmTokenKind::CO;
      case '[': return AsmTokenKind::LB;
      case ']': return AsmTokenKind::RB;
      case '^': return AsmTokenKind::POW;
      case '|': return AsmTokenKind::BOR;
      case '~': return AsmTokenKind::BXOR;
      default: return std::nullopt;
    }
  }

  // Rules for number literals and temporary-label references, in their order.
  // True when one matched (the token, or a failure in pendingStatus_).
  bool numberLiteral(std::optional<AsmToken>& out) {
    // Each rule wants its literal to end where no name character follows, so "10b" is not cut down
    // to 10. A literal that fits no rule consumes nothing and is left to normalMode.
    std::size_t p = pos();
    char c = at(p);
    auto finish = [&](std::size_t digitsStart, std::size_t digitsEnd, std::size_t end, int base) {
      pendingStatus_ = integerToken(out, end, runValue(text_.substr(digitsStart, digitsEnd - digitsStart), base));
      return true;
    };
    if (isDecimalDigit(c)) {
      // "10h" is 16 and "1Bh" is 27. The first digit must be decimal, so "FFh" is a name and the
      // number is written "0FFh".
      std::size_t e = scanRun(text_, p, 16);
      if ((at(e) == 'h' || at(e) == 'H') && !identCharAt(text_, e + 1)) return finish(p, e, e + 1, 16);
    }
    if (c == '$' && digitValue(at(p + 1), 16) >= 0) {
      std::size_t e = scanRun(text_, p + 1, 16);
      // The '$' is left to become ADDR when no hex digit follows, as in "$+5", or when the run
      // goes on as a name, as in "$FG".
      if (!identCharAt(text_, e)) return finish(p + 1, e, e, 16);
    }
    if (c == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X') && digitValue(at(p + 2), 16) >= 0) {
      std::size_t e = scanRun(text_, p + 2, 16);
      if (!identCharAt(text_, e)) return finish(p + 2, e, e, 16);
    }
    if (c == '%' && (at(p + 1) == '0' || at(p + 1) == '1')) {
      std::size_t e = scanRun(text_, p + 1, 2);
      // "%101" is 5. A '%' directly before a binary run is read as its prefix, so "7%10" gives 7
      // and 2, while "7%12" and "7 % 10" give MOD.
      if (!identCharAt(text_, e)) return finish(p + 1, e, e, 2);
    }
    if (c == '0' && (at(p + 1) == 'b' || at(p + 1) == 'B') && (at(p + 2) == '0' || at(p + 2) == '1')) {
      std::size_t e = scanRun(text_, p + 2, 2);
      if (!identCharAt(text_, e)) return finish(p + 2, e, e, 2);
    }
    if (isDecimalDigit(c)) {
      std::size_t e = p;
      while (isDecimalDigit(at(e))) ++e;
      char suffix = at(e);
      if ((suffix == 'b' || suffix == 'B' || suffix == 'f' || suffix == 'F') && !identCharAt(text_, e + 1)) {
        AsmToken t = take(AsmTokenKind::ID, e + 1);
        // "1b" becomes the ID "1B", because isTempLabelName accepts the suffix in upper case
        // alone.
        t.text = lx_.allocator->keepText(asciiUpper(t.text));
        out = t;
        pendingStatus_ = {};
        return true;
      }
    }
    if (auto run = scanDigitRun(text_, p)) {
      pendingStatus_ = integerToken(out, p + run->length, RunValue{run->value, run->overflow});
      return true;
    }
    return false;
  }

  AsmLexer& lx_;
  std::string_view text_;
  Status pendingStatus_;
};

}  // namespace

std::string_view asmTokenKindName(AsmTokenKind kind) {
  // Indexed by the enum's value, so the order must match AsmTokenKind.
  static constexpr std::array<std::string_view, kAsmTokenKindCount> names = {
      "ID",  "STRING", "INTEGER", "NEWLINE", "_INIT", "CO",  "COMMA",  "PLUS",   "MINUS",
      "MUL", "DIV",    "MOD",     "POW",     "APO",   "ADDR", "LB",    "RB",     "LP",
      "RP",  "LPP",    "RPP",     "LSHIFT",  "RSHIFT", "BAND", "BOR",  "BXOR"};
  auto i = static_cast<std::size_t>(kind);
  return i < names.size() ? names[i] : std::string_view("ID");
}

bool isReservedWord(std::string_view text, bool z80n) { return reservedUpper(text, z80n).has_value(); }

AsmToken makeAsmToken(const AsmLexer& lexer, AsmTokenKind kind, std::uint32_t start, std::uint32_t end) {
  AsmToken t;
  t.text = lexer.text.substr(start, end - start);
  t.start = start;
  t.end = end;
  t.line = lexer.line;
  // A fixed column; start and end tell where the token lies in the text.
  t.column = 1;
  t.kind = kind;
  return t;
}

std::string unescapeAsmString(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    r += text[i];
    // Keeps the first quote of a pair and skips the second: a""b gives a"b, and four quotes give
    // two.
    if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
  }
  return r;
}

std::optional<AsmDigitRun> scanDigitRun(std::string_view text, std::size_t start) {
  if (start >= text.size() || !isDecimalDigit(text[start])) return std::nullopt;
  std::size_t e = scanRun(text, start, 10);
  // Turns "12x" away as a whole instead of reading 12 and leaving x; the lexer then reports the 1
  // and the 2 as illegal characters.
  if (identCharAt(text, e)) return std::nullopt;
  RunValue v = runValue(text.substr(start, e - start), 10);
  // The length counts the underscores and is right even on overflow, so the caller can step past
  // the literal: "1_000" gives length 5 and value 1000.
  return AsmDigitRun{static_cast<std::uint32_t>(e - start), v.value, v.overflow};
}

Result<std::optional<AsmToken>> lexAsmToken(AsmLexer& lexer) { return Scanner(lexer).next(); }

}  // namespace mvn
