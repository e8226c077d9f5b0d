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
      "", " ", "-", "+", ".", "e5", "1e", "1e+", "1.2.3", "12a", "1 ", "abc", "--1", "1e5x", "1,5",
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
  for (std::string text : {"1e39", "1.8e38", "1e100", "-5e60"}) {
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
