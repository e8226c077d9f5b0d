// Float arithmetic, comparisons and maths functions against the ROM's own
// calculator in the same run: the same operands go to the routine and to the
// calculator, and the five result bytes must agree exactly (the calculator's
// small-integer results taken in the full form, which the runtime returns).
#include <gtest/gtest.h>

#include <cmath>

#include "float_support.h"

namespace mvn::test {
namespace {

struct BinaryOp {
  const char* label;
  const char* file;
  int literal;  // the calculator's operation
  int minExp, maxExp;  // random operands' binary exponents, kept clear of overflow
};

constexpr BinaryOp kBinaryOps[] = {
    {".core.__ADDF", "arith/addf.asm", 0x0F, -126, 126},
    {".core.__SUBF", "arith/subf.asm", 0x03, -126, 126},
    {".core.__MULF", "arith/mulf.asm", 0x04, -60, 60},
    {".core.__DIVF", "arith/divf.asm", 0x05, -60, 60},
};

std::vector<std::pair<Float5, Float5>> operandPairs(const BinaryOp& op, bool edges) {
  std::vector<std::pair<Float5, Float5>> pairs;
  auto a = randomFloats(40, op.minExp, op.maxExp, 7);
  auto b = randomFloats(40, op.minExp, op.maxExp, 11);
  for (std::size_t i = 0; i < a.size(); ++i) pairs.push_back({a[i], b[i]});
  if (edges) {
    auto e = edgeFloats();
    for (const auto& x : e)
      for (const auto& y : {float5(1.0), float5(-1.0), float5(0.1), float5(65535.5), float5(1e-5)})
        pairs.push_back({x, y});
  }
  return pairs;
}

// Runs `pairs` through the routine (left stacked, right in registers) and through
// the calculator program `literals` (left stacked first), one program.
void checkAgainstCalculator(const char* label, const char* file, const std::vector<int>& literals,
                            const std::vector<std::pair<Float5, Float5>>& pairs, bool boolean = false) {
  RuntimeProgram p;
  p.includes = {file};
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto& [l, r] = pairs[i];
    p.body += pushFloat(l) + loadRegs(r) + " call " + std::string(label) + "\n";
    p.body += boolean ? " ld (got" + std::to_string(i) + "), a\n" : storeRegs("got" + std::to_string(i));
    p.body += stackOnCalculator(l) + stackOnCalculator(r);
    // The calculator's comparisons read their operation from B as well, as BASIC's
    // expression evaluator leaves it.
    if (boolean) p.body += " ld b, " + std::to_string(literals.front()) + "\n";
    p.body += calculate(literals, "want" + std::to_string(i));
  }
  p.data = dataSlots("got", pairs.size(), 5) + dataSlots("want", pairs.size(), 5);
  p.limits.maxFrames = 2000;
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned()) << label << " did not return\n" << run.machine->screenDump();
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    Float5 want = fullForm(readFloat(run, "want" + std::to_string(i)));
    Float5 got = readFloat(run, "got" + std::to_string(i));
    std::string what = std::string(label) + " of " + hex(pairs[i].first) + " and " + hex(pairs[i].second);
    if (boolean)
      EXPECT_EQ(got[0] != 0, valueOf(want) != 0) << what;
    else
      EXPECT_EQ(hex(got), hex(want)) << what;
  }
}

TEST(FloatArithmetic, BinaryOperationsMatchTheCalculator) {
  for (const auto& op : kBinaryOps)
    checkAgainstCalculator(op.label, op.file, {op.literal}, operandPairs(op, op.literal != 0x05 && op.literal != 0x04));
}

