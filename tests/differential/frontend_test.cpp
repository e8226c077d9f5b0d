// Generated programs are well formed: the compiler's front end accepts every
// one of them without an error, and the ROM interpreter runs the Sinclair
// form to its end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "codegen/codegen.h"
#include "differential/compiled_run.h"
#include "differential/minimise.h"
#include "differential/program_gen.h"
#include "harness/zx_basic.h"
#include "support/test_support.h"

namespace mvn::test {
namespace {

std::string frontEndErrors(const std::string& text) {
  ScratchDir dir;
  auto source = dir.writeText("p.bas", text);
  auto run = runProgram({mvn::test::binaryPath("mvnc"), "-f", "ir", "-o", (dir.path() / "p.ic").string(), source.string()});
  if (run.status == 0 && run.err.find("error") == std::string::npos) return {};
  return "status " + std::to_string(run.status) + "\n" + run.err;
}

TEST(GeneratedPrograms, SameSeedSameProgram) {
  EXPECT_EQ(generateProgram(7, GenMode::Full).compiled, generateProgram(7, GenMode::Full).compiled);
  EXPECT_NE(generateProgram(7, GenMode::Full).compiled, generateProgram(8, GenMode::Full).compiled);
  EXPECT_EQ(generateProgram(7, GenMode::Sinclair).interpreted, generateProgram(7, GenMode::Sinclair).interpreted);
}

// Seeds 1 to 60 in blocks of ten, one case per block, so that they run side by side.
class FrontEndAcceptsGeneratedPrograms : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(FrontEndAcceptsGeneratedPrograms, TenSeedsFrom) {
  for (std::uint64_t seed = GetParam(); seed < GetParam() + 10; ++seed) {
    auto p = generateProgram(seed, GenMode::Full);
    EXPECT_EQ(frontEndErrors(p.compiled), "") << "seed " << seed << "\n" << p.compiled;
    auto s = generateProgram(seed, GenMode::Sinclair);
    EXPECT_EQ(frontEndErrors(s.compiled), "") << "sinclair seed " << seed << "\n" << s.compiled;
  }
}

INSTANTIATE_TEST_SUITE_P(GeneratedPrograms, FrontEndAcceptsGeneratedPrograms, ::testing::Values(1, 11, 21, 31, 41, 51));

TEST(GeneratedPrograms, InterpreterRunsTheSinclairForm) {
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    auto s = generateProgram(seed, GenMode::Sinclair);
    auto run = zx::runSinclairBasic(s.interpreted);
    ASSERT_TRUE(run.ok) << run.failure << "\n" << s.interpreted;
    EXPECT_NE(run.report.find("STOP"), std::string::npos) << run.report << "\n" << run.machine->screenDump();
  }
}

// The value of a five-byte number, in either of its forms.
double fiveByteValue(const std::uint8_t* b) {
  if (b[0] == 0) return (b[1] == 0xFF ? -65536.0 : 0.0) + (b[2] | (b[3] << 8));
  std::uint32_t mantissa = 0x80000000u | (std::uint32_t(b[1] & 0x7F) << 24) | (b[2] << 16) | (b[3] << 8) | b[4];
  return ((b[1] & 0x80) != 0 ? -1 : 1) * std::ldexp(mantissa, b[0] - 128 - 32);
}

// Every number of a program as the ROM holds it: the literal's text and the
// value of the five-byte form after it in the tokenised line.
std::vector<std::pair<std::string, double>> interpreterNumbers(const std::string& program) {
  ScratchDir dir;
  auto source = dir.writeText("p.bas", program);
  auto tape = dir.path() / "p.tap";
  auto run = runProgram({"zmakebas", "-n", "p", "-o", tape.string(), source.string()});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  std::ifstream in(tape, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::pair<std::string, double>> numbers;
  // The header block, then the program's: its length, the flag byte, the lines
  // (number, length, text ending in ENTER), the checksum.
  if (bytes.size() < 2) return numbers;
  std::size_t block = 2 + (bytes[0] | (bytes[1] << 8));
  if (block + 3 > bytes.size()) return numbers;
  const std::size_t end = std::min(bytes.size(), block + 2 + (bytes[block] | (bytes[block + 1] << 8)) - 1);
  for (std::size_t line = block + 3; line + 4 <= end;) {
    const std::size_t text = line + 4, next = text + (bytes[line + 2] | (bytes[line + 3] << 8));
    bool quoted = false;
    for (std::size_t i = text; i + 5 < next && next <= end; ++i) {
      if (bytes[i] == '"') quoted = !quoted;
      if (quoted || bytes[i] != 0x0E) continue;
      auto inMantissa = [&](std::size_t at) { return std::isdigit(bytes[at]) != 0 || bytes[at] == '.'; };
      std::size_t from = i;
      while (from > text && inMantissa(from - 1)) --from;
      // An exponent: the mantissa before its "E" and sign belongs to the literal.
      std::size_t e = from;
      if (e > text && (bytes[e - 1] == '+' || bytes[e - 1] == '-')) --e;
      if (e > text + 1 && (bytes[e - 1] == 'E' || bytes[e - 1] == 'e') && inMantissa(e - 2)) {
        from = e - 1;
        while (from > text && inMantissa(from - 1)) --from;
      }
      numbers.emplace_back(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(i)),
                           fiveByteValue(&bytes[i + 1]));
      i += 5;
    }
    line = next;
  }
  return numbers;
}

// The compiler's five-byte form of a literal (its lexer reads one with strtod).
double compilerValue(const std::string& literal) {
  return fiveByteValue(fiveByteFloatBytes(std::strtod(literal.c_str(), nullptr)).data());
}

// The interpreter's lines hold each literal rounded to the nearest five-byte
// value, the compiler cuts it off; the Sinclair form writes only literals where
// the two agree, so its programs show the same digits compiled and interpreted.
TEST(GeneratedPrograms, InterpreterHoldsEveryLiteralAsTheCompilerEncodesIt) {
  auto differs = interpreterNumbers("10 LET b=0.31\n20 LET c=0.98666667\n");
  ASSERT_EQ(differs.size(), 2u);
  for (const auto& [literal, value] : differs) {
    EXPECT_FALSE(storedAlike(literal)) << literal;
    EXPECT_NE(value, compilerValue(literal)) << literal;
  }
  int literals = 0;
  for (std::uint64_t seed : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1026, 1178}) {
    for (const auto& [literal, value] : interpreterNumbers(generateProgram(seed, GenMode::Sinclair).interpreted)) {
      ++literals;
      EXPECT_EQ(value, compilerValue(literal)) << "seed " << seed << ": " << literal;
    }
  }
  EXPECT_GT(literals, 0);
}

}  // namespace
}  // namespace mvn::test

