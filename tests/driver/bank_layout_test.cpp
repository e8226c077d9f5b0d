/*
 * Checks how a bank layout document in JSON is turned into a layout, and how the folder of such a
 * document is cut out of its path. Accepted documents are inspected field by field on the returned
 * value. Refused ones run from a table that pairs each text with the one error code it must give.
 * All of it works on strings, so no test here touches the file system.
 */
#include "driver/bank_layout.h"

#include <gtest/gtest.h>

namespace mvn::driver {
namespace {

TEST(BankLayout, ReadsTheWholeDocument) {
  auto layout = parseBankLayout(R"({
    "banks": [
      {"id": 3, "address": 49152, "length": null, "exclude": false, "modules": ["gfx", "snd\u00e9"],
       "bin_assets": [{"file": "tiles.bin", "addr": 50000}]},
      {"id": 4.0, "exclude": true, "length": 1e3}
    ],
    "bin_assets": [{"addr": 0, "file": "a\\b\"c"}]
  })");
  // An assertion, because the lines below dereference the result.
  ASSERT_TRUE(layout) << errorName(layout.error());
  ASSERT_EQ(layout->banks.size(), 2u);
  const auto& b0 = layout->banks[0];
  EXPECT_EQ(b0.id, 3u);
  EXPECT_EQ(b0.address, 49152);
  // A null length reads the same as one left out: no value, not zero.
  EXPECT_FALSE(b0.length);
  EXPECT_FALSE(b0.exclude);
  EXPECT_EQ(b0.modules, (std::vector<std::string>{"gfx", "snd\xc3\xa9"}));
  ASSERT_EQ(b0.bin_assets.size(), 1u);
  EXPECT_EQ(b0.bin_assets[0].file, "tiles.bin");
  EXPECT_EQ(b0.bin_assets[0].addr, 50000);
  const auto& b1 = layout->banks[1];
  // Whole numbers may be written with a fraction or an exponent: 4.0 gives id 4, and 1e3 gives
  // length 1000 below.
  EXPECT_EQ(b1.id, 4u);
  EXPECT_TRUE(b1.exclude);
  EXPECT_EQ(b1.length, 1000);
  // Bank 4 gives neither address nor modules; optional fields left out stay empty.
  EXPECT_FALSE(b1.address);
  EXPECT_TRUE(b1.modules.empty());
  ASSERT_EQ(layout->bin_assets.size(), 1u);
  EXPECT_EQ(layout->bin_assets[0].file, "a\\b\"c");
  EXPECT_FALSE(layout->present);  // the caller marks it
}

TEST(BankLayout, EmptyObjectAndDefaults) {
  // White space before and after the document is accepted, while other text after it is a
  // SyntaxError in the table below.
  auto layout = parseBankLayout(" {} \n");
  ASSERT_TRUE(layout);
  EXPECT_TRUE(layout->banks.empty());
  EXPECT_TRUE(layout->bin_assets.empty());
}

TEST(BankLayout, RefusedDocumentsNameTheirFault) {
  struct Case {
    std::string_view json;
    ErrorCode error;
  };
  // Rows are grouped by error code. The Overflow rows sit just past the range where they can:
  // 65536 and -1 for a 16-bit address, 4294967296 for a 32-bit id. A huge value such as 1e999 is
  // an Overflow, but a fraction such as 1.5 or 1e-999 is an InvalidNumber.
  const Case cases[] = {
      {R"({"banks": [{"address": 1}]})", ErrorCode::MissingField},
      {R"({"bin_assets": [{"file": "x"}]})", ErrorCode::MissingField},
      {R"({"bin_assets": [{"addr": 1}]})", ErrorCode::MissingField},
      {R"({"bank": []})", ErrorCode::UnknownField},
      {R"({"banks": [{"id": 1, "name": "x"}]})", ErrorCode::UnknownField},
      {R"({"bin_assets": [{"file": "x", "addr": 1, "size": 2}]})", ErrorCode::UnknownField},
      {R"({"banks": [], "banks": []})", ErrorCode::DuplicateField},
      {R"({"banks": [{"id": 1, "id": 2}]})", ErrorCode::DuplicateField},
      {R"({"bin_assets": [{"file": "x", "file": "y", "addr": 1}]})", ErrorCode::DuplicateField},
      {R"({"banks": {}})", ErrorCode::UnexpectedToken},
      {R"({"banks": [{"id": "1"}]})", ErrorCode::UnexpectedToken},
      {R"({"banks": [{"id": null}]})", ErrorCode::UnexpectedToken},
      {R"({"banks": [{"id": 1, "exclude": 0}]})", ErrorCode::UnexpectedToken},
      {R"({"banks": [{"id": 1, "modules": [1]}]})", ErrorCode::UnexpectedToken},
      {R"({"banks": [{"id": 1, "modules": [[[[[[]]]]]]}]})", ErrorCode::UnexpectedToken},
      {R"({"bin_assets": [{"file": 1, "addr": 1}]})", ErrorCode::UnexpectedToken},
      {R"([])", ErrorCode::UnexpectedToken},
      {R"("text")", ErrorCode::UnexpectedToken},
      {R"({"bin_assets": [{"file": "x", "addr": 65536}]})", ErrorCode::Overflow},
      {R"({"bin_assets": [{"file": "x", "addr": -1}]})", ErrorCode::Overflow},
      {R"({"banks": [{"id": 4294967296}]})", ErrorCode::Overflow},
      {R"({"banks": [{"id": 1, "address": 99999999999999999999}]})", ErrorCode::Overflow},
      {R"({"banks": [{"id": 1, "address": 1e300}]})", ErrorCode::Overflow},
      {R"({"banks": [{"id": 1, "address": 1e999}]})", ErrorCode::Overflow},
      {R"({"banks": [{"id": 1.5}]})", ErrorCode::InvalidNumber},
      {R"({"banks": [{"id": 1e-999}]})", ErrorCode::InvalidNumber},
      {"", ErrorCode::UnexpectedEndOfInput},
      {"   ", ErrorCode::UnexpectedEndOfInput},
      {R"({"banks": [)", ErrorCode::UnexpectedEndOfInput},
      {R"({"banks)", ErrorCode::UnexpectedEndOfInput},
      {R"({} x)", ErrorCode::SyntaxError},
      {R"({} {})", ErrorCode::SyntaxError},
      {R"({"banks": [],})", ErrorCode::SyntaxError},
      {R"({banks: []})", ErrorCode::SyntaxError},
      {R"({"banks": [{"id": 01}]})", ErrorCode::SyntaxError},
      {R"({"banks": [{"id": 1, "exclude": tru}]})", ErrorCode::SyntaxError},
      {R"({"banks": [{"id": 1, "exclude": trueish}]})", ErrorCode::SyntaxError},
      {R"({"bin_assets": [{"file": "\x", "addr": 1}]})", ErrorCode::SyntaxError},
      {R"({"bin_assets": [{"file": "\ud800", "addr": 1}]})", ErrorCode::SyntaxError},
      {"{\"bin_assets\": [{\"file\": \"a\nb\", \"addr\": 1}]}", ErrorCode::SyntaxError},
      {"{\"bin_assets\": [{\"file\": \"\xff\", \"addr\": 1}]}", ErrorCode::InvalidUtf8},
      {"{\"bin_assets\": [{\"file\": \"\xc0\xaf\", \"addr\": 1}]}", ErrorCode::InvalidUtf8},
      {"\xef\xbb\xbf{}", ErrorCode::SyntaxError},
  };
  for (const auto& c : cases) {
    auto r = parseBankLayout(c.json);
    // A document wrongly accepted ends the test here, since the next line needs an error to read;
    // a wrong code only fails its own row.
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(errorName(r.error()), errorName(c.error)) << c.json;
  }
}

TEST(BankLayout, DirectoryOfThePath) {
  EXPECT_EQ(bankLayoutDir("layouts/b.json"), "layouts");
  EXPECT_EQ(bankLayoutDir("a/b/c.json"), "a/b");
  // The root keeps its slash, as cutting it would leave an empty name.
  EXPECT_EQ(bankLayoutDir("/b.json"), "/");
  // A bare file name gives no value at all, so callers can tell it from a named folder.
  EXPECT_FALSE(bankLayoutDir("b.json"));
}

}  // namespace
}  // namespace mvn::driver
