// The ZX81 character map, keyword tokenizer, five-byte numbers and the .P image.
#include <charconv>
#include <cmath>
#include <string_view>

#include "tools/pages/pages.h"
#include "common/text.h"

namespace mvn::pages {
namespace {

// Turns loader lines into the bytes of a .P image. LineTokenizer keeps two parallel copies of a
// line: match_ says where keywords may still be found, and work_ collects the codes to emit. Its
// body method runs the passes in a fixed order, and output then joins the codes and adds the
// five-byte form after numbers. buildTokenizedLoader puts the tokenized lines behind the system
// variables, appends the display file, and fills in the address fields last, when the sizes are
// known.
struct CharCode {
  char ascii;
  std::uint8_t code;
};

// Punctuation with a ZX81 code; digits and letters follow as ranges. "#" stands for
// the pound sign.
constexpr CharCode kPunctuation[] = {
    {' ', 0x00}, {'"', 0x0B}, {'#', 0x0C}, {'$', 0x0D}, {':', 0x0E}, {'?', 0x0F},
    {'(', 0x10}, {')', 0x11}, {'>', 0x12}, {'<', 0x13}, {'=', 0x14}, {'+', 0x15},
    {'-', 0x16}, {'*', 0x17}, {'/', 0x18}, {';', 0x19}, {',', 0x1A}, {'.', 0x1B},
};

// Zero cannot mark an absent code because it is the code of the space; hence -1 and a signed type
// wider than a byte.
constexpr std::int16_t kNoCode = -1;

// Upper and lower case share one code, so B and b both give 0x27. Entries not set here keep
// kNoCode, and zx81CharCode rejects them.
constexpr std::array<std::int16_t, 128> makeCharMap() {
  std::array<std::int16_t, 128> map{};
  for (auto& m : map) m = kNoCode;
  for (const CharCode& p : kPunctuation) map[static_cast<unsigned char>(p.ascii)] = p.code;
  for (int d = 0; d < 10; ++d) map['0' + d] = static_cast<std::int16_t>(0x1C + d);
  for (int l = 0; l < 26; ++l) {
    map['A' + l] = static_cast<std::int16_t>(0x26 + l);
    map['a' + l] = static_cast<std::int16_t>(0x26 + l);
  }
  return map;
}

constexpr std::array<std::int16_t, 128> kCharMap = makeCharMap();

// The order matters: matchKeywords works from the top, and a match hides its characters from later
// entries. In "<>=" the "<>" is taken first, so ">=" finds nothing and "=" stays a plain
// character.
constexpr std::array<Zx81Keyword, kKeywordCount> kKeywords = {{
    {" COPY ", 0xFF},   {" RETURN ", 0xFE}, {" CLEAR ", 0xFD},  {" UNPLOT ", 0xFC}, {" CLS ", 0xFB},
    {" IF ", 0xFA},     {" RAND ", 0xF9},   {" SAVE ", 0xF8},   {" RUN ", 0xF7},    {" PLOT ", 0xF6},
    {" PRINT ", 0xF5},  {" POKE ", 0xF4},   {" NEXT ", 0xF3},   {" PAUSE ", 0xF2},  {" LET ", 0xF1},
    {" LIST ", 0xF0},   {" LOAD ", 0xEF},   {" INPUT ", 0xEE},  {" GOSUB ", 0xED},  {" GOTO ", 0xEC},
    {" FOR ", 0xEB},    {" REM ", 0xEA},    {" DIM ", 0xE9},    {" CONT ", 0xE8},   {" SCROLL ", 0xE7},
    {" NEW ", 0xE6},    {" FAST ", 0xE5},   {" SLOW ", 0xE4},   {" STOP ", 0xE3},   {" LLIST ", 0xE2},
    {" LPRINT ", 0xE1}, {" STEP ", 0xE0},   {" TO ", 0xDF},     {" THEN ", 0xDE},   {"<>", 0xDD},
    {">=", 0xDC},       {"<=", 0xDB},       {" AND ", 0xDA},    {" OR ", 0xD9},     {"**", 0xD8},
    {"NOT ", 0xD7},     {"CHR$ ", 0xD6},    {"STR$ ", 0xD5},    {"USR ", 0xD4},     {"PEEK ", 0xD3},
    {"ABS ", 0xD2},     {"SGN ", 0xD1},     {"SQR ", 0xD0},     {"INT ", 0xCF},     {"EXP ", 0xCE},
    {"LN ", 0xCD},      {"ATN ", 0xCC},     {"ACS ", 0xCB},     {"ASN ", 0xCA},     {"TAN ", 0xC9},
    {"COS ", 0xC8},     {"SIN ", 0xC7},     {"LEN ", 0xC6},     {"VAL ", 0xC5},     {"CODE ", 0xC4},
    {"TAB ", 0xC2},     {"AT ", 0xC1},      {"PI", 0x42},       {"INKEY$", 0x41},   {"RND", 0x40},
}};

constexpr std::uint8_t kQuoteImage = 0xC0;
constexpr std::uint8_t kNumberMarker = 0x7E;
constexpr std::uint8_t kNewline = 0x76;
constexpr std::uint16_t kImageAddress = 0x4009;
constexpr std::size_t kSystemVariablesSize = 116;
constexpr std::size_t kDisplayFileSize = 25;
// The 16-bit length field also counts the closing newline, so the body may have at most 65535 - 1
// bytes.
constexpr std::size_t kMaxBody = 65534;
constexpr int kOccurrenceLimit = 10000;

// One position of the working copy: what is output there.
struct WorkCell {
  char ch = ' ';
  // Taken by a keyword or a doubled quote, so assignCharacters passes over it. Of the cells taken
  // together, only the one with output set emits a byte.
  bool consumed = false;
  bool hasCode = false;
  bool output = false;
  std::uint8_t code = 0;
};

// One position of the match copy: what keywords may still match there.
struct MatchCell {
  char ch = ' ';
  bool hidden = false;
  bool plain = false;    // string contents or REM tail: never a number
  bool spoiled = false;  // a rejected keyword start, matching nothing from now on
};

class LineTokenizer {
 public:
  // The text occupies cells 1 to n_, with a blank before and after it in match_. Thanks to these
  // blanks " FAST " matches a line that is just FAST, at cell 0. n_ must stay declared before the
  // two vectors, whose sizes depend on it.
  explicit LineTokenizer(std::string_view text) : n_(text.size()), work_(n_ + 2), match_(n_ + 2) {
    for (std::size_t i = 0; i < n_; ++i) work_[i + 1].ch = match_[i + 1].ch = text[i];
    work_[n_ + 1].ch = '\0';  // end mark
  }