// Addition and subtraction of whole numbers: operands at and around the 16-bit
// limits (32767, 32768, results that leave 16 bits, zero results, a fraction on
// either side) must give the calculator's bytes.
TEST(FloatArithmetic, WholeNumberSumsMatchTheCalculator) {
  std::vector<std::pair<Float5, Float5>> pairs;
  const double whole[] = {0, 1, -1, 2, 7, -128, 255, 256, 1000, -1000, 16384, 32767, -32767, 32768, -32768, 65535};
  for (double a : whole)
    for (double b : {0.0, 1.0, -1.0, 3.0, 32767.0, -32767.0, 1000.0, 0.5, -2.25})
      pairs.push_back({float5(a), float5(b)});
  std::uint32_t seed = 5;
  for (int i = 0; i < 40; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int a = static_cast<int>(seed >> 8) % 65535 - 32767;
    seed = seed * 1103515245u + 12345u;
    const int b = static_cast<int>(seed >> 8) % 65535 - 32767;
    pairs.push_back({float5(a), float5(b)});
  }
  for (const auto& op : {kBinaryOps[0], kBinaryOps[1]}) checkAgainstCalculator(op.label, op.file, {op.literal}, pairs);
}

TEST(FloatArithmetic, MultiplyAndDivideEdgesMatchTheCalculator) {
  std::vector<std::pair<Float5, Float5>> pairs;
  for (double x : {0.0, 1.0, -1.0, 0.1, 65535.5, 2147483648.0, 4294967295.0, 1e-5, 12345678.5, 3.0})
    for (double y : {1.0, -1.0, 3.0, 0.1, 65535.5, 1e-5, 7.0})
      pairs.push_back({float5(x), float5(y)});
  checkAgainstCalculator(".core.__MULF", "arith/mulf.asm", {0x04}, pairs);
  checkAgainstCalculator(".core.__DIVF", "arith/divf.asm", {0x05}, pairs);
}

TEST(FloatArithmetic, PowerMatchesTheCalculator) {
  std::vector<std::pair<Float5, Float5>> pairs;
  for (double x : {0.0, 1.0, 2.0, 0.5, 10.0, 3.7, 655.5})
    for (double y : {0.0, 1.0, -1.0, 2.0, 0.5, 3.0, -2.5, 10.0})
      if (x != 0 || y >= 0) pairs.push_back({float5(x), float5(y)});  // 0 ^ -y: an error, below
  checkAgainstCalculator(".core.__POW", "math/pow.asm", {0x06}, pairs);
}

// x ^ 2 compiles to the square routine: for x >= 0 the calculator's product of
// x by itself, and never further from the exact square (long double holds it)
// than the calculator's power, which goes through LN and EXP.
TEST(FloatSquare, IsTheCalculatorsProductAndNoWorseThanItsPower) {
  std::vector<Float5> xs;
  for (int k = 0; k <= 100; ++k) xs.push_back(float5(k));
  for (double x : {0.5, 0.1, 3.7, 655.5, 1e-5, 12345.678, 65535.0, 1e18, 2147483647.0})
    xs.push_back(float5(x));
  for (auto x : randomFloats(30, -40, 40, 13)) {
    x[1] &= 0x7F;
    xs.push_back(x);
  }
  RuntimeProgram p;
  p.includes = {"math/squaref.asm"};
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const auto n = std::to_string(i);
    p.body += loadRegs(xs[i]) + " call .core.__SQUAREF\n" + storeRegs("got" + n);
    p.body += stackOnCalculator(xs[i]) + stackOnCalculator(xs[i]) + calculate({0x04}, "mul" + n);
    p.body += stackOnCalculator(xs[i]) + stackOnCalculator(float5(2)) + calculate({0x06}, "pow" + n);
  }
  p.data = dataSlots("got", xs.size(), 5) + dataSlots("mul", xs.size(), 5) + dataSlots("pow", xs.size(), 5);
  p.limits.maxFrames = 4000;
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned()) << run.machine->screenDump();
  int closer = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const auto n = std::to_string(i);
    Float5 got = readFloat(run, "got" + n);
    EXPECT_EQ(hex(got), hex(fullForm(readFloat(run, "mul" + n)))) << hex(xs[i]);
    const long double x = valueOf(xs[i]);
    const long double exact = x * x;
    const long double viaPower = valueOf(fullForm(readFloat(run, "pow" + n)));
    const long double viaSquare = valueOf(got);
    EXPECT_LE(std::fabs(viaSquare - exact), std::fabs(viaPower - exact)) << hex(xs[i]);
    closer += std::fabs(viaSquare - exact) < std::fabs(viaPower - exact);
  }
  // The power's error is no rare case: most whole numbers come out inexact.
  EXPECT_GT(closer, 50);
}

