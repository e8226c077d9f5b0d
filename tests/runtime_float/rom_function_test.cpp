// The native maths functions (LN, EXP, SIN, COS, TAN, SQR, power and the
// calculator's "int" they use) against the ROM calculator on the same operands
// in the same run: thousands of random and edge operands per function; the five
// result bytes must be the same, and where the calculator stops with a report
// ("A Invalid argument", "6 Number too big") ours must stop with the same one.
// Each call runs under its own error frame, so a report in one case leaves the
// others to run. The T-states per call of each, against the calculator's, are
// printed for the record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "float_support.h"
#include "support/sweep.h"

namespace mvn::test {
namespace {

struct RomFunction {
  const char* label;
  const char* file;
  int literal;          // the calculator's operation
  bool binary = false;  // power: the base pushed, the exponent in the registers
};

struct Case {
  Float5 base;  // power only
  Float5 x;
};

// A float from the exponent byte, the sign and the 32-bit mantissa (top bit set).
Float5 negated(Float5 f) {
  if (f[0] != 0) f[1] ^= 0x80;
  return f;
}

// Runs one batch of cases through the routine and through the calculator.
void runBatch(const RomFunction& fn, const std::vector<Case>& cases, std::size_t first, std::size_t count) {
  std::vector<RomCase> runs;
  for (std::size_t i = 0; i < count; ++i) {
    const Case& c = cases[first + i];
    runs.push_back({(fn.binary ? pushFloat(c.base) : "") + loadRegs(c.x) + " call " + fn.label + "\n",
                    (fn.binary ? stackOnCalculator(c.base) : "") + stackOnCalculator(c.x) + " rst 28h\n defb " +
                        std::to_string(fn.literal) + "\n defb 38h\n"});
  }
  std::string failure;
  const auto outcomes = runAgainstRom({fn.file}, runs, false, 100000, failure);
  ASSERT_TRUE(failure.empty()) << fn.label << ": " << failure;
  int failures = 0;
  for (std::size_t i = 0; i < count && failures < 20; ++i) {
    const RomOutcome& o = outcomes[i];
    const Case& c = cases[first + i];
    const std::string what = std::string(fn.label) + " of " + (fn.binary ? hex(c.base) + " and " : "") + hex(c.x);
    bool same = o.gotReport == o.wantReport;
    if (same && o.wantReport == 0xFF) same = hex(o.got) == hex(o.want);
    if (!same) {
      ++failures;
      ADD_FAILURE() << what << ": got " << hex(o.got) << " (report " << o.gotReport << "), the calculator "
                    << hex(o.want) << " (report " << o.wantReport << ")";
    }
  }
}

void check(const RomFunction& fn, const std::vector<Case>& all) {
  constexpr std::size_t kBatch = 150;
  const auto cases = sweepSample(all, 2 * kBatch, static_cast<std::uint32_t>(fn.literal));
  for (std::size_t first = 0; first < cases.size(); first += kBatch) {
    runBatch(fn, cases, first, std::min(kBatch, cases.size() - first));
    if (::testing::Test::HasFailure()) return;
  }
}

// Mantissas with runs of ones or zeros, lone end bits and random patterns.
std::uint32_t sampleMantissa(std::mt19937& rng) {
  const std::uint32_t r = static_cast<std::uint32_t>(rng()) | 0x80000000u;
  switch (rng() % 8) {
    case 0: return 0xFFFFFFFFu;
    case 1: return 0x80000000u;
    case 2: return 0x80000001u;
    case 3: return r & (0xFFFFFFFFu << (rng() % 32));
    default: return r;
  }
}

// One-operand cases: edge values, every exponent with random mantissas and
// either sign, values spread over [-spread, spread], whole numbers and halves.
std::vector<Case> unaryCases(std::uint32_t seed, double spread, bool positiveOnly) {
  std::mt19937 rng(seed);
  std::vector<Case> cases;
  auto add = [&](const Float5& x) { cases.push_back({{}, positiveOnly && x[0] != 0 && (rng() % 16) ? Float5{x[0], static_cast<std::uint8_t>(x[1] & 0x7F), x[2], x[3], x[4]} : x}); };
  for (const Float5& f : edgeFloats()) {
    add(f);
    add(negated(f));
  }
  cases.push_back({{}, {0, 0x80, 0, 0, 0}});  // -0
  for (int i = 0; i < 1200; ++i) add(makeFloat5(std::uniform_int_distribution<int>(1, 255)(rng), rng() & 1, sampleMantissa(rng)));
  for (int i = 0; i < 1200; ++i) add(float5(std::uniform_real_distribution<double>(-spread, spread)(rng)));
  for (int i = 0; i < 400; ++i) add(makeFloat5(std::uniform_int_distribution<int>(0x78, 0x88)(rng), rng() & 1, sampleMantissa(rng)));
  for (int i = 1; i <= 300; ++i) add(float5(i % 2 ? i : -i * 0.5));
  return cases;
}

TEST(FloatRomFunctions, IntGivesTheCalculatorsBytes) {
  auto cases = unaryCases(11, 70000, false);
  // -0 never reaches it (the float routines give zero as five zero bytes); the
  // calculator's int reads its sign byte and gives -1.
  std::erase_if(cases, [](const Case& c) { return c.x[0] == 0 && c.x[1] != 0; });
  // The calculator's truncation of -65536 to just above -65536.5, and its neighbours.
  for (std::uint32_t m : {0x80000000u, 0x80000001u, 0x80007FFFu, 0x80008000u, 0x8000FFFFu, 0x80010000u, 0xFFFFFFFFu})
    for (int e : {0x90, 0x91, 0x92})
      for (bool neg : {false, true}) cases.push_back({{}, makeFloat5(e, neg, m)});
  check({".core.__FM_INT", "math/fmath.asm", 0x27}, cases);
}

TEST(FloatRomFunctions, LnGivesTheCalculatorsBytesAndReports) {
  auto cases = unaryCases(21, 1000, true);
  // Mantissas at the 0.8 boundary, and numbers close to 1.
  for (std::uint32_t m : {0xCCCCCCCCu, 0xCCCCCCCDu, 0xCCCCCCCEu, 0xCCCCCC00u, 0xCCCD0000u})
    for (int e : {0x7F, 0x80, 0x81, 0x82, 0xC0}) cases.push_back({{}, makeFloat5(e, false, m)});
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) cases.push_back({{}, makeFloat5(0x81, false, 0x80000000u | (rng() & 0xFFFu))});
  for (int i = 0; i < 300; ++i) cases.push_back({{}, makeFloat5(0x80, false, 0xFFFFFFFFu - (rng() & 0xFFFu))});
  check({".core.LN", "math/logn.asm", 0x25}, cases);
}

TEST(FloatRomFunctions, ExpGivesTheCalculatorsBytesAndReports) {
  auto cases = unaryCases(31, 100, false);
  std::mt19937 rng(6);
  // About the top and the bottom of the range, where the exponent overflows or leaves the range.
  for (int i = 0; i < 300; ++i)
    cases.push_back({{}, float5(std::uniform_real_distribution<double>(86, 91)(rng) * (rng() & 1 ? 1 : -1))});
  check({".core.EXP", "math/exp.asm", 0x26}, cases);
}

TEST(FloatRomFunctions, SinGivesTheCalculatorsBytes) { check({".core.SIN", "math/sin.asm", 0x1F}, unaryCases(41, 20, false)); }
TEST(FloatRomFunctions, CosGivesTheCalculatorsBytes) { check({".core.COS", "math/cos.asm", 0x20}, unaryCases(51, 20, false)); }

TEST(FloatRomFunctions, TanGivesTheCalculatorsBytesAndReports) {
  auto cases = unaryCases(61, 20, false);
  for (int k = -8; k <= 8; ++k) cases.push_back({{}, float5(k * 3.14159265358979 / 2)});
  check({".core.TAN", "math/tan.asm", 0x21}, cases);
}

TEST(FloatRomFunctions, SqrGivesTheCalculatorsBytesAndReports) {
  auto cases = unaryCases(71, 1e6, true);
  for (int i = 0; i <= 200; ++i) cases.push_back({{}, float5(i * i)});
  check({".core.SQRT", "math/sqrt.asm", 0x28}, cases);
}

TEST(FloatRomFunctions, PowerGivesTheCalculatorsBytesAndReports) {
  std::mt19937 rng(81);
  std::vector<Case> cases;
  auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int i = 1; i <= 300; ++i) cases.push_back({float5(i), float5(2)});
  for (int i = 0; i < 400; ++i) cases.push_back({float5(real(0, 100)), float5(std::floor(real(-6, 7)))});
  for (int i = 0; i < 500; ++i) cases.push_back({float5(real(0, 1000)), float5(real(-10, 10))});
  for (int i = 0; i < 300; ++i)
    cases.push_back({makeFloat5(std::uniform_int_distribution<int>(1, 255)(rng), false, sampleMantissa(rng)),
                     makeFloat5(std::uniform_int_distribution<int>(0x70, 0x88)(rng), rng() & 1, sampleMantissa(rng))});
  const Float5 zero{0, 0, 0, 0, 0};
  for (double y : {0.0, 1.0, 2.5, -1.0, -0.5}) cases.push_back({zero, float5(y)});
  for (double x : {-2.0, -0.5, 1.0, 2.0}) cases.push_back({float5(x), zero});
  const Float5 minusZero{0, 0x80, 0, 0, 0};
  for (double y : {0.0, 2.0, -2.0}) cases.push_back({minusZero, float5(y)});
  cases.push_back({float5(3), minusZero});
  cases.push_back({float5(-2), float5(2)});
  cases.push_back({float5(10), float5(40)});
  cases.push_back({float5(10), float5(-40)});
  check({".core.__POW", "math/pow.asm", 0x06, true}, cases);
}

