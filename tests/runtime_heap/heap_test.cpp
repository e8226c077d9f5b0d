// The allocator: first fit with joining of free neighbours, frees that cannot
// damage the heap, running out of memory, and a long random run checked after
// every step.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "routine_machine.h"

namespace mvn::test {
namespace {

std::vector<std::string> memFiles() { return {"mem/calloc.asm", "mem/free.asm"}; }

std::uint16_t alloc(RoutineMachine& m, std::uint16_t bytes) {
  RoutineResult r = m.call(".core.__MEM_CALLOC", {.bc = bytes});
  EXPECT_TRUE(r.returned);
  return r.regs.hl;
}

void release(RoutineMachine& m, std::uint16_t block) {
  RoutineResult r = m.call(".core.__MEM_FREE", {.hl = block});
  EXPECT_TRUE(r.returned);
}

TEST(Heap, StartsAsOneFreeBlock) {
  RoutineMachine m(memFiles(), 1000);
  ASSERT_TRUE(m.ok()) << m.failure();
  HeapWalk w = walkHeap(m, {});
  ASSERT_TRUE(w.consistent) << w.problem;
  ASSERT_EQ(w.blocks.size(), 1u);
  EXPECT_EQ(w.freeBytes, 996u);  // in blocks of 4 after the list head
}

TEST(Heap, CallocClearsAndFreeJoinsNeighbours) {
  RoutineMachine m(memFiles(), 1000);
  ASSERT_TRUE(m.ok()) << m.failure();
  for (std::uint16_t i = 0; i < 998; ++i) m.machine().poke(m.heap().start + 2 + i, 0xAA);
  m.call(".core.__MEM_INIT", {});
  std::uint16_t a = alloc(m, 10), b = alloc(m, 20), c = alloc(m, 30);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  ASSERT_NE(c, 0);
  // The word below a block is exactly the size asked for (REDIM PRESERVE
  // copies by it), and those bytes are cleared.
  for (std::uint16_t p : {a, b, c}) {
    std::uint16_t asked = p == a ? 10 : p == b ? 20 : 30;
    EXPECT_EQ(m.machine().peekWord(p - 2), asked);
    for (std::uint16_t i = 0; i < asked; ++i) EXPECT_EQ(m.machine().peek(p + i), 0) << i;
  }
  ASSERT_TRUE(walkHeap(m, {a, b, c}).consistent);
  // Every order of freeing three neighbours ends with one free block again.
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& order : orders) {
    std::vector<std::uint16_t> live = {alloc(m, 10), alloc(m, 20), alloc(m, 30)};
    std::vector<std::uint16_t> keep = live;
    for (int k : order) {
      release(m, live[k]);
      keep.erase(std::find(keep.begin(), keep.end(), live[k]));
      keep.insert(keep.end(), {a, b, c});
      HeapWalk w = walkHeap(m, keep);
      ASSERT_TRUE(w.consistent) << w.problem;
      keep.resize(keep.size() - 3);
    }
  }
  release(m, a);
  release(m, b);
  release(m, c);
  HeapWalk w = walkHeap(m, {});
  ASSERT_TRUE(w.consistent) << w.problem;
  EXPECT_EQ(w.blocks.size(), 1u);
}

TEST(Heap, FreesThatMustNotChangeAnything) {
  RoutineMachine m(memFiles(), 600);
  ASSERT_TRUE(m.ok()) << m.failure();
  std::uint16_t a = alloc(m, 50), b = alloc(m, 50);
  release(m, a);
  std::vector<std::uint8_t> before = m.machine().readMemory(m.heap().start, m.heap().size);
  const std::uint16_t strays[] = {0, a, static_cast<std::uint16_t>(a + 1), 0x4000, m.heap().start,
                                  static_cast<std::uint16_t>(m.heap().start + m.heap().size), 0xFFFF};
  for (std::uint16_t p : strays) {
    release(m, p);
    EXPECT_EQ(m.machine().readMemory(m.heap().start, m.heap().size), before) << "free of " << p;
  }
  HeapWalk w = walkHeap(m, {b});
  EXPECT_TRUE(w.consistent) << w.problem;
}

TEST(Heap, RunningOutGivesZeroAndLeavesTheHeapUsable) {
  RoutineMachine m(memFiles(), 200);
  ASSERT_TRUE(m.ok()) << m.failure();
  EXPECT_EQ(alloc(m, 195), 0);
  EXPECT_EQ(alloc(m, 65535), 0);
  std::uint16_t all = alloc(m, 194);  // the whole heap less the list head and the block's word
  ASSERT_NE(all, 0);
  EXPECT_EQ(alloc(m, 0), 0);
  release(m, all);
  EXPECT_NE(alloc(m, 100), 0);
}

TEST(Heap, DebugMemoryReportsOutOfMemory) {
  RoutineMachine m(memFiles(), 200, {"__MEMORY_CHECK__"});
  ASSERT_TRUE(m.ok()) << m.failure();
  RoutineResult r = m.call(".core.__MEM_CALLOC", {.bc = 500, .expectReport = true});
  ASSERT_TRUE(r.reported);
  EXPECT_EQ(r.report, 3);  // "4 Out of memory"
}

// Thousands of random allocations and frees; after each step the free list is
// checked and every live block still holds the bytes written into it.
TEST(Heap, RandomAllocateFreeKeepsTheHeapConsistent) {
  RoutineMachine m(memFiles(), 3000);
  ASSERT_TRUE(m.ok()) << m.failure();
  std::mt19937 rng(20261227);
  std::map<std::uint16_t, std::vector<std::uint8_t>> live;
  int failures = 0;
  for (int step = 0; step < 10000; ++step) {
    bool doAlloc = live.empty() || rng() % 100 < 55;
    if (doAlloc) {
      std::uint16_t n = static_cast<std::uint16_t>(rng() % 4 == 0 ? rng() % 600 : rng() % 40);
      std::uint16_t p = alloc(m, n);
      if (p == 0) {
        ++failures;
        continue;
      }
      std::vector<std::uint8_t> bytes(n);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
      for (std::uint16_t i = 0; i < n; ++i) m.machine().poke(p + i, bytes[i]);
      live[p] = bytes;
    } else {
      auto it = live.begin();
      std::advance(it, rng() % live.size());
      release(m, it->first);
      live.erase(it);
    }
    std::vector<std::uint16_t> keys;
    for (auto& [p, bytes] : live) {
      keys.push_back(p);
      ASSERT_EQ(m.machine().readMemory(p, bytes.size()), bytes) << "step " << step;
    }
    HeapWalk w = walkHeap(m, keys);
    ASSERT_TRUE(w.consistent) << "step " << step << ": " << w.problem;
  }
  EXPECT_GT(failures, 0);  // the run did reach a full heap
  for (auto& [p, bytes] : live) release(m, p);
  HeapWalk w = walkHeap(m, {});
  ASSERT_TRUE(w.consistent) << w.problem;
  EXPECT_EQ(w.blocks.size(), 1u);
}

}  // namespace
}  // namespace mvn::test
