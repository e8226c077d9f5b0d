/*
 * Table-driven checks of the text helpers: integer parsing, trimming, case, splitting and joining,
 * UTF-8 and the escaping of control bytes. Failures carry the input text, which tells the rows of
 * a table apart.
 */
#include <gtest/gtest.h>

#include "common/text.h"

namespace mvn {
namespace {

TEST(ParseInteger, Table) {
  struct Case {
    std::string_view text;
    int base;
    std::int64_t value;  // meaningful when error is Ok
    ErrorCode error;
  };
  // An underscore is allowed between digits but not at either end, and a sign needs a digit after
  // it. The lowest 64-bit value must parse although its positive counterpart does not fit the
  // type.
  const Case cases[] = {
      {"0", 10, 0, ErrorCode::Ok},
      {"+42", 10, 42, ErrorCode::Ok},
      {"-42", 10, -42, ErrorCode::Ok},
      {"1_000", 10, 1000, ErrorCode::Ok},
      {"_1", 10, 0, ErrorCode::InvalidCharacter},
      {"1_", 10, 0, ErrorCode::InvalidCharacter},
      {"", 10, 0, ErrorCode::InvalidCharacter},
      {"-", 10, 0, ErrorCode::InvalidCharacter},
      {"ff", 16, 255, ErrorCode::Ok},
      {"FF", 16, 255, ErrorCode::Ok},
      {"102", 2, 0, ErrorCode::InvalidCharacter},
      {"9223372036854775807", 10, INT64_MAX, ErrorCode::Ok},
      {"-9223372036854775808", 10, INT64_MIN, ErrorCode::Ok},
      {"9223372036854775808", 10, 0, ErrorCode::Overflow},
      {"99999999999999999999999999", 10, 0, ErrorCode::Overflow},
  };
  for (const auto& c : cases) {
    auto r = parseInteger<std::int64_t>(c.text, c.base);
    // The value is compared only on success; in failing rows it is a filler 0.
    if (c.error == ErrorCode::Ok) {
      ASSERT_TRUE(r.has_value()) << c.text;
      EXPECT_EQ(*r, c.value) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

TEST(ParseInteger, NarrowTypes) {
  EXPECT_EQ(*parseInteger<std::uint8_t>("255"), 255);
  EXPECT_EQ(parseInteger<std::uint8_t>("256").error(), ErrorCode::Overflow);
  // A minus sign is valid text even for an unsigned type, so -1 is out of range and not a bad
  // character.
  EXPECT_EQ(parseInteger<std::uint8_t>("-1").error(), ErrorCode::Overflow);
  EXPECT_EQ(*parseInteger<std::uint16_t>("65535"), 65535);
  EXPECT_EQ(parseInteger<std::uint16_t>("65536").error(), ErrorCode::Overflow);
}

TEST(Text, TrimCaseSplitJoin) {
  EXPECT_EQ(trim(" \t a b \t"), "a b");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(asciiUpper("aBc1"), "ABC1");
  EXPECT_EQ(asciiLower("aBc1"), "abc1");
  EXPECT_TRUE(equalsIgnoreCase("Print", "PRINT"));
  // With the third argument true the empty piece between the two colons is dropped; by default it
  // is kept.
  EXPECT_EQ(split("a::b", ':', true), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(split("a::b", ':'), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(join({"a", "b"}, ", "), "a, b");
  EXPECT_EQ(joinWithDot("prog", "tap"), "prog.tap");
  EXPECT_EQ(formatCallText("F", "a, b"), "F(a, b)");
  EXPECT_EQ(lineDirectiveText(12, "x.bas"), "#line 12 \"x.bas\"");
}

TEST(Text, Utf8) {
  std::string out;
  // One code point for each encoded length, from one byte to four.
  for (std::uint32_t cp : {0x41u, 0xE9u, 0x20ACu, 0x1F600u}) appendUtf8(out, cp);
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // A length of 0 marks text that does not begin with a well-formed sequence, such as the lone
  // continuation byte 80.
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"A", 1}, {"\xC3\xA9", 2}, {"\xE2\x82\xAC", 3}, {"\xF0\x9F\x98\x80", 4},
      {"\xC0\xAF", 0},          // overlong
      {"\xED\xA0\x80", 0},      // surrogate
      {"\xF4\x90\x80\x80", 0},  // beyond U+10FFFF
      {"\xE2\x82", 0},          // cut short
      {"\x80", 0},
  };
  for (auto [text, n] : cases) EXPECT_EQ(utf8SequenceLength(text), n) << text;
}

TEST(Text, EscapeControlBytes) {
  // The row with a NUL gives its length, 3, because a view made from the bare literal would end
  // after the a. Tab and newline are escaped like other control bytes. C3 stays when A9 follows
  // but is escaped at the end of the text, where its second byte is lacking.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain text", "plain text"},
      {std::string_view("a\0b", 3), "a\\x00b"},
      {"\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
      {"tab\tline\n", "tab\\x09line\\x0A"},
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // well-formed UTF-8 stays
      {"\xFF\x80\xC3", "\\xFF\\x80\\xC3"},                        // stray bytes of a binary file
  };
  for (auto [text, escaped] : cases) EXPECT_EQ(escapeControlBytes(text), escaped) << text;
}

}  // namespace
}  // namespace mvn
