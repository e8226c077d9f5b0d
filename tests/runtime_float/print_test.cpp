// The number printers against the ROM's own PRINT in the same run: both print
// into one capture channel, our text and then the ROM's PRINT-FP text for the
// same value, and the two must be the same characters.
#include <gtest/gtest.h>

#include <cstdint>

#include "float_support.h"

namespace mvn::test {
namespace {

// A channel whose output routine appends to `buf`; the ROM's characters go
// there, and so do the number printers' once PRINT's character output is
// patched to jump to the same buffer (keeping BC, DE and HL as it does).
RuntimeProgram capturing(const std::string& body) {
  RuntimeProgram p;
  p.body = " ld a, 0C3h\n ld (.core.__PRINT_CHAR), a\n ld hl, ours\n ld (.core.__PRINT_CHAR + 1), hl\n"
           " ld hl, (5C51h)\n push hl\n ld hl, chan\n ld (5C51h), hl\n" + body + " pop hl\n ld (5C51h), hl\n";
  p.data = "chan:\n defw capture, capture\n defb 'T'\ncapture:\n ld hl, (ptr)\n ld (hl), a\n inc hl\n ld (ptr), hl\n ret\n"
           "ours:\n push hl\n call capture\n pop hl\n ret\n"
           "ptr:\n defw buf\nbuf:\n defs 4000\n";
  p.limits.maxFrames = 3000;
  return p;
}

std::vector<std::string> capturedLines(const RuntimeRun& run) {
  std::uint16_t start = run.label("buf"), end = run.machine->peekWord(run.label("ptr"));
  std::vector<std::string> lines(1);
  for (std::uint16_t a = start; a < end; ++a) {
    char c = static_cast<char>(run.machine->peek(a));
    if (c == '\r')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  lines.pop_back();
  return lines;
}

const char* kSeparator = " ld a, '|'\n rst 10h\n";
const char* kEnd = " ld a, 13\n rst 10h\n";

void expectBothHalvesEqual(const std::vector<std::string>& lines, std::size_t count) {
  ASSERT_EQ(lines.size(), count);
  for (const auto& line : lines) {
    auto bar = line.find('|');
    ASSERT_NE(bar, std::string::npos) << line;
    EXPECT_EQ(line.substr(0, bar), line.substr(bar + 1)) << line;
  }
}

TEST(PrintFloat, SameTextAsTheRomPrint) {
  std::vector<Float5> values = edgeFloats();
  for (double x : {0.1, 0.5, 1e-5, 1e-6, 123456789.0, 1e8, 99999999.0, 0.00001234, 2.5, -0.75, 1e15, 7.0 / 3, 1e-20,
                   12345678.0, 0.123456789, 100.0, 1e9, 3.999999999})
    values.push_back(float5(x));
  for (const auto& f : randomFloats(40, -40, 40, 9)) values.push_back(f);
  std::string body;
  for (const auto& f : values)
    body += loadRegs(f) + " call .core.__PRINTF\n" + kSeparator + stackOnCalculator(f) + " call 2DE3h\n" + kEnd;
  RuntimeProgram p = capturing(body);
  p.includes = {"printf.asm"};
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned());
  expectBothHalvesEqual(capturedLines(run), values.size());
}

TEST(PrintFloat, FixedPointPrintsAsItsFloat) {
  const std::uint32_t values[] = {0, 0x00018000, 0xFFFE8000, 0x00001999, 0x7FFFFFFF, 0x80000000, 1, 0xFFFFFFFF};
  std::string body;
  for (std::uint32_t v : values) {
    double x = static_cast<std::int32_t>(v) / 65536.0;
    body += " ld de, " + std::to_string(v >> 16) + "\n ld hl, " + std::to_string(v & 0xFFFF) +
            "\n call .core.__PRINTF16\n" + kSeparator + stackOnCalculator(float5(x)) + " call 2DE3h\n" + kEnd;
  }
  RuntimeProgram p = capturing(body);
  p.includes = {"printf16.asm"};
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned());
  expectBothHalvesEqual(capturedLines(run), std::size(values));
}

// Integers print every digit (as BASIC shows every integer up to eight digits;
// beyond that the full digits of the integer type).
TEST(PrintInteger, EveryWidthAsBasicPrintsIt) {
  struct Case {
    const char* file;
    const char* label;
    int bits;
    bool isSigned;
  } routines[] = {{"printu8.asm", ".core.__PRINTU8", 8, false},   {"printi8.asm", ".core.__PRINTI8", 8, true},
                  {"printu16.asm", ".core.__PRINTU16", 16, false}, {"printi16.asm", ".core.__PRINTI16", 16, true},
                  {"printu32.asm", ".core.__PRINTU32", 32, false}, {"printi32.asm", ".core.__PRINTI32", 32, true}};
  const std::uint32_t bitsList[] = {0, 1, 9, 10, 99, 100, 127, 128, 200, 255, 256, 1000, 9999, 10000, 10001, 32767,
                                    32768, 65535, 65536, 99999, 100000, 1000000, 9999999, 10000000, 99999999, 100000000,
                                    123456789, 1000000000, 2147483647, 2147483648u, 4000000000u, 4294967295u, 305419896};
  for (const auto& r : routines) {
    std::string body;
    std::vector<std::string> want;
    std::uint32_t mask = r.bits == 32 ? 0xFFFFFFFF : (1u << r.bits) - 1;
    std::size_t count = 0;
    for (std::uint32_t v : bitsList) {
      if ((v & mask) != v && v != 0) continue;
      std::int64_t value = v;
      if (r.isSigned && (v >> (r.bits - 1)) & 1) value = static_cast<std::int64_t>(v) - (std::int64_t{1} << r.bits);
      std::string load = r.bits == 8 ? " ld a, " + std::to_string(v) + "\n"
                         : r.bits == 16 ? " ld hl, " + std::to_string(v) + "\n"
                                        : " ld de, " + std::to_string(v >> 16) + "\n ld hl, " + std::to_string(v & 0xFFFF) + "\n";
      body += load + " call " + std::string(r.label) + "\n" + kSeparator;
      // The reference: the ROM's PRINT for values it shows in full, the decimal text beyond.
      if (value > -100000000 && value < 100000000)
        body += stackOnCalculator(float5(static_cast<double>(value))) + " call 2DE3h\n";
      else
        for (char c : std::to_string(value)) body += " ld a, " + std::to_string(static_cast<int>(c)) + "\n rst 10h\n";
      body += kEnd;
      ++count;
    }
    RuntimeProgram p = capturing(body);
    p.includes = {r.file};
    RuntimeRun run = runRuntimeProgram(p);
    ASSERT_TRUE(run.ok) << run.failure;
    ASSERT_TRUE(run.returned()) << r.label;
    SCOPED_TRACE(r.label);
    expectBothHalvesEqual(capturedLines(run), count);
  }
}

}  // namespace
}  // namespace mvn::test
