#include "driver/bank_layout.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/text.h"

namespace mvn::driver {
namespace {

enum class JsonKind : std::uint8_t { object, array, string, boolean, null, number };

// Reads one JSON text left to right. The document's shape is fixed, so values are
// read straight into the record and an unexpected key or kind stops the read at
// once; nothing is nested deeper than the shape allows.
class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : text_(text) {}

  void skipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r'))
      ++pos_;
  }
  bool atEnd() const { return pos_ >= text_.size(); }

  Result<JsonKind> peekKind() {
    skipSpace();
    if (atEnd()) return fail(ErrorCode::UnexpectedEndOfInput);
    char c = text_[pos_];
    switch (c) {
      case '{': return JsonKind::object;
      case '[': return JsonKind::array;
      case '"': return JsonKind::string;
      case 't':
      case 'f': return JsonKind::boolean;
      case 'n': return JsonKind::null;
      default: break;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return JsonKind::number;
    return fail(ErrorCode::SyntaxError);
  }

  // The value at the cursor must be of `kind`.
  Status expectKind(JsonKind kind) {
    auto k = peekKind();
    if (!k) return fail(k.error());
    if (*k != kind) return fail(ErrorCode::UnexpectedToken);
    return {};
  }

  Status expectChar(char c) {
    skipSpace();
    if (atEnd()) return fail(ErrorCode::UnexpectedEndOfInput);
    if (text_[pos_] != c) return fail(ErrorCode::SyntaxError);
    ++pos_;
    return {};
  }

  Result<bool> readBool() {
    if (auto s = expectKind(JsonKind::boolean); !s) return fail(s.error());
    if (text_[pos_] == 't') {
      if (auto s = readWord("true"); !s) return fail(s.error());
      return true;
    }
    if (auto s = readWord("false"); !s) return fail(s.error());
    return false;
  }

  Status readNull() { return readWord("null"); }

  Result<std::string> readString();
  Result<std::string_view> readNumberText();

  // Calls `onKey(key)` for every member; it must read the member's value.
  template <class F>
  Status readObject(F&& onKey) {
    if (auto s = expectChar('{'); !s) return s;
    skipSpace();
    if (!atEnd() && text_[pos_] == '}') {
      ++pos_;
      return {};
    }
    for (;;) {
      skipSpace();
      if (atEnd()) return fail(ErrorCode::UnexpectedEndOfInput);
      if (text_[pos_] != '"') return fail(ErrorCode::SyntaxError);
      auto key = readString();
      if (!key) return fail(key.error());
      if (auto s = expectChar(':'); !s) return s;
      if (auto s = onKey(*key); !s) return s;
      if (auto s = endOfMember('}'); !s) return fail(s.error());
      else if (*s) return {};
    }
  }

  // Calls `onElement()` for every element; it must read the element.
  template <class F>
  Status readArray(F&& onElement) {
    if (auto s = expectChar('['); !s) return s;
    skipSpace();
    if (!atEnd() && text_[pos_] == ']') {
      ++pos_;
      return {};
    }
    for (;;) {
      if (auto s = onElement(); !s) return s;
      if (auto s = endOfMember(']'); !s) return fail(s.error());
      else if (*s) return {};
    }
  }

 private:
  // After a member: true at the closing bracket, false after a comma.
  Result<bool> endOfMember(char close) {
    skipSpace();
    if (atEnd()) return fail(ErrorCode::UnexpectedEndOfInput);
    char c = text_[pos_++];
    if (c == close) return true;
    if (c == ',') return false;
    return fail(ErrorCode::SyntaxError);
  }

  Status readWord(std::string_view word) {
    for (char w : word) {
      if (atEnd()) return fail(ErrorCode::UnexpectedEndOfInput);
      if (text_[pos_] != w) return fail(ErrorCode::SyntaxError);
      ++pos_;
    }
    return checkDelimiter();
  }

  // A literal or number must be followed by white space, a separator or the end.
  Status checkDelimiter() const {
    if (atEnd()) return {};
    char c = text_[pos_];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ']' || c == '}') return {};
    return fail(ErrorCode::SyntaxError);
  }