TEST(FloatRomFunctions, AtnGivesTheCalculatorsBytes) { check({".core.ATAN", "math/atan.asm", 0x24}, unaryCases(91, 50, false)); }

// ASN and ACS: mostly arguments from -1 to 1, the rest beyond (report A).
std::vector<Case> unitCases(std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Case> cases = unaryCases(seed, 1, false);
  for (int i = 0; i < 600; ++i) cases.push_back({{}, makeFloat5(std::uniform_int_distribution<int>(0x60, 0x80)(rng), rng() & 1, sampleMantissa(rng))});
  for (double x : {1.0, -1.0, 0.0, 0.5, -0.5, 0.99999999}) cases.push_back({{}, float5(x)});
  cases.push_back({{}, makeFloat5(0x81, false, 0x80000001u)});
  cases.push_back({{}, makeFloat5(0x80, true, 0xFFFFFFFFu)});
  return cases;
}

TEST(FloatRomFunctions, AsnGivesTheCalculatorsBytesAndReports) { check({".core.ASIN", "math/asin.asm", 0x22}, unitCases(101)); }
TEST(FloatRomFunctions, AcsGivesTheCalculatorsBytesAndReports) { check({".core.ACOS", "math/acos.asm", 0x23}, unitCases(111)); }

// The T-states of `count` calls on the operand `x` (the base `base` for power):
// our routine, the calculator, or only the loading of the operands.
std::uint64_t runCalls(const RomFunction& fn, const Case& c, int count, int side) {
  RuntimeProgram p;
  p.includes = {fn.file};
  p.body = " di\n";
  for (int i = 0; i < count; ++i) {
    if (side == 0) p.body += (fn.binary ? pushFloat(c.base) : "") + loadRegs(c.x) + " call " + fn.label + "\n";
    if (side == 1)
      p.body += (fn.binary ? stackOnCalculator(c.base) : "") + stackOnCalculator(c.x) + " rst 28h\n defb " +
                std::to_string(fn.literal) + "\n defb 38h\n call 2BF1h\n";
    if (side == 2) p.body += (fn.binary ? pushFloat(c.base) + " pop hl\n pop hl\n pop hl\n" : "") + loadRegs(c.x) + "\n";
    if (side == 3) p.body += (fn.binary ? stackOnCalculator(c.base) : "") + stackOnCalculator(c.x) + (fn.binary ? " call 2BF1h\n" : "") + " call 2BF1h\n";
  }
  p.body += " ei\n";
  p.limits.maxFrames = 20000;
  RuntimeRun run = runRuntimeProgram(p);
  EXPECT_TRUE(run.ok) << run.failure;
  EXPECT_TRUE(run.returned()) << fn.label;
  return run.result.tstates;
}

