#pragma once
// Helpers for the float tests: 5-byte floats to and from host doubles, and
// the assembly lines that put a float into registers, onto the stack, onto the
// ROM's calculator stack, or store the registers.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime_fixture.h"

namespace mvn::test {

using Float5 = std::array<std::uint8_t, 5>;

Float5 float5(double x);  // the compiler's own encoding (mantissa cut)
double valueOf(const Float5& f);
// The calculator's small-integer form (exponent byte 0) in the full form.
Float5 fullForm(const Float5& f);
std::string hex(const Float5& f);

// " ld a, ..\n ld de, ..\n ld bc, ..\n": the float in A, E, D, C, B.
std::string loadRegs(const Float5& f);
// The float on the Z80 stack as "push bc", "push de", "push af" leave it.
std::string pushFloat(const Float5& f);
// The registers A, E, D, C, B stored at `label`.
std::string storeRegs(const std::string& label);
// The float put onto the ROM's calculator stack.
std::string stackOnCalculator(const Float5& f);
// Calculator literals run as one program, then the last value taken off into `label`.
std::string calculate(const std::vector<int>& literals, const std::string& label);

Float5 readFloat(const RuntimeRun& run, const std::string& label);

// Interesting inputs: 0, -0, 1, -1, tiny, huge, 2^31, 2^32 - 1, 65535.5, values
// that round at the 8th digit, and pseudo-random values with exponents in
// [minExp, maxExp] (binary exponents), `count` of them.
std::vector<Float5> edgeFloats();
std::vector<Float5> randomFloats(int count, int minExp, int maxExp, std::uint32_t seed);

// The data lines "<name><i>: defs <size>" for i in [0, n).
std::string dataSlots(const std::string& name, std::size_t n, int size);

// One case of a comparison with the ROM's calculator: our code, which leaves
// its result in A, E, D, C, B (or, with `oursInA`, a truth value in A), and the
// calculator's, which leaves its result on the calculator stack.
struct RomCase {
  std::string ours;
  std::string rom;
};
struct RomOutcome {
  Float5 got;        // ours (with oursInA: the byte of A first)
  Float5 want;       // the calculator's, in the full form
  int gotReport;     // ERR_NR afterwards: 0FFh when the code went through
  int wantReport;
};
// Runs every case twice in one program, ours and the calculator's, each under
// an error frame of its own so that a report stops only that case; `failure`
// says why the run itself did not complete.
std::vector<RomOutcome> runAgainstRom(const std::vector<std::string>& includes, const std::vector<RomCase>& cases,
                                      bool oursInA, std::uint64_t maxFrames, std::string& failure);

// The five bytes of a number in the ROM's form: exponent, sign and mantissa
// (its top bit stands for the sign); exponent 0 is zero.
inline Float5 makeFloat5(int exponent, bool negative, std::uint32_t mantissa) {
  if (exponent == 0) return {0, 0, 0, 0, 0};
  return {static_cast<std::uint8_t>(exponent),
          static_cast<std::uint8_t>(((mantissa >> 24) & 0x7F) | (negative ? 0x80 : 0)),
          static_cast<std::uint8_t>(mantissa >> 16), static_cast<std::uint8_t>(mantissa >> 8),
          static_cast<std::uint8_t>(mantissa)};
}

// The lines that load the 32-bit value v into DEHL.
inline std::string ld32(std::uint32_t v) {
  return " ld de, " + std::to_string(v >> 16) + "\n ld hl, " + std::to_string(v & 0xFFFF) + "\n";
}

}  // namespace mvn::test
