/*
 * Turns 5-byte floats into Z80 assembly text, runs that text with runRuntimeProgram and reads the
 * results back for the host. The text builders share one register layout, byte 0 in A and bytes 1
 * to 4 in E, D, C, B, so a load, a call and a store can simply be joined. runAgainstRom puts all
 * its cases into one program and finds each result by a label numbered with the case's index.
 */
#include "float_support.h"

#include <cmath>
#include <cstdio>
#include <random>

#include "codegen/codegen.h"

namespace mvn::test {

Float5 float5(double x) { return fiveByteFloatBytes(x); }

double valueOf(const Float5& f) {
  // Exponent byte 0 marks a 16-bit integer, low byte first, and a nonzero sign byte means v -
  // 65536: 00 FF FF FF 00 gives 65535 - 65536 = -1.
  if (f[0] == 0) {
    int v = f[2] | (f[3] << 8);
    return f[1] ? v - 65536 : v;
  }
  // In the full form the mantissa's top bit is 1, so its place holds the sign and 0.5 is added
  // back here: 81 00 00 00 00 gives m = 0.5 and 0.5 * 2^(129 - 128) = 1.
  double m = 0.5 + (static_cast<double>(f[1] & 0x7F) * 16777216.0 + f[2] * 65536.0 + f[3] * 256.0 + f[4]) / 2147483648.0 / 2.0;
  double v = std::ldexp(m, f[0] - 128);
  return (f[1] & 0x80) ? -v : v;
}

Float5 fullForm(const Float5& f) { return f[0] == 0 ? float5(valueOf(f)) : f; }

std::string hex(const Float5& f) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02X %02X %02X %02X %02X", f[0], f[1], f[2], f[3], f[4]);
  return buffer;
}

std::string loadRegs(const Float5& f) {
  return " ld a, " + std::to_string(f[0]) + "\n ld de, " + std::to_string(f[1] | (f[2] << 8)) + "\n ld bc, " +
         std::to_string(f[3] | (f[4] << 8)) + "\n";
}

std::string pushFloat(const Float5& f) {
  return " ld bc, " + std::to_string(f[3] | (f[4] << 8)) + "\n push bc\n ld de, " + std::to_string(f[1] | (f[2] << 8)) +
         "\n push de\n ld a, " + std::to_string(f[0]) + "\n push af\n";
}

std::string storeRegs(const std::string& label) {
  // The Z80 stores a register pair low byte first, so E, D, C and B land at offsets 1 to 4, the
  // order readFloat expects.
  return " ld (" + label + "), a\n ld (" + label + " + 1), de\n ld (" + label + " + 3), bc\n";
}

std::string stackOnCalculator(const Float5& f) { return loadRegs(f) + " call 2AB6h\n"; }

std::string calculate(const std::vector<int>& literals, const std::string& label) {
  std::string s = " rst 28h\n";
  for (int l : literals) s += " defb " + std::to_string(l) + "\n";
  s += " defb 38h\n call 2BF1h\n" + storeRegs(label);
  return s;
}

Float5 readFloat(const RuntimeRun& run, const std::string& label) {
  Float5 f{};
  std::uint16_t at = run.label(label);
  for (int i = 0; i < 5; ++i) f[i] = run.machine->peek(static_cast<std::uint16_t>(at + i));
  return f;
}

std::vector<Float5> edgeFloats() {
  std::vector<Float5> out;
  for (double x : {0.0, 1.0, -1.0, 0.5, 1e-38, -3e-39, 1.7e38, -1.7e38, 2147483648.0, 4294967295.0, 65535.5, -65535.5,
                   0.1, 1.0 / 3.0, 12345678.5, 99999999.5, 0.123456785, -123456789.0, 1e-5, 3.14159265358979})
    out.push_back(float5(x));
  out.push_back({0, 0, 0, 0, 0});
  out.push_back({0x81, 0x7F, 0xFF, 0xFF, 0xFF});  // just below 2
  out.push_back({0xFF, 0x7F, 0xFF, 0xFF, 0xFF});  // the largest value
  out.push_back({0x01, 0x80, 0x00, 0x00, 0x01});  // about -2^-128
  return out;
}

std::vector<Float5> randomFloats(int count, int minExp, int maxExp, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Float5> out;
  for (int i = 0; i < count; ++i) {
    std::uniform_int_distribution<int> e(minExp, maxExp);
    Float5 f;
    // Exponents must stay within -127 to 127: -128 would give byte 0, the small-integer form, and
    // 128 would wrap to it.
    f[0] = static_cast<std::uint8_t>(e(rng) + 128);
    for (int k = 1; k < 5; ++k) f[k] = static_cast<std::uint8_t>(rng());
    out.push_back(f);
  }
  return out;
}

std::string dataSlots(const std::string& name, std::size_t n, int size) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += name + std::to_string(i) + ":\n defs " + std::to_string(size) + "\n";
  return s;
}

std::vector<RomOutcome> runAgainstRom(const std::vector<std::string>& includes, const std::vector<RomCase>& cases,
                                      bool oursInA, std::uint64_t maxFrames, std::string& failure) {
  RuntimeProgram p;
  p.includes = includes;
  p.body = " ld hl, (5C3Dh)\n ld (savedErrSp), hl\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string n = std::to_string(i);
    auto framed = [&](const std::string& tag, const std::string& work, const std::string& store) {
      const std::string next = tag + "next" + n;
      // A report makes the ROM reload SP from ERR_SP (5C3Dh) and return, which lands on the pushed
      // `next` address and skips the store. Without a report, the pop discards that address and
      // execution falls through to the same label. The stack is level either way, provided the
      // work balances its own pushes.
      return " ld (iy+0), 0FFh\n ld hl, " + next + "\n push hl\n ld (5C3Dh), sp\n" + work + store + " pop hl\n" +
             next + ":\n ld a, (5C3Ah)\n ld (" + tag + "err" + n + "), a\n";
    };
    p.body += framed("got", cases[i].ours, oursInA ? " ld (got" + n + "), a\n" : storeRegs("got" + n));
    p.body += framed("want", cases[i].rom + " call 2BF1h\n", storeRegs("want" + n));
  }
  // The cases' frames are gone by now, so ERR_SP must hold its saved value again before the
  // program returns.
  p.body += " ld hl, (savedErrSp)\n ld (5C3Dh), hl\n ld (iy+0), 0FFh\n";
  p.data = "savedErrSp:\n defw 0\n" + dataSlots("got", cases.size(), 5) + dataSlots("want", cases.size(), 5) +
           dataSlots("goterr", cases.size(), 1) + dataSlots("wanterr", cases.size(), 1);
  p.limits.maxFrames = maxFrames;
  RuntimeRun run = runRuntimeProgram(p);
  // `failure` is left untouched on success, so callers pass it in empty and test it before
  // indexing the outcomes.
  if (!run.ok) {
    failure = run.failure;
    return {};
  }
  if (!run.returned()) {
    failure = "the comparison did not return\n" + run.machine->screenDump();
    return {};
  }
  std::vector<RomOutcome> out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string n = std::to_string(i);
    out.push_back({readFloat(run, "got" + n), fullForm(readFloat(run, "want" + n)),
                   run.machine->peek(run.label("goterr" + n)), run.machine->peek(run.label("wanterr" + n))});
  }
  return out;
}

}  // namespace mvn::test
