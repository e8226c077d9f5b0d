// The job document: a strict JSON reader driven by the job's own shape, so an
// unknown, repeated or missing key is caught where it stands and no value of a
// shape the job cannot hold is ever built.
#include <algorithm>
#include <array>
#include <bitset>
#include <functional>

#include "common/text.h"
#include "tools/pack/pack.h"

namespace mvn {
namespace {

constexpr std::array<std::string_view, 5> kFormatNames = {"bin", "sna", "z80", "tap", "tzx"};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The exact value of a JSON number's text as an unsigned integer of at most `max`:
// InvalidNumber when it has a fractional part, Overflow when it is negative or
// too large. "1e3" and "32768.0" are integers.
Result<std::uint64_t> integerValue(std::string_view text, std::uint64_t max) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  std::string digits;
  std::size_t i = 0;
  while (i < text.size() && isDigit(text[i])) digits += text[i++];
  std::int64_t exponent = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && isDigit(text[i]); ++i) {
      digits += text[i];
      --exponent;
    }
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    // Saturate far beyond any digit count the 1 MiB document can hold.
    std::int64_t e = 0;
    for (; i < text.size(); ++i) e = std::min<std::int64_t>(e * 10 + (text[i] - '0'), 1'000'000'000);
    exponent += negativeExponent ? -e : e;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  digits.erase(0, first);
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (exponent < 0) return fail(ErrorCode::InvalidNumber);
  if (negative || static_cast<std::int64_t>(digits.size()) + exponent > 20) return fail(ErrorCode::Overflow);
  digits.append(static_cast<std::size_t>(exponent), '0');
  unsigned __int128 value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value > max) return fail(ErrorCode::Overflow);
  return static_cast<std::uint64_t>(value);
}

enum class ValueKind { object, array, string, number, boolean, null };

class JobReader {
 public:
  explicit JobReader(std::string_view text) : text_(text) {}

  Result<JobDocument> document() {
    JobDocument job;
    if (auto st = readDocumentObject(job); !st) return fail(st.error());
    skipSpace();
    if (pos_ != text_.size()) return fail(ErrorCode::SyntaxError);
    return job;
  }

 private:
  using FieldReader = std::function<Status(std::size_t field)>;

  std::string_view text_;
  std::size_t pos_ = 0;

  void skipSpace() {
    while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
  }

  bool atEnd() const { return pos_ >= text_.size(); }

  // The next character after blanks; UnexpectedEndOfInput at the end.
  Result<char> peek() {
    skipSpace();
    if (atEnd()) return fail(ErrorCode::UnexpectedEndOfInput);
    return text_[pos_];
  }

  Status expect(char c) {
    auto next = peek();
    if (!next) return fail(next.error());
    if (*next != c) return fail(ErrorCode::SyntaxError);
    ++pos_;
    return {};
  }

  // The kind of the value that starts here, or the syntax error of a token that
  // cannot start one.
  Result<ValueKind> valueKind() {
    auto next = peek();
    if (!next) return fail(next.error());
    switch (*next) {
      case '{': return ValueKind::object;
      case '[': return ValueKind::array;
      case '"': return ValueKind::string;
      case 't':
      case 'f': return ValueKind::boolean;
      case 'n': return ValueKind::null;
      default: return *next == '-' || isDigit(*next) ? Result<ValueKind>(ValueKind::number)
                                                     : fail(ErrorCode::SyntaxError);
    }
  }

  // A value of another kind than the job holds here: its own syntax error when the
  // token is malformed, otherwise UnexpectedToken.
  Status wrongKind(ValueKind kind) {
    switch (kind) {
      case ValueKind::string:
        if (auto s = readString(); !s) return fail(s.error());
        break;
      case ValueKind::number:
        if (auto n = readNumberText(); !n) return fail(n.error());
        break;
      case ValueKind::boolean:
        if (auto b = readBoolean(); !b) return fail(b.error());
        break;
      case ValueKind::null:
        if (auto st = readLiteral("null"); !st) return st;
        break;
      case ValueKind::object:
      case ValueKind::array: break;
    }
    return fail(ErrorCode::UnexpectedToken);
  }

  Status readLiteral(std::string_view word) {
    for (char c : word) {
      if (atEnd()) return fail(ErrorCode::UnexpectedEndOfInput);
      if (text_[pos_] != c) return fail(ErrorCode::SyntaxError);
      ++pos_;
    }
    return {};
  }

  Result<bool> readBoolean() {
    const bool value = text_[pos_] == 't';
    if (auto st = readLiteral(value ? "true" : "false"); !st) return fail(st.error());
    return value;
  }

