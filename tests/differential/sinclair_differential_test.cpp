// The Sinclair form of generated programs, compiled at four levels, must show
// what the ROM interpreter shows for the same text.
#include <gtest/gtest.h>

#include "differential/compiled_run.h"
#include "e2e_support.h"
#include "differential/program_gen.h"
#include "differential/seeds.h"
#include "harness/zx_basic.h"

namespace mvn::test {
namespace {

class SinclairDifferential : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(SinclairDifferential, CompiledShowsWhatTheInterpreterShows) {
  auto program = generateProgram(GetParam(), GenMode::Sinclair);
  auto interpreted = zx::runSinclairBasic(program.interpreted);
  ASSERT_TRUE(interpreted.ok) << interpreted.failure << "\n" << program.interpreted;
  auto expected = e2e::upperScreen(*interpreted.machine);
  for (const auto& level : {"-O0", "-O2", "-O3", "-O4"}) {
    CompiledRun run = compileAndRun(program.compiled, {level, "--string-base", "1"});
    ASSERT_TRUE(run.compiled) << run.failure << "\n" << program.compiled;
    EXPECT_EQ(run.screen, expected) << level << "\n" << program.compiled;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SinclairDifferential, ::testing::ValuesIn(differentialSeeds(1, MVN_DIFF_SINCLAIR_SEEDS)));

}  // namespace
}  // namespace mvn::test
