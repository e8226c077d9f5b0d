#pragma once
// Sweeps that run the emulated machine over every operand pair. Most of their
// time goes to the emulator, which the sanitizer build leaves uninstrumented:
// there the code under test (code generator, assembler, runtime files) meets
// the same paths in a few cases as in all of them, so the build runs a seeded
// sample, and MVN_FULL_SWEEPS=1 (`make test-full`) asks for every case again.
// The normal build always sweeps everything.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace mvn::test {

inline bool fullSweeps() {
  if (!sampledSweepsBuild()) return true;
  const char* full = std::getenv("MVN_FULL_SWEEPS");
  return full != nullptr && std::string_view(full) != "" && std::string_view(full) != "0";
}

// `all` itself for a full sweep, else `count` of its elements drawn with `seed`
// (the first `keep` always among them: the edge cases), in their first order.
template <class T>
std::vector<T> sweepSample(const std::vector<T>& all, std::size_t count, std::uint32_t seed, std::size_t keep = 0) {
  if (fullSweeps() || count >= all.size()) return all;
  keep = std::min({keep, count, all.size()});
  std::vector<std::size_t> rest;
  for (std::size_t i = keep; i < all.size(); ++i) rest.push_back(i);
  std::mt19937 rng(seed);
  std::shuffle(rest.begin(), rest.end(), rng);
  rest.resize(count - keep);
  std::sort(rest.begin(), rest.end());
  std::vector<T> picked(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep));
  for (std::size_t i : rest) picked.push_back(all[i]);
  return picked;
}

// `all` itself for a full sweep, else `count` consecutive elements of it (wrapping
// round), the next ones for the next `index`: over the cases of a suite, every
// element is still met.
template <class T>
std::vector<T> rotatingSample(const std::vector<T>& all, std::size_t count, std::uint64_t index) {
  if (fullSweeps() || count >= all.size()) return all;
  std::vector<T> picked;
  for (std::size_t i = 0; i < count; ++i) picked.push_back(all[(index * count + i) % all.size()]);
  return picked;
}

}  // namespace mvn::test
