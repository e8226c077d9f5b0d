// The string routines called as the generated code calls them, over tables of
// cases whose expected results come from std::string; the heap is walked after
// each case, so a leaked or doubly freed block shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "routine_machine.h"

namespace mvn::test {
namespace {

constexpr std::uint16_t kScratch = 0xC000;  // string literals for the cases
constexpr std::uint16_t kStaging = 0xD000;  // the text of a heap copy
constexpr std::uint16_t kVars = 0xBF00;     // string variables (16-bit words)

std::vector<std::string> stringFiles() {
  return {"loadstr.asm", "storestr.asm", "storestr2.asm", "pstorestr.asm", "pstorestr2.asm", "strcat.asm",
          "string.asm",  "strslice.asm", "letsubstr.asm", "chr.asm",       "asc.asm",        "usr_str.asm",
          "strlen.asm",  "mem/free.asm", "strictbool.asm"};
}

// Run plain and with copy-on-write strings, where each heap string has its
// reference count in the byte before it.
class Strings : public ::testing::TestWithParam<bool> {
 protected:
  Strings()
      : m(stringFiles(), 4768,
          GetParam() ? std::vector<std::string>{"__TESSALY_QVC_COW_STRINGS__"} : std::vector<std::string>{}) {}
  void SetUp() override { ASSERT_TRUE(m.ok()) << m.failure(); }

  // A heap copy of `text` (what a temporary string is).
  std::uint16_t heapString(const std::string& text) {
    m.placeString(kStaging, text);
    RoutineResult r = m.call(".core.__LOADSTR", {.hl = kStaging});
    EXPECT_TRUE(r.returned);
    if (!text.empty()) {
      EXPECT_NE(r.regs.hl, 0);
    }
    return r.regs.hl;
  }
  void release(std::uint16_t s) { EXPECT_TRUE(m.call(".core.__MEM_FREE", {.hl = s ? blockOf(s) : s}).returned); }
  // The heap block that holds a string.
  std::uint16_t blockOf(std::uint16_t s) const { return GetParam() ? static_cast<std::uint16_t>(s - 1) : s; }
  void expectHeap(const std::vector<std::uint16_t>& live, const std::string& where) {
    std::vector<std::uint16_t> blocks;
    for (auto p : live)
      if (p != 0) blocks.push_back(blockOf(p));
    HeapWalk w = walkHeap(m, blocks);
    EXPECT_TRUE(w.consistent) << where << ": " << w.problem;
  }
  // What __LETSUBSTR takes for string variable i: its string, or with
  // copy-on-write strings the variable's address.
  std::uint16_t letTarget(int i) { return GetParam() ? static_cast<std::uint16_t>(kVars + 2 * i) : var(i); }
  std::uint16_t var(int i) { return m.machine().peekWord(static_cast<std::uint16_t>(kVars + 2 * i)); }

