/*
 * Keeps a set of 64-bit addresses as inclusive runs. Additions go to the back of one vector,
 * extending the last run when they touch it, and a flag records whether the vector is still
 * ordered with gaps between its runs. Reads and edits call normalize() first, which sorts and
 * merges only when the flag is down, so even a query may reorder the vector.
 */
#include "assembler/asm_address_runs.h"

#include <algorithm>
#include <limits>

namespace mvn {

namespace {

constexpr std::int64_t kHighest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();

// Whether `b` starts inside `a` or right after it (`a` starting no later).
bool touches(const AsmAddressRun& a, const AsmAddressRun& b) { return a.last == kHighest || b.first <= a.last + 1; }

}  // namespace

void AsmAddressRuns::push(AsmAddressRun run) {
  if (!runs_.empty()) {
    AsmAddressRun& back = runs_.back();
    if (back.first <= run.first && touches(back, run)) {
      // The new run may lie wholly inside the last one, so its end must not shorten it.
      back.last = std::max(back.last, run.last);
      return;
    }
    // A run that starts beyond the last one keeps the order; pushing 5..6 after 10..12 clears the
    // flag.
    normalized_ = normalized_ && back.last < run.first;
  }
  runs_.push_back(run);
}

void AsmAddressRuns::add(std::int64_t first, std::uint64_t count) {
  if (count == 0) return;
  // Unsigned subtraction gives the right distance for a negative `first` too, where signed
  // arithmetic could overflow.
  const auto room = static_cast<std::uint64_t>(kHighest) - static_cast<std::uint64_t>(first);  // addresses after first
  if (count - 1 <= room) {
    push({first, static_cast<std::int64_t>(static_cast<std::uint64_t>(first) + (count - 1))});
    return;
  }
  push({first, kHighest});
  // From one below the highest address with count 5, room is 1: two addresses go above and 3 wrap
  // to the lowest.
  add(kLowest, count - 1 - room);
}

void AsmAddressRuns::normalize() {
  if (normalized_) return;
  std::sort(runs_.begin(), runs_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<AsmAddressRun> merged;
  merged.reserve(runs_.size());
  for (const AsmAddressRun& run : runs_) {
    if (!merged.empty() && touches(merged.back(), run)) {
      merged.back().last = std::max(merged.back().last, run.last);
      continue;
    }
    merged.push_back(run);
  }
  runs_ = std::move(merged);
  normalized_ = true;
}

const std::vector<AsmAddressRun>& AsmAddressRuns::runs() {
  normalize();
  return runs_;
}

bool AsmAddressRuns::contains(std::int64_t address) {
  normalize();
  auto it = std::upper_bound(runs_.begin(), runs_.end(), address,
                             [](std::int64_t a, const AsmAddressRun& r) { return a < r.first; });
  // Only the run before the first one starting past `address` can hold it.
  return it != runs_.begin() && std::prev(it)->last >= address;
}

std::uint64_t AsmAddressRuns::size() {
  normalize();
  std::uint64_t n = 0;
  for (const AsmAddressRun& r : runs_) n += static_cast<std::uint64_t>(r.last) - static_cast<std::uint64_t>(r.first) + 1;
  return n;
}

// The set must not be empty here.
std::int64_t AsmAddressRuns::lowest() { return runs().front().first; }
std::int64_t AsmAddressRuns::highest() { return runs().back().last; }

void AsmAddressRuns::erase(std::int64_t address) {
  normalize();
  auto it = std::upper_bound(runs_.begin(), runs_.end(), address,
                             [](std::int64_t a, const AsmAddressRun& r) { return a < r.first; });
  if (it == runs_.begin() || std::prev(it)->last < address) return;
  auto run = std::prev(it);
  if (run->first == address && run->last == address) {
    runs_.erase(run);
  } else if (run->first == address) {
    ++run->first;
  } else if (run->last == address) {
    --run->last;
  } else {
    const AsmAddressRun after{address + 1, run->last};
    // Erasing 5 from 3..8 leaves 3..4 and 6..8, still apart, so the flag stays valid.
    run->last = address - 1;
    runs_.insert(std::next(run), after);
  }
}

void AsmAddressRuns::shiftDown(std::int64_t from, std::int64_t to) {
  if (from >= to) return;
  normalize();
  std::vector<AsmAddressRun> out;
  out.reserve(runs_.size() + 2);
  // Each run cut at `from` and `to`: the middle piece moves, the others stay.
  for (const AsmAddressRun& r : runs_) {
    if (r.last < from || r.first >= to) {
      out.push_back(r);
      continue;
    }
    if (r.first < from) out.push_back({r.first, from - 1});
    // With from 10 and to 20, run 5..25 becomes 5..9, 9..18 and 20..25, which normalize() joins
    // into 5..18 and 20..25.
    out.push_back({std::max(r.first, from) - 1, std::min(r.last, to - 1) - 1});
    if (r.last >= to) out.push_back({to, r.last});
  }
  runs_ = std::move(out);
  normalized_ = false;
  normalize();
}

}  // namespace mvn
