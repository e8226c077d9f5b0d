/*
 * Builds a Value tree from the JSON library's SAX events, so that repeated keys and nesting depth
 * are checked while the text is still being read. parse runs a TreeBuilder whose event handlers
 * return true to go on or false to stop, and the error recorded at a stop becomes the result.
 * Scalars enter through add, containers through open and close, and both attach values with place.
 * The readers at the end convert a finished Value; integerIn passes floating values to
 * exactInteger, which works on the written digits and so never rounds.
 */
#include "common/json.h"
#include "common/text.h"

#include <algorithm>
#include <new>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace mvn::json {
namespace {

using Json = nlohmann::json;

// Builds the tree from the reader's events and stops the read at the first
// fault, so that the first fault in the text is the one reported.
class TreeBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit TreeBuilder(std::size_t textSize) : textSize_(textSize) {}

  // Complete only when the read succeeds; after a stop it holds whatever was built so far.
  Value root;
  ErrorCode error = ErrorCode::Ok;

  bool null() override { return add(Value{}); }
  bool boolean(bool value) override {
    Value v;
    v.kind = Value::Kind::boolean;
    v.boolean = value;
    return add(std::move(v));
  }
  bool number_integer(number_integer_t value) override {
    Value v;
    v.kind = Value::Kind::integer;
    v.integer = value;
    return add(std::move(v));
  }
  // The library reports non-negative integers here and negative ones through number_integer: 5
  // becomes unsigned_integer, -5 becomes integer.
  bool number_unsigned(number_unsigned_t value) override {
    Value v;
    v.kind = Value::Kind::unsigned_integer;
    v.unsigned_integer = value;
    return add(std::move(v));
  }
  // Kept as written: a double cannot tell 1e-999 (a fraction) from 0.
  bool number_float(number_float_t, const string_t& written) override {
    // An integer too large for 64 bits also arrives here, as plain digits without a point or
    // exponent.
    Value v;
    v.kind = Value::Kind::floating;
    v.text = written;
    return add(std::move(v));
  }
  bool string(string_t& value) override {
    Value v;
    v.kind = Value::Kind::string;
    v.text = std::move(value);
    return add(std::move(v));
  }
  bool binary(binary_t&) override { return stop(ErrorCode::SyntaxError); }
  bool start_object(std::size_t) override {
    Value v;
    v.kind = Value::Kind::object;
    return open(std::move(v));
  }
  bool key(string_t& value) override {
    if (!keys_.back().insert(value).second) return stop(ErrorCode::DuplicateField);
    // One slot is enough: the value's event comes next, and place uses the key up before a nested
    // object can bring another.
    pendingKey_ = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    Value v;
    v.kind = Value::Kind::array;
    return open(std::move(v));
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    // The reader counts the end of the text as one character read past it.
    if (position > textSize_) return stop(ErrorCode::UnexpectedEndOfInput);
    // These two cases are told apart only by the wording of the library's message; if that wording
    // changed, both would come out as SyntaxError.
    const std::string_view what = ex.what();
    if (what.find("UTF-8") != std::string_view::npos) return stop(ErrorCode::InvalidUtf8);
    if (what.find("number overflow") != std::string_view::npos) return stop(ErrorCode::Overflow);
    return stop(ErrorCode::SyntaxError);
  }

 private:
  bool stop(ErrorCode code) {
    if (error == ErrorCode::Ok) error = code;
    return false;
  }

  // The returned pointer stays valid while the value is an open container, because its parent's
  // vector gets no new element until close has taken the child off path_.
  Value* place(Value value) {
    if (path_.empty()) {
      root = std::move(value);
      return &root;
    }
    Value& parent = *path_.back();
    if (parent.kind == Value::Kind::array) {
      parent.items.push_back(std::move(value));
      return &parent.items.back();
    }
    parent.members.emplace_back(std::move(pendingKey_), std::move(value));
    return &parent.members.back().second;
  }
  bool add(Value value) {
    place(std::move(value));
    return true;
  }

  bool open(Value value) {
    // Tested before anything is placed: 256 containers may be open at once, and the 257th stops
    // the read.
    if (path_.size() >= kMaxDepth) return stop(ErrorCode::LimitExceeded);
    const bool object = value.kind == Value::Kind::object;
    path_.push_back(place(std::move(value)));
    if (object) keys_.emplace_back();
    return true;
  }
  bool close() {
    // Arrays have no key set, so popping one for them would discard the keys of the enclosing
    // object.
    if (path_.back()->kind == Value::Kind::object) keys_.pop_back();
    path_.pop_back();
    return true;
  }