// Printed for the record of what the native code gains; asserts only that the runs returned.
TEST(FloatRomFunctions, TStatesPerCallAgainstTheCalculator) {
  struct Timed {
    RomFunction fn;
    std::vector<Case> operands;
  };
  const Timed timed[] = {
      {{".core.LN", "math/logn.asm", 0x25}, {{{}, float5(7)}, {{}, float5(0.3)}, {{}, float5(12345.678)}}},
      {{".core.EXP", "math/exp.asm", 0x26}, {{{}, float5(2.5)}, {{}, float5(-7.1)}, {{}, float5(0.001)}}},
      {{".core.SIN", "math/sin.asm", 0x1F}, {{{}, float5(7)}, {{}, float5(0.3)}, {{}, float5(-123.4)}}},
      {{".core.COS", "math/cos.asm", 0x20}, {{{}, float5(7)}, {{}, float5(0.3)}, {{}, float5(-123.4)}}},
      {{".core.TAN", "math/tan.asm", 0x21}, {{{}, float5(7)}, {{}, float5(0.3)}, {{}, float5(-123.4)}}},
      {{".core.ATAN", "math/atan.asm", 0x24}, {{{}, float5(7)}, {{}, float5(0.3)}, {{}, float5(-123.4)}}},
      {{".core.ASIN", "math/asin.asm", 0x22}, {{{}, float5(0.7)}, {{}, float5(0.3)}, {{}, float5(-0.99)}}},
      {{".core.ACOS", "math/acos.asm", 0x23}, {{{}, float5(0.7)}, {{}, float5(0.3)}, {{}, float5(-0.99)}}},
      {{".core.SQRT", "math/sqrt.asm", 0x28}, {{{}, float5(7)}, {{}, float5(0.3)}, {{}, float5(12345.678)}}},
      {{".core.__POW", "math/pow.asm", 0x06, true}, {{float5(7), float5(2)}, {float5(0.3), float5(3)}, {float5(12.5), float5(-1.5)}}},
  };
  constexpr int kCalls = 20;
  for (const auto& t : timed)
    for (const auto& c : t.operands) {
      const double ours = static_cast<double>(runCalls(t.fn, c, kCalls, 0)) - static_cast<double>(runCalls(t.fn, c, kCalls, 2));
      const double rom = static_cast<double>(runCalls(t.fn, c, kCalls, 1)) - static_cast<double>(runCalls(t.fn, c, kCalls, 3));
      std::printf("%-12s %-28s %8.0f T-states per call, the calculator %8.0f (%.1fx)\n", t.fn.label,
                  (t.fn.binary ? hex(c.base) + ", " : "") .append(hex(c.x)).c_str(), ours / kCalls, rom / kCalls, rom / ours);
    }
}

}  // namespace
}  // namespace mvn::test
