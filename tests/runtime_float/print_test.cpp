// The number printers against the ROM's own PRINT in the same run: ours print
// on the screen through PRINT's character output, one value a line, and the
// ROM's PRINT-FP prints the same values into a capture channel; each screen
// line must be the ROM's text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "float_support.h"

namespace mvn::test {
namespace {

struct Printed {
  std::string ours;       // lines that print the value with the routine under test
  std::string reference;  // lines that print the same value's expected text with RST 10h
};

// Runs the values in screenfuls and compares each screen line with the text
// the reference lines sent to the capture channel.
void expectSameText(const std::vector<std::string>& includes, const std::vector<Printed>& values) {
  const std::size_t kRows = 20;
  for (std::size_t first = 0; first < values.size(); first += kRows) {
    std::size_t count = std::min(kRows, values.size() - first);
    RuntimeProgram p;
    p.includes = includes;
    p.includes.push_back("cls.asm");
    p.body = " call .core.CLS\n";
    for (std::size_t i = first; i < first + count; ++i) p.body += values[i].ours + " ld a, 13\n call .core.__PRINT_CHAR\n";
    p.body += " ld hl, (5C51h)\n push hl\n ld hl, chan\n ld (5C51h), hl\n";
    for (std::size_t i = first; i < first + count; ++i) p.body += values[i].reference + " ld a, 13\n rst 10h\n";
    p.body += " pop hl\n ld (5C51h), hl\n";
    p.data = "chan:\n defw capture, capture\n defb 'T'\ncapture:\n ld hl, (ptr)\n ld (hl), a\n inc hl\n ld (ptr), hl\n"
             " ret\nptr:\n defw buf\nbuf:\n defs 1000\n";
    p.limits.maxFrames = 3000;
    RuntimeRun run = runRuntimeProgram(p);
    ASSERT_TRUE(run.ok) << run.failure;
    ASSERT_TRUE(run.returned()) << run.machine->screenDump();
    std::uint16_t at = run.label("buf"), end = run.machine->peekWord(run.label("ptr"));
    std::vector<std::string> want(1);
    for (; at < end; ++at) {
      char c = static_cast<char>(run.machine->peek(at));
      if (c == '\r')
        want.emplace_back();
      else
        want.back() += c;
    }
    ASSERT_EQ(want.size(), count + 1);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(run.machine->screenLine(static_cast<int>(i)), want[i]) << "line " << i;
  }
}

std::string romPrint(const Float5& f) { return stackOnCalculator(f) + " call 2DE3h\n"; }

TEST(PrintFloat, SameTextAsTheRomPrint) {
  std::vector<Float5> values = edgeFloats();
  for (double x : {0.1, 0.5, 1e-5, 1e-6, 123456789.0, 1e8, 99999999.0, 0.00001234, 2.5, -0.75, 1e15, 7.0 / 3, 1e-20,
                   12345678.0, 0.123456789, 100.0, 1e9, 3.999999999})
    values.push_back(float5(x));
  for (const auto& f : randomFloats(40, -40, 40, 9)) values.push_back(f);
  std::vector<Printed> printed;
  for (const auto& f : values) printed.push_back({loadRegs(f) + " call .core.__PRINTF\n", romPrint(f)});
  expectSameText({"printf.asm"}, printed);
}

TEST(PrintFloat, FixedPointPrintsAsItsFloat) {
  const std::uint32_t values[] = {0, 0x00018000, 0xFFFE8000, 0x00001999, 0x7FFFFFFF, 0x80000000, 1, 0xFFFFFFFF};
  std::vector<Printed> printed;
  for (std::uint32_t v : values) {
    double x = static_cast<std::int32_t>(v) / 65536.0;
    printed.push_back({" ld de, " + std::to_string(v >> 16) + "\n ld hl, " + std::to_string(v & 0xFFFF) +
                           "\n call .core.__PRINTF16\n",
                       romPrint(float5(x))});
  }
  expectSameText({"printf16.asm"}, printed);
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
    std::vector<Printed> printed;
    std::uint32_t mask = r.bits == 32 ? 0xFFFFFFFF : (1u << r.bits) - 1;
    for (std::uint32_t v : bitsList) {
      if ((v & mask) != v && v != 0) continue;
      std::int64_t value = v;
      if (r.isSigned && (v >> (r.bits - 1)) & 1) value = static_cast<std::int64_t>(v) - (std::int64_t{1} << r.bits);
      std::string load = r.bits == 8 ? " ld a, " + std::to_string(v) + "\n"
                         : r.bits == 16 ? " ld hl, " + std::to_string(v) + "\n"
                                        : " ld de, " + std::to_string(v >> 16) + "\n ld hl, " + std::to_string(v & 0xFFFF) + "\n";
      // The reference: the ROM's PRINT for values it shows in full, the decimal text beyond.
      std::string reference;
      if (value > -100000000 && value < 100000000)
        reference = romPrint(float5(static_cast<double>(value)));
      else
        for (char c : std::to_string(value)) reference += " ld a, " + std::to_string(static_cast<int>(c)) + "\n rst 10h\n";
      printed.push_back({load + " call " + std::string(r.label) + "\n", reference});
    }
    SCOPED_TRACE(r.label);
    expectSameText({r.file}, printed);
  }
}

}  // namespace
}  // namespace mvn::test
