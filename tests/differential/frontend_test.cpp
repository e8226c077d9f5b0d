// Generated programs are well formed: the compiler's front end accepts every
// one of them without an error, and the ROM interpreter runs the Sinclair
// form to its end.
#include <gtest/gtest.h>

#include "differential/minimise.h"
#include "differential/program_gen.h"
#include "harness/zx_basic.h"
#include "support/test_support.h"

namespace mvn::test {
namespace {

std::string frontEndErrors(const std::string& text) {
  ScratchDir dir;
  auto source = dir.writeText("p.bas", text);
  auto run = runProgram({MVN_BINARY_ROOT "/mvnc", "-f", "ir", "-o", (dir.path() / "p.ic").string(), source.string()});
  if (run.status == 0 && run.err.find("error") == std::string::npos) return {};
  return "status " + std::to_string(run.status) + "\n" + run.err;
}

TEST(GeneratedPrograms, SameSeedSameProgram) {
  EXPECT_EQ(generateProgram(7, GenMode::Full).compiled, generateProgram(7, GenMode::Full).compiled);
  EXPECT_NE(generateProgram(7, GenMode::Full).compiled, generateProgram(8, GenMode::Full).compiled);
  EXPECT_EQ(generateProgram(7, GenMode::Sinclair).interpreted, generateProgram(7, GenMode::Sinclair).interpreted);
}

TEST(GeneratedPrograms, FrontEndAcceptsThem) {
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    auto p = generateProgram(seed, GenMode::Full);
    EXPECT_EQ(frontEndErrors(p.compiled), "") << "seed " << seed << "\n" << p.compiled;
    auto s = generateProgram(seed, GenMode::Sinclair);
    EXPECT_EQ(frontEndErrors(s.compiled), "") << "sinclair seed " << seed << "\n" << s.compiled;
  }
}

TEST(GeneratedPrograms, InterpreterRunsTheSinclairForm) {
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    auto s = generateProgram(seed, GenMode::Sinclair);
    auto run = zx::runSinclairBasic(s.interpreted);
    ASSERT_TRUE(run.ok) << run.failure << "\n" << s.interpreted;
    EXPECT_NE(run.report.find("STOP"), std::string::npos) << run.report << "\n" << run.machine->screenDump();
  }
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

}  // namespace
}  // namespace mvn::test
