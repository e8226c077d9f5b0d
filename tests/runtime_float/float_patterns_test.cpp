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

// k = k + 1 on a float variable becomes the increment routine: the variable
// and A, E, D, C, B must end as the sum routine and the store leave them, for
// whole numbers up to and past 2^32, sums that carry into a new exponent,
// fractions, zero, values below 1, negatives and forms with the exponent byte 0.
TEST(FloatPatterns, IncrementOfAVariableIsTheSumRoutinesResult) {
  PatternSet set;
  ASSERT_TRUE(loadPeepholePatterns(set, fs::path(MVN_SOURCE_ROOT) / "arch/z80/peephole/opts"));
  const std::vector<std::string> emitted = {"ld hl, var + 4", "call .core.__FP_PUSH_REV", "ld a, 081h",
                                            "ld de, 00000h",  "ld bc, 00000h",            "call .core.__ADDF",
                                            "ld hl, var",     "call .core.__STOREF"};
  const auto inline_ = rewritten(set, emitted);
  ASSERT_NE(std::find(inline_.begin(), inline_.end(), "call .core.__INCF"), inline_.end());
  std::vector<Float5> xs;
  for (double x : {0.0, 1.0, 2.0, 3.0, 7.0, 255.0, 256.0, 999.0, 1000.0, 32767.0, 65535.0, 65536.0, 16777215.0,
                   2147483647.0, 2147483648.0, 4294967295.0, 4294967296.0, 1e10, 0.5, 0.99, 1.5, 2.5, 1000.1,
                   123456.789, -1.0, -0.5, -1000.0, 1e-10})
    xs.push_back(float5(x));
  xs.push_back({0x00, 0x00, 0x05, 0x00, 0x00});  // a small-integer form
  xs.push_back({0x00, 0xFF, 0xFB, 0xFF, 0x00});
  for (int e = 0x81; e <= 0xA1; ++e) {
    xs.push_back({static_cast<std::uint8_t>(e), 0x7F, 0xFF, 0xFF, 0xFF});  // all ones: the sum carries out
    xs.push_back({static_cast<std::uint8_t>(e), 0x12, 0x34, 0x56, 0x78});
  }
  for (auto x : randomFloats(30, -4, 40, 41)) {
    x[1] &= 0x7F;
    xs.push_back(x);
  }
  auto copyVar = [](const std::string& to) { return " ld hl, var\n ld de, " + to + "\n ld bc, 5\n ldir\n"; };
  auto setVar = [](const Float5& x) {
    std::string body;
    for (int i = 0; i < 5; ++i) body += " ld a, " + std::to_string(x[i]) + "\n ld (var + " + std::to_string(i) + "), a\n";
    return body;
  };
  RuntimeProgram p;
  p.includes = {"arith/addf.asm", "pushf.asm", "storef.asm", "arith/incf.asm"};
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const auto n = std::to_string(i);
    p.body += setVar(xs[i]) + asBody(emitted) + storeRegs("want" + n) + copyVar("wantm" + n);
    p.body += setVar(xs[i]) + asBody(inline_) + storeRegs("got" + n) + copyVar("gotm" + n);
  }
  p.data = "var:\n defs 5\n" + dataSlots("want", xs.size(), 5) + dataSlots("got", xs.size(), 5) +
           dataSlots("wantm", xs.size(), 5) + dataSlots("gotm", xs.size(), 5);
  p.limits.maxFrames = 1000;
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned()) << run.machine->screenDump();
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const auto n = std::to_string(i);
    EXPECT_EQ(hex(readFloat(run, "got" + n)), hex(readFloat(run, "want" + n))) << hex(xs[i]) << " + 1";
    EXPECT_EQ(hex(readFloat(run, "gotm" + n)), hex(readFloat(run, "wantm" + n))) << hex(xs[i]) << " + 1 stored";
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
