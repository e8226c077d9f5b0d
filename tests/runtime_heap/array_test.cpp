// The array routines over descriptors laid out as the compiled program lays
// them out (global static arrays, local and dynamic ones), checked against a
// row-major model of the element address.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "routine_machine.h"

namespace mvn::test {
namespace {

// Places descriptors, bounds and strings at fixed addresses or on the heap, calls the array
// routines with chosen registers and stack words, and compares the results with values worked out
// in C++. The address tests share layOut for the memory image and modelAddress for the expected
// answer, so both must agree on the descriptor's format. The allocation tests also walk the heap
// with the list of blocks that should be live, which shows leaks and wrongly freed blocks. Stack
// words are listed bottom first, so the last one listed is on top at the call.
constexpr std::uint16_t kDesc = 0xC000;   // descriptor
// Ten dimensions need 2 * 10 + 1 = 21 bytes here and 20 in either bounds table, which fits the
// gaps between these addresses.
constexpr std::uint16_t kDims = 0xC010;   // dimension block
constexpr std::uint16_t kLows = 0xC040;   // lower-bound table
constexpr std::uint16_t kHighs = 0xC060;  // upper-bound table
constexpr std::uint16_t kData = 0xD000;   // element data (never written here)

// Tests call routines by label, so the file that defines a routine has to be in this list or be
// added by the test, as the record array test does.
std::vector<std::string> arrayFiles() {
  return {"array/array.asm",           "array/array1.asm",          "array/array2.asm",
          "array/static_array1.asm",   "array/static_array1_b1.asm", "array/static_array1_b2.asm",
          "array/static_array2_b1.asm", "array/static_array2_b2.asm", "array/arraybound.asm",
          "array/arrayalloc.asm",      "array/dynarrayalloc.asm",   "array/arraystrfree.asm",
          "array/strarraycpy.asm",     "record/recordalloc.asm",    "mem/cow_free.asm",
          "mem/cow_retain.asm",        "loadstr.asm"};
}

// Both bounds are inclusive: {2, 4} is three elements. Lists of these start with the first
// dimension.
struct Dim {
  std::uint16_t lo, hi;
};

// Writes a descriptor for `dims`; tables are left out (0) when not wanted.
void layOut(RoutineMachine& m, const std::vector<Dim>& dims, std::uint8_t size, bool lows, bool highs) {
  // The descriptor is four words: dimension block, data, lower bounds, upper bounds. A zero in
  // either of the last two means there is no such table.
  m.pokeWord(kDesc, kDims);
  m.pokeWord(kDesc + 2, kData);
  m.pokeWord(kDesc + 4, lows ? kLows : 0);
  m.pokeWord(kDesc + 6, highs ? kHighs : 0);
  // The block starts with the number of dimensions less one, then the counts from the second
  // dimension on, then the element size as a byte. The first count is not stored, since the
  // address doesn't depend on it. For {1,3}, {0,4}, {2,3} the words are 2, 5, 2.
  m.pokeWord(kDims, static_cast<std::uint16_t>(dims.size() - 1));
  for (std::size_t k = 1; k < dims.size(); ++k)
    m.pokeWord(static_cast<std::uint16_t>(kDims + 2 * k), static_cast<std::uint16_t>(dims[k].hi - dims[k].lo + 1));
  m.machine().poke(static_cast<std::uint16_t>(kDims + 2 * dims.size()), size);
  // The bounds are written even when the descriptor has no pointer to them, so a routine that
  // ignores the zero pointer and reads these addresses would give other answers.
  for (std::size_t k = 0; k < dims.size(); ++k) {
    m.pokeWord(static_cast<std::uint16_t>(kLows + 2 * k), dims[k].lo);
    m.pokeWord(static_cast<std::uint16_t>(kHighs + 2 * k), dims[k].hi);
  }
}

// Row-major address: the running offset is multiplied by the next dimension's count before that
// index is added. With bounds {1,5} and {2,4}, size 2 and indexes 5, 4, the offset is 4, then 4 *
// 3 + 2 = 14, so the element is 28 bytes into the data.
std::uint16_t modelAddress(const std::vector<Dim>& dims, const std::vector<std::uint16_t>& idx, std::uint8_t size,
                           bool lows) {
  std::uint32_t off = 0;
  for (std::size_t k = 0; k < dims.size(); ++k) {
    std::uint32_t count = dims[k].hi - dims[k].lo + 1u;
    // Without a lower-bound table the index counts from 0 and is used as it stands.
    std::uint16_t i = static_cast<std::uint16_t>(idx[k] - (lows ? dims[k].lo : 0));
    off = (k == 0 ? 0 : off * count) + i;
  }
  // The sum is kept in 32 bits and cut to 16 at the end, because large shapes such as ten
  // dimensions of three 12-byte elements go past 64K and the address wraps.
  return static_cast<std::uint16_t>(kData + off * size);
}

// The indexes as the generated code leaves them: the first dimension's on top.
std::vector<std::uint16_t> stackedIndexes(const std::vector<std::uint16_t>& idx) {
  // Reversed because the last word listed ends on top: indexes 1, 2, 3 become 3, 2, 1.
  return {idx.rbegin(), idx.rend()};
}

TEST(Arrays, ElementAddressOfOneToTenDimensions) {
  RoutineMachine m(arrayFiles());
  ASSERT_TRUE(m.ok()) << m.failure();
  std::mt19937 rng(5);
  const std::uint8_t sizes[] = {1, 2, 3, 4, 5, 8, 12};
  for (std::size_t n = 1; n <= 10; ++n) {
    for (int round = 0; round < 6; ++round) {
      std::vector<Dim> dims;
      for (std::size_t k = 0; k < n; ++k) {
        // Odd rounds use lower bounds of 0 to 3 with a table; even rounds start at 0 and have
        // none, so the model holds in both.
        auto lo = static_cast<std::uint16_t>(round % 2 ? rng() % 4 : 0);
        // Above four dimensions the counts are kept to 2 or 3, otherwise they run from 1 to 9.
        dims.push_back({lo, static_cast<std::uint16_t>(lo + (n > 4 ? 1 + rng() % 2 : rng() % 9))});
      }
      std::uint8_t size = sizes[rng() % 7];
      bool lows = round % 2 == 1;
      layOut(m, dims, size, lows, true);
      std::vector<std::uint16_t> idx;
      for (auto& d : dims) idx.push_back(static_cast<std::uint16_t>(d.lo + rng() % (d.hi - d.lo + 1)));
      std::uint16_t want = modelAddress(dims, idx, size, lows);
      RoutineResult r = m.call(".core.__ARRAY", {.hl = kDesc, .stacked = stackedIndexes(idx)});
      ASSERT_TRUE(r.returned) << n << " dimensions";
      EXPECT_EQ(r.regs.hl, want) << n << " dimensions, size " << int(size);
      // This entry takes the address of a word that holds the descriptor's address, so a spare
      // word is pointed at the descriptor first.
      m.pokeWord(0xC0F0, kDesc);
      RoutineResult p = m.call(".core.__ARRAY_PTR", {.hl = 0xC0F0, .stacked = stackedIndexes(idx)});
      EXPECT_EQ(p.regs.hl, want);
      // One and two dimensions also have routines of their own, which must give the same address
      // as the general one.
      if (n <= 2) {
        RoutineResult s = m.call(n == 1 ? ".core.__ARRAY1" : ".core.__ARRAY2", {.hl = kDesc, .stacked = stackedIndexes(idx)});
        ASSERT_TRUE(s.returned);
        EXPECT_EQ(s.regs.hl, want) << "special form, " << n << " dimensions";
      }
    }
  }
}

TEST(Arrays, DebugArrayReportsSubscriptWrong) {
  RoutineMachine m(arrayFiles(), 4768, {"__CHECK_ARRAY_BOUNDARY__"});
  ASSERT_TRUE(m.ok()) << m.failure();
  const std::vector<Dim> dims = {{1, 5}, {2, 4}};
  struct Case {
    std::uint16_t i, j;
    bool inside;
  };
  // The corners 1,2 and 5,4 are inside; the others miss by one at each end of each dimension.
  // Index 65535 less the lower bound 1 is 65534, which is outside only if compared as unsigned.
  for (const Case& c : {Case{1, 2, true}, Case{5, 4, true}, Case{0, 3, false}, Case{6, 3, false}, Case{3, 1, false},
                        Case{3, 5, false}, Case{65535, 2, false}}) {
    layOut(m, dims, 2, true, true);
    // The second index goes first in the list, leaving the first index on top.
    RoutineResult r = m.call(".core.__ARRAY", {.hl = kDesc, .stacked = {c.j, c.i}, .expectReport = !c.inside});
    if (c.inside) {
      ASSERT_TRUE(r.returned);
      EXPECT_EQ(r.regs.hl, modelAddress(dims, {c.i, c.j}, 2, true));
    } else {
      ASSERT_TRUE(r.reported) << c.i << "," << c.j;
      // The system variable holds the report number less one, so report 3 reads as 2.
      EXPECT_EQ(r.report, 2);  // "3 Subscript wrong"
      // The call ended in an error report and never came back, so the next case starts on a fresh
      // machine; that is also why the descriptor is laid out inside the loop.
      m = RoutineMachine(arrayFiles(), 4768, {"__CHECK_ARRAY_BOUNDARY__"});
    }
  }
  // A zero descriptor address must stop with a report too instead of being indexed.
  RoutineResult none = m.call(".core.__ARRAY", {.hl = 0, .stacked = {1}, .expectReport = true});
  EXPECT_TRUE(none.reported);
}

TEST(Arrays, StaticArrayRoutines) {
  RoutineMachine m(arrayFiles());
  ASSERT_TRUE(m.ok()) << m.failure();
  m.pokeWord(kDesc + 2, kData);
  // These routines take the address of the word that holds the data address, not the descriptor
  // itself, so no other word needs to be set up.
  const std::uint16_t ptr = kDesc + 2;
  for (std::uint16_t e : {0, 1, 7, 300}) {
    EXPECT_EQ(m.call(".core.__STATIC_ARRAY1_B1", {.de = e, .hl = ptr}).regs.hl, kData + e);
    EXPECT_EQ(m.call(".core.__STATIC_ARRAY1_B2", {.de = e, .hl = ptr}).regs.hl, kData + 2 * e);
    for (std::uint16_t size : {1, 3, 4, 5, 6, 8, 9, 255}) {
      // The element size is in BC here. 300 * 255 = 76500 is past 64K, so the expected address is
      // cut to 16 bits.
      RoutineResult r = m.call(".core.__STATIC_ARRAY1", {.bc = size, .de = e, .hl = ptr});
      EXPECT_EQ(r.regs.hl, static_cast<std::uint16_t>(kData + e * size)) << e << " * " << size;
    }
  }
  // lower2 is the second dimension's lower bound that the routine itself assumes: 1 for the _L1
  // forms, else 0.
  struct Two {
    const char* routine;
    std::uint16_t size, lower2;
  };
  for (const Two& t : {Two{".core.__STATIC_ARRAY2_B1", 1, 0}, Two{".core.__STATIC_ARRAY2_B1_L1", 1, 1},
                       Two{".core.__STATIC_ARRAY2_B2", 2, 0}, Two{".core.__STATIC_ARRAY2_B2_L1", 2, 1}})
    for (std::uint16_t count : {1, 10, 300})
      for (std::uint16_t i : {0, 3}) {
        // The second index is always four places past the lower bound, even when the count is 1;
        // these routines are expected to multiply and add without checking. For i = 3 and count
        // 300 the offset is 904 elements.
        std::uint16_t j = static_cast<std::uint16_t>(t.lower2 + 4);
        RoutineResult r = m.call(t.routine, {.bc = ptr, .de = i, .hl = count, .stacked = {j}});
        ASSERT_TRUE(r.returned) << t.routine;
        EXPECT_EQ(r.regs.hl, kData + (i * count + j - t.lower2) * t.size) << t.routine << " " << count;
      }
}

TEST(Arrays, LowerAndUpperBounds) {
  RoutineMachine m(arrayFiles());
  ASSERT_TRUE(m.ok()) << m.failure();
  const std::vector<Dim> dims = {{1, 10}, {3, 7}, {0, 4}};
  for (bool tables : {true, false}) {
    layOut(m, dims, 2, tables, tables);
    for (std::uint16_t n = 0; n <= 4; ++n) {
      std::uint16_t lo = m.call(".core.__LBOUND", {.hl = kDesc, .stacked = {n}}).regs.hl;
      std::uint16_t hi = m.call(".core.__UBOUND", {.hl = kDesc, .stacked = {n}}).regs.hl;
      // Dimension 0 asks for the number of dimensions, and a number past the last one gives 0.
      if (n == 0) {
        EXPECT_EQ(lo, 3);
        EXPECT_EQ(hi, 3);
      } else if (n > 3) {
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 0);
      } else if (tables) {
        EXPECT_EQ(lo, dims[n - 1].lo);
        EXPECT_EQ(hi, dims[n - 1].hi);
      } else {
        EXPECT_EQ(lo, 0);
        // Without tables only the counts of the later dimensions are known.
        EXPECT_EQ(hi, n == 1 ? 0 : dims[n - 1].hi - dims[n - 1].lo);
      }
    }
  }
}

TEST(Arrays, DynamicArrayOfSeveralDimensions) {
  RoutineMachine m(arrayFiles());
  ASSERT_TRUE(m.ok()) << m.failure();
  const std::vector<Dim> dims = {{1, 3}, {0, 4}, {2, 3}};
  // The routine is jumped to rather than called, so its return address lies beneath the bounds,
  // which it must take off before it returns. The last dimension goes on first, and the first
  // dimension's upper bound ends on top.
  std::vector<std::uint16_t> stack = {m.returnAddress()};
  for (std::size_t k = dims.size(); k-- > 0;) {
    stack.push_back(dims[k].lo);
    stack.push_back(dims[k].hi);
  }
  RoutineResult r = m.call(".core.__ALLOC_DYN_ARRAY_WITH_BOUNDS",
                           {.af = 0x0400, .bc = 0x0303, .de = 0, .stacked = stack, .jumpIn = true});
  ASSERT_TRUE(r.returned);
  std::uint16_t d = r.regs.hl;
  ASSERT_NE(d, 0);
  zx::Machine& z = m.machine();
  // The byte in front of the descriptor is its reference count, starting at 1. The heap block
  // therefore begins at d - 1, the address given to the heap walk below.
  EXPECT_EQ(z.peek(d - 1), 1);
  std::uint16_t dimBlock = z.peekWord(d), data = z.peekWord(d + 2), lows = z.peekWord(d + 4), highs = z.peekWord(d + 6);
  // Three dimensions less one, then the second and third counts, then the element size that was
  // passed in A.
  EXPECT_EQ(z.peekWord(dimBlock), 2);
  EXPECT_EQ(z.peekWord(dimBlock + 2), 5);
  EXPECT_EQ(z.peekWord(dimBlock + 4), 2);
  EXPECT_EQ(z.peek(dimBlock + 6), 4);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(z.peekWord(static_cast<std::uint16_t>(lows + 2 * k)), dims[k].lo);
    EXPECT_EQ(z.peekWord(static_cast<std::uint16_t>(highs + 2 * k)), dims[k].hi);
  }
  EXPECT_EQ(z.peekWord(data - 2), 3 * 5 * 2 * 4);  // the data block: 30 elements of 4 bytes
  // Five separate blocks belong to one array; one left out of this list would show as a leak.
  HeapWalk w = walkHeap(m, {static_cast<std::uint16_t>(d - 1), dimBlock, lows, highs, data});
  EXPECT_TRUE(w.consistent) << w.problem;
  // Indexing through it, and UBOUND from its tables.
  RoutineResult e = m.call(".core.__ARRAY", {.hl = d, .stacked = {3, 4, 2}});
  // Indexes 2, 4, 3 less the lower bounds 1, 0, 2 are 1, 4, 1: element 19, 76 bytes in.
  EXPECT_EQ(e.regs.hl, data + ((1 * 5 + 4) * 2 + 1) * 4);
  EXPECT_EQ(m.call(".core.__UBOUND", {.hl = d, .stacked = {2}}).regs.hl, 4);
  // Out of heap: nothing stays allocated and the array has no storage.
  RoutineMachine small(arrayFiles(), 120);
  ASSERT_TRUE(small.ok());
  // Ten by ten elements of two bytes need 200 bytes, more than this machine's heap of 120.
  std::vector<std::uint16_t> big = {small.returnAddress(), 0, 9, 0, 9};
  RoutineResult none = small.call(".core.__ALLOC_DYN_ARRAY_WITH_BOUNDS",
                                  {.af = 0x0200, .bc = 0x0203, .stacked = big, .jumpIn = true});
  ASSERT_TRUE(none.returned);
  EXPECT_EQ(none.regs.hl, 0);
  HeapWalk empty = walkHeap(small, {});
  EXPECT_TRUE(empty.consistent) << empty.problem;
  // A single block left means that whatever was allocated before the failure was given back and
  // joined up again.
  EXPECT_EQ(empty.blocks.size(), 1u);
}