  Result<std::uint32_t> readHex4() {
    if (text_.size() - pos_ < 4) return fail(ErrorCode::UnexpectedEndOfInput);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      int d = digitValue(text_[pos_++], 16);
      if (d < 0) return fail(ErrorCode::SyntaxError);
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};



Result<std::string> JsonCursor::readString() {
  if (auto s = expectKind(JsonKind::string); !s) return fail(s.error());
  ++pos_;
  std::string out;
  for (;;) {
    if (atEnd()) return fail(ErrorCode::UnexpectedEndOfInput);
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (static_cast<unsigned char>(c) < 0x20) return fail(ErrorCode::SyntaxError);
    if (c != '\\') {
      std::size_t n = utf8SequenceLength(text_.substr(pos_));
      if (n == 0) return fail(ErrorCode::InvalidUtf8);
      out.append(text_.substr(pos_, n));
      pos_ += n;
      continue;
    }
    ++pos_;
    if (atEnd()) return fail(ErrorCode::UnexpectedEndOfInput);
    char e = text_[pos_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto cp = readHex4();
        if (!cp) return fail(cp.error());
        if (*cp >= 0xDC00 && *cp <= 0xDFFF) return fail(ErrorCode::SyntaxError);
        if (*cp >= 0xD800 && *cp <= 0xDBFF) {
          if (text_.substr(pos_, 2) != "\\u") return fail(ErrorCode::SyntaxError);
          pos_ += 2;
          auto low = readHex4();
          if (!low) return fail(low.error());
          if (*low < 0xDC00 || *low > 0xDFFF) return fail(ErrorCode::SyntaxError);
          *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        appendUtf8(out, *cp);
        break;
      }
      default: return fail(ErrorCode::SyntaxError);
    }
  }
}

Result<std::string_view> JsonCursor::readNumberText() {
  if (auto s = expectKind(JsonKind::number); !s) return fail(s.error());
  std::size_t start = pos_;
  auto digits = [&]() -> std::size_t {
    std::size_t n = 0;
    while (!atEnd() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_, ++n;
    return n;
  };
  auto need = [&]() -> Status {
    if (atEnd()) return fail(ErrorCode::UnexpectedEndOfInput);
    return fail(ErrorCode::SyntaxError);
  };
  if (text_[pos_] == '-') ++pos_;
  if (!atEnd() && text_[pos_] == '0') ++pos_;
  else if (digits() == 0) return fail(need().error());
  if (!atEnd() && text_[pos_] == '.') {
    ++pos_;
    if (digits() == 0) return fail(need().error());
  }
  if (!atEnd() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (!atEnd() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (digits() == 0) return fail(need().error());
  }
  if (auto s = checkDelimiter(); !s) return fail(s.error());
  return text_.substr(start, pos_ - start);
}

// A JSON number as an integer of T: written with a fraction or an exponent it is
// taken when its value is integral.
template <std::integral T>
Result<T> numberAs(std::string_view token) {
  if (token.find_first_of(".eE") == std::string_view::npos) {
    auto n = parseInteger<T>(token, 10);
    if (!n) return fail(n.error() == ErrorCode::Overflow ? ErrorCode::Overflow : ErrorCode::InvalidNumber);
    return *n;
  }
  double d = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
  if (ec == std::errc::result_out_of_range) {
    // Too small to represent is a fraction; too large does not fit.
    bool tiny = token.find("e-") != std::string_view::npos || token.find("E-") != std::string_view::npos;
    return fail(tiny ? ErrorCode::InvalidNumber : ErrorCode::Overflow);
  }
  if (ec != std::errc() || end != token.data() + token.size()) return fail(ErrorCode::InvalidNumber);
  if (!std::isfinite(d)) return fail(ErrorCode::Overflow);
  if (std::floor(d) != d) return fail(ErrorCode::InvalidNumber);
  auto wide = static_cast<long double>(d);
  if (wide < static_cast<long double>(std::numeric_limits<T>::min()) ||
      wide > static_cast<long double>(std::numeric_limits<T>::max()))
    return fail(ErrorCode::Overflow);
  return static_cast<T>(wide);
}

template <std::integral T>
Result<T> readInteger(JsonCursor& c) {
  auto token = c.readNumberText();
  if (!token) return fail(token.error());
  return numberAs<T>(*token);
}

template <std::integral T>
Status readOptionalInteger(JsonCursor& c, std::optional<T>& field) {
  auto kind = c.peekKind();
  if (!kind) return fail(kind.error());
  if (*kind == JsonKind::null) {
    field.reset();
    return c.readNull();
  }
  auto n = readInteger<T>(c);
  if (!n) return fail(n.error());
  field = *n;
  return {};
}

// Reads one member's value, refusing a key met before in the same object.
template <class F>
Status readMember(unsigned& seen, unsigned bit, F&& read) {
  if (seen & bit) return fail(ErrorCode::DuplicateField);
  seen |= bit;
  return read();
}

template <class T>
Status store(Result<T> value, T& field) {
  if (!value) return fail(value.error());
  field = std::move(*value);
  return {};
}

// A JSON array, each element read by `readElement` and appended.
template <class T, class F>
Result<std::vector<T>> readList(JsonCursor& c, F&& readElement) {
  if (auto s = c.expectKind(JsonKind::array); !s) return fail(s.error());
  std::vector<T> items;
  auto status = c.readArray([&]() -> Status {
    Result<T> item = readElement(c);
    if (!item) return fail(item.error());
    items.push_back(std::move(*item));
    return {};
  });
  if (!status) return fail(status.error());
  return items;
}

Result<BinAsset> parseBinAsset(JsonCursor& c) {
  if (auto s = c.expectKind(JsonKind::object); !s) return fail(s.error());
  BinAsset asset;
  unsigned seen = 0;
  auto status = c.readObject([&](const std::string& key) -> Status {
    if (key == "file") return readMember(seen, 1, [&] { return store(c.readString(), asset.file); });
    if (key == "addr") return readMember(seen, 2, [&] { return store(readInteger<std::uint16_t>(c), asset.addr); });
    return fail(ErrorCode::UnknownField);
  });
  if (!status) return fail(status.error());
  if (seen != 3) return fail(ErrorCode::MissingField);
  return asset;
}

Result<std::vector<BinAsset>> parseBinAssetEntry(JsonCursor& c) { return readList<BinAsset>(c, parseBinAsset); }

Result<std::string> readStringAt(JsonCursor& c) { return c.readString(); }

Result<BankLayoutBank> parseBank(JsonCursor& c) {
  if (auto s = c.expectKind(JsonKind::object); !s) return fail(s.error());
  BankLayoutBank bank;
  unsigned seen = 0;
  auto status = c.readObject([&](const std::string& key) -> Status {
    if (key == "id") return readMember(seen, 1, [&] { return store(readInteger<std::uint32_t>(c), bank.id); });
    if (key == "address") return readMember(seen, 2, [&] { return readOptionalInteger(c, bank.address); });
    if (key == "length") return readMember(seen, 4, [&] { return readOptionalInteger(c, bank.length); });
    if (key == "exclude") return readMember(seen, 8, [&] { return store(c.readBool(), bank.exclude); });
    if (key == "modules")
      return readMember(seen, 16, [&] { return store(readList<std::string>(c, readStringAt), bank.modules); });
    if (key == "bin_assets")
      return readMember(seen, 32, [&] { return store(parseBinAssetEntry(c), bank.bin_assets); });
    return fail(ErrorCode::UnknownField);
  });
  if (!status) return fail(status.error());
  if (!(seen & 1)) return fail(ErrorCode::MissingField);
  return bank;
}

}  // namespace

Result<BankLayout> parseBankLayout(std::string_view text) {
  JsonCursor c(text);
  if (auto s = c.expectKind(JsonKind::object); !s) return fail(s.error());
  BankLayout layout;
  unsigned seen = 0;
  auto status = c.readObject([&](const std::string& key) -> Status {
    if (key == "banks")
      return readMember(seen, 1, [&] { return store(readList<BankLayoutBank>(c, parseBank), layout.banks); });
    if (key == "bin_assets")
      return readMember(seen, 2, [&] { return store(parseBinAssetEntry(c), layout.bin_assets); });
    return fail(ErrorCode::UnknownField);
  });
  if (!status) return fail(status.error());
  c.skipSpace();
  if (!c.atEnd()) return fail(ErrorCode::SyntaxError);
  return layout;
}

std::optional<std::string> bankLayoutDir(std::string_view path) {
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (slash == 0) return std::string("/");
  return std::string(path.substr(0, slash));
}

}  // namespace mvn::driver
