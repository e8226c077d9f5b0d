// The text reader behind VAL against the compiler's own reading of a number
// (the whole text through strtod, else 0) and its 5-byte encoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "float_support.h"

namespace mvn::test {
namespace {

Float5 compilerValue(const std::string& text) {
  char* end = nullptr;
  double d = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size()) d = 0;
  // Below the float's smallest value the constant encoding has no exponent
  // byte (it would wrap it); VAL gives 0 there, as BASIC does.
  if (d != 0 && std::fabs(d) < std::ldexp(1.0, -128)) d = 0;
  return float5(d);
}

TEST(ValText, ReadsNumbersAsTheCompilerDoes) {
  const std::vector<std::string> texts = {
      "0", "1", "-1", "+7", "  42", "\t3.5", "1.5", ".5", "5.", "-.25", "0.1", "1e3", "1E3", "1e+3", "2.5e-3", "-1e-5",
      "123456789", "4294967295", "4294967296", "1234567890123456789", "12345678901234567890123", "0.000000000123",
      "3.14159265358979323846", "1.7e38", "1e-38", "2.9e-39", "1e-45", "0.1e-2", "100000000000000000000e-20",
      "9007199254740993", "0.30000000000000004", "65535.5", "000123", "0.0", "-0", "00.00e5", "1.0000000001",
      "", " ", "-", "+", ".", "e5", "1e", "1e+", "1.2.3", "12a", "1 ", "abc", "--1", "1e5x", "1,5", "0x10", "0XfF", "-0x1.8p3", "0x.8", "0x1p-2", "0x1P+10", "0x", "0x.", "0xg", "0x1p", "0x1.", "0x123456789ABCDEF01", " 0x7fffffff", "0x1p-200", "0x0.0p5",
      "inf", "-INF", "Infinity", "nan", "infinit", "nanx", "1e0000000000005", "5e-0000000000003",
  };
  RuntimeProgram p;
  p.includes = {"valtext.asm"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    p.body += " ld hl, text" + std::to_string(i) + "\n ld bc, " + std::to_string(texts[i].size()) +
              "\n call .core.__VAL_TEXT\n" + storeRegs("got" + std::to_string(i));
    p.data += "text" + std::to_string(i) + ":\n";
    for (unsigned char c : texts[i]) p.data += " defb " + std::to_string(c) + "\n";
  }
  p.data += dataSlots("got", texts.size(), 5);
  p.limits.maxFrames = 3000;
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned()) << run.machine->screenDump();
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(hex(readFloat(run, "got" + std::to_string(i))), hex(compilerValue(texts[i]))) << '"' << texts[i] << '"';
}

TEST(ValText, TooBigStopsWithNumberTooBig) {
  for (std::string text : {"1e39", "1.8e38", "1e100", "-5e60", "0x1p200", "0x1p128"}) {
    RuntimeProgram p;
    p.includes = {"valtext.asm"};
    p.body = " ld hl, (5C3Dh)\n push hl\n ld hl, caught\n push hl\n ld (5C3Dh), sp\n ld hl, text\n ld bc, " +
             std::to_string(text.size()) + "\n call .core.__VAL_TEXT\n pop hl\n jr done\ncaught:\n ld a, (5C3Ah)\n"
             " ld (err), a\ndone:\n pop hl\n ld (5C3Dh), hl\n ld (iy+0), 0FFh\n";
    p.data = "err:\n defb 0FFh\ntext:\n defb \"" + text + "\"\n";
    RuntimeRun run = runRuntimeProgram(p);
    ASSERT_TRUE(run.ok) << run.failure;
    ASSERT_TRUE(run.returned());
    EXPECT_EQ(run.machine->peek(run.label("err")), 5) << text;
  }
}

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// VAL of strings: a string held by the program, a temporary string that VAL
// gives back to the heap, and no string at all.
TEST(Val, StringsKeptFreedOrMissing) {
  RuntimeProgram p;
  p.includes = {"val.asm", "strnew.asm"};
  p.body = " ld hl, kept\n xor a\n call .core.VAL\n" + storeRegs("fromKept") +
           // a temporary: a new string block holding "-2.5e1", freed by VAL
           " ld bc, 6\n call .core.__STR_NEW\n ld (block), hl\n ld hl, text\n ld bc, 6\n ldir\n"
           " ld hl, (block)\n ld a, 1\n call .core.VAL\n" + storeRegs("fromTemp") +
           // the block is free again: the same request gets the same address
           " ld bc, 6\n call .core.__STR_NEW\n ld (again), hl\n"
           " ld hl, 0\n xor a\n call .core.VAL\n" + storeRegs("fromNone");
  p.data = std::string("kept:\n defw 4\n defb \"1.25\"\ntext:\n defb \"-2.5e1\"\nblock:\n defw 0\nagain:\n defw 0\n") +
           "fromKept:\n defs 5\nfromTemp:\n defs 5\nfromNone:\n defb 1, 2, 3, 4, 5\n";
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned());
  EXPECT_EQ(hex(readFloat(run, "fromKept")), hex(float5(1.25)));
  EXPECT_EQ(hex(readFloat(run, "fromTemp")), hex(float5(-25)));
  EXPECT_EQ(hex(readFloat(run, "fromNone")), hex(float5(0)));
  EXPECT_NE(run.machine->peekWord(run.label("block")), 0);
  EXPECT_EQ(run.machine->peekWord(run.label("again")), run.machine->peekWord(run.label("block")));
}