TEST(Arrays, LocalArraysFromTheirDescriptorData) {
  RoutineMachine m(arrayFiles());
  ASSERT_TRUE(m.ok()) << m.failure();
  zx::Machine& z = m.machine();
  const std::uint16_t frame = 0xBE00, init = 0xC100, lb = 0xC200, ub = 0xC210;
  for (std::uint8_t i = 0; i < 6; ++i) z.poke(init + i, static_cast<std::uint8_t>(10 + i));
  struct Case {
    const char* routine;
    std::vector<std::uint16_t> stacked;
    bool initial;
    std::uint16_t lows, highs;
  };
  // The frame is filled with 0EEEEh beforehand, so that value in highs means the routine must
  // leave the word alone. The stacked words end with the one on top: the initial data if there is
  // any, else the lower-bound table.
  const Case cases[] = {
      {".core.__ALLOC_LOCAL_ARRAY", {}, false, 0, 0xEEEE},
      {".core.__ALLOC_LOCAL_ARRAY_WITH_BOUNDS", {0, lb}, false, lb, 0xEEEE},  // no room for an upper table
      {".core.__ALLOC_LOCAL_ARRAY_WITH_BOUNDS", {ub, lb}, false, lb, ub},
      {".core.__ALLOC_INITIALIZED_LOCAL_ARRAY", {init}, true, 0, 0xEEEE},
      {".core.__ALLOC_INITIALIZED_LOCAL_ARRAY_WITH_BOUNDS", {ub, lb, init}, true, lb, ub},
  };
  for (const Case& c : cases) {
    for (std::uint16_t k = 0; k < 8; ++k) m.pokeWord(static_cast<std::uint16_t>(frame - 8 + 2 * k), 0xEEEE);
    // BC is the size of the data in bytes, DE the dimension block and HL the descriptor's offset
    // from IX, so the descriptor fills the eight bytes just below the frame pointer.
    RoutineResult r = m.call(c.routine, {.bc = 6, .de = kDims, .hl = static_cast<std::uint16_t>(-8), .stacked = c.stacked,
                                         .ix = frame});
    ASSERT_TRUE(r.returned) << c.routine;
    EXPECT_EQ(r.regs.ix, frame);
    EXPECT_EQ(z.peekWord(frame - 8), kDims) << c.routine;
    std::uint16_t data = z.peekWord(frame - 6);
    ASSERT_NE(data, 0);
    EXPECT_EQ(z.peekWord(frame - 4), c.lows) << c.routine;
    EXPECT_EQ(z.peekWord(frame - 2), c.highs) << c.routine;
    // Without initial data the elements must be zero; with it they are the bytes 10 to 15 copied
    // from init.
    for (std::uint8_t i = 0; i < 6; ++i) EXPECT_EQ(z.peek(data + i), c.initial ? 10 + i : 0) << c.routine;
    EXPECT_TRUE(walkHeap(m, {data}).consistent) << c.routine;
    // Freed so that the next case again expects its own data block to be the one live block.
    m.call(".core.__MEM_FREE", {.hl = data});
  }
}