  // The order is binding. Doubled quotes go first, so that the quotes still visible are string
  // delimiters; strings are hidden before REM is looked for, and both before keywords, so that no
  // keyword is found inside them. Characters come last and take what is left over.
  Result<std::string> body() {
    markDoubledQuotes();
    hideStringContents();
    hideRemTail();
    if (auto k = matchKeywords(); !k) return fail(k.error());
    if (auto c = assignCharacters(); !c) return fail(c.error());
    return output();
  }

 private:
  static constexpr std::size_t npos = std::string_view::npos;

  bool visible(std::size_t i) const { return i < match_.size() && !match_[i].hidden && !match_[i].spoiled; }
  bool visibleChar(std::size_t i, char c) const { return visible(i) && match_[i].ch == c; }
  // A spoiled position matches no keyword but is still the letter it was, so a
  // keyword cannot begin or end right beside it inside one word.
  bool letterOrDigit(std::size_t i) const {
    return i < match_.size() && !match_[i].hidden && (isLetter(match_[i].ch) || isDigit(match_[i].ch));
  }

  // A single hidden or spoiled cell defeats the match, which is how the hiding passes keep
  // keywords out.
  bool matchesAt(std::size_t r, std::string_view text) const {
    if (r + text.size() > match_.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k)
      if (!visibleChar(r + k, text[k])) return false;
    return true;
  }
  // First start in [from, until) of `text`.
  std::size_t find(std::string_view text, std::size_t from, std::size_t until = npos) const {
    // until limits where a match may start, not where it ends.
    for (std::size_t r = from; r < match_.size() && r < until; ++r)
      if (matchesAt(r, text)) return r;
    return npos;
  }
  std::size_t findQuote(std::size_t from) const { return find("\"", from); }

  void hide(std::size_t i, bool plain) {
    match_[i].hidden = true;
    match_[i].plain = match_[i].plain || plain;
  }

  // Gives a quote pair inside a string one code. In "A""B" the first quote opens, the middle pair
  // becomes $C0 and the last closes. A pair with nothing between it outside a string is an opening
  // and a closing quote and stays as two characters.
  void markDoubledQuotes() {
    bool inside = false;
    for (std::size_t i = 0; i <= n_; ++i) {
      if (work_[i].ch != '"') continue;
      if (!inside) {
        inside = true;
      } else if (i + 1 <= n_ && work_[i + 1].ch == '"') {
        work_[i].consumed = work_[i + 1].consumed = true;
        work_[i].hasCode = work_[i].output = true;
        work_[i].code = kQuoteImage;
        hide(i, true);
        hide(i + 1, true);
        // Steps over the second quote of the pair, which would otherwise be read as closing the
        // string.
        ++i;
      } else {
        inside = false;
      }
    }
  }

