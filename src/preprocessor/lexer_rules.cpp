/*
 * Tests text at a given position for newlines, line markers, the end of an asm block, three-letter
 * keywords and numbers in three notations. The matchers keep no state and consume nothing: most
 * report a length counted from the starting position, and the caller does the advancing. Letters
 * in keywords match in either case through wordAt, while the number matchers signal no match with
 * a length of 0.
 */
#include "preprocessor/preprocessor.h"
#include "common/text.h"

namespace mvn {
namespace {

bool isBinDigit(char c) { return c == '0' || c == '1'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t skipBlanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && isBlank(text[pos])) ++pos;
  return pos;
}

// Needs pos no greater than text.size(), because the unsigned subtraction would wrap otherwise.
// Only the text is folded to lower case, so word must already be lower case.
bool wordAt(std::string_view text, std::size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (lower(text[pos + i]) != word[i]) return false;
  return true;
}

}  // namespace

MatchResult matchNewline(std::string_view text, std::size_t pos) {
  if (pos < text.size() && text[pos] == '\n') return {true, 1};
  // A carriage return counts only together with the line feed after it; alone it is no newline.
  if (pos + 1 < text.size() && text[pos] == '\r' && text[pos + 1] == '\n') return {true, 2};
  return {};
}

LineMarkerMatch matchLineMarker(std::string_view text, std::size_t pos) {
  const std::size_t start = pos;
  if (pos >= text.size() || text[pos] != '#') return {};
  pos = skipBlanks(text, pos + 1);
  // Also requires a character after the word, which the blank test below reads.
  if (!wordAt(text, pos, "line") || pos + 4 >= text.size()) return {};
  pos += 4;
  if (!isBlank(text[pos])) return {};
  pos = skipBlanks(text, pos);
  if (pos >= text.size() || !isDigit(text[pos])) return {};
  std::uint64_t value = 0;
  while (pos < text.size() && isDigit(text[pos])) {
    value = value * 10 + static_cast<std::uint64_t>(text[pos] - '0');
    // Testing after each digit stops the 64-bit value long before it could wrap: 4294967295
    // passes, 4294967296 is refused at its last digit.
    if (value > UINT32_MAX) return {};
    ++pos;
  }
  LineMarkerMatch result;
  result.line = static_cast<std::uint32_t>(value);
  if (pos < text.size()) {
    std::size_t afterBlanks = skipBlanks(text, pos);
    if (afterBlanks > pos && afterBlanks < text.size() && text[afterBlanks] == '"') {
      std::size_t close = text.find('"', afterBlanks + 1);
      if (close != std::string_view::npos) {
        result.file = text.substr(afterBlanks + 1, close - afterBlanks - 1);
        pos = close + 1;
      }
      // Without a closing quote the scan resumes after the digits.
    } else {
      pos = afterBlanks;
    }
  }
  pos = skipBlanks(text, pos);
  MatchResult nl = matchNewline(text, pos);
  // A marker has to fill the rest of its line, so trailing text, or text ending without a newline,
  // refuses it whole.
  if (!nl.matched) return {};
  result.matched = true;
  result.length = pos + nl.length - start;
  return result;
}

MatchResult matchEndAsm(std::string_view text, std::size_t pos) {
  const std::size_t start = pos;
  if (pos > text.size()) return {};
  // A word character just before means this is the tail of a longer word, such as `bend asm`.
  if (pos > 0 && isWordChar(text[pos - 1])) return {};
  if (!wordAt(text, pos, "end") || pos + 3 >= text.size()) return {};
  pos += 3;
  if (!isBlank(text[pos])) return {};
  pos = skipBlanks(text, pos);
  if (!wordAt(text, pos, "asm")) return {};
  pos += 3;
  if (pos < text.size() && isWordChar(text[pos])) return {};
  return {true, pos - start};
}

bool matchShortKeyword(std::string_view text, std::size_t pos, std::string_view word) {
  // The bound on pos comes first so that the subtraction after it cannot wrap.
  if (word.size() != 3 || pos > text.size() || text.size() - pos < 3) return false;
  if (pos > 0 && isWordChar(text[pos - 1])) return false;
  if (!wordAt(text, pos, word)) return false;
  return pos + 3 >= text.size() || !isWordChar(text[pos + 3]);
}

// Accepts `$1F` (length 3) or `0FFh` (length 4). The suffixed form must start with a digit, so
// `FFh` is left to be read as something else, and a lone `$` gives 0.
std::size_t matchHexNumber(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  std::size_t p = pos;
  if (text[p] == '$') {
    ++p;
    while (p < text.size() && isHexDigit(text[p])) ++p;
    return p - pos > 1 ? p - pos : 0;
  }
  if (!isDigit(text[p])) return 0;
  while (p < text.size() && isHexDigit(text[p])) ++p;
  if (p < text.size() && (text[p] == 'h' || text[p] == 'H')) return p + 1 - pos;
  return 0;
}

std::size_t matchBinaryNumber(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  std::size_t p = pos;
  if (text[p] == '%') {
    ++p;
    while (p < text.size() && isBinDigit(text[p])) ++p;
    return p - pos > 1 ? p - pos : 0;
  }
  while (p < text.size() && isBinDigit(text[p])) ++p;
  // Without the p > pos test a bare `b` would pass as a number. `102b` fails because the scan
  // stops at the 2.
  if (p > pos && p < text.size() && (text[p] == 'b' || text[p] == 'B')) return p + 1 - pos;
  return 0;
}

std::size_t matchDecimalNumber(std::string_view text, std::size_t pos) {
  std::size_t p = pos;
  auto digits = [&](std::size_t from) {
    while (from < text.size() && isDigit(text[from])) ++from;
    return from;
  };
  if (p < text.size() && isDigit(text[p])) {
    p = digits(p);
    // The point is taken only with a digit behind it, so `1.` matches just the `1`.
    if (p + 1 < text.size() && text[p] == '.' && isDigit(text[p + 1])) p = digits(p + 1);
  } else if (p + 1 < text.size() && text[p] == '.' && isDigit(text[p + 1])) {
    p = digits(p + 1);
  } else {
    return 0;
  }
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    // Looks ahead with a separate index so an incomplete exponent leaves p alone: `2e-3` gives 4,
    // but `2e-` gives 1.
    std::size_t q = p + 1;
    if (q < text.size() && (text[q] == '+' || text[q] == '-')) ++q;
    if (q < text.size() && isDigit(text[q])) p = digits(q);
  }
  return p - pos;
}

std::string ppUnexpectedTokenMessage(std::string_view tokenText, std::string_view kindName) {
  std::string message = "Syntax error. Unexpected token '";
  message += tokenText;
  message += "' [";
  message += kindName;
  message += "]";
  return message;
}

}  // namespace mvn
