// Our float addition, subtraction, multiplication and division against the
// ROM calculator on the same operands in the same run, tens of thousands of
// pairs per operation (and the maths functions' division by a float in memory):
// the five result bytes must be the same, and where the
// calculator stops with "6 Number too big" our routine must stop with it too.
// Each operation runs under its own error frame (ERR_SP pointing at the place
// to go on from), so an error in one case leaves the others to run.
#include <gtest/gtest.h>

#include <random>

#include "float_support.h"
#include "support/sweep.h"

namespace mvn::test {
namespace {

struct Operation {
  const char* label;
  const char* file;
  int literal;               // the calculator's operation
  bool rightInMemory = false;  // the right operand is the float at HL, the left in A..B
};

constexpr Operation kOperations[] = {
    {".core.__ADDF", "arith/addf.asm", 0x0F},
    {".core.__SUBF", "arith/subf.asm", 0x03},
    {".core.__MULF", "arith/mulf.asm", 0x04},
    {".core.__DIVF", "arith/divf.asm", 0x05},
};

// The maths functions' division: the dividend in registers, the divisor in memory.
constexpr Operation kDivisionByMemory{".core.__FM_DIVM", "math/fmdiv.asm", 0x05, true};

using Pair = std::pair<Float5, Float5>;

// A float from the exponent byte, the sign and the 32-bit mantissa (top bit set).
// Mantissas that stress carries and rounding: all ones, a lone top bit, a last
// bit, runs of ones or zeros at either end, whole-number and random patterns.
std::uint32_t mantissa(std::mt19937& rng) {
  const std::uint32_t r = static_cast<std::uint32_t>(rng()) | 0x80000000u;
  switch (rng() % 12) {
    case 0: return 0xFFFFFFFFu;
    case 1: return 0x80000000u;
    case 2: return 0x80000001u;
    case 3: return 0xFFFFFFFFu << (rng() % 32);                    // ones, then zeros
    case 4: return 0x80000000u | (0x7FFFFFFFu >> (rng() % 31));    // a top bit, zeros, ones
    case 5: return r & (0xFFFFFFFFu << (rng() % 32));              // whole numbers and short fractions
    case 6: return r | 0xFFu;
    case 7: return (r & 0xFFFFFF00u) | 0x80u;                       // half-way patterns
    default: return r;
  }
}

bool coin(std::mt19937& rng) { return rng() & 1; }

// The operand pairs of one operation: random exponents over the whole range,
// exponents close together (addition's alignment), whole numbers and halves,
// results close to the bottom and the top of the range, zero and -0.
std::vector<Pair> operandPairs(int literal, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Pair> pairs;
  auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const bool additive = literal == 0x0F || literal == 0x03;
  for (int i = 0; i < 6000; ++i) pairs.push_back({makeFloat5(any(1, 255), coin(rng), mantissa(rng)), makeFloat5(any(1, 255), coin(rng), mantissa(rng))});
  for (int i = 0; i < 6000; ++i) {
    int e = any(36, 250), d = any(0, 40);
    Float5 a = makeFloat5(e, coin(rng), mantissa(rng)), b = makeFloat5(e - d, coin(rng), mantissa(rng));
    if (coin(rng)) std::swap(a, b);
    pairs.push_back({a, b});
  }
  for (int i = 0; i < 4000; ++i) {
    auto number = [&]() {
      double v = any(-70000, 70000);
      if (rng() % 4 == 0) v += any(0, 3) * 0.25;
      return float5(v);
    };
    pairs.push_back({number(), number()});
  }
  for (int i = 0; i < 3000; ++i) {
    int ea, eb;
    if (additive) {
      ea = any(1, 40);
      eb = std::clamp(ea + any(-3, 3), 1, 255);
    } else if (literal == 0x04) {
      ea = any(1, 255);
      eb = std::clamp(128 - ea + any(-3, 3), 1, 255);  // product exponents about 0
    } else {
      ea = any(1, 127);
      eb = std::clamp(ea + 129 + any(-3, 3), 1, 255);  // quotient exponents about 0
    }
    pairs.push_back({makeFloat5(ea, coin(rng), mantissa(rng)), makeFloat5(eb, coin(rng), mantissa(rng))});
  }
  for (int i = 0; i < 1500; ++i) {
    int ea, eb;
    if (additive) {
      ea = any(250, 255);
      eb = any(200, 255);
    } else if (literal == 0x04) {
      ea = any(129, 255);
      eb = std::clamp(383 - ea + any(-3, 2), 1, 255);  // product exponents about 255
    } else {
      ea = any(127, 255);
      eb = std::clamp(ea - 126 + any(-2, 3), 1, 255);  // quotient exponents about 255
    }
    pairs.push_back({makeFloat5(ea, coin(rng), mantissa(rng)), makeFloat5(eb, coin(rng), mantissa(rng))});
  }
  const Float5 zero{0, 0, 0, 0, 0}, minusZero{0, 0x80, 0, 0, 0};
  for (int i = 0; i < 200; ++i) {
    Float5 x = makeFloat5(any(1, 255), coin(rng), mantissa(rng));
    Float5 z = coin(rng) ? zero : minusZero;
    pairs.push_back({x, z});
    pairs.push_back({z, x});
    pairs.push_back({x, x});
    Float5 negated = x;
    negated[1] ^= 0x80;
    pairs.push_back({x, negated});
  }
  pairs.push_back({zero, zero});
  pairs.push_back({zero, minusZero});
  // -0 less -0 is left out: the calculator's small-integer subtraction reads the
  // sign byte 80h as part of the number and gives -65536; ours gives 0 (below).
  if (literal != 0x03) pairs.push_back({minusZero, minusZero});
  return pairs;
}

// Runs one batch: each pair through the routine and through the calculator,
// each under its own error frame.
// A comparison keeps its answer in A (0FFh true, 0 false), the calculator's is 1 or 0.
void runBatch(const Operation& op, const std::vector<Pair>& pairs, std::size_t first, std::size_t count,
              bool boolean = false) {
  std::vector<RomCase> runs;
  for (std::size_t i = 0; i < count; ++i) {
    const auto& [l, r] = pairs[first + i];
    // The calculator's comparisons read their operation from B as well, as BASIC's
    // expression evaluator leaves it.
    const std::string opInB = boolean ? " ld b, " + std::to_string(op.literal) + "\n" : "";
    std::string ours = pushFloat(l) + loadRegs(r);
    if (op.rightInMemory) {
      const std::string at = "right" + std::to_string(i), past = "past" + std::to_string(i);
      ours = loadRegs(l) + " ld hl, " + at + "\n jr " + past + "\n" + at + ":\n defb " + std::to_string(r[0]);
      for (int b = 1; b < 5; ++b) ours += ", " + std::to_string(r[b]);
      ours += "\n" + past + ":\n";
    }
    runs.push_back({ours + " call " + std::string(op.label) + "\n",
                    stackOnCalculator(l) + stackOnCalculator(r) + opInB + " rst 28h\n defb " +
                        std::to_string(op.literal) + "\n defb 38h\n"});
  }
  std::string failure;
  const auto outcomes = runAgainstRom({op.file}, runs, boolean, 5000, failure);
  ASSERT_TRUE(failure.empty()) << op.label << ": " << failure;
  int failures = 0;
  for (std::size_t i = 0; i < count && failures < 20; ++i) {
    const RomOutcome& o = outcomes[i];
    const auto& [l, r] = pairs[first + i];
    const std::string what = std::string(op.label) + " of " + hex(l) + " and " + hex(r);
    bool same = o.gotReport == o.wantReport;
    if (same && o.wantReport == 0xFF && boolean)
      same = (o.got[0] != 0) == (valueOf(o.want) != 0);
    else if (same && o.wantReport == 0xFF)
      same = hex(o.got) == hex(o.want);
    if (!same) {
      ++failures;
      ADD_FAILURE() << what << ": got " << hex(o.got) << " (report " << o.gotReport << "), the calculator "
                    << hex(o.want) << " (report " << o.wantReport << ")";
    }
  }
}

void checkOperation(const Operation& op) {
  constexpr std::size_t kBatch = 220;
  const auto pairs =
      sweepSample(operandPairs(op.literal, 1000u + static_cast<std::uint32_t>(op.literal)), 2 * kBatch, 7);
  for (std::size_t first = 0; first < pairs.size(); first += kBatch) {
    runBatch(op, pairs, first, std::min(kBatch, pairs.size() - first));
    if (::testing::Test::HasFailure()) return;
  }
}

// One test per operation, so that they can run side by side.
TEST(FloatRomMatch, AdditionGivesTheCalculatorsBytesAndReports) { checkOperation(kOperations[0]); }
TEST(FloatRomMatch, SubtractionGivesTheCalculatorsBytesAndReports) { checkOperation(kOperations[1]); }
TEST(FloatRomMatch, MultiplicationGivesTheCalculatorsBytesAndReports) { checkOperation(kOperations[2]); }
TEST(FloatRomMatch, DivisionGivesTheCalculatorsBytesAndReports) { checkOperation(kOperations[3]); }
TEST(FloatRomMatch, DivisionByAFloatInMemoryGivesTheCalculatorsBytesAndReports) { checkOperation(kDivisionByMemory); }

// The comparisons against the calculator's, on pairs whose difference the
// calculator can form without leaving the range (it compares by subtracting):
// random pairs, equal ones, ones a last mantissa bit apart, either sign, zeros.
TEST(FloatRomMatch, ComparisonsAgreeWithTheCalculator) {
  const Operation compares[] = {{".core.__EQF", "cmp/eqf.asm", 0x0E}, {".core.__NEF", "cmp/nef.asm", 0x0B},
                                {".core.__LTF", "cmp/ltf.asm", 0x0D}, {".core.__LEF", "cmp/lef.asm", 0x09},
                                {".core.__GTF", "cmp/gtf.asm", 0x0C}, {".core.__GEF", "cmp/gef.asm", 0x0A}};
  std::mt19937 rng(77);
  auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<Pair> pairs;
  const Float5 zero{0, 0, 0, 0, 0}, minusZero{0, 0x80, 0, 0, 0};
  for (int i = 0; i < 1100; ++i) {
    Float5 a = makeFloat5(any(60, 200), coin(rng), mantissa(rng)), b;
    switch (i % 5) {
      case 0: b = makeFloat5(any(60, 200), coin(rng), mantissa(rng)); break;
      case 1: b = makeFloat5(std::clamp(a[0] + any(-1, 1), 1, 255), coin(rng), mantissa(rng)); break;
      case 2: b = a; break;
      case 3: b = a; b[4] ^= static_cast<std::uint8_t>(1u << any(0, 7)); break;
      default: b = coin(rng) ? zero : minusZero; break;
    }
    if (coin(rng)) std::swap(a, b);
    pairs.push_back({a, b});
  }
  pairs = sweepSample(pairs, 200, 78);
  pairs.push_back({zero, minusZero});
  pairs.push_back({minusZero, zero});
  for (const auto& op : compares) {
    constexpr std::size_t kBatch = 220;
    for (std::size_t first = 0; first < pairs.size(); first += kBatch) {
      runBatch(op, pairs, first, std::min(kBatch, pairs.size() - first), true);
      if (HasFailure()) return;
    }
  }
}

TEST(FloatRomMatch, MinusZeroLessMinusZeroIsZero) {
  const Float5 minusZero{0, 0x80, 0, 0, 0};
  RuntimeProgram p;
  p.includes = {"arith/subf.asm"};
  p.body = pushFloat(minusZero) + loadRegs(minusZero) + " call .core.__SUBF\n" + storeRegs("got0");
  p.data = dataSlots("got", 1, 5);
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned());
  EXPECT_EQ(hex(readFloat(run, "got0")), "00 00 00 00 00");
}

}  // namespace
}  // namespace mvn::test
