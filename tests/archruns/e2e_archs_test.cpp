// Every program of the end-to-end folder (tests/e2e/programs) compiled at the
// levels the end-to-end test runs it at (its O= mark) for zx128k (TAP with its
// loader) and for zxnext (NEX image; its patterns apply from -O3) must show on
// the headless 128K machine and the headless Next what its zx48k build at the
// same level shows on the 48K machine, and leave the same bytes at its peek
// addresses. The zx48k run is the one the end-to-end test checks against the
// program's expected screen: the screen cleared by the ROM's CLS and the upper
// channel opened when the loader starts the program. The NEX image starts on a
// blank screen with the system variables the NEX writer puts in bank 5. A
// program built with --split-modules is built flat for zx48k and banked for
// the other two. A program that stops with a report shows the same report on
// the three machines (its line and statement left out). A model the end-to-end
// test already runs the program on beside zx48k is not compared again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.h"
#include "common/text.h"
#include "harness/zx_basic.h"
#include "harness/zx_machine.h"
#include "e2e_support.h"
#include "support/test_support.h"

namespace mvn {
namespace {

namespace fs = std::filesystem;

const fs::path kPrograms = fs::path(MVN_SOURCE_ROOT) / "tests/e2e/programs";

using namespace e2e;

struct Outcome {
  std::vector<std::string> screen;  // the upper rows, trailing empty ones left out
  std::vector<std::uint8_t> peeked;
  std::string failure;
  std::string report;  // BASIC's report without its line and statement, for ends=report
};

// The report BASIC shows, without the line and statement it names.
std::string reportOf(const zx::Machine& m) { return zx::reportMessage(zx::shownReport(m).value_or("")); }

Outcome outcomeOf(const zx::Machine& m, const ProgramSpec& spec) {
  return {upperScreen(m), peekAll(m, spec), {}, spec.endsWithReport ? reportOf(m) : std::string()};
}

Outcome failed(std::string why) { return {{}, {}, std::move(why), {}}; }

// Runs a program that stops with a report until BASIC shows it.
bool reportShownWithin(zx::Machine& m, std::uint32_t frames) {
  return zx::runUntilReturnOrReport(m, frames).reason == zx::StopReason::Timeout && zx::shownReport(m);
}

Outcome compileAndRun(const test::ScratchDir& dir, const fs::path& source, const std::string& arch,
                      const std::string& level, const ProgramSpec& spec) {
  const bool nex = arch == "zxnext";
  const fs::path folder = dir.path() / (arch + "-O" + level);
  fs::create_directories(folder);
  const fs::path image = folder / source.stem(), map = folder / (source.stem().string() + ".map");
  std::vector<std::string> argv = {(fs::path(mvn::test::binaryRoot()) / "mvnc").string(), "--arch", arch, "-O", level, "-f",
                                   nex ? "nex" : "tap", "-m", (kPrograms / "modules").string(), "-M", map.string(),
                                   "-o", image.string()};
  if (!nex) argv.insert(argv.end(), {"-B", "-a"});
  for (const std::string& f : spec.flags)
    if (arch != "zx48k" || f != "--split-modules") argv.push_back(f);
  argv.push_back(source.string());
  const test::ProgramRun compiled = test::runProgram(argv);
  if (compiled.status != 0) return failed("mvnc failed:\n" + compiled.out + compiled.err);
  auto bytes = readFile(image, 4 << 20);
  auto mapText = readFile(map, 1 << 20);
  if (!bytes || !mapText) return failed("no image or memory map");
  auto created = zx::Machine::create(modelOf(arch));
  if (!created) return failed("no machine");
  zx::Machine& m = **created;
  if (nex) {
    if (!m.loadNex(bytesOf(*bytes))) return failed(std::string(m.errorText()));
  } else {
    // As the end-to-end test starts it: the screen as BASIC's CLS leaves it.
    auto entry = mapAddress(*mapText, ".core.__START_PROGRAM");
    if (!entry) return failed("no entry in the memory map");
    if (!m.loadTap(bytesOf(*bytes))) return failed(std::string(m.errorText()));
    if (m.run({.maxFrames = 1000, .stopAtPc = *entry}).reason != zx::StopReason::ReachedPc)
      return failed("the loader never started the program\n" + m.screenDump());
    if (!clearScreenAsBasicDoes(m, *entry)) return failed("a ROM call did not come back");
  }
  if (spec.endsWithReport) {
    if (!reportShownWithin(m, spec.maxFrames)) return failed("no report of BASIC shown\n" + m.screenDump());
    return outcomeOf(m, spec);
  }
  const zx::RunResult r = m.run({.maxFrames = spec.maxFrames});
  if (r.reason != zx::StopReason::Returned)
    return failed("stopped: " + std::string(zx::stopReasonName(r.reason)) + "\n" + m.screenDump());
  return outcomeOf(m, spec);
}

struct Case {
  std::string program;      // file name in the end-to-end folder
  std::vector<int> levels;  // one, except in a sanitizer build (see levelGroups)
  std::vector<std::string> models;  // compared with the zx48k run
};

// The models a program is compared on: those the end-to-end test does not
// already hold to the expected screen, peeks and report beside zx48k at the
// same levels. A program built with --split-modules is built differently for
// zx48k here, so it is compared on both.
std::vector<std::string> modelsToCompare(const ProgramSpec& spec) {
  const auto has = [](const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  };
  std::vector<std::string> models;
  for (const char* model : {"zx128k", "zxnext"})
    if (!has(spec.archs, "zx48k") || !has(spec.archs, model) || has(spec.flags, "--split-modules"))
      models.push_back(model);
  return models;
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.program;
  for (int level : c.levels) *os << " -O" << level;
}

std::vector<Case> cases() {
  std::vector<fs::path> sources;
  for (const auto& entry : fs::directory_iterator(kPrograms))
    if (entry.path().extension() == ".bas") sources.push_back(entry.path());
  std::sort(sources.begin(), sources.end());
  std::vector<Case> out;
  std::size_t index = 0;
  for (const fs::path& source : sources) {
    const ProgramSpec spec = readSpec(source);
    std::vector<std::string> models = modelsToCompare(spec);
    if (models.empty()) continue;
    for (auto& levels : levelGroups(spec.levels, index++))
      out.push_back({source.filename().string(), std::move(levels), models});
  }
  return out;
}

// One case per program and level, so that the runs spread over the test jobs;
// the zx48k build is made once for both other models.
class EndToEndOnEveryModel : public ::testing::TestWithParam<Case> {};

TEST_P(EndToEndOnEveryModel, ShowsWhatZx48kShows) {
  const fs::path source = fs::path(kPrograms) / GetParam().program;
  const ProgramSpec spec = readSpec(source);
  test::ScratchDir dir;
  for (int levelNumber : GetParam().levels) {
    const std::string level = std::to_string(levelNumber);
    const Outcome reference = compileAndRun(dir, source, "zx48k", level, spec);
    ASSERT_EQ(reference.failure, "") << source << " -O" << level;
    for (const std::string& arch : GetParam().models) {
      SCOPED_TRACE(source.filename().string() + " --arch " + arch + " -O" + level);
      const Outcome ran = compileAndRun(dir, source, arch, level, spec);
      ASSERT_EQ(ran.failure, "");
      EXPECT_EQ(ran.screen, reference.screen) << "shown:\n" << shown(ran.screen) << "zx48k:\n"
                                              << shown(reference.screen);
      EXPECT_EQ(ran.peeked, reference.peeked);
      EXPECT_EQ(ran.report, reference.report);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, EndToEndOnEveryModel, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           const Case& c = info.param;
                           return test::testCaseName(c.program.substr(0, c.program.size() - 4) +
                                                     (test::sampledSweepsBuild() ? "" : "_O" + std::to_string(c.levels.front())));
                         });

}  // namespace
}  // namespace mvn