  // Hides what lies between quotes but leaves the delimiters visible, since hideRemTail needs them
  // to step over strings. An unclosed string is hidden to the end of the line. A REM outside
  // strings ends the work, because quotes after it are just comment text.
  void hideStringContents() {
    std::size_t first = findQuote(0);
    if (first == npos) return;
    std::size_t rem = find(" REM ", 0);
    if (rem != npos && rem < first) return;
    std::size_t p = first;
    for (;;) {
      // p is an opening quote: hide up to the closing one.
      std::size_t close = findQuote(p + 1);
      for (std::size_t i = p + 1; i < (close == npos ? match_.size() : close); ++i) hide(i, true);
      if (close == npos) return;
      std::size_t next = findQuote(close + 1);
      if (next == npos || find(" REM ", close + 1, next) != npos) return;
      p = next;
    }
  }

  void hideRemTail() {
    std::size_t pos = 0;
    std::size_t rem = find(" REM ", pos);
    while (rem != npos) {
      std::size_t quote = findQuote(pos);
      if (quote == npos || rem < quote) {
        // Starts five cells on, the length of " REM ", so that the keyword itself can still be
        // matched while the text after it cannot.
        for (std::size_t i = rem + 5; i < match_.size(); ++i) hide(i, true);
        return;
      }
      std::size_t close = findQuote(quote + 1);
      if (close == npos) return;
      pos = close + 1;
      // A REM past the string is still the first candidate; search again only when
      // the string covered it.
      if (rem < pos) rem = find(" REM ", pos);
    }
  }

  // A match hides its letters and a rejected one spoils its first cell, so the same place cannot
  // match again and the search moves forward. The occurrence limit is a backstop for that rule.
  Status matchKeywords() {
    for (const Zx81Keyword& kw : kKeywords) {
      const std::string_view t = kw.text;
      const bool leadingSpace = t.front() == ' ';
      const bool trailingSpace = t.back() == ' ';
      int occurrences = 0;
      // Accepting or spoiling never makes a match possible, so the search can go on
      // from the last occurrence instead of from the start.
      for (std::size_t r = find(t, 0); r != npos; r = find(t, r)) {
        if (++occurrences >= kOccurrenceLimit) return fail(ErrorCode::EndlessTokenizingLoop);
        // A keyword must not be part of a longer word, but only an end that is a letter needs the
        // test. "INT " in "POINT " is rejected for the O before it, and PI in PIX for the X after
        // it.
        bool rejected = (isLetter(t.front()) && r > 0 && letterOrDigit(r - 1)) ||
                        (isLetter(t.back()) && letterOrDigit(r + t.size()));
        if (rejected) {
          match_[r].spoiled = true;
          continue;
        }
        for (std::size_t k = 0; k < t.size(); ++k) {
          work_[r + k].consumed = true;
          // The outer spaces stay visible because neighbours may share one: in LOAD FAST the
          // middle space ends the first keyword and begins the second. It is marked consumed, so
          // the result is just the two bytes $EF $E5.
          bool keepSpace = (k == 0 && leadingSpace) || (k + 1 == t.size() && trailingSpace);
          if (!keepSpace) hide(r + k, false);
        }
        // The code sits on the first letter, not on the leading space, since a shared space could
        // not hold the codes of two keywords.
        WorkCell& first = work_[leadingSpace ? r + 1 : r];
        first.hasCode = first.output = true;
        first.code = kw.code;
      }
    }
    return {};
  }

  Status assignCharacters() {
    // Runs over the text cells only, so the blank before the line and the end mark never produce
    // output.
    for (std::size_t i = 1; i <= n_; ++i) {
      WorkCell& cell = work_[i];
      if (cell.consumed || cell.hasCode) continue;
      auto code = zx81CharCode(cell.ch);
      if (!code) return fail(code.error());
      cell.code = *code;
      cell.hasCode = cell.output = true;
    }
    return {};
  }

  // Keeps a literal from running into a keyword or past the end of the line.
  bool available(std::size_t j) const { return j <= n_ && !work_[j].consumed; }
  bool freeDigit(std::size_t j) const { return available(j) && isDigit(work_[j].ch); }

