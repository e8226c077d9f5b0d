/*
 * Byte-level text helpers for trimming, ASCII case, splitting, joining and UTF-8. Case changes
 * test explicit ASCII ranges instead of the locale, so bytes from 0x80 up pass through unchanged.
 * The views returned by trim and splitViews point into the caller's text, which must outlive them.
 * escapeControlBytes relies on utf8SequenceLength to decide which bytes can be copied as they are.
 */
#include "common/text.h"

namespace mvn {

// chars is a set, not a prefix or suffix. Once the first search succeeds the second must too, so a
// one-character result needs no special case.
std::string_view trim(std::string_view s, std::string_view chars) {
  auto b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}

std::string asciiUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string asciiLower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "a,,b" gives "a", "" and "b", or just "a" and "b" with skipEmpty. Empty text gives one empty
// piece, or none with skipEmpty, and a trailing separator adds a last empty piece.
std::vector<std::string_view> splitViews(std::string_view s, char sep, bool skipEmpty) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto pos = s.find(sep, start);
    auto piece = s.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
    if (!(skipEmpty && piece.empty())) parts.push_back(piece);
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

std::vector<std::string> split(std::string_view s, char sep, bool skipEmpty) {
  const std::vector<std::string_view> pieces = splitViews(s, sep, skipEmpty);
  return {pieces.begin(), pieces.end()};
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string r;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) r += sep;
    r += parts[i];
  }
  return r;
}

std::string joinWithDot(std::string_view a, std::string_view b) {
  std::string r;
  r.reserve(a.size() + b.size() + 1);
  r += a;
  r += '.';
  r += b;
  return r;
}

std::string formatCallText(std::string_view name, std::string_view args) {
  std::string r;
  r.reserve(name.size() + args.size() + 2);
  r += name;
  r += '(';
  r += args;
  r += ')';
  return r;
}

std::string lineDirectiveText(std::uint32_t line, std::string_view file) {
  std::string r = "#line ";
  r += std::to_string(line);
  r += " \"";
  r += file;
  r += '"';
  return r;
}

// U+20AC takes the three-byte branch and becomes E2 82 AC. The range of cp is not checked, so
// callers must pass a valid code point.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Returns 0 when s does not start with a well-formed sequence. s must not be empty, as its first
// byte is read at once.
std::size_t utf8SequenceLength(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  std::size_t n;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  // C0 and C1 are left out because they could only encode values below 0x80; two-byte forms
  // therefore need no overlong test later.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past U+10FFFF: E0 80 80 decodes to 0, and F4 90
  // 80 80 to 0x110000.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

std::string escapeControlBytes(std::string_view s) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = utf8SequenceLength(s.substr(i));
    // Multi-byte sequences are copied whole. A tab has length 1 but fails the range test and
    // becomes \x09.
    if (n > 1 || (n == 1 && c >= 0x20 && c != 0x7F)) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
    // Only one byte is skipped after a malformed start, so a valid character right behind it is
    // still recognised.
    ++i;
  }
  return out;
}

int digitValue(char c, int base) {
  int d;
  if (c >= '0' && c <= '9') d = c - '0';
  else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
  else return -1;
  // Letters count up to 35 before the base is applied: 'f' is 15 in base 16, while '9' in base 8
  // gives -1.
  return d < base ? d : -1;
}

}  // namespace mvn
