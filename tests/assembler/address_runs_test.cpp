// The address runs against a plain set of addresses under random additions,
// erasures and shifts, wrapping at both ends of the address range included.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <set>

#include "assembler/asm_address_runs.h"

namespace mvn {
namespace {

// Drives AsmAddressRuns and a std::set with the same random operations and requires both to hold
// the same addresses. Each of 300 rounds starts both empty and applies 40 steps; expectSame
// expands the runs through addressesOf for a full comparison at about a quarter of the steps and
// at the round's end. The fixed seed makes a failing round repeatable.
constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();

std::set<std::int64_t> addressesOf(AsmAddressRuns& runs) {
  std::set<std::int64_t> out;
  for (const AsmAddressRun& r : runs.runs())
    for (std::int64_t a = r.first;; ++a) {
      out.insert(a);
      if (a == r.last) break;
    }
  return out;
}

void expectSame(AsmAddressRuns& runs, const std::set<std::int64_t>& model, int round) {
  ASSERT_EQ(addressesOf(runs), model) << "round " << round;
  ASSERT_EQ(runs.size(), model.size()) << "round " << round;
  ASSERT_EQ(runs.empty(), model.empty()) << "round " << round;
  // An empty set has no first or last element to dereference below.
  if (model.empty()) return;
  EXPECT_EQ(runs.lowest(), *model.begin()) << "round " << round;
  EXPECT_EQ(runs.highest(), *model.rbegin()) << "round " << round;
  const auto& r = runs.runs();
  // Neighbouring runs need a gap: 5-7 and 8-9 fail, since 7 + 1 is not below 8.
  for (std::size_t i = 1; i < r.size(); ++i) ASSERT_LT(r[i - 1].last + 1, r[i].first) << "runs touch";
}

TEST(AddressRunsTest, AgreesWithASetOfAddresses) {
  std::mt19937 rng(20261227);
  for (int round = 0; round < 300; ++round) {
    AsmAddressRuns runs;
    std::set<std::int64_t> model;
    const std::int64_t base = round % 3 == 0 ? kHighest - 40 : 1000;  // some rounds wrap
    for (int step = 0; step < 40; ++step) {
      // Unsigned addition makes the wrap well defined: from kHighest - 40, an offset of 41 gives
      // kLowest.
      const auto at = static_cast<std::int64_t>(static_cast<std::uint64_t>(base) + rng() % 80);
      switch (rng() % 5) {
        case 0:
        case 1: {
          // A count of 0 must leave both sides unchanged.
          const std::uint64_t count = rng() % 6;
          runs.add(at, count);
          for (std::uint64_t k = 0; k < count; ++k)
            model.insert(static_cast<std::int64_t>(static_cast<std::uint64_t>(at) + k));
          break;
        }
        case 2:
          runs.erase(at);
          model.erase(at);
          break;
        default: {
          if (at > kHighest - 30 || at < kLowest + 30) break;  // a shift never crosses the ends
          const std::int64_t to = at + static_cast<std::int64_t>(rng() % 20);
          runs.shiftDown(at, to);
          std::set<std::int64_t> moved;
          // Addresses in [at, to) drop by one; at lands on at - 1, and the set merges it with one
          // already there.
          for (std::int64_t a : model) moved.insert(a >= at && a < to ? a - 1 : a);
          model = std::move(moved);
          break;
        }
      }
      if (rng() % 4 == 0) expectSame(runs, model, round);
      EXPECT_EQ(runs.contains(at), model.contains(at)) << "round " << round;
    }
    expectSame(runs, model, round);
  }
}

}  // namespace
}  // namespace mvn