namespace mvn::test {
namespace {

TEST(Minimise, KeepsOnlyTheLinesTheFailureNeeds) {
  std::string program = "a\nb\nneeded one\nc\nd\nneeded two\ne\n";
  int calls = 0;
  auto fails = [&](const std::string& p) {
    ++calls;
    return p.find("needed one\n") != std::string::npos && p.find("needed two\n") != std::string::npos;
  };
  EXPECT_EQ(minimiseProgram(program, fails), "needed one\nneeded two\n");
  EXPECT_LE(calls, 30);
  EXPECT_EQ(minimiseProgram("x\ny\n", [](const std::string&) { return false; }), "x\ny\n");
}

TEST(Minimise, RefusesDeletionsThatMakeTheCompilerComplainMore) {
  EXPECT_EQ(complaints("p.bas:3: warning: [W100] Using default implicit type\np.bas:9: warning: [W190] x\n"
                       "p.bas:4: error: Syntax error\n[W12 not a code\n"),
            (std::set<std::string>{"W100", "W190", "error"}));
  // Deleting the DIM line leaves the variable implicitly declared: the
  // compiler's own messages show the candidate is another program.
  const std::string whole = "DIM a AS UBYTE\na = 3\nPRINT a\n";
  const std::string noDim = "a = 3\nPRINT a\n";
  CompiledRun before = compileAndRun(whole, {"-O0"}), after = compileAndRun(noDim, {"-O0"});
  ASSERT_TRUE(before.compiled && after.compiled) << before.failure << after.failure;
  EXPECT_FALSE(complainsMore(before.messages, before.messages));
  EXPECT_TRUE(complainsMore(before.messages, after.messages)) << after.messages;
  EXPECT_FALSE(complainsMore(after.messages, before.messages));
}

}  // namespace
}  // namespace mvn::test
