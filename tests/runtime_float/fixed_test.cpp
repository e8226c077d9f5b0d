// 16.16 fixed-point multiplication, division and modulo against exact integer
// arithmetic on the host: products and quotients truncate toward zero and
// wrap modulo 2^32; a zero divisor gives the quotient 0 and the dividend as
// the remainder; MOD follows the language's rule for a negative dividend.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "float_support.h"

namespace mvn::test {
namespace {

// Pushes the high word before the low one. As the Z80 stack grows downward, the value then lies in
// memory low word first: 98304 (1.5) is pushed as 1, then 32768.
std::string push32(std::uint32_t v) {
  return " ld hl, " + std::to_string(v >> 16) + "\n push hl\n ld hl, " + std::to_string(v & 0xFFFF) + "\n push hl\n";
}
std::uint32_t mulFixed(std::int32_t a, std::int32_t b) {
  std::int64_t p = static_cast<std::int64_t>(a) * b;
  // The magnitude is shifted, not the signed product, so that the result truncates toward zero: 1
  // times -1 gives 1 >> 16 = 0, where an arithmetic shift of -1 would give -1.
  std::uint64_t m = static_cast<std::uint64_t>(p < 0 ? -p : p) >> 16;
  return static_cast<std::uint32_t>(p < 0 ? 0 - m : m);
}
std::uint32_t divFixed(std::int32_t a, std::int32_t b) {
  if (b == 0) return 0;
  // Widening to 64 bits before the negation keeps INT32_MIN defined; its magnitude 2^31 shifted by
  // 16 is 2^47 and still fits.
  std::uint64_t n = static_cast<std::uint64_t>(a < 0 ? -static_cast<std::int64_t>(a) : a) << 16;
  std::uint64_t d = static_cast<std::uint64_t>(b < 0 ? -static_cast<std::int64_t>(b) : b);
  std::uint64_t q = n / d;
  // The cast keeps the low 32 bits, which is the wrap: 0x7FFFFFFF / 1 has the quotient
  // 0x7FFFFFFF0000 and returns 0xFFFF0000.
  return static_cast<std::uint32_t>((a < 0) != (b < 0) ? 0 - q : q);
}
std::uint32_t modFixed(std::int32_t a, std::int32_t b) {
  if (b == 0) return static_cast<std::uint32_t>(a);
  // Taken in 64 bits because INT32_MIN % -1 overflows in 32.
  auto rem = [](std::int64_t x, std::int64_t y) { return x % y; };  // sign of x, as fmod
  std::int64_t r = rem(a, b);
  // For -7 MOD 3 the first remainder is -1, then (-1 + 3) rem 3 = 2; for -7 MOD -3 it is (-1 - 3)
  // rem -3 = -1. The sum itself wraps at 32 bits.
  if (a < 0) r = rem(static_cast<std::int32_t>(static_cast<std::uint32_t>(r) + static_cast<std::uint32_t>(b)), b);
  return static_cast<std::uint32_t>(r);
}

TEST(FixedPoint, MultiplyDivideAndModuloAreExact) {
  // The loop below picks right operands by index from this list, so new values belong at its end.
  std::vector<std::int32_t> values = {0,       65536,   -65536, 98304,  -98304,   1,          -1,       6553,
                                      0x7FFFFFFF, INT32_MIN, 0x10000 * 100, -0x10000 * 3, 0x8000, 0x123456, -0x654321,
                                      0x10000 * 7, 0x10000 * 3};
  std::mt19937 rng(3);
  for (int i = 0; i < 12; ++i) values.push_back(static_cast<std::int32_t>(rng()) >> (rng() % 16));
  struct Op {
    const char* label;
    const char* file;
    std::uint32_t (*want)(std::int32_t, std::int32_t);
  } ops[] = {{".core.__MULF16", "arith/mulf16.asm", mulFixed},
             {".core.__DIVF16", "arith/divf16.asm", divFixed},
             {".core.__MODF16", "arith/modf16.asm", modFixed}};
  for (const auto& op : ops) {
    RuntimeProgram p;
    p.includes = {op.file};
    int n = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> cases;
    // The generator runs on from one operation to the next, so the random right operand differs
    // each time; `cases` records the pairs used for the check after the run.
    for (auto a : values)
      for (auto b : {values[1], values[2], values[3], values[5], values[7], values[11], values[15], values[16], 0,
                     values[rng() % values.size()]}) {
        // Nothing after the call drops the stacked left operand: the routine must remove it
        // itself.
        p.body += push32(static_cast<std::uint32_t>(a)) + ld32(static_cast<std::uint32_t>(b)) + " call " + op.label +
                  "\n ld (got" + std::to_string(n) + "), hl\n ld (got" + std::to_string(n) + " + 2), de\n";
        p.data += "got" + std::to_string(n) + ":\n defs 4\n";
        cases.push_back({a, b});
        ++n;
      }
    p.limits.maxFrames = 3000;
    RuntimeRun run = runRuntimeProgram(p);
    ASSERT_TRUE(run.ok) << run.failure;
    ASSERT_TRUE(run.returned()) << op.label;
    for (std::size_t k = 0; k < cases.size(); ++k) {
      auto [a, b] = cases[k];
      std::uint16_t slot = run.label("got" + std::to_string(k));
      std::uint32_t got = run.machine->peekWord(slot) | (static_cast<std::uint32_t>(run.machine->peekWord(slot + 2)) << 16);
      EXPECT_EQ(got, op.want(a, b)) << op.label << " " << a << ", " << b;
    }
  }
}

TEST(FixedPoint, IndexMultiplyKeepsDe) {
  RuntimeProgram p;
  p.includes = {"arith/fmul16.asm"};
  p.body = " ld hl, 300\n ld de, 7\n call .core.__FMUL16\n ld (got), hl\n ld (keep), de\n"
           " ld hl, 1000\n ld de, 70\n call .core.__FMUL16\n ld (wrap), hl\n";
  p.data = "got:\n defw 0\nkeep:\n defw 0\nwrap:\n defw 0\n";
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned());
  EXPECT_EQ(run.machine->peekWord(run.label("got")), 2100);
  EXPECT_EQ(run.machine->peekWord(run.label("keep")), 7);
  // 70000 - 65536 = 4464: the product keeps its low 16 bits.
  EXPECT_EQ(run.machine->peekWord(run.label("wrap")), 70000 & 0xFFFF);
}

}  // namespace
}  // namespace mvn::test
