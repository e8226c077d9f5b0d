#pragma once
// Runs one literal sequence of the Spectrum calculator's codes over many
// operand sets twice on the emulated Spectrum: once through the ROM's RST 28h
// and once through a CALL of the zx81sd runtime's own calculator
// (.core.FP_CALC_ENTRY, loaded into RAM beside the test), and hands back both
// results of every case.
//
//   auto r = runCalcCompare({0x0F}, 2, cases);  // addition
//   ASSERT_TRUE(r.ok) << r.failure;
//   EXPECT_EQ(r.rom[i], r.ours[i]);
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace mvn::test {

using Float5 = std::array<std::uint8_t, 5>;

struct CalcCompare {
  bool ok = false;
  std::string failure;
  std::vector<Float5> rom;   // the ROM's results, the small-integer form brought to the full form
  std::vector<Float5> ours;  // ours
};

// Each case holds `operandCount` values, stacked first to last; the sequence
// leaves one value. Cases are run in batches that fit the Spectrum's RAM.
// `rom`, when given, is what the ROM runs instead (with B = romB first: the
// ROM's comparisons take their operation from B through fp-calc-2, 3Bh, as
// its expression evaluator calls them).
struct RomSequence {
  std::vector<std::uint8_t> literals;
  int b = -1;  // -1: B left as it is
};
CalcCompare runCalcCompare(const std::vector<std::uint8_t>& literals, int operandCount,
                           const std::vector<std::vector<Float5>>& cases, const RomSequence& rom = {});

double toDouble(const Float5& f);
Float5 fromDouble(double x);  // truncating, like the compiler's constants
// Distance in units of the last mantissa bit (values of different exponents
// are counted along the ordered set of all floats).
std::uint64_t ulpDistance(const Float5& a, const Float5& b);
std::string hexText(const Float5& f);

// A random float: the exponent byte uniform in [lowExponent, highExponent],
// the mantissa and the sign random (positive only when `positive`).
Float5 randomFloat(std::mt19937& rng, int lowExponent, int highExponent, bool positive = false);

}  // namespace mvn::test
