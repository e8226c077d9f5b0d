/*
 * Checks that the emitter table is strictly ordered by name length, then alphabetically, and that
 * the per-length index points at the first name of each length.
 */
#include <gtest/gtest.h>

#include "codegen/codegen.h"

namespace mvn {
namespace {

TEST(QuadEmitterMap, SortedByLengthWithBucketStarts) {
  for (std::size_t i = 1; i < QuadEmitterMap.size(); ++i) {
    const auto& a = QuadEmitterMap[i - 1].name;
    const auto& b = QuadEmitterMap[i].name;
    ASSERT_TRUE(a.size() < b.size() || (a.size() == b.size() && a < b)) << a << " / " << b;
  }
  for (std::size_t n = 2; n < QuadEmitterFirstIndex.size(); ++n) {
    std::size_t first = QuadEmitterFirstIndex[n];
    // This also fails if some length n has no name.
    EXPECT_EQ(QuadEmitterMap[first].name.size(), n);
    if (first > 0) {
      EXPECT_LT(QuadEmitterMap[first - 1].name.size(), n);
    }
  }
  EXPECT_EQ(QuadEmitterMap.front().name.size(), 2u);
  EXPECT_EQ(QuadEmitterMap.back().name.size(), 11u);
}

}  // namespace
}  // namespace mvn
