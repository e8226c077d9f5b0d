// Integer, fixed-point and float conversions. Integers to floats are compared
// with the compiler's own 5-byte encoding of the same value (exact for every
// 32-bit integer); floats to integers with the floor (the ROM's INT) and the
// modulo 2^32 wrap that the runtime states, floats to fixed point with the
// truncation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "float_support.h"

namespace mvn::test {
namespace {

// The low word in HL goes first and the high word in DE two bytes later, the order in which read32
// puts them together again.
std::string store32(const std::string& label) { return " ld (" + label + "), hl\n ld (" + label + " + 2), de\n"; }
std::uint32_t read32(const RuntimeRun& run, const std::string& label) {
  std::uint16_t at = run.label(label);
  return run.machine->peekWord(at) | (static_cast<std::uint32_t>(run.machine->peekWord(at + 2)) << 16);
}

TEST(Conversion, IntegersToFloatAreExact) {
  const std::int64_t values[] = {0,          1,          -1,          2,          127,        -128,     255,
                                 256,        65535,      65536,       -65536,     -65535,     100000,   2147483647,
                                 -2147483647, -2147483648LL, 4294967295LL, 2147483648LL, 0x12345678, 0x80000001LL, 3};
  RuntimeProgram p;
  p.includes = {"u32tofreg.asm"};
  int n = 0;
  std::vector<std::pair<std::string, double>> want;
  // Appends one conversion to the program and notes the slot and the value expected there. The 21
  // values with four routines each make 84 conversions, checked after a single run; n then also
  // sizes the data area.
  auto add = [&](const std::string& load, const char* routine, double value) {
    std::string slot = "got" + std::to_string(n++);
    p.body += load + " call " + std::string(routine) + "\n" + storeRegs(slot);
    want.push_back({slot, value});
  };
  for (std::int64_t v : values) {
    // The same bits serve the signed and the unsigned routine: -1 becomes 0xFFFFFFFF, expected as
    // 4294967295 from the first and as -1 from the second. The 8-bit routines get the low byte, so
    // 255 is expected as 255 and as -1.
    auto bits = static_cast<std::uint32_t>(v);
    add(ld32(bits), ".core.__U32TOFREG", static_cast<double>(bits));
    add(ld32(bits), ".core.__I32TOFREG", static_cast<double>(static_cast<std::int32_t>(bits)));
    add(" ld a, " + std::to_string(bits & 0xFF) + "\n", ".core.__U8TOFREG", static_cast<double>(bits & 0xFF));
    add(" ld a, " + std::to_string(bits & 0xFF) + "\n", ".core.__I8TOFREG",
        static_cast<double>(static_cast<std::int8_t>(bits & 0xFF)));
  }
  p.data = dataSlots("got", n, 5);
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned());
  // Comparing the bytes as hex text demands the same encoding, not just an equal number.
  for (const auto& [slot, value] : want) EXPECT_EQ(hex(readFloat(run, slot)), hex(float5(value))) << slot << " " << value;
}

// trunc(x) modulo 2^32 (two's complement for negative x).
std::uint32_t wrapTruncated(double x) {
  double t = std::trunc(std::fabs(x));
  // The value is reduced before the cast, because converting a double outside the target range is
  // undefined. For -1.5 the magnitude 1 is kept and then negated to 0xFFFFFFFF.
  double m = std::fmod(t, 4294967296.0);
  auto u = static_cast<std::uint32_t>(m);
  return x < 0 ? static_cast<std::uint32_t>(0u - u) : u;
}

// The fixed values sit around the places where results change: zero, 2^16, 2^31, 2^32 and the
// smallest 16.16 step, 1/65536. Very large and very small ones are mixed in.
std::vector<double> conversionInputs() {
  std::vector<double> xs = {0, 0.5, -0.5, 0.99999, 1, -1, 1.5, -1.5, 2.75, -2.75, 255.9, 256, 65535.5, -65535.5,
                            65536, 32767.99, -32768, 2147483647, 2147483648.0, -2147483648.0, 4294967295.0,
                            4294967296.5, 1e10, -1e10, 1e20, 1.7e38, 1e-10, -1e-30, 123456.789, 0.1, 1.0 / 65536,
                            1.0 / 131072, -1.0 / 65536, 40000.25, -40000.25};
  for (const auto& f : randomFloats(40, -20, 40, 5)) xs.push_back(valueOf(f));
  return xs;
}

// floor(x) modulo 2^32 (two's complement for negative x).
std::uint32_t wrapFloor(double x) {
  // fmod keeps the sign of its first operand, so a negative remainder is moved up by 2^32. For
  // -1.5 the floor is -2 and the result 4294967294, where wrapTruncated gives 4294967295.
  double m = std::fmod(std::floor(x), 4294967296.0);
  return static_cast<std::uint32_t>(m < 0 ? m + 4294967296.0 : m);
}

TEST(Conversion, FloatToIntegerRoundsDownAndWraps) {
  auto xs = conversionInputs();
  // With negative fractions, rounding down and cutting off differ: -0.75 must give -1 and not 0.
  for (double x : {-0.75, -1e-30, -2.5, -3.5, -7.75, -255.5, -256.25, -65535.5, -65536.5, -2147483647.5,
                   -4294967295.5, -4294967296.5, -1.0 / 65536})
    xs.push_back(x);
  RuntimeProgram p;
  p.includes = {"ftou32reg.asm"};
  for (std::size_t i = 0; i < xs.size(); ++i)
    p.body += loadRegs(float5(xs[i])) + " call .core.__FTOU32REG\n" + store32("got" + std::to_string(i));
  p.data = dataSlots("got", xs.size(), 4);
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned());
  // The expected value is taken from the number after encoding to five bytes, since that is what
  // the routine receives. A value such as 0.1 is already rounded by then.
  for (std::size_t i = 0; i < xs.size(); ++i)
    EXPECT_EQ(read32(run, "got" + std::to_string(i)), wrapFloor(valueOf(float5(xs[i])))) << xs[i];
}

