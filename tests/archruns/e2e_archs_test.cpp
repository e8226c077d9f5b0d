// Every program of the end-to-end folder (tests/e2e/programs) compiled at -O0,
// -O2 and -O3 (the levels the end-to-end test runs) for zx128k (TAP with its
// loader) and for zxnext (NEX image; its patterns apply from -O3) must show on
// the headless 128K machine and the headless Next what its zx48k build at the
// same level shows on the 48K machine, and leave the same bytes at its peek
// addresses. The zx48k run is the one the end-to-end test checks against the
// program's expected screen: the screen cleared by the ROM's CLS and the upper
// channel opened when the loader starts the program. The NEX image starts on a
// blank screen with the system variables the NEX writer puts in bank 5. A
// program built with --split-modules is built flat for zx48k and banked for
// the other two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "common/fs.h"
#include "common/text.h"
#include "harness/zx_machine.h"
#include "support/test_support.h"

namespace mvn {
namespace {

namespace fs = std::filesystem;

const fs::path kPrograms = fs::path(MVN_SOURCE_ROOT) / "tests/e2e/programs";
constexpr int kComparedRows = 22;

struct Marks {
  std::vector<std::string> flags;
  std::vector<std::uint16_t> peeks;
  std::uint32_t frames = 500;
  bool endsWithReport = false;  // stops with a report of BASIC, which a NEX image has not
};

// The "REM e2e:" marks this test needs: flags, peek addresses and frames.
Marks marksOf(const std::string& text) {
  Marks marks;
  for (const auto& line : split(text, '\n')) {
    auto at = line.find("REM e2e:");
    if (at == std::string::npos) continue;
    for (const auto& word : split(line.substr(at + 8), ' ', true)) {
      auto eq = word.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
      if (key == "frames") marks.frames = static_cast<std::uint32_t>(std::stoul(value));
      if (key == "ends") marks.endsWithReport = value == "report";
      if (key == "flags")
        for (const auto& f : split(value, ',', true)) marks.flags.emplace_back(trim(f));
      if (key == "peek")
        for (const auto& item : split(value, ',', true))
          if (auto address = parseInteger<std::uint16_t>(item.substr(0, item.find(':')))) marks.peeks.push_back(*address);
    }
  }
  return marks;
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::optional<std::uint16_t> mapAddress(std::string_view map, std::string_view label) {
  for (const auto& line : split(map, '\n')) {
    auto colon = line.find(": ");
    if (colon == std::string::npos || line.substr(colon + 2) != label) continue;
    std::string_view address = std::string_view(line).substr(0, colon);
    if (auto page = address.find("::"); page != std::string_view::npos) address.remove_prefix(page + 2);
    if (auto value = parseInteger<std::uint16_t>(address, 16)) return *value;
  }
  return std::nullopt;
}

struct Outcome {
  std::vector<std::string> screen;  // the upper rows, trailing empty ones left out
  std::vector<std::uint8_t> peeked;
  std::string failure;
};

Outcome outcomeOf(const zx::Machine& m, const Marks& marks) {
  Outcome out;
  for (int r = 0; r < kComparedRows; ++r) out.screen.push_back(m.screenLine(r));
  while (!out.screen.empty() && out.screen.back().empty()) out.screen.pop_back();
  for (std::uint16_t a : marks.peeks) out.peeked.push_back(m.peek(a));
  return out;
}

Outcome failed(std::string why) { return {{}, {}, std::move(why)}; }

Outcome compileAndRun(const test::ScratchDir& dir, const fs::path& source, const std::string& arch,
                      const std::string& level, const Marks& marks) {
  const bool nex = arch == "zxnext";
  const fs::path folder = dir.path() / (arch + "-O" + level);
  fs::create_directories(folder);
  const fs::path image = folder / source.stem(), map = folder / (source.stem().string() + ".map");
  std::vector<std::string> argv = {(fs::path(MVN_BINARY_ROOT) / "mvnc").string(), "--arch", arch, "-O", level, "-f",
                                   nex ? "nex" : "tap", "-m", (kPrograms / "modules").string(), "-M", map.string(),
                                   "-o", image.string()};
  if (!nex) argv.insert(argv.end(), {"-B", "-a"});
  for (const std::string& f : marks.flags)
    if (arch != "zx48k" || f != "--split-modules") argv.push_back(f);
  argv.push_back(source.string());
  const test::ProgramRun compiled = test::runProgram(argv);
  if (compiled.status != 0) return failed("mvnc failed:\n" + compiled.out + compiled.err);
  auto bytes = readFile(image, 4 << 20);
  auto mapText = readFile(map, 1 << 20);
  if (!bytes || !mapText) return failed("no image or memory map");
  auto created = zx::Machine::create(nex ? zx::Model::Next : arch == "zx128k" ? zx::Model::Spectrum128K
                                                                             : zx::Model::Spectrum48K);
  if (!created) return failed("no machine");
  zx::Machine& m = **created;
  if (nex) {
    if (!m.loadNex(bytesOf(*bytes))) return failed(std::string(m.errorText()));
  } else {
    // As the end-to-end test starts it: at the program's entry the ROM's CLS,
    // then the upper screen's channel, each returning into the program.
    auto entry = mapAddress(*mapText, ".core.__START_PROGRAM");
    if (!entry) return failed("no entry in the memory map");
    if (!m.loadTap(bytesOf(*bytes))) return failed(std::string(m.errorText()));
    if (m.run({.maxFrames = 1000, .stopAtPc = *entry}).reason != zx::StopReason::ReachedPc)
      return failed("the loader never started the program\n" + m.screenDump());
    for (auto [routine, a] : {std::pair<std::uint16_t, int>{0x0D6B, -1}, {0x1601, 2}}) {
      zx::Registers regs = m.registers();
      regs.sp = static_cast<std::uint16_t>(regs.sp - 2);
      m.poke(regs.sp, static_cast<std::uint8_t>(*entry));
      m.poke(static_cast<std::uint16_t>(regs.sp + 1), static_cast<std::uint8_t>(*entry >> 8));
      regs.pc = routine;
      if (a >= 0) regs.af = static_cast<std::uint16_t>(a << 8 | (regs.af & 0xFF));
      m.setRegisters(regs);
      if (m.run({.maxFrames = 50, .stopAtPc = *entry}).reason != zx::StopReason::ReachedPc)
        return failed("the ROM call at " + std::to_string(routine) + " did not come back");
    }
  }
  const zx::RunResult r = m.run({.maxFrames = marks.frames});
  if (r.reason != zx::StopReason::Returned)
    return failed("stopped: " + std::string(zx::stopReasonName(r.reason)) + "\n" + m.screenDump());
  return outcomeOf(m, marks);
}

std::string shown(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& r : rows) out += "|" + r + "\n";
  return out;
}

struct Case {
  std::string program;  // file name in the end-to-end folder
  std::string level;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.program << " -O" << c.level; }

std::vector<Case> cases() {
  std::vector<fs::path> sources;
  for (const auto& entry : fs::directory_iterator(kPrograms))
    if (entry.path().extension() == ".bas") sources.push_back(entry.path());
  std::sort(sources.begin(), sources.end());
  std::vector<Case> out;
  for (const fs::path& source : sources)
    for (const std::string level : {"0", "2", "3"}) out.push_back({source.filename().string(), level});
  return out;
}

// One case per program and level, so that the runs spread over the test jobs.
class EndToEndOnEveryModel : public ::testing::TestWithParam<Case> {};

TEST_P(EndToEndOnEveryModel, Zx128kAndZxnextShowWhatZx48kShows) {
  const fs::path source = fs::path(kPrograms) / GetParam().program;
  const std::string level = GetParam().level;
  auto text = readFile(source, 1 << 20);
  ASSERT_TRUE(text);
  const Marks marks = marksOf(*text);
  if (marks.endsWithReport) GTEST_SKIP() << "stops with a report: there is no BASIC on the Next to show it";
  test::ScratchDir dir;
  const Outcome reference = compileAndRun(dir, source, "zx48k", level, marks);
  ASSERT_EQ(reference.failure, "") << source << " -O" << level;
  for (const std::string arch : {"zx128k", "zxnext"}) {
    SCOPED_TRACE(source.filename().string() + " --arch " + arch + " -O" + level);
    const Outcome ran = compileAndRun(dir, source, arch, level, marks);
    EXPECT_EQ(ran.failure, "");
    if (!ran.failure.empty()) continue;
    EXPECT_EQ(ran.screen, reference.screen) << "shown:\n" << shown(ran.screen) << "zx48k:\n" << shown(reference.screen);
    EXPECT_EQ(ran.peeked, reference.peeked);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, EndToEndOnEveryModel, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.program.substr(0, info.param.program.size() - 4) + "_O" +
                                              info.param.level;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace mvn
