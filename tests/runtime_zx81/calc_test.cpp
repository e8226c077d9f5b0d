// The zx81sd calculator against the Spectrum ROM's: the same literal codes on
// the same operands, on the emulated Spectrum in one run, give the same five
// bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "calc_compare.h"

namespace mvn::test {
namespace {

using Cases = std::vector<std::vector<Float5>>;

Float5 f(double x) { return fromDouble(x); }

// Values every operation meets: small integers, halves, powers of two, the
// largest mantissa, the extremes of the exponent that the operation allows.
std::vector<Float5> edgeValues() {
  std::vector<Float5> v;
  for (double x : {0.0, 1.0, -1.0, 0.5, -0.5, 2.0, 3.0, -3.0, 10.0, 0.1, -0.1, 255.0, 256.0, 65535.0, 65536.0,
                   -65536.0, 1e-5, 123456789.0, 4294967295.0, -2147483648.0, 1e9, 3.14159265, 1.0 / 3})
    v.push_back(f(x));
  v.push_back({0x81, 0x7F, 0xFF, 0xFF, 0xFF});  // just below 2
  v.push_back({0x80, 0xFF, 0xFF, 0xFF, 0xFF});  // just above -1
  v.push_back({0x81, 0x00, 0x00, 0x00, 0x01});  // just above 1
  v.push_back({0x90, 0x00, 0x00, 0x00, 0x80});
  return v;
}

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
    b[0] = static_cast<std::uint8_t>(a[0] - gap(rng));
    c.push_back({a, b});
    c.push_back({b, a});
    Float5 near = a;
    near[4] = static_cast<std::uint8_t>(near[4] + ulps(rng));
    if (coin(rng)) near[1] ^= 0x80;
    c.push_back({a, near});
  }
  return c;
}