struct Compare {
  const char* label;
  const char* file;
  int literal;
};

constexpr Compare kCompares[] = {
    {".core.__EQF", "cmp/eqf.asm", 0x0E}, {".core.__NEF", "cmp/nef.asm", 0x0B}, {".core.__LTF", "cmp/ltf.asm", 0x0D},
    {".core.__LEF", "cmp/lef.asm", 0x09}, {".core.__GTF", "cmp/gtf.asm", 0x0C}, {".core.__GEF", "cmp/gef.asm", 0x0A},
};

TEST(FloatComparison, AgreesWithTheCalculator) {
  std::vector<Float5> values = {float5(0.0), float5(1.0), float5(-1.0), float5(0.5), float5(-0.5), float5(1e-30),
                                float5(-1e-30), float5(65535.5), float5(65535.25), float5(-65535.5), float5(1e30)};
  values.push_back({0x81, 0x00, 0x00, 0x00, 0x01});  // 1 plus the last mantissa bit
  values.push_back({0x81, 0x80, 0x00, 0x00, 0x01});
  std::vector<std::pair<Float5, Float5>> pairs;
  for (const auto& a : values)
    for (const auto& b : values) pairs.push_back({a, b});
  for (const auto& c : kCompares) checkAgainstCalculator(c.label, c.file, {c.literal}, pairs, true);
}

TEST(FloatComparison, MinusZeroEqualsZeroAndHugeValuesDoNotOverflow) {
  // Beyond what the calculator's subtraction can take: our compare is exact.
  Float5 zero{0, 0, 0, 0, 0}, minusZero{0, 0x80, 0, 0, 0}, max{0xFF, 0x7F, 0xFF, 0xFF, 0xFF}, min{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    Float5 l, r;
    bool eq, lt, gt;
  } cases[] = {{zero, minusZero, true, false, false}, {minusZero, zero, true, false, false},
               {max, min, false, false, true},       {min, max, false, true, false},
               {max, max, true, false, false},       {min, zero, false, true, false}};
  RuntimeProgram p;
  p.includes = {"cmp/eqf.asm", "cmp/ltf.asm", "cmp/gtf.asm"};
  int n = 0;
  for (const auto& c : cases)
    for (const char* routine : {".core.__EQF", ".core.__LTF", ".core.__GTF"})
      p.body += pushFloat(c.l) + loadRegs(c.r) + " call " + routine + "\n ld (got" + std::to_string(n++) + "), a\n";
  p.data = dataSlots("got", n, 1);
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned());
  n = 0;
  for (const auto& c : cases)
    for (bool want : {c.eq, c.lt, c.gt})
      EXPECT_EQ(run.machine->peek(run.label("got" + std::to_string(n++))), want ? 0xFF : 0) << "case " << n - 1;
}

struct Function {
  const char* label;
  const char* file;
  int literal;
  std::vector<double> args;
};

