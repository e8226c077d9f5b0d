// The strict JSON reader shared by the bank layout, the mvnpack job and the
// paging configuration readers.
#include "common/json.h"

#include <gtest/gtest.h>

#include <string>

namespace mvn::json {
namespace {

TEST(Json, TreeKeepsMembersInDocumentOrder) {
  auto v = parse(R"( {"b": [1, -2, 3.5e0, "x\u00e9", true, null], "a": {"c": {}}} )");
  ASSERT_TRUE(v) << errorName(v.error());
  ASSERT_EQ(v->kind, Value::Kind::object);
  ASSERT_EQ(v->members.size(), 2u);
  EXPECT_EQ(v->members[0].first, "b");
  EXPECT_EQ(v->members[1].first, "a");
  const auto& items = v->members[0].second.items;
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(asInteger<int>(items[0]), 1);
  EXPECT_EQ(asInteger<int>(items[1]), -2);
  EXPECT_EQ(items[2].kind, Value::Kind::floating);
  EXPECT_EQ(items[2].text, "3.5e0") << "kept as written";
  EXPECT_EQ(asString(items[3]), "x\xC3\xA9");
  EXPECT_EQ(asBool(items[4]), true);
  EXPECT_EQ(items[5].kind, Value::Kind::null);
}

TEST(Json, RefusedTextsNameTheirFault) {
  // The limit is inclusive: kMaxDepth nested arrays parse and one more is refused. Parsing the
  // first shows that the second fails for its depth and not its shape.
  const std::string deep = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  const std::string tooDeep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  ASSERT_TRUE(parse(deep));
  struct Case {
    std::string text;
    ErrorCode error;
  };
  const Case cases[] = {
      {"", ErrorCode::UnexpectedEndOfInput},
      {" \n", ErrorCode::UnexpectedEndOfInput},
      {R"({"a": [1, )", ErrorCode::UnexpectedEndOfInput},
      {R"({"a": "text)", ErrorCode::UnexpectedEndOfInput},
      {R"({"a": 1.)", ErrorCode::UnexpectedEndOfInput},
      {R"({"a": tr)", ErrorCode::UnexpectedEndOfInput},
      {R"({"a": 1.})", ErrorCode::SyntaxError},
      {R"({"a": 1} x)", ErrorCode::SyntaxError},
      {R"({"a": 01})", ErrorCode::SyntaxError},
      {R"({'a': 1})", ErrorCode::SyntaxError},
      {R"({"a": "\ud800"})", ErrorCode::SyntaxError},
      {"{\"a\": \"tab\there\"}", ErrorCode::SyntaxError},
      {"\xEF\xBB\xBF{}", ErrorCode::SyntaxError},
      {"{\"a\": \"\xFF\"}", ErrorCode::InvalidUtf8},
      {"{\"a\": \"\xC0\xAF\"}", ErrorCode::InvalidUtf8},
      {"{\"a\": \"\xED\xA0\x80\"}", ErrorCode::InvalidUtf8},
      {R"({"a": 1e999})", ErrorCode::Overflow},
      {R"({"a": 1, "a": 2})", ErrorCode::DuplicateField},
      {R"({"a": 1, "\u0061": 2})", ErrorCode::DuplicateField},
      {R"([{"x": {"k": 1, "k": 1}}])", ErrorCode::DuplicateField},
      {tooDeep, ErrorCode::LimitExceeded},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_FALSE(v) << c.text;
    // Names are compared rather than codes so that a failure prints readable words.
    EXPECT_EQ(errorName(v.error()), errorName(c.error)) << c.text;
  }
  // The same key in sibling objects is no repeat.
  EXPECT_TRUE(parse(R"([{"k": 1}, {"k": 2}])"));
}

TEST(Json, IntegersAreExactWhateverTheirSpelling) {
  struct Case {
    std::string number;
    std::int64_t lo, hi;
    Result<std::int64_t> expected;
  };
  const auto overflow = fail(ErrorCode::Overflow);
  const auto fraction = fail(ErrorCode::InvalidNumber);
  // The value counts, not the spelling: 3.2768e4 is 32768 and 100e-2 is 1. A fraction is reported
  // ahead of the range, so 65535.00001 and -1.5 give InvalidNumber although both also lie outside
  // 0 to 65535. The cases at the 64-bit limits rule out a detour through double, which cannot tell
  // 9223372036854775807 from 9223372036854775808.
  const Case cases[] = {
      {"32768", 0, 65535, 32768},
      {"3.2768e4", 0, 65535, 32768},
      {"32768.000", 0, 65535, 32768},
      {"100e-2", 0, 65535, 1},
      {"-0", 0, 65535, 0},
      {"-0.0e5", 0, 65535, 0},
      {"0.0e99999999999999999999", 0, 65535, 0},
      {"-9223372036854775808", INT64_MIN, INT64_MAX, INT64_MIN},
      {"-9.223372036854775808e18", INT64_MIN, INT64_MAX, INT64_MIN},
      {"9223372036854775807", INT64_MIN, INT64_MAX, INT64_MAX},
      {"9223372036854775808", INT64_MIN, INT64_MAX, overflow},
      {"18446744073709551616", 0, 65535, overflow},
      {"65536", 0, 65535, overflow},
      {"-1", 0, 65535, overflow},
      {"1e300", 0, 65535, overflow},
      {"-1e300", INT64_MIN, INT64_MAX, overflow},
      {"1.5", 0, 65535, fraction},
      {"-1.5", 0, 65535, fraction},
      {"65535.00001", 0, 65535, fraction},
      {"1e-999", 0, 65535, fraction},
  };
  for (const auto& c : cases) {
    auto v = parse("[" + c.number + "]");
    // Each of these numbers parses, even 1e300 and 1e-999, so the refusals below come from
    // integerIn and its bounds. A number too large for the parser, such as 1e999, would already
    // fail here.
    ASSERT_TRUE(v) << c.number;
    auto n = integerIn(v->items.at(0), c.lo, c.hi);
    // Checked first, because the branches below compare only when both sides agree on success or
    // failure; a mismatch would otherwise go unnoticed.
    EXPECT_EQ(n.has_value(), c.expected.has_value()) << c.number;
    if (n && c.expected) {
      EXPECT_EQ(*n, *c.expected) << c.number;
    } else if (!n && !c.expected) {
      EXPECT_EQ(errorName(n.error()), errorName(c.expected.error())) << c.number;
    }
  }
  auto text = parse(R"(["1", null, [], {}])");
  ASSERT_TRUE(text);
  // The string "1" is refused like the others: text is not converted to a number.
  for (const Value& item : text->items) EXPECT_EQ(integerIn(item, 0, 1).error(), ErrorCode::UnexpectedToken);
}

TEST(Json, FieldsOfAnObject) {
  static constexpr std::array<std::string_view, 2> kFields = {"a", "b"};
  auto v = parse(R"({"b": 2, "x": 0})");
  ASSERT_TRUE(v);
  std::vector<std::size_t> order;
  // The callback gets the index of the field in kFields, not its name, so the order of that array
  // matters to it.
  auto record = [&](std::size_t field, const Value&) -> Status {
    order.push_back(field);
    return {};
  };
  EXPECT_EQ(readFields(*v, kFields, UnknownKeys::refuse, record).error(), ErrorCode::UnknownField);
  // Key b comes before the unknown x, so the refused call may already have recorded it.
  order.clear();
  auto seen = readFields(*v, kFields, UnknownKeys::skip, record);
  ASSERT_TRUE(seen);
  // Only b is known and present, and its index is 1; x is skipped without a call.
  EXPECT_EQ(order, std::vector<std::size_t>{1});
  EXPECT_TRUE(requireFields(*seen, {1}));
  // Field 0 is a, which the object lacks, so asking for both fails although b was seen.
  EXPECT_EQ(requireFields(*seen, {0, 1}).error(), ErrorCode::MissingField);
  auto notObject = parse("[]");
  ASSERT_TRUE(notObject);
  EXPECT_EQ(readFields(*notObject, kFields, UnknownKeys::skip, record).error(), ErrorCode::UnexpectedToken);
}

}  // namespace
}  // namespace mvn::json
