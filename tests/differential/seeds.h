#pragma once
// The seeds a differential suite runs: [first, first + count), from the
// environment (MVN_DIFF_FIRST, MVN_DIFF_COUNT) when set, as `make
// fuzz-programs` does, else the fixed set the suite always runs: a few hundred
// programs in the normal build; the sanitizer build, where every compile is
// several times slower, runs a share of them to watch the compiler over the
// same kinds of program.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace mvn::test {

inline std::vector<std::uint64_t> differentialSeeds(std::uint64_t first, std::uint64_t count) {
  if (const char* f = std::getenv("MVN_DIFF_FIRST")) first = std::strtoull(f, nullptr, 10);
  if (const char* c = std::getenv("MVN_DIFF_COUNT")) count = std::strtoull(c, nullptr, 10);
  std::vector<std::uint64_t> seeds;
  for (std::uint64_t s = first; s < first + count; ++s) seeds.push_back(s);
  return seeds;
}

}  // namespace mvn::test