TEST(Arrays, StringArraysAreFreedAndCopied) {
  RoutineMachine m(arrayFiles());
  ASSERT_TRUE(m.ok()) << m.failure();
  zx::Machine& z = m.machine();
  // The source text is overwritten at each call, so what is returned is the copy that LOADSTR
  // makes on the heap.
  auto text = [&](const char* s) {
    m.placeString(0xC300, s);
    return m.call(".core.__LOADSTR", {.hl = 0xC300}).regs.hl;
  };
  RoutineResult block = m.call(".core.__MEM_CALLOC", {.bc = 8});
  std::uint16_t src = block.regs.hl;
  const char* words[] = {"ONE", "", "THREE", "FOUR"};
  // An empty string is stored as the address 0, with no block behind it.
  for (int i = 0; i < 4; ++i) m.pokeWord(static_cast<std::uint16_t>(src + 2 * i), *words[i] ? text(words[i]) : 0);
  std::uint16_t dst = m.call(".core.__MEM_CALLOC", {.bc = 8}).regs.hl;
  // The destination starts with a string of its own, which the copy has to free before replacing
  // the pointer.
  m.pokeWord(dst, text("OLD"));
  ASSERT_TRUE(m.call(".core.STR_ARRAYCOPY", {.stacked = {dst, src, 4}}).returned);
  std::vector<std::uint16_t> live = {src, dst};
  for (int i = 0; i < 4; ++i) {
    std::uint16_t a = z.peekWord(static_cast<std::uint16_t>(src + 2 * i)), b = z.peekWord(static_cast<std::uint16_t>(dst + 2 * i));
    EXPECT_EQ(m.stringAt(b), words[i]);
    if (a) {
      // Equal text at a different address: sharing one block would have it freed twice when both
      // arrays are freed.
      EXPECT_NE(a, b);
      live.push_back(a);
      live.push_back(b);
    }
  }
  HeapWalk w = walkHeap(m, live);
  ASSERT_TRUE(w.consistent) << w.problem;  // the old destination string is gone
  // Frees the strings and then the element block itself, which is why the heap is back to one
  // block after both calls.
  ASSERT_TRUE(m.call(".core.__ARRAYSTR_FREE_MEM", {.hl = src, .stacked = {4}}).returned);
  ASSERT_TRUE(m.call(".core.__ARRAYSTR_FREE_MEM", {.hl = dst, .stacked = {4}}).returned);
  HeapWalk after = walkHeap(m, {});
  ASSERT_TRUE(after.consistent) << after.problem;
  EXPECT_EQ(after.blocks.size(), 1u);
}