// STR$ gives PRINT's text (the ROM's PRINT-FP into a capture channel, same run)
// as a new string on the heap.
TEST(Str, SameTextAsPrintInANewString) {
  std::vector<Float5> values = edgeFloats();
  for (const auto& f : randomFloats(15, -30, 30, 21)) values.push_back(f);
  RuntimeProgram p;
  p.includes = {"str.asm"};
  for (std::size_t i = 0; i < values.size(); ++i)
    p.body += loadRegs(values[i]) + " call .core.__STR_FAST\n ld (str" + std::to_string(i) + "), hl\n";
  p.body += " ld hl, (5C51h)\n push hl\n ld hl, chan\n ld (5C51h), hl\n";
  for (const auto& f : values) p.body += stackOnCalculator(f) + " call 2DE3h\n ld a, 13\n rst 10h\n";
  p.body += " pop hl\n ld (5C51h), hl\n";
  p.data = dataSlots("str", values.size(), 2) +
           "chan:\n defw capture, capture\n defb 'T'\ncapture:\n ld hl, (ptr)\n ld (hl), a\n inc hl\n ld (ptr), hl\n"
           " ret\nptr:\n defw buf\nbuf:\n defs 1000\n";
  p.heapSize = 2000;
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned());
  std::uint16_t at = run.label("buf");
  HeapArea heap = heapArea(run);
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string want;
    for (char c; (c = static_cast<char>(run.machine->peek(at++))) != '\r';) want += c;
    std::uint16_t s = run.machine->peekWord(run.label("str" + std::to_string(i)));
    ASSERT_GE(s, heap.start);
    ASSERT_LT(s, heap.start + heap.size);
    std::string got;
    for (int k = 0; k < run.machine->peekWord(s); ++k) got += static_cast<char>(run.machine->peek(s + 2 + k));
    EXPECT_EQ(got, want) << hex(values[i]);
  }
}

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

// VAL of a text that spells an expression (.core.__VAL_EXPR, which VAL calls
// first, in valexpr.asm): what the compiler's VAL of the
// same constant text gives (whole numbers and exact steps, so a double and
// the five-byte arithmetic agree); text that is no expression is read as one
// number, as before, and anything else is 0.
TEST(Val, ReadsExpressionsAsTheCompilerDoes) {
  const std::pair<std::string, double> cases[] = {
      {"2*3", 6},          {" 1 + 2 * 3 ", 7},     {"8-3-2", 3},          {"(1+2)*(3)", 9},
      {"-(4)", -4},        {"+-+5", -5},           {"7/2", 3.5},          {"1.5E1+5", 20},
      {"2*-3", -6},        {"10/4-0.5", 2},        {"((((2))))", 2},      {"1e3/8", 125},
      {"2^0+1", 2},        {"3**0*4", 4},            {"-(3-5)*2", 4},       {"\t6 /\t3", 2},
      {"1/0", 0},          {"4 / (2 - 2)", 0},     {"2*3x", 0},           {"(1", 0},
      {"1 +", 0},          {"1..2", 0},            {"", 0},               {"1e", 0},
      {"3 )", 0},          {"2* *3", 0},           {"0x10", 16},          {"-inf", -0.5},
      {"12", 12},          {"-0.125", -0.125},     {"1.2.3", 0},
      {std::string(255, '(') + "5" + std::string(255, ')'), 5},
      {std::string(256, '(') + "5" + std::string(256, ')'), 0},
      {std::string(255, '-') + "5", -5},
      {std::string(256, '-') + "5", 0},
  };
  RuntimeProgram p;
  p.includes = {"val.asm"};
  std::size_t i = 0;
  for (const auto& [text, value] : cases) {
    p.body += " ld hl, text" + std::to_string(i) + "\n xor a\n call .core.VAL\n" + storeRegs("got" + std::to_string(i));
    p.data += "text" + std::to_string(i) + ":\n defw " + std::to_string(text.size()) + "\n";
    for (unsigned char c : text) p.data += " defb " + std::to_string(c) + "\n";
    ++i;
  }
  p.data += dataSlots("got", std::size(cases), 5);
  p.limits.maxFrames = 3000;
  RuntimeRun run = runRuntimeProgram(p);
  ASSERT_TRUE(run.ok) << run.failure;
  ASSERT_TRUE(run.returned()) << run.machine->screenDump();
  i = 0;
  for (const auto& [text, value] : cases)
    EXPECT_EQ(hex(readFloat(run, "got" + std::to_string(i++))), hex(float5(value))) << '"' << text.substr(0, 20) << '"';
}

}  // namespace
}  // namespace mvn::test
