/*
 * Builds a Z80 program that puts the same operands through two calculators, runs it on the
 * emulated machine and reads both sets of results back from its memory. runCalcCompare cuts the
 * cases into batches and joins what runBatch returns, in input order, so result i belongs to case
 * i. Values travel as five-byte floats, which the other functions convert to and from double,
 * measure apart, print and draw at random. The first batch that fails ends the whole comparison.
 */
#include "calc_compare.h"

#include <cmath>
#include <cstdio>

#include "runtime_fixture.h"

namespace mvn::test {
namespace {

// With two operands a case takes 10 bytes of input and 10 of results, so a full batch needs 14000
// bytes beside the code.
constexpr std::size_t kBatch = 700;

std::string defb(const Float5& f) {
  std::string s = " DEFB ";
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (i) s += ", ";
    s += std::to_string(f[i]);
  }
  return s + "\n";
}

// The ROM's small-integer form (exponent byte 0: sign byte, low, high, 0) in
// the full form; any other value unchanged.
Float5 fullForm(const Float5& f) {
  // For example 00 FF FE FF 00 holds the word 65534; less 65536 that is -2, returned as 82 80 00
  // 00 00.
  if (f[0] != 0) return f;
  int value = f[2] | (f[3] << 8);
  if (f[1] == 0xFF) value -= 65536;
  return fromDouble(value);
}

std::string literalLine(const std::vector<std::uint8_t>& literals) {
  std::string s = " DEFB ";
  for (std::uint8_t b : literals) s += std::to_string(b) + ", ";
  return s + "56\n";  // end-calc
}

// Needs at least one case: the loop decrements BC before testing it, so a count of 0 would go
// round 65536 times.
CalcCompare runBatch(const std::vector<std::uint8_t>& literals, int operandCount,
                     const std::vector<std::vector<Float5>>& cases, const RomSequence& rom) {
  CalcCompare out;
  RuntimeProgram p;
  p.arch = "zx81sd";
  p.includes = {"calc/calc.asm"};
  p.heapSize = 16;
  p.limits = {.maxFrames = 200000};
  std::string n = std::to_string(cases.size());
  std::string k = std::to_string(operandCount);
  // The ROM's pass leaves cc_ptr alone and the second pass moves it on, so both read the same
  // operands. B is set after the loading because cc_read overwrites it.
  p.body = " ld hl, cc_in\n ld (cc_ptr), hl\n ld hl, cc_out\n ld (cc_optr), hl\n ld bc, " + n +
           "\ncc_loop:\n push bc\n"
           " ld hl, (cc_ptr)\n call cc_load_rom\n" +
           (rom.b >= 0 ? " ld b, " + std::to_string(rom.b) + "\n" : std::string()) + " rst 28h\n" +
           literalLine(rom.literals.empty() ? literals : rom.literals) +
           " call 2BF1h\n call cc_store\n"
           " ld hl, (cc_ptr)\n call cc_load_ours\n ld (cc_ptr), hl\n call .core.FP_CALC_ENTRY\n" +
           literalLine(literals) +
           " call .core.__FPC_STK_FETCH\n call cc_store\n"
           " pop bc\n dec bc\n ld a, b\n or c\n jr nz, cc_loop\n"
           " ld a, 1\n ld (cc_done), a\n";
  // cc_load_ours keeps its read position in HL across __FPC_STK_STORE and so depends on that
  // routine preserving HL; the ROM's loader saves HL on the stack instead.
  p.data =
      "cc_read:\n ld a, (hl)\n inc hl\n ld e, (hl)\n inc hl\n ld d, (hl)\n inc hl\n ld c, (hl)\n inc hl\n"
      " ld b, (hl)\n inc hl\n ret\n"
      "cc_load_rom:\n ld a, " + k + "\ncc_load_rom_1:\n push af\n call cc_read\n push hl\n call 2AB6h\n pop hl\n"
      " pop af\n dec a\n jr nz, cc_load_rom_1\n ret\n"
      "cc_load_ours:\n ld a, " + k + "\ncc_load_ours_1:\n push af\n call cc_read\n call .core.__FPC_STK_STORE\n"
      " pop af\n dec a\n jr nz, cc_load_ours_1\n ret\n"
      "cc_store:\n push af\n ld hl, (cc_optr)\n pop af\n ld (hl), a\n inc hl\n ld (hl), e\n inc hl\n ld (hl), d\n"
      " inc hl\n ld (hl), c\n inc hl\n ld (hl), b\n inc hl\n ld (cc_optr), hl\n ret\n"
      "cc_done:\n DEFB 0\ncc_ptr:\n DEFW 0\ncc_optr:\n DEFW 0\ncc_in:\n";
  for (const auto& c : cases)
    for (const Float5& f : c) p.data += defb(f);
  p.data += "cc_out:\n DEFS " + std::to_string(cases.size() * 10) + "\n";
  RuntimeRun run = runRuntimeProgram(p);
  if (!run.ok) {
    out.failure = run.failure;
    return out;
  }
  // The flag is stored after the last case, so a calculator error that leaves the loop early shows
  // up here and unfilled results are not compared.
  if (run.machine->peek(run.label("cc_done")) != 1) {
    out.failure = "the comparison did not run to its end:\n" + run.machine->screenDump();
    return out;
  }
  std::uint16_t at = run.label("cc_out");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Float5 rom{}, ours{};
    for (int b = 0; b < 5; ++b) {
      rom[b] = run.machine->peek(static_cast<std::uint16_t>(at + i * 10 + b));
      ours[b] = run.machine->peek(static_cast<std::uint16_t>(at + i * 10 + 5 + b));
    }
    // Only the ROM's bytes are normalised; ours are kept as stored, so a small-integer form from
    // our side would count as a difference.
    out.rom.push_back(fullForm(rom));
    out.ours.push_back(ours);
  }
  out.ok = true;
  return out;
}

}  // namespace