  bool startsLiteral(std::size_t i) const {
    const WorkCell& cell = work_[i];
    if (cell.consumed || !(isDigit(cell.ch) || cell.ch == '.') || match_[i].plain) return false;
    // Cell 0 never has output set, so i is at least 1 here and the cell before it exists.
    const WorkCell& before = work_[i - 1];
    // A digit after a letter or digit belongs to a name, as in A7, and gets no number form.
    // Directly after a keyword it does start a literal, although the keyword's last cell may hold
    // a letter.
    return before.consumed || !(isLetter(before.ch) || isDigit(before.ch));
  }

  // End (exclusive) of the literal starting at i, or npos when none forms.
  std::size_t literalEnd(std::size_t i) const {
    std::size_t j = i;
    if (isDigit(work_[i].ch)) {
      while (freeDigit(j)) ++j;
      if (available(j) && work_[j].ch == '.') {
        ++j;
        while (freeDigit(j)) ++j;
      }
    } else {
      // A point with no digit behind it forms no number, and output reports InvalidNumber for it.
      if (!freeDigit(i + 1)) return npos;
      j = i + 1;
      while (freeDigit(j)) ++j;
    }
    if (available(j) && (work_[j].ch == 'E' || work_[j].ch == 'e')) {
      std::size_t k = j + 1;
      if (available(k) && (work_[k].ch == '+' || work_[k].ch == '-')) ++k;
      // The E joins the literal only when digits follow, with or without a sign: 2E3 is taken
      // whole, while 2EX ends after the 2.
      if (freeDigit(k)) {
        while (freeDigit(k)) ++k;
        j = k;
      }
    }
    return j;
  }

  // Emits the visible digits and then the number form. In "MAP 7,8" the 7 becomes $23, the marker
  // $7E, and $83 $60 $00 $00 $00.
  Result<std::string> output() {
    std::string body;
    for (std::size_t i = 0; i <= n_;) {
      if (!work_[i].output) {
        ++i;
        continue;
      }
      if (!startsLiteral(i)) {
        body.push_back(static_cast<char>(work_[i].code));
        ++i;
        continue;
      }
      std::size_t end = literalEnd(i);
      if (end == npos) return fail(ErrorCode::InvalidNumber);
      std::string literal;
      for (std::size_t j = i; j < end; ++j) {
        literal.push_back(work_[j].ch);
        body.push_back(static_cast<char>(work_[j].code));
      }
      // Spaces after a literal are emitted before the marker, as the space code zero, and end
      // moves past them so they are not output twice.
      while (available(end) && work_[end].ch == ' ') {
        body.push_back('\0');
        ++end;
      }
      double value = 0;
      // from_chars does not depend on the locale. The pointer test after it makes sure that the
      // whole literal was read, not just a valid beginning.
      auto parsed = std::from_chars(literal.data(), literal.data() + literal.size(), value);
      if (parsed.ec == std::errc::result_out_of_range) return fail(ErrorCode::NumberOutOfRange);
      if (parsed.ec != std::errc() || parsed.ptr != literal.data() + literal.size())
        return fail(ErrorCode::InvalidNumber);
      auto form = zx81NumberForm(value);
      if (!form) return fail(form.error());
      body.push_back(static_cast<char>(kNumberMarker));
      for (std::uint8_t b : *form) body.push_back(static_cast<char>(b));
      i = end;
    }
    return body;
  }

