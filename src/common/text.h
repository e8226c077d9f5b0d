#pragma once
// Small text helpers shared by every stage.
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace mvn {

// Hashes an owned string and a slice alike, so that a set or map of strings
// keyed with it (and std::equal_to<>) can be asked with a string_view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

std::string_view trim(std::string_view s, std::string_view chars = " \t");
std::string asciiUpper(std::string_view s);
std::string asciiLower(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// Splits at every `sep`; with `skipEmpty` empty pieces are left out.
std::vector<std::string> split(std::string_view s, char sep, bool skipEmpty = false);
// The same pieces as views into `s`.
std::vector<std::string_view> splitViews(std::string_view s, char sep, bool skipEmpty = false);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
// a + "." + b: qualified names and file names with an extension.
std::string joinWithDot(std::string_view a, std::string_view b);

// name + "(" + args + ")", no blanks added: how messages and macro expansion show a call.
std::string formatCallText(std::string_view name, std::string_view args);
// "#line <n> \"<file>\"" without the newline: the line marker every stage writes.
std::string lineDirectiveText(std::uint32_t line, std::string_view file);

// Appends code point `cp` (at most 0x10FFFF) encoded as UTF-8.
void appendUtf8(std::string& out, std::uint32_t cp);
// Length of the well-formed UTF-8 sequence at the start of `s` (1 for ASCII), or 0
// when it is malformed, overlong, a surrogate or beyond U+10FFFF.
std::size_t utf8SequenceLength(std::string_view s);

// `s` with control bytes and bytes outside well-formed UTF-8 written as "\xNN",
// so that text read from a binary file prints as what it is.
std::string escapeControlBytes(std::string_view s);

// ASCII character classes, whatever the locale.
constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }
// The blanks of C's isspace: space, tab, and newline to carriage return.
constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// The characters isSpace accepts, for trim.
constexpr std::string_view kSpaceChars = " \t\n\v\f\r";
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// A letter, a digit or "_": the characters of a name after its first.
constexpr bool isWordChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }

// Value of one digit in `base`, or -1.
int digitValue(char c, int base);

// The standard integer reader: an optional leading "+" or "-", digits of `base`,
// and "_" between digits (not first, not last) ignored. Fails with
// InvalidCharacter (also for an empty text) or Overflow when the value does not
// fit T.
template <std::integral T>
Result<T> parseInteger(std::string_view s, int base = 10) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '_' || s.back() == '_') return fail(ErrorCode::InvalidCharacter);
  // Accumulate towards the sign so the most negative value is reachable.
  T value = 0;
  for (char c : s) {
    if (c == '_') continue;
    int d = digitValue(c, base);
    if (d < 0) return fail(ErrorCode::InvalidCharacter);
    T next;
    if (__builtin_mul_overflow(value, static_cast<T>(base), &next)) return fail(ErrorCode::Overflow);
    if (negative ? __builtin_sub_overflow(next, static_cast<T>(d), &value)
                 : __builtin_add_overflow(next, static_cast<T>(d), &value))
      return fail(ErrorCode::Overflow);
  }
  return value;
}

}  // namespace mvn
