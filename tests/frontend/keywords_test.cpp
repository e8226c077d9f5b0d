/*
 * Guards the layout of KeywordTable and the lookup built on it. The table tests fix the order,
 * spelling and uniqueness of the rows, and the findKeyword tests then rely on these to match a
 * word in any case and return the upper-case name.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "frontend/keywords.h"

namespace mvn {
namespace {

TEST(KeywordTable, HoldsKeywordsThenTheNineTypeNamesInOrder) {
  // 119 keywords in rows 0 to 118, then nine type names in rows 119 to 127. A new keyword shifts
  // the type names, so the numbers here must move with it.
  ASSERT_EQ(KeywordTable.size(), 128u);
  EXPECT_EQ(KeywordTable.front().keyword, "abs");
  EXPECT_EQ(KeywordTable[118].keyword, "xor");
  const char* types[] = {"byte", "ubyte", "integer", "uinteger", "long", "ulong", "fixed", "float", "string"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(KeywordTable[119 + i].keyword, types[i]);
  // The keywords themselves are listed alphabetically except for the few
  // deliberate neighbours (at before asm, chr$ after chr, ...).
  EXPECT_EQ(KeywordTable[5].keyword, "at");
  EXPECT_EQ(KeywordTable[6].keyword, "asm");
}

TEST(KeywordTable, NamesAreUpperCaseKeywordsExceptTheThreeSigilRows) {
  int sigilRows = 0;
  for (const KeywordRow& row : KeywordTable) {
    EXPECT_EQ(asciiLower(row.keyword), std::string(row.keyword));
    // The name drops the "$": row "chr$" has the name CHR, and so is the same to the parser as
    // plain "chr".
    if (row.keyword.back() == '$') {
      ++sigilRows;
      EXPECT_EQ(std::string(row.name) + "$", asciiUpper(row.keyword));
    } else {
      EXPECT_EQ(std::string(row.name), asciiUpper(row.keyword));
    }
  }
  EXPECT_EQ(sigilRows, 3);
}

// With a repeated word, the row found would depend on how the table is searched.
TEST(KeywordTable, KeywordsAreUnique) {
  for (std::size_t i = 0; i < KeywordTable.size(); ++i)
    for (std::size_t j = i + 1; j < KeywordTable.size(); ++j)
      EXPECT_NE(KeywordTable[i].keyword, KeywordTable[j].keyword);
}

// "$" counts as part of the word. "chr$" has a row of its own, "len$" has none, and so the latter
// is free for use as a variable. "rem" is not reserved either: the lexer treats it as a comment.
TEST(FindKeyword, MatchesAnyCase) {
  struct Case {
    const char* text;
    const char* name;  // nullptr: not reserved
  } cases[] = {
      {"Print", "PRINT"}, {"PRINT", "PRINT"}, {"print", "PRINT"}, {"chr$", "CHR"}, {"Chr$", "CHR"},
      {"CHR", "CHR"},     {"inkey$", "INKEY"}, {"str$", "STR"},   {"uInteger", "UINTEGER"},
      {"rem", nullptr},   {"printx", nullptr}, {"", nullptr},     {"len$", nullptr},
  };
  for (const Case& c : cases) {
    const KeywordRow* row = findKeyword(c.text);
    if (c.name) {
      ASSERT_NE(row, nullptr) << c.text;
      EXPECT_EQ(row->name, c.name) << c.text;
    } else {
      EXPECT_EQ(row, nullptr) << c.text;
    }
  }
}

TEST(FindKeyword, SixtyFourCharactersAreNeverReserved) {
  std::string longWord(63, 'a');
  EXPECT_EQ(findKeyword(longWord), nullptr);
  // A reserved word padded to 64 characters with a word that would match
  // after truncation must not match either.
  std::string print64 = "print" + std::string(59, ' ');
  EXPECT_EQ(findKeyword(print64), nullptr);
  // The bare word is still found, which shows that the padding alone caused the refusal above.
  EXPECT_NE(findKeyword("print"), nullptr);
}

}  // namespace
}  // namespace mvn