// A record array's string field, one word every `stride` bytes: the
// destination's strings are freed before its elements are overwritten, and
// after the copy each string copied from the source becomes a copy of its own.
TEST(Records, StringFieldsOfAnArrayAreFreedAndCopied) {
  std::vector<std::string> files = arrayFiles();
  files.push_back("array/strfields.asm");
  RoutineMachine m(files);
  ASSERT_TRUE(m.ok()) << m.failure();
  zx::Machine& z = m.machine();
  auto text = [&](const char* s) {
    m.placeString(0xC300, s);
    return m.call(".core.__LOADSTR", {.hl = 0xC300}).regs.hl;
  };
  const std::uint16_t stride = 5, count = 3, field = 1;
  std::uint16_t src = m.call(".core.__MEM_CALLOC", {.bc = stride * count}).regs.hl;
  std::uint16_t dst = m.call(".core.__MEM_CALLOC", {.bc = stride * count}).regs.hl;
  // With stride 5 and field 1 the string pointers are at offsets 1, 6 and 11 of a 15-byte block,
  // so they don't fall on even addresses or next to each other.
  auto word = [&](std::uint16_t block, int i) { return static_cast<std::uint16_t>(block + i * stride + field); };
  const char* words[] = {"ONE", "", "THREE"};
  const char* old[] = {"OLD", "", "OLDER"};
  for (int i = 0; i < count; ++i) {
    m.pokeWord(word(src, i), *words[i] ? text(words[i]) : 0);
    m.pokeWord(word(dst, i), *old[i] ? text(old[i]) : 0);
    // Marks the byte in front of the field, to show later that the string routines leave the rest
    // of the element alone.
    z.poke(static_cast<std::uint16_t>(src + i * stride), static_cast<std::uint8_t>(0xA0 + i));
  }
  // Takes the address of the first element's field, the count, and the stride on top. It has to
  // run before the bytes are overwritten, or the old string addresses would be lost.
  ASSERT_TRUE(m.call(".core.__STR_FIELDS_FREE", {.stacked = {word(dst, 0), count, stride}}).returned);
  HeapWalk freed = walkHeap(m, {src, dst, z.peekWord(word(src, 0)), z.peekWord(word(src, 2))});
  ASSERT_TRUE(freed.consistent) << freed.problem;  // the old destination strings are gone
  // After this plain copy both arrays point to the same strings, until the next call gives the
  // destination its own.
  for (std::uint16_t i = 0; i < stride * count; ++i)
    z.poke(static_cast<std::uint16_t>(dst + i), z.peek(static_cast<std::uint16_t>(src + i)));
  ASSERT_TRUE(m.call(".core.__STR_FIELDS_COPY", {.stacked = {word(dst, 0), count, stride}}).returned);
  std::vector<std::uint16_t> live = {src, dst};
  for (int i = 0; i < count; ++i) {
    std::uint16_t a = z.peekWord(word(src, i)), b = z.peekWord(word(dst, i));
    EXPECT_EQ(m.stringAt(b), words[i]);
    EXPECT_EQ(z.peek(static_cast<std::uint16_t>(dst + i * stride)), 0xA0 + i);  // the other bytes as copied
    if (a) {
      EXPECT_NE(a, b);
      live.push_back(a);
      live.push_back(b);
    }
  }
  HeapWalk after = walkHeap(m, live);
  ASSERT_TRUE(after.consistent) << after.problem;
}