  std::size_t n_;
  std::vector<WorkCell> work_;
  std::vector<MatchCell> match_;
};

void putU16Le(std::string& image, std::size_t offset, std::size_t value) {
  image[offset] = static_cast<char>(value & 0xFF);
  image[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Index 0 stands for address $4009, so v[22] lies at $401F. The address fields that depend on the
// program's length stay zero here and are set by buildTokenizedLoader.
std::string systemVariables() {
  std::string v(kSystemVariablesSize, '\0');
  v[22] = 0x5D;            // MEM = $405D
  v[23] = 0x40;
  v[25] = 2;               // DF_SZ
  v[28] = v[29] = '\xFF';  // LAST_K
  v[31] = 55;              // MARGIN
  putU16Le(v, 39, 0x0C8D);  // T_ADDR
  putU16Le(v, 41, 0x4321);  // SEED
  putU16Le(v, 43, 0xE6E0);  // FRAMES
  v[47] = static_cast<char>(0xBC);  // PR_CC
  putU16Le(v, 48, 0x1821);  // S_POSN
  v[50] = 0x40;             // CDFLAG
  v[83] = static_cast<char>(kNewline);  // end of PRBUFF
  return v;
}

}  // namespace

Result<std::uint8_t> zx81CharCode(char c) {
  // char may be signed; without this cast a byte from $80 up could become a negative index instead
  // of failing the range test.
  auto u = static_cast<unsigned char>(c);
  if (u >= kCharMap.size() || kCharMap[u] == kNoCode) return fail(ErrorCode::InvalidCharacter);
  return static_cast<std::uint8_t>(kCharMap[u]);
}

std::span<const Zx81Keyword, kKeywordCount> zx81Keywords() { return kKeywords; }

void appendU16Le(std::string& list, std::uint16_t value) {
  list.push_back(static_cast<char>(value & 0xFF));
  list.push_back(static_cast<char>(value >> 8));
}

// Writes v as 2^e times a fraction from 1 up to 2. 24576 is 1.5 * 2^14, so the first byte is 14 +
// 129 = $8F and the fraction 0.5 * 2^31 gives $40 $00 $00 $00.
Result<std::array<std::uint8_t, 5>> zx81NumberForm(double v) {
  std::array<std::uint8_t, 5> form{};
  // Zero has no logarithm, so it must leave before the exponent is computed; its form is five zero
  // bytes.
  if (v == 0) return form;
  if (!std::isfinite(v) || v < 0) return fail(ErrorCode::NumberOutOfRange);
  double e = std::floor(std::log(v) / 0.6931471805599453 + 1e-12);
  // One wider on both sides than the final range, because the corrections below may still shift
  // the exponent by one.
  if (e < -130 || e > 127) return fail(ErrorCode::NumberOutOfRange);
  int exponent = static_cast<int>(e);
  // The tolerance lifts a value just below a power of two onto the next exponent,
  // and the logarithm's rounding may miss by one the other way; either would spill
  // the fraction out of its 31 bits, so settle the exponent on 2^e <= v < 2^(e+1).
  if (v < std::ldexp(1.0, exponent)) --exponent;
  if (v >= std::ldexp(1.0, exponent + 1)) ++exponent;
  if (exponent < -129 || exponent > 126) return fail(ErrorCode::NumberOutOfRange);
  // The settled exponent keeps the fraction below 1, so m stays under 2^31 and its top bit, the
  // sign in this format, is clear.
  auto m = static_cast<std::uint32_t>(std::floor((v / std::ldexp(1.0, exponent) - 1) * 2147483648.0));
  form[0] = static_cast<std::uint8_t>(exponent + 129);
  for (int k = 0; k < 4; ++k) form[1 + k] = static_cast<std::uint8_t>(m >> (24 - 8 * k));
  return form;
}

Result<std::string> tokenizeLoaderLine(const LoaderLine& line) {
  auto body = LineTokenizer(line.text).body();
  if (!body) return fail(body.error());
  if (body->size() > kMaxBody) return fail(ErrorCode::LimitExceeded);
  std::string bytes;
  bytes.push_back(static_cast<char>(line.number >> 8));
  bytes.push_back(static_cast<char>(line.number & 0xFF));
  appendU16Le(bytes, static_cast<std::uint16_t>(body->size() + 1));
  bytes += *body;
  bytes.push_back(static_cast<char>(kNewline));
  return bytes;
}

Result<std::string> buildTokenizedLoader(std::span<const LoaderLine> lines) {
  std::string image = systemVariables();
  for (const LoaderLine& line : lines) {
    auto bytes = tokenizeLoaderLine(line);
    if (!bytes) return fail(bytes.error());
    image += *bytes;
    // Every address of the image, the stack pointers past its end included, is 16 bits.
    if (kImageAddress + image.size() + kDisplayFileSize + 6 > 0xFFFF) return fail(ErrorCode::LimitExceeded);
  }
  // The address just past the program. With no lines it would be $4009 + 116 = $407D; a single
  // 6-byte FAST line moves it to $4083, and vars then to $409C.
  std::size_t dFile = kImageAddress + image.size();
  image.append(kDisplayFileSize, static_cast<char>(kNewline));
  // The end mark of an empty variables area. vars is the address of this byte, and vars + 1 the
  // first address after the image.
  image.push_back('\x80');
  std::size_t vars = dFile + kDisplayFileSize;
  // The offsets count from $4009 as in systemVariables. These writes come after the appends
  // because the addresses depend on the total program length.
  putU16Le(image, 3, dFile);
  putU16Le(image, 5, dFile + 1);
  putU16Le(image, 7, vars);
  putU16Le(image, 11, vars + 1);
  putU16Le(image, 13, vars + 5);
  putU16Le(image, 17, vars + 6);
  putU16Le(image, 19, vars + 6);
  putU16Le(image, 32, vars);
  return image;
}

std::string tokenizedLoaderName(std::string_view base) { return std::string(base) + ".P"; }

}  // namespace mvn::pages