  std::size_t textSize_;
  std::vector<Value*> path_;  // the open containers; only the last one grows
  // One set for each open object, innermost last.
  std::vector<std::unordered_set<std::string>> keys_;
  std::string pendingKey_;
};

// The exact value of a number's text by the JSON grammar, which the reader has
// checked: InvalidNumber when it has a fractional part, Overflow outside
// [lo, hi]. "1e3", "32768.000" and "100e-2" are integers.
Result<std::int64_t> exactInteger(std::string_view text, std::int64_t lo, std::int64_t hi) {
  // For "-100e-2" the digits are "100" and the exponent -2; moving the trailing zeros over leaves
  // "1" and 0, so the result is -1.
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  std::string digits;
  std::size_t i = 0;
  while (i < text.size() && isDigit(text[i])) digits += text[i++];
  // From here on the magnitude is digits times ten to the power of exponent. Each fraction digit
  // joins digits and lowers the exponent: "32.50" becomes 3250 and -2.
  std::int64_t exponent = 0;
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && isDigit(text[i]); ++i) {
      digits += text[i];
      --exponent;
    }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    // Saturated far beyond any digit count a document can hold.
    std::int64_t e = 0;
    // Clamping at each step also keeps e * 10 within 64 bits.
    for (; i < text.size() && isDigit(text[i]); ++i) e = std::min<std::int64_t>(e * 10 + (text[i] - '0'), 1'000'000'000);
    exponent += negativeExponent ? -e : e;
  }
  const std::size_t first = digits.find_first_not_of('0');
  // Zero is settled here whatever its exponent ("0e999", "-0.0"); the loop below needs a non-zero
  // digit to stop at.
  if (first == std::string::npos) return lo <= 0 && 0 <= hi ? Result<std::int64_t>(0) : fail(ErrorCode::Overflow);
  digits.erase(0, first);
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  // With no trailing zeros left, a negative exponent means a real fraction: "2.50" ends as 25 and
  // -1.
  if (exponent < 0) return fail(ErrorCode::InvalidNumber);
  // 64-bit bounds have at most 19 digits, so longer values cannot fit. Checking before the append
  // keeps "1e1000000000" from allocating a billion zeros, and what remains fits __int128.
  if (static_cast<std::int64_t>(digits.size()) + exponent > 20) return fail(ErrorCode::Overflow);
  digits.append(static_cast<std::size_t>(exponent), '0');
  __int128 magnitude = 0;
  for (char c : digits) magnitude = magnitude * 10 + (c - '0');
  const __int128 value = negative ? -magnitude : magnitude;
  if (value < lo || value > hi) return fail(ErrorCode::Overflow);
  return static_cast<std::int64_t>(value);
}

}  // namespace

Result<Value> parse(std::string_view text) {
  // The standard reader skips a byte-order mark; a document here has none.
  if (text.starts_with("\xEF\xBB\xBF")) return fail(ErrorCode::SyntaxError);
  try {
    TreeBuilder builder(text.size());
    // False when a handler stopped the read.
    const bool ok = Json::sax_parse(text, &builder);
    if (!ok || builder.error != ErrorCode::Ok)
      return fail(builder.error == ErrorCode::Ok ? ErrorCode::SyntaxError : builder.error);
    return std::move(builder.root);
  } catch (const std::bad_alloc&) {
    return fail(ErrorCode::OutOfMemory);
  }
}

Result<std::int64_t> integerIn(const Value& value, std::int64_t lo, std::int64_t hi) {
  switch (value.kind) {
    case Value::Kind::integer:
      if (value.integer < lo || value.integer > hi) return fail(ErrorCode::Overflow);
      return value.integer;
    case Value::Kind::unsigned_integer:
      // A negative hi must be caught first: cast to unsigned, -1 would become the largest value
      // and let everything through. Past this line the value fits a signed 64-bit integer, so the
      // casts below are exact.
      if (hi < 0 || value.unsigned_integer > static_cast<std::uint64_t>(hi)) return fail(ErrorCode::Overflow);
      if (static_cast<std::int64_t>(value.unsigned_integer) < lo) return fail(ErrorCode::Overflow);
      return static_cast<std::int64_t>(value.unsigned_integer);
    case Value::Kind::floating: return exactInteger(value.text, lo, hi);
    default: return fail(ErrorCode::UnexpectedToken);
  }
}

Result<std::string> asString(const Value& value) {
  if (value.kind != Value::Kind::string) return fail(ErrorCode::UnexpectedToken);
  return value.text;
}

Result<bool> asBool(const Value& value) {
  if (value.kind != Value::Kind::boolean) return fail(ErrorCode::UnexpectedToken);
  return value.boolean;
}

}  // namespace mvn::json
