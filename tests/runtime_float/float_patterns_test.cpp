// The peephole rules that put inline code in place of a float routine's call,
// run on the emulated Spectrum beside the call they replace: the same operands
// through the routine (the ROM's calculator behind it) and through the
// rewritten lines, in one program, must give the same five bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "common/text.h"
#include "float_support.h"
#include "optimizer/optimizer.h"

namespace mvn::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> rewritten(const PatternSet& set, const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  EXPECT_TRUE(appendLinesWithPeephole(2, out, lines, set, true));
  return out;
}

std::string asBody(const std::vector<std::string>& lines) {
  std::string body;
  for (const auto& l : lines) body += " " + l + "\n";
  return body;
}

std::string hexByteText(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "0%02Xh", v);
  return text;
}

// x / 2^n is the exponent byte less n: for whole numbers, fractions, the
// smallest exponents (the result goes to zero), zero, negatives and random values.
TEST(FloatPatterns, DivisionByAPowerOfTwoIsTheRoutinesQuotient) {
  PatternSet set;
  ASSERT_TRUE(loadPeepholePatterns(set, fs::path(MVN_SOURCE_ROOT) / "arch/z80/peephole/opts"));
  std::vector<Float5> xs = {float5(0), float5(1), float5(-1), float5(1000), float5(0.1), float5(-3.75),
                            float5(65535.5), float5(1e30), float5(-1e-30)};
  for (std::uint8_t e : {1, 2, 3, 8, 31, 32, 33, 0xFF})
    for (std::uint8_t sign : {0x00, 0x80}) xs.push_back({e, static_cast<std::uint8_t>(sign | 0x35), 0x12, 0x00, 0xFF});
  for (const auto& x : randomFloats(12, -126, 126, 23)) xs.push_back(x);
  for (int n : {1, 2, 5, 31}) {
    const std::vector<std::string> call = {"ld a, " + hexByteText(0x81 + n), "ld de, 00000h", "ld bc, 00000h",
                                           "call .core.__DIVF"};
    const auto inline_ = rewritten(set, call);
    ASSERT_EQ(std::find(inline_.begin(), inline_.end(), "call .core.__DIVF"), inline_.end()) << n;
    RuntimeProgram p;
    p.includes = {"arith/divf.asm"};
    for (std::size_t i = 0; i < xs.size(); ++i) {
      p.body += pushFloat(xs[i]) + asBody(call) + storeRegs("want" + std::to_string(i));
      p.body += pushFloat(xs[i]) + asBody(inline_) + storeRegs("got" + std::to_string(i));
    }
    p.data = dataSlots("want", xs.size(), 5) + dataSlots("got", xs.size(), 5);
    p.limits.maxFrames = 500;
    RuntimeRun run = runRuntimeProgram(p);
    ASSERT_TRUE(run.ok) << run.failure;
    ASSERT_TRUE(run.returned()) << run.machine->screenDump();
    for (std::size_t i = 0; i < xs.size(); ++i)
      EXPECT_EQ(hex(readFloat(run, "got" + std::to_string(i))), hex(readFloat(run, "want" + std::to_string(i))))
          << hex(xs[i]) << " / 2^" << n;
  }
}

// Other divisors keep the call.
TEST(FloatPatterns, OtherDivisorsKeepTheCall) {
  PatternSet set;
  ASSERT_TRUE(loadPeepholePatterns(set, fs::path(MVN_SOURCE_ROOT) / "arch/z80/peephole/opts"));
  const std::vector<std::string> divisors[] = {
      {"ld a, 081h", "ld de, 00000h", "ld bc, 00000h"},  // 1: no exponent change to make
      {"ld a, 082h", "ld de, 00040h", "ld bc, 00000h"},  // 3
      {"ld a, 082h", "ld de, 00080h", "ld bc, 00000h"},  // -2
      {"ld a, 0A1h", "ld de, 00000h", "ld bc, 00000h"},  // 2^32
      {"ld a, (_d)", "ld de, 00000h", "ld bc, 00000h"},
  };
  for (auto lines : divisors) {
    lines.push_back("call .core.__DIVF");
    auto out = rewritten(set, lines);
    EXPECT_EQ(out.back(), "call .core.__DIVF") << lines[0] << " " << lines[1];
  }
}

}  // namespace
}  // namespace mvn::test
