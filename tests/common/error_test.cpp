/*
 * Checks the table that ties error numbers to names, in both directions. The codes run from 1 to
 * errorCount() without gaps, and some are pinned to fixed numbers.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/error.h"

namespace mvn {
namespace {

TEST(ErrorTable, NamesAreUniqueAndRoundTrip) {
  std::set<std::string> seen;
  // The upper bound is inclusive: errorCount() is itself the last valid code.
  for (std::size_t n = 1; n <= errorCount(); ++n) {
    auto code = static_cast<ErrorCode>(n);
    std::string name(errorName(code));
    EXPECT_TRUE(seen.insert(name).second) << "duplicate error name " << name;
    EXPECT_EQ(errorFromName(name), code);
  }
}

TEST(ErrorTable, FirstEntriesKeepTheirCodes) {
  EXPECT_EQ(static_cast<int>(ErrorCode::OutOfMemory), 1);
  EXPECT_EQ(errorName(ErrorCode::OutOfMemory), "OutOfMemory");
  EXPECT_EQ(errorName(ErrorCode::WriteFailed), "WriteFailed");
  EXPECT_EQ(errorName(ErrorCode::Ok), "Ok");
  // One past the last code must give the fallback name, not read beyond the table.
  EXPECT_EQ(errorName(static_cast<ErrorCode>(errorCount() + 1)), "Unknown");
  // An unlisted name gives Ok, so a caller must read Ok here as not found.
  EXPECT_EQ(errorFromName("NoSuchError"), ErrorCode::Ok);
}

// Callers compare these by number, so they must never move.
TEST(ErrorTable, NumberedCodesStayInPlace) {
  const std::pair<int, std::string_view> fixed[] = {
      {72, "NotConstant"},      {73, "InvalidOperator"}, {74, "CantConvertToType"},
      {75, "CantConvertNonNumericAtCompileTime"}, {76, "NotImplemented"},
      {83, "UnboundVar"},       {84, "Invalid"},
  };
  for (auto [code, name] : fixed) EXPECT_EQ(errorName(static_cast<ErrorCode>(code)), name) << code;
}

}  // namespace
}  // namespace mvn