  RoutineMachine m;
};

// Sinclair slicing on zero-based indexes, with the runtime's clamping.
std::string modelSlice(const std::string& s, std::uint16_t lo, std::uint16_t hi) {
  std::size_t from = lo >= 0x8000 ? 0 : lo;
  if (hi == 0xFFFF) return {};
  std::size_t end = std::min<std::size_t>(std::size_t{hi} + 1, s.size());
  return from >= end ? std::string() : s.substr(from, end - from);
}

TEST_P(Strings, SliceFollowsSinclairWithClamping) {
  struct Case {
    std::string text;
    std::uint16_t lo, hi;
  };
  const Case cases[] = {
      {"HELLO WORLD", 1, 3}, {"HELLO WORLD", 0, 2},     {"HELLO WORLD", 4, 65534}, {"HELLO", 4, 2},
      {"HELLO", 2, 2},       {"HELLO", 3, 200},         {"HELLO", 5, 9},           {"HELLO", 65535, 1},
      {"HELLO", 0, 65535},   {"", 0, 65534},            {"X", 0, 0},               {std::string(300, 'q'), 10, 299},
  };
  for (const Case& c : cases) {
    for (std::uint16_t owned : {0, 1}) {
      std::uint16_t src = owned ? heapString(c.text) : m.placeString(kScratch, c.text);
      RoutineResult r = m.call(".core.__STRSLICE", {.af = static_cast<std::uint16_t>(owned << 8),
                                                    .stacked = {src, c.lo, c.hi}});
      ASSERT_TRUE(r.returned) << c.text;
      std::string want = modelSlice(c.text, c.lo, c.hi);
      EXPECT_EQ(m.stringAt(r.regs.hl), want) << c.text << "(" << c.lo << " TO " << c.hi << ")";
      if (want.empty()) {
        EXPECT_EQ(r.regs.hl, 0);
      }
      expectHeap({r.regs.hl}, c.text);  // an owned source is gone
      release(r.regs.hl);
    }
  }
}

TEST_P(Strings, LetSubstrPadsAndCutsInPlace) {
  struct Case {
    std::string target;
    std::uint16_t lo, hi;
    std::string value, want;
  };
  const Case cases[] = {
      {"HELLO", 1, 3, "xy", "Hxy O"},        {"HELLO", 1, 3, "abcdef", "HabcO"}, {"HELLO", 0, 65534, "A", "A    "},
      {"HELLO", 3, 100, "123", "HEL12"},     {"HELLO", 4, 2, "zz", "HELLO"},     {"HELLO", 0, 0, "", " ELLO"},
      {"HELLO", 65535, 1, "ab", "abLLO"},    {"HELLO", 7, 9, "ab", "HELLO"},     {"", 0, 3, "ab", ""},
  };
  for (const Case& c : cases) {
    for (std::uint16_t owned : {0, 1}) {
      std::uint16_t target = heapString(c.target);
      std::uint16_t value = owned ? heapString(c.value) : m.placeString(kScratch, c.value);
      m.pokeWord(kVars, target);
      RoutineResult r = m.call(".core.__LETSUBSTR", {.hl = letTarget(0), .stacked = {value, static_cast<std::uint16_t>(owned << 8), c.lo, c.hi}});
      ASSERT_TRUE(r.returned);
      EXPECT_EQ(m.stringAt(target), c.want) << c.target << "(" << c.lo << " TO " << c.hi << ")=" << c.value;
      expectHeap({target}, c.target);
      release(target);
    }
  }
}

// Plain strings are changed in place; a copy-on-write string with two owners
// is first replaced, in the variable, by a copy of its own.
TEST_P(Strings, LetSubstrChangesInPlaceUnlessShared) {
  std::uint16_t before = heapString("SHARED");
  if (GetParam()) m.machine().poke(before - 1, 2);  // two owners
  m.pokeWord(kVars, before);
  std::uint16_t value = m.placeString(kScratch, "xx");
  ASSERT_TRUE(m.call(".core.__LETSUBSTR", {.hl = letTarget(0), .stacked = {value, 0, 0, 1}}).returned);
  EXPECT_EQ(m.stringAt(var(0)), "xxARED");
  if (!GetParam()) {
    EXPECT_EQ(var(0), before);
    expectHeap({before}, "in place");
    return;
  }
  EXPECT_NE(var(0), before);
  EXPECT_EQ(m.stringAt(before), "SHARED");
  EXPECT_EQ(m.machine().peek(before - 1), 1);
  expectHeap({before, var(0)}, "copy");
}

TEST_P(Strings, ConcatenationOfAllLengths) {
  const std::string lengths[] = {"", "A", std::string(255, 'b'), std::string(256, 'c'), std::string(1000, 'd')};
  for (const auto& a : lengths)
    for (const auto& b : lengths) {
      std::uint16_t left = heapString(a), right = heapString(b);
      RoutineResult r = m.call(".core.__ADDSTR", {.de = right, .hl = left});
      ASSERT_TRUE(r.returned);
      EXPECT_EQ(m.stringAt(r.regs.hl), a + b) << a.size() << "+" << b.size();
      EXPECT_EQ(m.stringAt(left), a);
      EXPECT_EQ(m.stringAt(right), b);
      expectHeap({left, right, r.regs.hl}, "concat");
      for (auto s : {left, right, r.regs.hl}) release(s);
    }
  // Near the heap's size: the result that fits is made, the one that does not is empty.
  std::uint16_t big = heapString(std::string(2000, 'x'));
  RoutineResult fits = m.call(".core.__ADDSTR", {.de = m.placeString(kScratch, std::string(700, 'y')), .hl = big});
  EXPECT_EQ(m.stringAt(fits.regs.hl), std::string(2000, 'x') + std::string(700, 'y'));
  release(fits.regs.hl);
  std::uint16_t big2 = heapString(std::string(2000, 'z'));
  RoutineResult full = m.call(".core.__ADDSTR", {.de = big2, .hl = big});
  ASSERT_TRUE(full.returned);
  EXPECT_EQ(full.regs.hl, 0);
  expectHeap({big, big2}, "out of memory");
}

TEST_P(Strings, ComparisonsAndOwnership) {
  const std::string texts[] = {"", "A", "AB", "ABC", "ABD", "B", "a", "\x80", "AB "};
  const char* names[] = {".core.__STREQ", ".core.__STRNE", ".core.__STRLT",
                         ".core.__STRLE", ".core.__STRGT", ".core.__STRGE"};
  for (const auto& a : texts)
    for (const auto& b : texts) {
      int order = std::string_view(a).compare(b);  // char_traits<char> compares as unsigned
      const bool want[] = {order == 0, order != 0, order < 0, order <= 0, order > 0, order >= 0};
      for (int op = 0; op < 6; ++op) {
        std::uint16_t own = static_cast<std::uint16_t>(op % 4);
        std::uint16_t left = (own & 1) ? heapString(a) : m.placeString(kScratch, a);
        std::uint16_t right = (own & 2) ? heapString(b) : m.placeString(kScratch + 0x400, b);
        if (!(own & 1) && a.empty()) left = 0;  // the null pointer is the empty string too
        RoutineResult r = m.call(names[op], {.af = static_cast<std::uint16_t>(own << 8), .de = right, .hl = left});
        ASSERT_TRUE(r.returned);
        EXPECT_EQ(r.a() != 0, want[op]) << "\"" << a << "\" " << names[op] << " \"" << b << "\"";
        expectHeap({}, names[op]);
      }
    }
}

TEST_P(Strings, ChrAscAndUsr) {
  RoutineResult c = m.call(".core.CHR", {.hl = 3, .stacked = {0xFF00, 0x0000, 0x4100}});  // "A", 0, 255
  ASSERT_TRUE(c.returned);
  EXPECT_EQ(m.stringAt(c.regs.hl), std::string("A\0\xFF", 3));
  release(c.regs.hl);
  EXPECT_EQ(m.call(".core.CHR", {.hl = 0}).regs.hl, 0);

  struct Asc {
    std::string text;
    std::uint8_t code;
  };
  for (const Asc& a : {Asc{"", 0}, Asc{"A", 65}, Asc{"\xFFz", 255}})
    for (std::uint16_t owned : {0, 1}) {
      std::uint16_t s = owned ? heapString(a.text) : m.placeString(kScratch, a.text);
      RoutineResult r = m.call(".core.__ASC", {.af = static_cast<std::uint16_t>(owned << 8), .hl = s});
      EXPECT_EQ(r.a(), a.code) << a.text;
      expectHeap({}, "asc");
    }
  EXPECT_EQ(m.call(".core.__ASC", {.hl = 0}).a(), 0);

  // USR counts from the system variable UDG (23675), which BASIC points at the graphics.
  EXPECT_EQ(m.label(".core.ROM_UDG"), 23675);
  std::uint16_t udg = m.machine().peekWord(23675);
  EXPECT_EQ(udg, 65368);
  struct Usr {
    std::string text;
    std::uint16_t offset;
  };
  for (const Usr& u : {Usr{"a", 0}, Usr{"B", 8}, Usr{"u", 160}, Usr{"\x90", 0}, Usr{"\xA4", 160}}) {
    RoutineResult r = m.call(".core.USR_STR", {.hl = m.placeString(kScratch, u.text)});
    EXPECT_EQ(r.regs.hl, udg + u.offset) << u.text;
  }
  for (const std::string bad : {"v", "", "1"}) {
    RoutineResult r = m.call(".core.USR_STR", {.hl = m.placeString(kScratch, bad), .expectReport = true});
    EXPECT_TRUE(r.reported) << bad;
    EXPECT_EQ(r.report, 9);  // "A Invalid argument"
    SetUp();
  }
}

TEST_P(Strings, StoresCopyOrTakeOverAndFreeTheOldString) {
  m.pokeWord(kVars, 0);
  m.placeString(kScratch, "LITERAL");
  ASSERT_TRUE(m.call(".core.__STORE_STR", {.de = kScratch, .hl = kVars}).returned);
  EXPECT_EQ(m.stringAt(var(0)), "LITERAL");
  EXPECT_NE(var(0), kScratch);
  ASSERT_TRUE(m.call(".core.__STORE_STR", {.de = var(0), .hl = kVars}).returned);  // a$ = a$
  EXPECT_EQ(m.stringAt(var(0)), "LITERAL");
  expectHeap({var(0)}, "a$ = a$");
  // The copy of the string whose address a word holds (an array element's).
  RoutineResult element = m.call(".core.__ILOADSTR", {.hl = kVars});
  EXPECT_EQ(m.stringAt(element.regs.hl), "LITERAL");
  EXPECT_NE(element.regs.hl, var(0));
  release(element.regs.hl);
  std::uint16_t temp = heapString("TEMP");
  ASSERT_TRUE(m.call(".core.__STORE_STR2", {.de = temp, .hl = kVars}).returned);
  EXPECT_EQ(var(0), temp);
  expectHeap({temp}, "store2");
  // Frame forms: the slot at IX + BC, or the variable whose address the slot holds.
  const std::uint16_t frame = 0xBE80;
  m.pokeWord(frame - 4, 0);
  m.pokeWord(frame + 6, kVars + 2);
  m.pokeWord(kVars + 2, 0);
  ASSERT_TRUE(m.call(".core.__PSTORE_STR", {.bc = 0xFFFC, .de = kScratch, .ix = frame}).returned);
  EXPECT_EQ(m.stringAt(m.machine().peekWord(frame - 4)), "LITERAL");
  ASSERT_TRUE(m.call(".core.__PISTORE_STR", {.bc = 6, .de = kScratch, .ix = frame}).returned);
  EXPECT_EQ(m.stringAt(var(1)), "LITERAL");
  std::uint16_t t2 = heapString("T2"), t3 = heapString("T3");
  ASSERT_TRUE(m.call(".core.__PSTORE_STR2", {.bc = 0xFFFC, .de = t2, .ix = frame}).returned);
  ASSERT_TRUE(m.call(".core.__PISTORE_STR2", {.bc = 6, .de = t3, .ix = frame}).returned);
  EXPECT_EQ(m.machine().peekWord(frame - 4), t2);
  EXPECT_EQ(var(1), t3);
  expectHeap({temp, t2, t3}, "frame stores");
  // A store of the empty string leaves 0 and frees the old one.
  m.placeString(kScratch, "");
  ASSERT_TRUE(m.call(".core.__STORE_STR", {.de = kScratch, .hl = kVars}).returned);
  EXPECT_EQ(var(0), 0);
  expectHeap({t2, t3}, "empty store");
}

// Random string statements against a model; after each step every variable
// still holds its text and the heap walks cleanly.
TEST_P(Strings, RandomStatementsKeepHeapAndStrings) {
  std::mt19937 rng(7);
  constexpr int kCount = 8;
  std::vector<std::string> model(kCount);
  for (int i = 0; i < kCount; ++i) m.pokeWord(static_cast<std::uint16_t>(kVars + 2 * i), 0);
  auto randomText = [&] {
    std::string s(rng() % 4 == 0 ? rng() % 300 : rng() % 12, ' ');
    for (auto& ch : s) ch = static_cast<char>('A' + rng() % 26);
    return s;
  };
  for (int step = 0; step < 5000; ++step) {
    int i = static_cast<int>(rng() % kCount), j = static_cast<int>(rng() % kCount), k = static_cast<int>(rng() % kCount);
    auto addr = [](int v) { return static_cast<std::uint16_t>(kVars + 2 * v); };
    switch (rng() % 4) {
      case 0: {  // a$ = "literal"
        std::string t = randomText();
        m.placeString(kScratch, t);
        ASSERT_TRUE(m.call(".core.__STORE_STR", {.de = kScratch, .hl = addr(i)}).returned);
        model[i] = t;
        break;
      }
      case 1: {  // a$ = b$ + c$
        RoutineResult r = m.call(".core.__ADDSTR", {.de = var(k), .hl = var(j)});
        std::string want = model[j] + model[k];
        if (r.regs.hl == 0 && !want.empty()) want.clear();  // out of memory reads as ""
        ASSERT_TRUE(m.call(".core.__STORE_STR2", {.de = r.regs.hl, .hl = addr(i)}).returned);
        model[i] = want;
        break;
      }
      case 2: {  // a$ = b$(lo TO hi)
        auto lo = static_cast<std::uint16_t>(rng() % 20), hi = static_cast<std::uint16_t>(rng() % 30);
        RoutineResult r = m.call(".core.__STRSLICE", {.stacked = {var(j), lo, hi}});
        ASSERT_TRUE(m.call(".core.__STORE_STR2", {.de = r.regs.hl, .hl = addr(i)}).returned);
        model[i] = modelSlice(model[j], lo, hi);
        break;
      }
      default: {  // LET a$(lo TO hi) = b$ + c$ (a temporary)
        auto lo = static_cast<std::uint16_t>(rng() % 20), hi = static_cast<std::uint16_t>(rng() % 30);
        RoutineResult v = m.call(".core.__ADDSTR", {.de = var(k), .hl = var(j)});
        std::string value = v.regs.hl ? model[j] + model[k] : "";
        ASSERT_TRUE(m.call(".core.__LETSUBSTR", {.hl = letTarget(i), .stacked = {v.regs.hl, 0x0100, lo, hi}}).returned);
        std::string& t = model[i];
        std::size_t end = std::min<std::size_t>(hi + 1u, t.size());
        for (std::size_t p = lo, q = 0; p < end; ++p, ++q) t[p] = q < value.size() ? value[q] : ' ';
        break;
      }
    }
    std::vector<std::uint16_t> live;
    for (int v = 0; v < kCount; ++v) {
      ASSERT_EQ(m.stringAt(var(v)), model[v]) << "step " << step << " variable " << v;
      live.push_back(var(v));
    }
    std::vector<std::uint16_t> blocks;
    for (auto p : live)
      if (p != 0) blocks.push_back(blockOf(p));
    HeapWalk w = walkHeap(m, blocks);
    ASSERT_TRUE(w.consistent) << "step " << step << ": " << w.problem;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Strings, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CopyOnWrite" : "Plain"; });

}  // namespace
}  // namespace mvn::test
