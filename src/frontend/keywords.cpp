/*
 * Finds a word's keyword row by folding ASCII capitals into a stack buffer, which the length check
 * keeps within bounds, and scanning the table.
 */
#include "frontend/keywords.h"

namespace mvn {

const KeywordRow* findKeyword(std::string_view text) {
  if (text.size() >= MaxKeywordLength) return nullptr;
  char lower[MaxKeywordLength];
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::string_view key(lower, text.size());
  for (const KeywordRow& row : KeywordTable)
    if (row.keyword == key) return &row;
  return nullptr;
}

}  // namespace mvn
