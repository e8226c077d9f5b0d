// T-states per call of the routines that sit in inner loops, measured on the
// emulated Z80 with interrupts off; printed for the record and held under
// ceilings so that a slow rewrite shows.
#include <gtest/gtest.h>

#include <iostream>

#include "routine_machine.h"

namespace mvn::test {
namespace {

std::vector<std::string> costFiles() {
  return {"mem/calloc.asm",
          "mem/free.asm",
          "strcat.asm",
          "string.asm",
          "loadstr.asm",
          "array/array.asm",
          "array/array1.asm",
          "array/static_array1_b2.asm",
          "array/static_array2_b2.asm"};
}

TEST(Costs, InnerLoopRoutines) {
  RoutineMachine m(costFiles());
  ASSERT_TRUE(m.ok()) << m.failure();
  // Allocation with a few free blocks in the list, and the free that follows.
  std::vector<std::uint16_t> blocks;
  for (int i = 0; i < 6; ++i) blocks.push_back(m.call(".core.__MEM_CALLOC", {.bc = 20}).regs.hl);
  m.call(".core.__MEM_FREE", {.hl = blocks[1]});
  m.call(".core.__MEM_FREE", {.hl = blocks[3]});
  RoutineResult alloc = m.call(".core.__MEM_ALLOC", {.bc = 30});
  RoutineResult calloc = m.call(".core.__MEM_CALLOC", {.bc = 16});
  RoutineResult release = m.call(".core.__MEM_FREE", {.hl = alloc.regs.hl});
  // Concatenation of two 8-byte strings (a 16-byte result) and comparisons.
  m.placeString(0xC000, "ABCDEFGH");
  m.placeString(0xC100, "ABCDEFGH");
  m.placeString(0xC200, "ABCDEFGX");
  RoutineResult cat = m.call(".core.__ADDSTR", {.de = 0xC100, .hl = 0xC000});
  RoutineResult eq = m.call(".core.__STREQ", {.de = 0xC100, .hl = 0xC000});
  RoutineResult lt = m.call(".core.__STRLT", {.de = 0xC200, .hl = 0xC000});
  // __ARRAY on a two-dimensional INTEGER array (second dimension of 10), and
  // the static paths.
  m.pokeWord(0xC300, 0xC310);
  m.pokeWord(0xC302, 0xD000);
  m.pokeWord(0xC304, 0);
  m.pokeWord(0xC306, 0);
  m.pokeWord(0xC310, 1);
  m.pokeWord(0xC312, 10);
  m.machine().poke(0xC314, 2);
  RoutineResult two = m.call(".core.__ARRAY", {.hl = 0xC300, .stacked = {7, 5}});
  m.pokeWord(0xC312, 0);
  m.pokeWord(0xC310, 0);
  RoutineResult one = m.call(".core.__ARRAY", {.hl = 0xC300, .stacked = {5}});
  RoutineResult one1 = m.call(".core.__ARRAY1", {.hl = 0xC300, .stacked = {5}});
  RoutineResult s1 = m.call(".core.__STATIC_ARRAY1_B2", {.de = 5, .hl = 0xC302});
  RoutineResult s2 = m.call(".core.__STATIC_ARRAY2_B2", {.bc = 0xC302, .de = 5, .hl = 10, .stacked = {7}});
  EXPECT_EQ(two.regs.hl, 0xD000 + (5 * 10 + 7) * 2);
  EXPECT_EQ(s2.regs.hl, two.regs.hl);
  const struct {
    const char *what;
    const RoutineResult &r;
    std::uint64_t ceiling;
  } figures[] = {
      {"__MEM_ALLOC (3 free blocks)", alloc, 500},
      {"__MEM_CALLOC 16 bytes", calloc, 900},
      {"__MEM_FREE (joined to the free block below)", release, 1200},
      {"__ADDSTR 8 + 8 bytes", cat, 1400},
      {"__STREQ 8 equal bytes", eq, 900},
      {"__STRLT differing at byte 8", lt, 900},
      {"__ARRAY 1 dimension", one, 500},
      {"__ARRAY1", one1, 400},
      {"__ARRAY 2 dimensions (count 10)", two, 950},
      {"__STATIC_ARRAY1_B2", s1, 100},
      {"__STATIC_ARRAY2_B2 (count 10)", s2, 400},
  };
  for (const auto &f : figures) {
    ASSERT_TRUE(f.r.returned) << f.what;
    std::cout << "[ cost ] " << f.what << ": " << f.r.tstates << " T-states\n";
    EXPECT_LE(f.r.tstates, f.ceiling) << f.what;
  }
}

}  // namespace
}  // namespace mvn::test