TEST(Records, LocalRecordsAndReferenceCounts) {
  RoutineMachine m(arrayFiles());
  ASSERT_TRUE(m.ok()) << m.failure();
  zx::Machine& z = m.machine();
  const std::uint16_t frame = 0xBE00;
  m.pokeWord(frame - 4, 0xEEEE);
  // The frame word at IX - 4 receives the address of a zeroed 7-byte record, whose reference count
  // is in the byte before it.
  ASSERT_TRUE(m.call(".core.__ALLOC_LOCAL_RECORD", {.bc = 7, .hl = static_cast<std::uint16_t>(-4), .ix = frame}).returned);
  std::uint16_t r = z.peekWord(frame - 4);
  ASSERT_NE(r, 0);
  EXPECT_EQ(z.peek(r - 1), 1);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(z.peek(r + i), 0);
  m.call(".core.__COW_RETAIN", {.hl = r});
  EXPECT_EQ(z.peek(r - 1), 2);
  // With two references this only lowers the count to 1 and the block stays; the second call below
  // brings it to none and frees it.
  m.call(".core.__COW_FREE", {.hl = r});
  EXPECT_EQ(z.peek(r - 1), 1);
  EXPECT_TRUE(walkHeap(m, {static_cast<std::uint16_t>(r - 1)}).consistent);
  m.call(".core.__COW_FREE", {.hl = r});
  HeapWalk w = walkHeap(m, {});
  EXPECT_TRUE(w.consistent) << w.problem;
  EXPECT_EQ(w.blocks.size(), 1u);
  // A literal's count 255 never changes, and 0 is no block.
  z.poke(0xC400, 255);
  m.call(".core.__COW_RETAIN", {.hl = 0xC401});
  m.call(".core.__COW_FREE", {.hl = 0xC401});
  EXPECT_EQ(z.peek(0xC400), 255);
  EXPECT_TRUE(m.call(".core.__COW_FREE", {.hl = 0}).returned);
}

}  // namespace
}  // namespace mvn::test
