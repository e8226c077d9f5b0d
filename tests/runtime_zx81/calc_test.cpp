// The zx81sd calculator against the Spectrum ROM's: the same literal codes on
// the same operands, on the emulated Spectrum in one run, give the same five
// bytes.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>

#include "calc_compare.h"
#include "support/sweep.h"

namespace mvn::test {
namespace {

using Cases = std::vector<std::vector<Float5>>;

Float5 f(double x) { return fromDouble(x); }

// Values every operation meets: small integers, halves, powers of two, the
// largest mantissa, the extremes of the exponent that the operation allows.
std::vector<Float5> edgeValues() {
  // These 27 values are also crossed with each other in pairs(), so one more value here adds 55
  // binary cases.
  std::vector<Float5> v;
  for (double x : {0.0, 1.0, -1.0, 0.5, -0.5, 2.0, 3.0, -3.0, 10.0, 0.1, -0.1, 255.0, 256.0, 65535.0, 65536.0,
                   -65536.0, 1e-5, 123456789.0, 4294967295.0, -2147483648.0, 1e9, 3.14159265, 1.0 / 3})
    v.push_back(f(x));
  v.push_back({0x81, 0x7F, 0xFF, 0xFF, 0xFF});  // just below 2
  v.push_back({0x80, 0xFF, 0xFF, 0xFF, 0xFF});  // just above -1
  v.push_back({0x81, 0x00, 0x00, 0x00, 0x01});  // just above 1
  // 32768 plus 1/512: a whole part of 16 bits with a single low fraction bit set.
  v.push_back({0x90, 0x00, 0x00, 0x00, 0x80});
  return v;
}

// The 729 edge pairs come first, in both orders and with each value paired with itself; `count`
// random pairs follow, their exponent bytes drawn from low to high.
Cases pairs(std::mt19937& rng, int count, int low, int high) {
  Cases c;
  auto edges = edgeValues();
  for (const Float5& a : edges)
    for (const Float5& b : edges) c.push_back({a, b});
  for (int i = 0; i < count; ++i) c.push_back({randomFloat(rng, low, high), randomFloat(rng, low, high)});
  return c;
}

// Pairs that stress the alignment of an addition: near values, opposite
// signs, exponents 0 to 40 apart.
Cases additionPairs(std::mt19937& rng, int count) {
  Cases c = pairs(rng, count, 0x60, 0xE0);
  std::uniform_int_distribution<int> gap(0, 40), ulps(-3, 3), coin(0, 1);
  for (int i = 0; i < count; ++i) {
    Float5 a = randomFloat(rng, 0x70, 0xC0);
    Float5 b = randomFloat(rng, 0x70, 0xC0);
    // a[0] is at least 70h, so taking off up to 40 leaves 48h or more and can't wrap or reach the
    // zero exponent. Gaps above 32 push the smaller operand wholly past the 32-bit mantissa.
    b[0] = static_cast<std::uint8_t>(a[0] - gap(rng));
    c.push_back({a, b});
    // Both orders, since either operand may be the one that has to be shifted into line.
    c.push_back({b, a});
    Float5 near = a;
    // Only the last byte changes, without a carry: 01 less 3 becomes FE, which is then 253 units
    // away instead of 3.
    near[4] = static_cast<std::uint8_t>(near[4] + ulps(rng));
    // With the sign flipped an addition nearly cancels, without it a subtraction does; a step of 0
    // makes the result exactly zero.
    if (coin(rng)) near[1] ^= 0x80;
    c.push_back({a, near});
  }
  return c;
}

// Demands identical bytes. A failed ASSERT leaves only this function, so the calling test still
// goes on to its next operation. `cases` must be the very list that was run, as results are
// matched by index.
void expectSame(const char* name, const CalcCompare& r, const Cases& cases) {
  ASSERT_TRUE(r.ok) << r.failure;
  ASSERT_EQ(r.rom.size(), cases.size());
  int wrong = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (r.rom[i] == r.ours[i]) continue;
    // Lists the first eight differences; the rest are only counted, and the count decides the
    // outcome below.
    if (++wrong <= 8) {
      std::string operands;
      for (const Float5& x : cases[i]) operands += "[" + hexText(x) + "] ";
      ADD_FAILURE() << name << " " << operands << "(" << toDouble(cases[i][0])
                    << (cases[i].size() > 1 ? ", " + std::to_string(toDouble(cases[i][1])) : std::string())
                    << "): ROM " << hexText(r.rom[i]) << ", ours " << hexText(r.ours[i]);
    }
  }
  std::printf("%s: %zu cases, %d different\n", name, cases.size(), wrong);
  EXPECT_EQ(wrong, 0) << name;
}

struct BinaryCase {
  const char* name;
  std::uint8_t code;
  int low, high;  // exponent bytes of the random operands
};

TEST(Zx81Calculator, ArithmeticGivesTheRomsBytes) {
  // One generator with a fixed seed serves all four operations in turn, so changing the number of
  // cases of one changes the operands of those after it.
  std::mt19937 rng(24);
  const BinaryCase table[] = {
      {"addition", 0x0F, 0x60, 0xE0},
      {"subtract", 0x03, 0x60, 0xE0},
      {"multiply", 0x04, 0x50, 0xB0},
      {"division", 0x05, 0x50, 0xB0},
  };
  for (const BinaryCase& op : table) {
    // Multiply and division draw exponent bytes 50h to B0h, which keeps products and quotients
    // near 20h to E0h, away from overflow and underflow.
    Cases cases = op.code == 0x0F || op.code == 0x03 ? additionPairs(rng, 1500) : pairs(rng, 3000, op.low, op.high);
    if (op.code == 0x05)
      std::erase_if(cases, [](const std::vector<Float5>& c) { return c[1][0] == 0; });
    expectSame(op.name, runCalcCompare({op.code}, 2, cases), cases);
  }
}

TEST(Zx81Calculator, ComparisonsAndLogicGiveTheRomsResults) {
  std::mt19937 rng(81);
  Cases cases = pairs(rng, 1200, 0x70, 0x90);
  // Equal and nearly equal values, both signs.
  for (int i = 0; i < 300; ++i) {
    // By i % 3 the pair is equal, differs in the last mantissa bit, or differs in sign alone.
    Float5 a = randomFloat(rng, 0x78, 0x88);
    Float5 b = a;
    if (i % 3 == 1) b[4] ^= 1;
    if (i % 3 == 2) b[1] ^= 0x80;
    cases.push_back({a, b});
  }
  const std::pair<const char*, std::uint8_t> table[] = {
      {"no-l-eql", 0x09}, {"no-gr-eq", 0x0A}, {"nos-neql", 0x0B}, {"no-grtr", 0x0C},
      {"no-less", 0x0D},  {"nos-eql", 0x0E},
  };
  // The two sides run different literals for one comparison. For no-less ours gets 0Dh directly,
  // while the ROM gets 3Bh with B = 13.
  for (const auto& [name, code] : table)
    expectSame(name, runCalcCompare({code}, 2, cases, {.literals = {0x3B}, .b = code}), cases);
  expectSame("or", runCalcCompare({0x07}, 2, cases), cases);
  expectSame("no-&-no", runCalcCompare({0x08}, 2, cases), cases);
}

TEST(Zx81Calculator, OneValueOperationsGiveTheRomsBytes) {
  std::mt19937 rng(1981);
  Cases cases;
  for (const Float5& x : edgeValues()) cases.push_back({x});
  std::uniform_int_distribution<int> fractionBits(0, 40);
  // Each round adds a value and its whole part. The exponent bytes reach from 7Ch, at least 1/32,
  // to A4h, below 2^36.
  for (int i = 0; i < 1500; ++i) {
    // Around the integers: exponents from below 1 to beyond 2^32.
    Float5 x = randomFloat(rng, 0x7C, 0xA4);
    cases.push_back({x});
    // Exact in both directions, because a double holds all 32 mantissa bits; a value below 1 in
    // size becomes zero.
    Float5 whole = fromDouble(std::trunc(toDouble(x)));
    cases.push_back({whole});
  }
  // Every sequence starts with one operand and must leave one value. The memory sequence returns
  // its operand unchanged, and the last one multiplies it by 0 + 1 + pi/2 + 0.5, about 3.0708, so
  // each stacked constant but zero alters the result.
  const std::pair<const char*, std::vector<std::uint8_t>> table[] = {
      {"truncate", {0x3A}}, {"int", {0x27}},       {"negate", {0x1B}},    {"abs", {0x2A}},
      {"sgn", {0x29}},      {"not", {0x30}},       {"less-0", {0x36}},    {"greater-0", {0x37}},
      {"duplicate, multiply", {0x31, 0x04}},
      {"st-mem-3, delete, get-mem-3", {0xC3, 0x02, 0xE3}},
      {"stk-ten, division", {0xA4, 0x05}},
      {"stk-half, stk-pi/2, stk-one, stk-zero, addition, addition, addition, multiply",
       {0xA2, 0xA3, 0xA1, 0xA0, 0x0F, 0x0F, 0x0F, 0x04}},
  };
  for (const auto& [name, codes] : table) expectSame(name, runCalcCompare(codes, 1, cases), cases);
}

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// A case with equal bytes counts in both `same` and `withinOne`.
struct Agreement {
  std::uint64_t worst = 0;  // ULPs between ours and the ROM's
  int same = 0, withinOne = 0;
};

// Ours within one unit of the last mantissa bit of the ROM's result in every
// case; the figures printed.
void expectWithinOneUnit(const char* name, const CalcCompare& r, const Cases& cases) {
  ASSERT_TRUE(r.ok) << name << ": " << r.failure;
  Agreement a;
  int shown = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Distance is counted over the ordered floats, so results on either side of a power of two can
    // still be one unit apart, while zero against a tiny nonzero value is at least 2^31 and fails.
    std::uint64_t apart = ulpDistance(r.ours[i], r.rom[i]);
    a.worst = std::max(a.worst, apart);
    a.same += apart == 0;
    a.withinOne += apart <= 1;
    if (apart > 1 && ++shown <= 8) {
      std::string operands;
      for (const Float5& x : cases[i]) operands += "[" + hexText(x) + "] " + std::to_string(toDouble(x)) + " ";
      ADD_FAILURE() << name << " " << operands << ": ROM " << hexText(r.rom[i]) << ", ours " << hexText(r.ours[i]);
    }
  }
  std::printf("%s: %zu cases; ours and the ROM's equal in %d, within 1 ULP in %d, at most %llu apart\n", name,
              cases.size(), a.same, a.withinOne, static_cast<unsigned long long>(a.worst));
  EXPECT_EQ(a.withinOne, static_cast<int>(cases.size())) << name;
}

