/*
 * Feeds the preprocessor random and oversized input and checks that it still finishes normally.
 * Two tests use random text from fixed seeds and require only ErrorCode::Ok. The others build one
 * extreme shape each, mostly with repeat, then look for the expected message through
 * anyDiagnosticHas and, in most cases, for a later "ok" line that shows the pass carried on.
 */
#include <gtest/gtest.h>

#include <random>

#include "pp_test_util.h"

namespace mvn {
namespace {

using test::runPreprocessor;

bool anyDiagnosticHas(const test::PpRun& run, std::string_view text) {
  for (const auto& line : run.diagnostics)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

std::string repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(PpRobustness, RandomBytesEndWithDiagnostics) {
  // For a given seed this generator yields the same numbers with any standard library, so a
  // failing round can be repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 60; ++round) {
    // The length runs from 1 to 3000, and the bytes include zero and values above 127.
    std::string text(1 + rng() % 3000, '\0');
    for (char& c : text) c = static_cast<char>(rng() % 256);
    for (bool asmMode : {false, true}) {
      auto run = runPreprocessor(text, {}, asmMode);
      EXPECT_EQ(run.error, ErrorCode::Ok);
    }
  }
}

TEST(PpRobustness, RandomDirectiveSoup) {
  // Many pieces open or close something (strings, block comments, calls, conditionals, asm
  // blocks), so random order gives unclosed and misplaced ones.
  const std::string_view pieces[] = {
      "#if 1\n", "#if 0\n", "#else\n", "#endif\n", "#ifdef A\n", "#define A B\n", "#define F(x) F(x) #x\n",
      "#define G(a,b) a##b\n", "#undef A\n", "F(", ")", "(", ",", "G(1,2)", "A", "#", "##", " _\n", "'", "\"",
      "/'", "'/", "asm\n", "end asm\n", "#include \"nowhere\"\n", "#include once <x>\n", "#error e\n",
      "#warning w\n", "#pragma once\n", "#pragma push(x)\n", "#line 5 \"f\"\n", "#init x\n", "USE a.b\n", "\n",
      "PRINT ", "__LINE__", ":", "$FF", "%1", "1.5e", "\r\n", "\\\n", "#define M(a) a _\n",
  };
  std::mt19937 rng(777);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    int count = 1 + static_cast<int>(rng() % 60);
    for (int i = 0; i < count; ++i) text += pieces[rng() % std::size(pieces)];
    for (bool asmMode : {false, true}) {
      auto run = runPreprocessor(text, {}, asmMode);
      EXPECT_EQ(run.error, ErrorCode::Ok) << text;
    }
  }
}

TEST(PpRobustness, LongMacroChainIsBounded) {
  std::string text = "#define A0 x\n";
  for (int i = 1; i <= 3000; ++i) text += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + "\n";
  text += "A3000\nnext __LINE__\n";
  auto run = runPreprocessor(text);
  EXPECT_TRUE(anyDiagnosticHas(run, ":3002: error: Macro expansion nested too deeply"));
  EXPECT_NE(run.output.find("next 3003"), std::string::npos);
}

TEST(PpRobustness, ExponentialExpansionIsBounded) {
  std::string text = "#define B0 xx\n#define E0\n";
  for (int i = 1; i <= 40; ++i) {
    text += "#define B" + std::to_string(i) + " B" + std::to_string(i - 1) + " B" + std::to_string(i - 1) + "\n";
    text += "#define E" + std::to_string(i) + " E" + std::to_string(i - 1) + "##E" + std::to_string(i - 1) + "\n";
  }
  text += "B40\nE40\nok\n";
  auto run = runPreprocessor(text);
  EXPECT_TRUE(anyDiagnosticHas(run, ":83: error: Macro expansion too large"));
  EXPECT_TRUE(anyDiagnosticHas(run, ":84: error: Macro expansion too large"));
  EXPECT_NE(run.output.find("\nok\n"), std::string::npos);
}

// Open calls, chained # operators and parentheses in an #if condition each nest 100000 deep. They
// must end in the same message, with the later "ok" line still written.
TEST(PpRobustness, DeepParenthesesAndStringizingAreBounded) {
  auto parens = runPreprocessor(repeat("F(", 100000) + "\nok\n");
  EXPECT_TRUE(anyDiagnosticHas(parens, "error: Macro reference nested too deeply"));
  auto hashes = runPreprocessor("#define S " + repeat("# ", 100000) + "x\nok\n");
  EXPECT_TRUE(anyDiagnosticHas(hashes, "error: Macro reference nested too deeply"));
  auto operand = runPreprocessor("#if " + repeat("(", 100000) + "\n#endif\nok\n");
  EXPECT_TRUE(anyDiagnosticHas(operand, "error: Macro reference nested too deeply"));
  for (const auto* run : {&parens, &hashes, &operand}) EXPECT_NE(run->output.find("ok"), std::string::npos);
}

TEST(PpRobustness, DeepConditionalNestingIsBounded) {
  auto run = runPreprocessor(repeat("#if 1\n", 5000) + repeat("#endif\n", 5000) + "ok\n");
  EXPECT_TRUE(anyDiagnosticHas(run, ":257: error: Conditional blocks nested too deeply"));
  EXPECT_NE(run.output.find("ok"), std::string::npos);
}

TEST(PpRobustness, OutputSizeIsBounded) {
  CompileOptions options;
  options.defines = {"L=" + std::string(100000, 'y')};
  // M expands to ten copies of a 100000-byte value, about 1 MB, and 80 uses would give about 80 MB
  // from a very short source.
  std::string text = "#define M L L L L L L L L L L\n" + repeat("M\n", 80) + "ok\n";
  auto run = runPreprocessor(text, options);
  EXPECT_TRUE(anyDiagnosticHas(run, "error: Preprocessed text too large"));
  // The margin allows for a little text written beyond the limit itself.
  EXPECT_LE(run.output.size(), kPpMaxOutputSize + 1000);
}

// No time is measured here. If every "<" searched to the end, 200000 of them would cost about
// 2*10^10 steps, and the only sign would be a very slow run.
TEST(PpRobustness, UnclosedAnglesDoNotRescanTheText) {
  // Each "<" in a directive would otherwise search the rest of a long text.
  auto run = runPreprocessor("#include " + repeat("<", 200000) + "\nok\n");
  EXPECT_NE(run.output.find("ok"), std::string::npos);
  EXPECT_TRUE(anyDiagnosticHas(run, "error:"));
}

}  // namespace
}  // namespace mvn