  Result<std::uint32_t> readHex4() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (atEnd()) return fail(ErrorCode::UnexpectedEndOfInput);
      const int d = digitValue(text_[pos_++], 16);
      if (d < 0) return fail(ErrorCode::SyntaxError);
      value = value * 16 + static_cast<std::uint32_t>(d);
    }
    return value;
  }

  Status readEscape(std::string& out) {
    if (atEnd()) return fail(ErrorCode::UnexpectedEndOfInput);
    const char c = text_[pos_++];
    switch (c) {
      case '"': out += '"'; return {};
      case '\\': out += '\\'; return {};
      case '/': out += '/'; return {};
      case 'b': out += '\b'; return {};
      case 'f': out += '\f'; return {};
      case 'n': out += '\n'; return {};
      case 'r': out += '\r'; return {};
      case 't': out += '\t'; return {};
      case 'u': break;
      default: return fail(ErrorCode::SyntaxError);
    }
    auto unit = readHex4();
    if (!unit) return fail(unit.error());
    std::uint32_t cp = *unit;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(ErrorCode::SyntaxError);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (auto st = readLiteral("\\u"); !st) return st;
      auto low = readHex4();
      if (!low) return fail(low.error());
      if (*low < 0xDC00 || *low > 0xDFFF) return fail(ErrorCode::SyntaxError);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    appendUtf8(out, cp);
    return {};
  }

  Result<std::string> readString() {
    if (auto st = expect('"'); !st) return fail(st.error());
    std::string out;
    for (;;) {
      if (atEnd()) return fail(ErrorCode::UnexpectedEndOfInput);
      const char c = text_[pos_];
      const auto u = static_cast<unsigned char>(c);
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c == '\\') {
        ++pos_;
        if (auto st = readEscape(out); !st) return fail(st.error());
      } else if (u < 0x20) {
        return fail(ErrorCode::SyntaxError);
      } else if (u < 0x80) {
        out += c;
        ++pos_;
      } else {
        const std::size_t n = utf8SequenceLength(text_.substr(pos_));
        if (n == 0) return fail(ErrorCode::SyntaxError);
        out.append(text_.substr(pos_, n));
        pos_ += n;
      }
    }
  }

  Status readDigits() {
    if (atEnd()) return fail(ErrorCode::UnexpectedEndOfInput);
    if (!isDigit(text_[pos_])) return fail(ErrorCode::SyntaxError);
    while (pos_ < text_.size() && isDigit(text_[pos_])) ++pos_;
    return {};
  }

  // The text of one number by the JSON grammar.
  Result<std::string_view> readNumberText() {
    skipSpace();
    const std::size_t start = pos_;
    if (!atEnd() && text_[pos_] == '-') ++pos_;
    if (atEnd()) return fail(ErrorCode::UnexpectedEndOfInput);
    if (text_[pos_] == '0') {
      ++pos_;
    } else if (auto st = readDigits(); !st) {
      return fail(st.error());
    }
    if (!atEnd() && text_[pos_] == '.') {
      ++pos_;
      if (auto st = readDigits(); !st) return fail(st.error());
    }
    if (!atEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (!atEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (auto st = readDigits(); !st) return fail(st.error());
    }
    return text_.substr(start, pos_ - start);
  }

  Result<std::uint64_t> readUnsigned(std::uint64_t max) {
    auto kind = valueKind();
    if (!kind) return fail(kind.error());
    if (*kind != ValueKind::number) return fail(wrongKind(*kind).error());
    auto text = readNumberText();
    if (!text) return fail(text.error());
    return integerValue(*text, max);
  }

  Result<std::uint16_t> readAddress() {
    auto value = readUnsigned(0xFFFF);
    if (!value) return fail(value.error());
    return static_cast<std::uint16_t>(*value);
  }

  Result<std::string> readStringValue() {
    auto kind = valueKind();
    if (!kind) return fail(kind.error());
    if (*kind != ValueKind::string) return fail(wrongKind(*kind).error());
    return readString();
  }

  Result<bool> readBooleanValue() {
    auto kind = valueKind();
    if (!kind) return fail(kind.error());
    if (*kind != ValueKind::boolean) return fail(wrongKind(*kind).error());
    return readBoolean();
  }

  // The format's name, or its number 0 to 4 as a number or a string of digits.
  Result<JobFormat> readFormat() {
    auto kind = valueKind();
    if (!kind) return fail(kind.error());
    std::optional<std::uint64_t> number;
    if (*kind == ValueKind::number) {
      auto text = readNumberText();
      if (!text) return fail(text.error());
      auto value = integerValue(*text, 4);
      if (!value && value.error() == ErrorCode::InvalidNumber) return fail(value.error());
      if (!value) return fail(ErrorCode::InvalidEnumTag);
      number = *value;
    } else if (*kind == ValueKind::string) {
      auto text = readString();
      if (!text) return fail(text.error());
      auto named = std::find(kFormatNames.begin(), kFormatNames.end(), *text);
      if (named != kFormatNames.end()) return static_cast<JobFormat>(named - kFormatNames.begin());
      const bool allDigits = !text->empty() && std::all_of(text->begin(), text->end(), isDigit);
      const std::size_t first = text->find_first_not_of('0');
      const std::string_view significant =
          first == std::string::npos ? std::string_view("0") : std::string_view(*text).substr(first);
      if (!allDigits || significant.size() != 1 || significant[0] > '4') return fail(ErrorCode::InvalidEnumTag);
      number = static_cast<std::uint64_t>(significant[0] - '0');
    } else {
      return fail(wrongKind(*kind).error());
    }
    return static_cast<JobFormat>(*number);
  }

  // One object whose keys are `fields`; `readField` reads the value of the field
  // at an index. Returns the fields seen.
  Result<std::bitset<8>> readObject(std::span<const std::string_view> fields, const FieldReader& readField) {
    auto kind = valueKind();
    if (!kind) return fail(kind.error());
    if (*kind != ValueKind::object) return fail(wrongKind(*kind).error());
    ++pos_;
    std::bitset<8> seen;
    auto next = peek();
    if (!next) return fail(next.error());
    if (*next == '}') {
      ++pos_;
      return seen;
    }
    for (;;) {
      auto key = readString();
      if (!key) return fail(key.error());
      if (auto st = expect(':'); !st) return fail(st.error());
      auto field = std::find(fields.begin(), fields.end(), *key);
      if (field == fields.end()) return fail(ErrorCode::UnknownField);
      const auto index = static_cast<std::size_t>(field - fields.begin());
      if (seen[index]) return fail(ErrorCode::DuplicateField);
      seen[index] = true;
      if (auto st = readField(index); !st) return fail(st.error());
      auto after = peek();
      if (!after) return fail(after.error());
      ++pos_;
      if (*after == '}') return seen;
      if (*after != ',') return fail(ErrorCode::SyntaxError);
    }
  }

  static Status requireFields(const std::bitset<8>& seen, std::initializer_list<std::size_t> required) {
    for (std::size_t index : required)
      if (!seen[index]) return fail(ErrorCode::MissingField);
    return {};
  }

  Status readLoader(LoaderOptions& loader) {
    static constexpr std::array<std::string_view, 2> kFields = {"basic", "autorun"};
    auto seen = readObject(kFields, [&](std::size_t field) -> Status {
      auto value = readBooleanValue();
      if (!value) return fail(value.error());
      (field == 0 ? loader.basic : loader.autorun) = *value;
      return {};
    });
    if (!seen) return fail(seen.error());
    return {};
  }

  Status readBlock(JobBlock& block) {
    static constexpr std::array<std::string_view, 3> kFields = {"page", "addr", "file"};
    auto seen = readObject(kFields, [&](std::size_t field) -> Status {
      if (field == 0) {
        auto kind = valueKind();
        if (!kind) return fail(kind.error());
        if (*kind == ValueKind::null) return readLiteral("null");
        auto page = readUnsigned(0xFFFFFFFF);
        if (!page) return fail(page.error());
        block.page = static_cast<std::uint32_t>(*page);
      } else if (field == 1) {
        auto addr = readAddress();
        if (!addr) return fail(addr.error());
        block.addr = *addr;
      } else {
        auto file = readStringValue();
        if (!file) return fail(file.error());
        block.file = std::move(*file);
      }
      return {};
    });
    if (!seen) return fail(seen.error());
    return requireFields(*seen, {1, 2});
  }

  Status readBlocks(std::vector<JobBlock>& blocks) {
    auto kind = valueKind();
    if (!kind) return fail(kind.error());
    if (*kind != ValueKind::array) return wrongKind(*kind);
    ++pos_;
    auto next = peek();
    if (!next) return fail(next.error());
    if (*next == ']') {
      ++pos_;
      return {};
    }
    for (;;) {
      JobBlock block;
      if (auto st = readBlock(block); !st) return st;
      blocks.push_back(std::move(block));
      auto after = peek();
      if (!after) return fail(after.error());
      ++pos_;
      if (*after == ']') return {};
      if (*after != ',') return fail(ErrorCode::SyntaxError);
    }
  }

  Status readDocumentObject(JobDocument& job) {
    enum Field : std::size_t { format, org, entry, name, loader, blocks };
    static constexpr std::array<std::string_view, 6> kFields = {"format", "org",    "entry",
                                                                "name",   "loader", "blocks"};
    auto seen = readObject(kFields, [&](std::size_t field) -> Status {
      switch (field) {
        case format: {
          auto value = readFormat();
          if (!value) return fail(value.error());
          job.format = *value;
          return {};
        }
        case org:
        case entry: {
          auto value = readAddress();
          if (!value) return fail(value.error());
          (field == org ? job.org : job.entry) = *value;
          return {};
        }
        case name: {
          auto value = readStringValue();
          if (!value) return fail(value.error());
          job.name = std::move(*value);
          return {};
        }
        case loader: return readLoader(job.loader);
        default: return readBlocks(job.blocks);
      }
    });
    if (!seen) return fail(seen.error());
    return requireFields(*seen, {format, org, entry, blocks});
  }
};

}  // namespace

std::string_view jobFormatName(JobFormat format) { return kFormatNames[static_cast<std::size_t>(format)]; }

Result<JobDocument> parseJobDocument(std::string_view text) { return JobReader(text).document(); }

}  // namespace mvn