CalcCompare runCalcCompare(const std::vector<std::uint8_t>& literals, int operandCount,
                           const std::vector<std::vector<Float5>>& cases, const RomSequence& rom) {
  CalcCompare all;
  // 1600 cases run as 700, 700 and 200; an empty list runs nothing and succeeds.
  for (std::size_t from = 0; from < cases.size(); from += kBatch) {
    std::vector<std::vector<Float5>> part(cases.begin() + static_cast<std::ptrdiff_t>(from),
                                          cases.begin() + static_cast<std::ptrdiff_t>(std::min(cases.size(), from + kBatch)));
    CalcCompare r = runBatch(literals, operandCount, part, rom);
    if (!r.ok) return r;
    all.rom.insert(all.rom.end(), r.rom.begin(), r.rom.end());
    all.ours.insert(all.ours.end(), r.ours.begin(), r.ours.end());
  }
  all.ok = true;
  return all;
}

double toDouble(const Float5& f) {
  // Small integers also have exponent byte 0 and would read as zero here, so pass them through
  // fullForm first.
  if (f[0] == 0) return 0.0;
  std::uint32_t m = (static_cast<std::uint32_t>(f[1] | 0x80) << 24) | (f[2] << 16) | (f[3] << 8) | f[4];
  double v = std::ldexp(static_cast<double>(m), f[0] - 128 - 32);
  return (f[1] & 0x80) ? -v : v;
}

Float5 fromDouble(double x) {
  Float5 f{};
  if (x == 0.0 || !std::isfinite(x)) return f;
  int e = 0;
  double m = std::frexp(std::fabs(x), &e);  // 0.5 <= m < 1
  // 10 is 0.625 * 2^4, so the bytes are 84 20 00 00 00: the leading mantissa bit is implied and
  // its place holds the sign. The exponent must fit its byte, as nothing checks it.
  auto bits = static_cast<std::uint32_t>(std::ldexp(m, 32));
  f[0] = static_cast<std::uint8_t>(e + 128);
  f[1] = static_cast<std::uint8_t>(((bits >> 24) & 0x7F) | (x < 0 ? 0x80 : 0));
  f[2] = static_cast<std::uint8_t>(bits >> 16);
  f[3] = static_cast<std::uint8_t>(bits >> 8);
  f[4] = static_cast<std::uint8_t>(bits);
  return f;
}

namespace {
// Maps floats to integers in numeric order, so neighbours differ by 1 even across an exponent
// step: 80 7F FF FF FF and 81 00 00 00 00 do. Zero lies 2^31 from the smallest nonzero value.
std::int64_t ordinal(const Float5& f) {
  if (f[0] == 0) return 0;
  std::int64_t mag = (static_cast<std::int64_t>(f[0]) << 31) | (static_cast<std::int64_t>(f[1] & 0x7F) << 24) |
                     (f[2] << 16) | (f[3] << 8) | f[4];
  return (f[1] & 0x80) ? -mag : mag;
}
}  // namespace

std::uint64_t ulpDistance(const Float5& a, const Float5& b) {
  std::int64_t d = ordinal(a) - ordinal(b);
  return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

std::string hexText(const Float5& f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02X %02X %02X %02X %02X", f[0], f[1], f[2], f[3], f[4]);
  return buf;
}

Float5 randomFloat(std::mt19937& rng, int lowExponent, int highExponent, bool positive) {
  std::uniform_int_distribution<int> exponent(lowExponent, highExponent), byte(0, 255);
  Float5 f{};
  f[0] = static_cast<std::uint8_t>(exponent(rng));
  for (int i = 1; i < 5; ++i) f[i] = static_cast<std::uint8_t>(byte(rng));
  if (positive) f[1] &= 0x7F;
  // Random bytes beside a zero exponent would be read as a small integer or as no valid number, so
  // the value becomes plain zero.
  if (f[0] == 0) f = Float5{};
  return f;
}

}  // namespace mvn::test