void expectSame(const char* name, const CalcCompare& r, const Cases& cases) {
  ASSERT_TRUE(r.ok) << r.failure;
  ASSERT_EQ(r.rom.size(), cases.size());
  int wrong = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (r.rom[i] == r.ours[i]) continue;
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
  std::mt19937 rng(24);
  const BinaryCase table[] = {
      {"addition", 0x0F, 0x60, 0xE0},
      {"subtract", 0x03, 0x60, 0xE0},
      {"multiply", 0x04, 0x50, 0xB0},
      {"division", 0x05, 0x50, 0xB0},
  };
  for (const BinaryCase& op : table) {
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
  for (int i = 0; i < 1500; ++i) {
    // Around the integers: exponents from below 1 to beyond 2^32.
    Float5 x = randomFloat(rng, 0x7C, 0xA4);
    cases.push_back({x});
    Float5 whole = fromDouble(std::trunc(toDouble(x)));
    cases.push_back({whole});
  }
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

struct FunctionCase {
  const char* name;
  std::uint8_t code;
  double low, high;  // operands drawn uniformly from [low, high]
  double (*exact)(double);
  std::uint64_t limit;  // ULPs from the exact value that ours may be off
};

// Distance in ULPs of `f` from the exact value x (rounded to the 32-bit mantissa).
std::uint64_t ulpsFromExact(const Float5& f, long double x) {
  Float5 near = fromDouble(static_cast<double>(x));
  Float5 up = near;  // the float just above |x|'s truncation: count from the nearer one
  std::uint64_t a = ulpDistance(f, near);
  if (up[0] != 0 && ++up[4] == 0 && ++up[3] == 0 && ++up[2] == 0) ++up[1];
  return std::min(a, ulpDistance(f, up));
}

TEST(Zx81Calculator, FunctionsAgainstTheExactValueAndTheRom) {
  std::mt19937 rng(2024);
  const FunctionCase table[] = {
      {"sqr", 0x28, 1e-6, 1e6, [](double x) { return std::sqrt(x); }, 4},
      {"exp", 0x26, -80, 80, [](double x) { return std::exp(x); }, 8},
      {"ln", 0x25, 1e-6, 1e6, [](double x) { return std::log(x); }, 8},
      {"sin", 0x1F, -10, 10, [](double x) { return std::sin(x); }, 16},
      {"cos", 0x20, -10, 10, [](double x) { return std::cos(x); }, 16},
      {"tan", 0x21, -1.5, 1.5, [](double x) { return std::tan(x); }, 16},
      {"atn", 0x24, -20, 20, [](double x) { return std::atan(x); }, 8},
      {"asn", 0x22, -0.99, 0.99, [](double x) { return std::asin(x); }, 16},
      {"acs", 0x23, -0.99, 0.99, [](double x) { return std::acos(x); }, 16},
  };
  for (const FunctionCase& fn : table) {
    std::uniform_real_distribution<double> operand(fn.low, fn.high);
    Cases cases;
    for (int i = 0; i < 1200; ++i) cases.push_back({fromDouble(operand(rng))});
    CalcCompare r = runCalcCompare({fn.code}, 1, cases);
    ASSERT_TRUE(r.ok) << fn.name << ": " << r.failure;
    std::uint64_t oursWorst = 0, romWorst = 0, apartWorst = 0;
    int same = 0, withinOne = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      long double exact = fn.exact(toDouble(cases[i][0]));
      std::uint64_t ours = ulpsFromExact(r.ours[i], exact), rom = ulpsFromExact(r.rom[i], exact);
      std::uint64_t apart = ulpDistance(r.ours[i], r.rom[i]);
      oursWorst = std::max(oursWorst, ours);
      romWorst = std::max(romWorst, rom);
      apartWorst = std::max(apartWorst, apart);
      same += apart == 0;
      withinOne += apart <= 1;
      EXPECT_LE(ours, fn.limit) << fn.name << "(" << toDouble(cases[i][0]) << "): ours " << hexText(r.ours[i])
                                << ", ROM " << hexText(r.rom[i]);
    }
    std::printf("%s: %zu cases; ours at most %llu ULP from the exact value, the ROM %llu; ours and the ROM's "
                "equal in %d, within 1 ULP in %d, at most %llu apart\n",
                fn.name, cases.size(), static_cast<unsigned long long>(oursWorst),
                static_cast<unsigned long long>(romWorst), same, withinOne,
                static_cast<unsigned long long>(apartWorst));
  }
  // to-power: x ^ y for x from 0.1 to 100, y from -5 to 5.
  std::uniform_real_distribution<double> base(0.1, 100), power(-5, 5);
  Cases cases;
  for (int i = 0; i < 1200; ++i) cases.push_back({fromDouble(base(rng)), fromDouble(power(rng))});
  CalcCompare r = runCalcCompare({0x06}, 2, cases);
  ASSERT_TRUE(r.ok) << r.failure;
  std::uint64_t oursWorst = 0, romWorst = 0;
  int withinOne = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    long double exact = std::pow(static_cast<long double>(toDouble(cases[i][0])), toDouble(cases[i][1]));
    std::uint64_t ours = ulpsFromExact(r.ours[i], exact);
    oursWorst = std::max(oursWorst, ours);
    romWorst = std::max(romWorst, ulpsFromExact(r.rom[i], exact));
    withinOne += ulpDistance(r.ours[i], r.rom[i]) <= 1;
    EXPECT_LE(ours, 64u) << toDouble(cases[i][0]) << " ^ " << toDouble(cases[i][1]);
  }
  std::printf("to-power: %zu cases; ours at most %llu ULP from the exact value, the ROM %llu; within 1 ULP of "
              "the ROM's in %d\n",
              cases.size(), static_cast<unsigned long long>(oursWorst), static_cast<unsigned long long>(romWorst),
              withinOne);
  // 0 ^ 0 = 1, 0 ^ 2 = 0, as the ROM gives them.
  Cases zero = {{Float5{}, Float5{}}, {Float5{}, fromDouble(2)}};
  expectSame("to-power of 0", runCalcCompare({0x06}, 2, zero), zero);
}

}  // namespace
}  // namespace mvn::test