// Within the 32-bit range the conversion is the ROM's INT, taken in the same
// run: the calculator's "int" on the value, against the integer as a float.
TEST(Conversion, FloatToIntegerIsTheRomsInt) {
  // The values stay within the signed 32-bit range, because the runtime's result is read back as a
  // signed integer and must not have wrapped.
  std::vector<Float5> values;
  for (double x : {-3.5, -3.3, -0.25, -0.5, -1.0, -7.75, -70000.5, -200.75, -1e-5, 3.75, 0.5, 65535.5, -65536.25,
                   -2147483647.5, 2147483646.5, -1.0 / 65536})
    values.push_back(float5(x));
  for (const auto& f : randomFloats(40, -20, 31, 33)) values.push_back(f);
  RuntimeProgram p;
  p.includes = {"ftou32reg.asm", "fpcalc.asm"};
  for (std::size_t i = 0; i < values.size(); ++i) {
    p.body += loadRegs(values[i]) + " call .core.__FTOU32REG\n" + store32("own" + std::to_string(i));
    // The defb bytes after rst 28h are read by the ROM calculator as its own program, and the Z80
    // continues with the call after them.
    p.body += stackOnCalculator(values[i]) + " rst 28h\n defb 27h, 38h\n call .core.__FPCALC_RESULT\n" +
              storeRegs("rom" + std::to_string(i));
  }
  p.data = dataSlots("own", values.size(), 4) + dataSlots("rom", values.size(), 5);
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Read as signed, the pattern 0xFFFFFFFC becomes -4 and can be compared with the ROM's result
    // for -3.5. Numbers are compared here and not bytes, as the Spectrum's format can hold a small
    // integer in two forms.
    auto own = static_cast<std::int32_t>(read32(run, "own" + std::to_string(i)));
    EXPECT_EQ(static_cast<double>(own), valueOf(readFloat(run, "rom" + std::to_string(i)))) << hex(values[i]);
  }
}

TEST(Conversion, FixedAndFloatKeepEveryBit) {
  auto xs = conversionInputs();
  // These are raw 16.16 patterns: 0x00018000 is 1.5, 0xFFFE8000 is -1.5, and 1 and 0xFFFFFFFF are
  // the smallest steps on either side of zero.
  const std::uint32_t fixed[] = {0, 1, 0xFFFFFFFF, 0x00018000, 0xFFFE8000, 0x80000000, 0x7FFFFFFF, 0x00001999,
                                 0x12345678, 0xFFFF0000, 0x00010000, 0xFFFFFFFE};
  RuntimeProgram p;
  p.includes = {"ftof16reg.asm", "f16tofreg.asm"};
  for (std::size_t i = 0; i < xs.size(); ++i)
    p.body += loadRegs(float5(xs[i])) + " call .core.__FTOF16REG\n" + store32("tofix" + std::to_string(i));
  for (std::size_t i = 0; i < std::size(fixed); ++i) {
    // The call back to fixed point has no load of its own. It relies on the float still being in
    // the registers after storeRegs has saved it.
    p.body += ld32(fixed[i]) + " call .core.__F16TOFREG\n" + storeRegs("tofloat" + std::to_string(i));
    // and back: every 16.16 value is exact as a float
    p.body += " call .core.__FTOF16REG\n" + store32("back" + std::to_string(i));
  }
  p.data = dataSlots("tofix", xs.size(), 4) + dataSlots("tofloat", std::size(fixed), 5) + dataSlots("back", std::size(fixed), 4);
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned());
  // Scaling by 65536 turns the fixed-point result into a whole number: -1.5 becomes -98304, which
  // is 0xFFFE8000. An input of 65536 scales to 2^32 and wraps to 0, and -1/131072 scales to -0.5
  // and is cut to 0.
  for (std::size_t i = 0; i < xs.size(); ++i)
    EXPECT_EQ(read32(run, "tofix" + std::to_string(i)), wrapTruncated(valueOf(float5(xs[i])) * 65536.0)) << xs[i];
  for (std::size_t i = 0; i < std::size(fixed); ++i) {
    // The pattern is taken as signed before dividing, and dividing by a power of two is exact in a
    // double, so v is the precise value expected.
    double v = static_cast<std::int32_t>(fixed[i]) / 65536.0;
    EXPECT_EQ(hex(readFloat(run, "tofloat" + std::to_string(i))), hex(float5(v))) << v;
    EXPECT_EQ(read32(run, "back" + std::to_string(i)), fixed[i]) << v;
  }
}

}  // namespace
}  // namespace mvn::test
