// The Sinclair form of generated programs, compiled at four levels, must show
// what the ROM interpreter shows for the same text, and stop with its report.
#include <gtest/gtest.h>

#include "differential/compiled_run.h"
#include "e2e_support.h"
#include "differential/program_gen.h"
#include "differential/seeds.h"
#include "support/test_support.h"
#include "harness/zx_basic.h"

namespace mvn::test {
namespace {

class SinclairDifferential : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(SinclairDifferential, CompiledShowsWhatTheInterpreterShows) {
  auto program = generateProgram(GetParam(), GenMode::Sinclair);
  auto interpreted = zx::runSinclairBasic(program.interpreted);
  ASSERT_TRUE(interpreted.ok) << interpreted.failure << "\n" << program.interpreted;
  auto expected = e2e::upperScreen(*interpreted.machine);
  // Half the levels compile as a user compiles Sinclair BASIC, with -Z: every
  // number variable a float and the Sinclair library at hand.
  const std::vector<std::vector<std::string>> configurations = {
      {"-O0", "--string-base", "1"}, {"-O2", "--string-base", "1"}, {"-O3", "-Z"}, {"-O4", "-Z"}};
  for (const auto& options : configurations) {
    CompiledRun run = compileAndRun(program.compiled, options);
    ASSERT_TRUE(run.compiled) << run.failure << "\n" << program.compiled;
    EXPECT_EQ(zx::reportMessage(run.report), zx::reportMessage(interpreted.report)) << options[0] << " " << options[1];
    EXPECT_EQ(run.screen, expected) << options[0] << " " << options[1] << "\n" << program.compiled;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SinclairDifferential, ::testing::ValuesIn(differentialSeeds(1, sampledSweepsBuild() ? 15 : 60)));

}  // namespace
}  // namespace mvn::test
