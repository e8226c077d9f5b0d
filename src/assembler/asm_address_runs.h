#pragma once
// The addresses a unit has laid a byte or a label at, kept as runs of
// consecutive addresses rather than one entry per byte: a unit of code is a
// handful of runs however large it is.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mvn {

struct AsmAddressRun {
  std::int64_t first = 0;
  std::int64_t last = 0;  // inclusive, so that a run may end at the highest address
};

class AsmAddressRuns {
 public:
  // `count` addresses from `first`, wrapping from the highest address to the
  // lowest as the location counter does. A run that touches the one added
  // before it extends it, so code laid in order stays one run.
  void add(std::int64_t first, std::uint64_t count);

  bool empty() const { return runs_.empty(); }
  bool contains(std::int64_t address);
  // The number of addresses held.
  std::uint64_t size();
  std::int64_t lowest();
  std::int64_t highest();

  // Drops one address.
  void erase(std::int64_t address);
  // Moves every address in [from, to) down by one; one that lands on an
  // address already held merges with it.
  void shiftDown(std::int64_t from, std::int64_t to);

  // Ordered, disjoint and no two touching.
  const std::vector<AsmAddressRun>& runs();

 private:
  void normalize();
  void push(AsmAddressRun run);

  std::vector<AsmAddressRun> runs_;
  bool normalized_ = true;
};

}  // namespace mvn