TEST(FloatMaths, FunctionsMatchTheCalculator) {
  const std::vector<Function> functions = {
      {".core.SIN", "math/sin.asm", 0x1F, {0, 1, -1, 0.5, 3.14159265, 100, -7.25, 1e-5}},
      {".core.COS", "math/cos.asm", 0x20, {0, 1, -1, 0.5, 3.14159265, 100, -7.25, 1e-5}},
      {".core.TAN", "math/tan.asm", 0x21, {0, 1, -1, 0.5, 3, 100, -7.25, 1e-5}},
      {".core.ASIN", "math/asin.asm", 0x22, {0, 1, -1, 0.5, -0.25, 0.999, 1e-5}},
      {".core.ACOS", "math/acos.asm", 0x23, {0, 1, -1, 0.5, -0.25, 0.999, 1e-5}},
      {".core.ATAN", "math/atan.asm", 0x24, {0, 1, -1, 0.5, 1000, -1e10, 1e-5}},
      {".core.LN", "math/logn.asm", 0x25, {1, 2, 0.5, 10, 65535.5, 1e-30, 1e30}},
      {".core.EXP", "math/exp.asm", 0x26, {0, 1, -1, 0.5, 10, -50, 80}},
      {".core.SQRT", "math/sqrt.asm", 0x28, {0, 1, 2, 0.25, 10, 65535.5, 1e-30, 1e30}},
  };
  for (const auto& f : functions) {
    RuntimeProgram p;
    p.includes = {f.file};
    for (std::size_t i = 0; i < f.args.size(); ++i) {
      Float5 x = float5(f.args[i]);
      p.body += loadRegs(x) + " call " + std::string(f.label) + "\n" + storeRegs("got" + std::to_string(i));
      p.body += stackOnCalculator(x) + calculate({f.literal}, "want" + std::to_string(i));
    }
    p.data = dataSlots("got", f.args.size(), 5) + dataSlots("want", f.args.size(), 5);
    p.limits.maxFrames = 2000;
    RuntimeRun run = runRuntimeProgram(p);
    ASSERT_TRUE(run.ok) << run.failure;
    ASSERT_TRUE(run.returned()) << f.label << "\n" << run.machine->screenDump();
    for (std::size_t i = 0; i < f.args.size(); ++i)
      EXPECT_EQ(hex(readFloat(run, "got" + std::to_string(i))), hex(fullForm(readFloat(run, "want" + std::to_string(i)))))
          << f.label << " of " << f.args[i];
  }
}

// Errors go through the ROM's error restart with BASIC's own report code in
// ERR_NR (the report's number minus one), as in an interpreted program.
TEST(FloatErrors, ReportedAsSinclairBasicDoes) {
  struct Case {
    const char* file;
    std::string body;
    int errNr;
  };
  const Case cases[] = {
      {"math/sqrt.asm", loadRegs(float5(-1)) + " call .core.SQRT\n", 9},
      {"math/logn.asm", loadRegs(float5(-2)) + " call .core.LN\n", 9},
      {"math/logn.asm", loadRegs(float5(0)) + " call .core.LN\n", 9},
      {"math/asin.asm", loadRegs(float5(2)) + " call .core.ASIN\n", 9},
      {"arith/divf.asm", pushFloat(float5(1)) + loadRegs(float5(0)) + " call .core.__DIVF\n", 5},
      {"arith/mulf.asm", pushFloat(float5(1e38)) + loadRegs(float5(1e38)) + " call .core.__MULF\n", 5},
      {"math/exp.asm", loadRegs(float5(100)) + " call .core.EXP\n", 5},
      {"arith/modf.asm", pushFloat(float5(5)) + loadRegs(float5(0)) + " call .core.__MODF\n", 5},
      {"math/pow.asm", pushFloat(float5(0)) + loadRegs(float5(-1)) + " call .core.__POW\n", 5},
      {"math/pow.asm", pushFloat(float5(-2)) + loadRegs(float5(2)) + " call .core.__POW\n", 9},
      {"math/squaref.asm", loadRegs(float5(-2)) + " call .core.__SQUAREF\n", 9},
      {"math/squaref.asm", loadRegs(float5(1e20)) + " call .core.__SQUAREF\n", 5},
  };
  for (const auto& c : cases) {
    RuntimeProgram p;
    p.includes = {c.file};
    // The ROM's error restart returns to the address at ERR_SP; ours records ERR_NR.
    p.body = " ld hl, (5C3Dh)\n push hl\n ld hl, caught\n push hl\n ld (5C3Dh), sp\n" + c.body +
             " pop hl\n jr done\ncaught:\n ld a, (5C3Ah)\n ld (err), a\ndone:\n pop hl\n ld (5C3Dh), hl\n"
             " ld (iy+0), 0FFh\n";
    p.data = "err:\n defb 0FFh\n";
    p.limits.maxFrames = 100;
    RuntimeRun run = runRuntimeProgram(p);
    ASSERT_TRUE(run.ok) << run.failure;
    EXPECT_TRUE(run.returned()) << c.file;
    EXPECT_EQ(run.machine->peek(run.label("err")), c.errNr) << c.file;
  }
}

