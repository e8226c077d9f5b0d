// Generated programs compiled at every optimisation level and strategy must
// show the same screen and end normally.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "differential/compiled_run.h"
#include "support/test_support.h"
#include "differential/minimise.h"
#include "differential/program_gen.h"
#include "differential/seeds.h"
#include "support/sweep.h"

namespace mvn::test {
namespace {

const std::vector<std::vector<std::string>> kConfigurations = {
    {"-O0"}, {"-O1"}, {"-O2"}, {"-O3"}, {"-O4"}, {"-O2", "--opt-strategy", "size"}, {"-O2", "--opt-strategy", "speed"}};

std::string joined(const std::vector<std::string>& options) {
  std::string s;
  for (const auto& o : options) s += (s.empty() ? "" : " ") + o;
  return s;
}

class FullDifferential : public ::testing::TestWithParam<std::uint64_t> {};

// The configurations compared with -O0. Under the sanitizers, which watch the
// compiler and not the programs, a generated program is compiled at two of
// them, the next two for the next seed; MVN_FULL_SWEEPS=1 compiles all.
std::vector<std::size_t> comparedConfigurations(std::optional<std::uint64_t> seed) {
  std::vector<std::size_t> all;
  for (std::size_t i = 1; i < kConfigurations.size(); ++i) all.push_back(i);
  return seed ? rotatingSample(all, 2, *seed) : all;
}

// The first configuration whose run differs from -O0 (or does not end), or none.
std::optional<std::size_t> firstMismatch(const std::string& program, std::string& why,
                                         std::optional<std::uint64_t> seed = std::nullopt) {
  CompiledRun reference = compileAndRun(program, kConfigurations[0]);
  if (!reference.returned) {
    why = "-O0: " + reference.failure;
    return 0;
  }
  for (std::size_t i : comparedConfigurations(seed)) {
    CompiledRun run = compileAndRun(program, kConfigurations[i]);
    if (!run.returned) {
      why = joined(kConfigurations[i]) + ": " + run.failure;
      return i;
    }
    if (run.screen != reference.screen) {
      why = joined(kConfigurations[i]) + " differs from -O0";
      for (std::size_t row = 0; row < run.screen.size(); ++row)
        if (run.screen[row] != reference.screen[row])
          why += "\n  row " + std::to_string(row) + ": \"" + run.screen[row] + "\" against \"" +
                 reference.screen[row] + "\"";
      return i;
    }
  }
  return std::nullopt;
}

TEST_P(FullDifferential, EveryLevelShowsTheSameScreen) {
  auto program = generateProgram(GetParam(), GenMode::Full);
  std::string why;
  auto failing = firstMismatch(program.compiled, why, GetParam());
  if (!failing) return;
  // Shrink it while the same configuration still fails, -O0 still runs, and
  // neither compile complains of more than the original did.
  const std::string originalMessages = compileAndRun(program.compiled, kConfigurations[0]).messages;
  std::string small = minimiseProgram(program.compiled, [&](const std::string& candidate) {
    if (*failing == 0) {  // -O0 itself does not end
      CompiledRun run = compileAndRun(candidate, kConfigurations[0]);
      return run.compiled && !run.returned && !complainsMore(originalMessages, run.messages);
    }
    CompiledRun reference = compileAndRun(candidate, kConfigurations[0]);
    if (!reference.returned || complainsMore(originalMessages, reference.messages)) return false;
    CompiledRun run = compileAndRun(candidate, kConfigurations[*failing]);
    if (!run.compiled || complainsMore(originalMessages, run.messages)) return false;
    return !run.returned || run.screen != reference.screen;
  });
  std::string kept = keepFailure("full-seed-" + std::to_string(GetParam()), small);
  ADD_FAILURE() << why << "\nminimised program (" << kept << "):\n" << small;
}

// Programs that once showed a mismatch (tests/differential/kept), each at
// every configuration against -O0; one case per program, so that they run side
// by side.
std::vector<std::string> keptPrograms() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(MVN_SOURCE_ROOT) /
                                                           "tests/differential/kept"))
    if (e.path().extension() == ".bas") files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST(KeptDifferential, ThereAreKeptPrograms) { EXPECT_FALSE(keptPrograms().empty()); }

class KeptDifferential : public ::testing::TestWithParam<std::string> {};

TEST_P(KeptDifferential, EveryLevelShowsTheSameScreen) {
  const auto f = std::filesystem::path(MVN_SOURCE_ROOT) / "tests/differential/kept" / GetParam();
  std::ifstream in(f);
  std::string program{std::istreambuf_iterator<char>(in), {}};
  std::string why;
  EXPECT_FALSE(firstMismatch(program, why)) << f << ": " << why;
}

INSTANTIATE_TEST_SUITE_P(Kept, KeptDifferential, ::testing::ValuesIn(keptPrograms()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return test::testCaseName(info.param.substr(0, info.param.size() - 4));
                         });

INSTANTIATE_TEST_SUITE_P(Seeds, FullDifferential, ::testing::ValuesIn(differentialSeeds(1, sampledSweepsBuild() ? 30 : 150)));

}  // namespace
}  // namespace mvn::test
