#pragma once
// The one strict JSON reader of the program: a whole document into a tree whose
// objects keep their members in document order. It refuses what the standard
// reader's own tree would take in silence: a key given twice in one object, a
// byte-order mark, text that is not UTF-8, and nesting deeper than kMaxDepth.
// The typed readers below turn a value into what a document's field holds.
#include <algorithm>
#include <array>
#include <bitset>
#include <concepts>
#include <initializer_list>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace mvn::json {

// No document the program reads comes near this; the bound keeps the tree's
// recursive destruction shallow.
inline constexpr std::size_t kMaxDepth = 256;

struct Value {
  enum class Kind : std::uint8_t { null, boolean, integer, unsigned_integer, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  std::string text;  // a string's value; a floating number's text as written
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;
};

// One JSON document, all of the text. SyntaxError (not JSON, a byte-order mark,
// text after the document), UnexpectedEndOfInput (the text ends inside it),
// InvalidUtf8, Overflow (a number beyond a double), DuplicateField,
// LimitExceeded (nested deeper than kMaxDepth).
Result<Value> parse(std::string_view text);

// The exact value of a number in [lo, hi]: UnexpectedToken when it is not a
// number, InvalidNumber when it has a fractional part, Overflow outside the
// range. A number written with a fraction or an exponent counts when its value
// is integral ("1e3", "32768.0").
Result<std::int64_t> integerIn(const Value& value, std::int64_t lo, std::int64_t hi);

template <std::integral T>
  requires(sizeof(T) < sizeof(std::int64_t) || std::signed_integral<T>)
Result<T> asInteger(const Value& value) {
  auto v = integerIn(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  if (!v) return fail(v.error());
  return static_cast<T>(*v);
}

// UnexpectedToken for a value of another kind.
Result<std::string> asString(const Value& value);
Result<bool> asBool(const Value& value);

// Calls `member(key, value)` for every member of an object, in document order,
// and stops at its first failure; UnexpectedToken when the value is no object.
template <class F>
Status forEachMember(const Value& value, F&& member) {
  if (value.kind != Value::Kind::object) return fail(ErrorCode::UnexpectedToken);
  for (const auto& [key, item] : value.members)
    if (auto s = member(key, item); !s) return fail(s.error());
  return {};
}

// Reads every element of an array with `read` into a list; UnexpectedToken when
// the value is no array.
template <class T, class F>
Result<std::vector<T>> list(const Value& value, F&& read) {
  if (value.kind != Value::Kind::array) return fail(ErrorCode::UnexpectedToken);
  std::vector<T> out;
  out.reserve(value.items.size());
  for (const Value& item : value.items) {
    Result<T> one = read(item);
    if (!one) return fail(one.error());
    out.push_back(std::move(*one));
  }
  return out;
}

// What an object's key outside its field names is: an error, or a member to pass over.
enum class UnknownKeys : bool { refuse, skip };

// Reads an object whose known keys are `names`: `read(index, value)` for every
// member with a known key, in document order. A key outside them is
// UnknownField unless `unknown` says skip. Returns which fields were seen.
template <std::size_t N, class F>
Result<std::bitset<N>> readFields(const Value& value, const std::array<std::string_view, N>& names,
                                  UnknownKeys unknown, F&& read) {
  std::bitset<N> seen;
  auto s = forEachMember(value, [&](const std::string& key, const Value& item) -> Status {
    const auto at = std::find(names.begin(), names.end(), key);
    if (at == names.end()) return unknown == UnknownKeys::skip ? Status{} : fail(ErrorCode::UnknownField);
    const auto index = static_cast<std::size_t>(at - names.begin());
    seen[index] = true;
    return read(index, item);
  });
  if (!s) return fail(s.error());
  return seen;
}

// MissingField unless every field in `required` was seen.
template <std::size_t N>
Status requireFields(const std::bitset<N>& seen, std::initializer_list<std::size_t> required) {
  for (std::size_t index : required)
    if (!seen[index]) return fail(ErrorCode::MissingField);
  return {};
}

// Stores a reader's value into a field, or passes its failure on.
template <class T, class R>
Status store(R&& result, T& field) {
  if (!result) return fail(result.error());
  field = std::move(*result);
  return {};
}

}  // namespace mvn::json