// `edges` must not be empty, and its entries must have the same length: the first one sets how
// many operands the function takes.
struct FunctionCase {
  const char* name;
  std::vector<std::uint8_t> codes;
  double low, high;  // the first operand drawn uniformly from [low, high]
  double low2, high2;  // the second, for to-power
  std::vector<std::vector<double>> edges;
};

// Carries more digits than a 32-bit mantissa keeps; fromDouble cuts it, so the multiples of pi
// below land just beside the exact points.
constexpr double kPi = 3.14159265358979;

// The ranges stay where the functions are defined and their results fit, since a calculator error
// would fail the whole batch. EXP stops at 88 because the largest float is just under 2^127, whose
// logarithm is about 88.03; the edge -89 gives a result below the smallest float, 2^-128.
const FunctionCase kFunctions[] = {
    {"sqr", {0x28}, 1e-6, 1e6, 0, 0, {{0}, {1}, {2}, {4}, {0.25}, {1e-30}, {1e30}, {65536}, {3}}},
    {"exp", {0x26}, -88, 88, 0, 0, {{0}, {1}, {-1}, {0.5}, {88}, {-88}, {-89}, {1e-9}, {0.6931471805}}},
    {"ln", {0x25}, 1e-6, 1e6, 0, 0, {{1}, {2}, {0.5}, {0.8}, {1.6}, {10}, {1e30}, {1e-30}, {0.8000001}}},
    {"sin", {0x1F}, -10, 10, 0, 0, {{0}, {kPi / 2}, {kPi}, {-kPi}, {1e-6}, {100}, {1000}, {0.25 * kPi}}},
    {"cos", {0x20}, -10, 10, 0, 0, {{0}, {kPi / 2}, {kPi}, {-kPi}, {1e-6}, {100}, {1000}, {0.25 * kPi}}},
    {"tan", {0x21}, -1.5, 1.5, 0, 0, {{0}, {0.25 * kPi}, {1}, {-1}, {1e-6}, {1.57}}},
    {"atn", {0x24}, -20, 20, 0, 0, {{0}, {1}, {-1}, {0.999999}, {1e6}, {-1e6}, {1e-6}, {1e30}}},
    {"asn", {0x22}, -1, 1, 0, 0, {{0}, {1}, {-1}, {0.5}, {-0.5}, {0.999999}, {1e-6}}},
    {"acs", {0x23}, -1, 1, 0, 0, {{0}, {1}, {-1}, {0.5}, {-0.5}, {0.999999}, {1e-6}}},
    {"to-power", {0x06}, 0.1, 100, -5, 5, {{0, 0}, {0, 2}, {2, 10}, {10, -3}, {0.5, 0.5}, {2, 0.5}}},
    // The short form of stk-data and the series generator on their own.
    {"stk-data, series", {0x34, 0xF0, 0x31, 0x72, 0x17, 0xF8, 0x04, 0x84, 0x13, 0x36, 0x58, 0x65, 0x66, 0xEE,
                          0x7E, 0xBB, 0x94, 0x58, 0x30, 0x01},
     -4, 4, 0, 0, {{0}, {1}, {-1}}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FunctionCase; otherwise a failure would print the parameter as raw bytes.
void PrintTo(const FunctionCase& fn, std::ostream* os) { *os << fn.name; }

class Zx81Functions : public ::testing::TestWithParam<FunctionCase> {};

TEST_P(Zx81Functions, WithinOneUnitOfTheRomsResult) {
  const FunctionCase& fn = GetParam();
  // Each function starts again from this seed, so adding or removing a table entry leaves the
  // operands of the others as they were.
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> first(fn.low, fn.high), second(fn.low2, fn.high2);
  const int operands = static_cast<int>(fn.edges.front().size());
  Cases cases;
  for (const auto& edge : fn.edges) {
    std::vector<Float5> c;
    for (double x : edge) c.push_back(fromDouble(x));
    cases.push_back(c);
  }
  for (int i = 0; i < 2000; ++i) {
    std::vector<Float5> c = {fromDouble(first(rng))};
    // The second operand is drawn only for two-operand functions; for the others the 0 to 0 range
    // goes unread.
    if (operands == 2) c.push_back(fromDouble(second(rng)));
    cases.push_back(c);
  }
  // Under the sanitizers: the edge cases and a sample of the drawn operands.
  cases = sweepSample(cases, fn.edges.size() + 200, 2024, fn.edges.size());
  expectWithinOneUnit(fn.name, runCalcCompare(fn.codes, operands, cases), cases);
}

INSTANTIATE_TEST_SUITE_P(Calculator, Zx81Functions, ::testing::ValuesIn(kFunctions),
                         [](const ::testing::TestParamInfo<FunctionCase>& info) {
                           // GoogleTest allows no hyphens, commas or spaces in test names, so
                           // "stk-data, series" becomes "stkdataseries". Names must still differ
                           // after this.
                           std::string name = info.param.name;
                           std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                           return name;
                         });

}  // namespace
}  // namespace mvn::test