// MOD as the language folds it: r = fmod(a, b); for a < 0, fmod(r + b, b),
// which is r + b for b > 0 and r for b < 0. The random cases keep to those
// whose result is exact (a >= 0, or both negative), where the fold's doubles
// give the same five bytes.
TEST(FloatModulo, FollowsTheFoldRule) {
  struct Case {
    double a, b, want;
  } cases[] = {{7, 3, 1},       {-7, 3, 2},   {7, -3, 1},    {-7, -3, -1}, {6, 3, 0},     {-6, 3, 0},
               {7.5, 2, 1.5},  {-7.5, 2, 0.5}, {0, 5, 0},     {1, 5, 1},    {-1, 5, 4},    {100, 0.25, 0},
               {65535.5, 256, 255.5}, {5.25, 0.5, 0.25}};
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Quotients that the calculator's division rounds up to the next integer, and
  // operands of very different sizes: the remainder must still be exact.
  for (auto [a, b] : std::vector<std::pair<double, double>>{{1e10, 3}, {123456.789, 0.1}, {4294967295.0, 7},
                                                             {1e30, 7}, {0.3, 0.1}, {100, 1e-3}, {-1e10, 3},
                                                             {2147483647.0, 65535.5}, {1, 3}, {-0.3, 0.1}}) {
    double x = valueOf(float5(a)), y = valueOf(float5(b));
    double r = std::fmod(x, y);
    if (x < 0) r = std::fmod(r + y, y);
    all.push_back({x, y, r});
  }
  auto as = randomFloats(30, -20, 40, 31), bs = randomFloats(30, -20, 20, 37);
  for (std::size_t i = 0; i < as.size(); ++i) {
    double a = valueOf(as[i]), b = valueOf(bs[i]);
    if (a < 0 && b > 0) a = -a;
    if (a < 0) {  // both negative: r exactly
      all.push_back({a, b, std::fmod(a, b)});
      continue;
    }
    double x = valueOf(float5(a)), y = valueOf(float5(b));
    double r = std::fmod(x, y);
    if (x < 0) r = std::fmod(r + y, y);
    all.push_back({x, y, r});
  }
  RuntimeProgram p;
  p.includes = {"arith/modf.asm"};
  int n = 0;
  for (const auto& c : all)
    p.body += pushFloat(float5(c.a)) + loadRegs(float5(c.b)) + " call .core.__MODF\n" + storeRegs("got" + std::to_string(n++));
  p.data = dataSlots("got", n, 5);
  p.limits.maxFrames = 1000;
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned()) << run.machine->screenDump();
  n = 0;
  for (const auto& c : all)
    EXPECT_EQ(hex(readFloat(run, "got" + std::to_string(n++))), hex(float5(c.want))) << c.a << " MOD " << c.b;
}

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// What the calculator leaves in its small-integer form comes back in the full form.
TEST(FloatCalculatorResult, SmallIntegersComeBackInTheFullForm) {
  const int values[] = {0, 1, -1, 2, 255, 256, -256, 32767, -32768, 65535, -65535, 12345, -7};
  RuntimeProgram p;
  p.includes = {"fpcalc.asm"};
  int n = 0;
  for (int v : values) {
    int bits = v & 0xFFFF;
    Float5 small{0, static_cast<std::uint8_t>(v < 0 ? 0xFF : 0), static_cast<std::uint8_t>(bits & 0xFF),
                 static_cast<std::uint8_t>(bits >> 8), 0};
    p.body += stackOnCalculator(small) + " call .core.__FPCALC_RESULT\n" + storeRegs("got" + std::to_string(n++));
  }
  p.data = dataSlots("got", n, 5);
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned());
  n = 0;
  for (int v : values) EXPECT_EQ(hex(readFloat(run, "got" + std::to_string(n++))), hex(float5(v))) << v;
}

}  // namespace
}  // namespace mvn::test
