// Each program of programs/ compiled by mvnc for zx48k and zx128k (TAP, and for
// zx128k TZX too, with the BASIC loader) and for zxnext (NEX image), at -O2 and
// -O3, and run on the
// headless 48K machine, 128K machine and Next. Every build must return to its
// caller and leave the values the program's "' expect" lines give (worked out
// from the program's arithmetic, not from its code). The zx128k builds show the
// same screen as the zx48k build, tape loader messages included. A program
// with "' sinclair" lines (the same program in Sinclair BASIC) shows on every
// build, the zxnext ones too, the upper screen (rows 0-21) the ROM's own
// interpreter shows for that text. On the 128K machine the paging the program
// found (BANKM and port $7FFD) is back when it returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "common/fs.h"
#include "common/text.h"
#include "harness/zx_basic.h"
#include "harness/zx_machine.h"
#include "support/test_support.h"

namespace mvn {
namespace {

namespace fs = std::filesystem;

// "' expect[@ARCH] byte|word ADDRESS VALUE": a value every build (or only the
// ARCH build) leaves in memory. "' options@FORMAT|ARCH ...": more mvnc options
// for the tap or nex builds, or for one architecture's build ({programs} is the
// programs folder). "' map@ARCH BANK LABEL": the memory map (-M) of the ARCH
// build names LABEL with the bank prefix BANK. "' sinclair LINE": one line of
// the Sinclair BASIC program whose screen is the reference.
struct Expectation {
  std::string arch;  // empty: every build
  bool word;
  std::uint16_t address;
  std::uint16_t value;
};

struct MapEntry {
  std::string arch, bank, label;
};

struct ProgramNotes {
  std::vector<Expectation> expected;
  std::map<std::string, std::vector<std::string>> options;  // by format or architecture
  std::vector<MapEntry> map;
  std::string sinclair;  // the reference program's lines
};

ProgramNotes notesOf(const std::string& text) {
  ProgramNotes out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string quote, key;
    if (!(words >> quote >> key) || quote != "'") continue;
    if (key == "expect" || key.starts_with("expect@")) {
      std::string width;
      unsigned address = 0, value = 0;
      if (words >> width >> address >> value)
        out.expected.push_back({key == "expect" ? "" : key.substr(7), width == "word",
                                static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(value)});
    } else if (key.starts_with("options@")) {
      const std::string programs = (fs::path(MVN_SOURCE_ROOT) / "tests/archruns/programs").string();
      for (std::string w; words >> w;) {
        if (auto at = w.find("{programs}"); at != std::string::npos) w.replace(at, 10, programs);
        out.options[key.substr(8)].push_back(w);
      }
    } else if (key == "sinclair") {
      std::string rest;
      std::getline(words, rest);
      out.sinclair += std::string(trim(rest, " ")) + "\n";
    } else if (key.starts_with("map@")) {
      MapEntry e{key.substr(4), "", ""};
      if (words >> e.bank >> e.label) out.map.push_back(e);
    }
  }
  return out;
}

struct Build {
  std::string arch;
  zx::Model model;
  std::string format;
};

const Build kBuilds[] = {
    {"zx48k", zx::Model::Spectrum48K, "tap"},
    {"zx128k", zx::Model::Spectrum128K, "tap"},
    {"zx128k", zx::Model::Spectrum128K, "tzx"},
    {"zxnext", zx::Model::Next, "nex"},
};

struct Ran {
  std::vector<std::string> screen;
  std::string failure;  // empty when the build ran and returned
};

Ran compileAndRun(const test::ScratchDir& dir, const fs::path& source, const Build& b, const std::string& level,
                  const ProgramNotes& notes) {
  // One folder per build and no extension, so the tape blocks and their loader
  // messages have the same names on every tape.
  const fs::path folder = dir.path() / (b.arch + "-" + b.format + "-O" + level);
  fs::create_directories(folder);
  const fs::path image = folder / source.stem();
  std::vector<std::string> argv = {(fs::path(mvn::test::binaryRoot()) / "mvnc").string(), "--arch", b.arch, "-O", level,
                                   "-f", b.format, source.string(), "-o", image.string()};
  if (b.format != "nex") argv.insert(argv.end(), {"-B", "-a"});
  for (const std::string& key : {b.format, b.arch})
    if (auto more = notes.options.find(key); more != notes.options.end())
      argv.insert(argv.end(), more->second.begin(), more->second.end());
  const fs::path mapPath = folder / (source.stem().string() + ".map");
  argv.insert(argv.end(), {"-M", mapPath.string()});
  const test::ProgramRun compiled = test::runProgram(argv);
  if (compiled.status != 0) return {{}, "mvnc failed: " + compiled.out + compiled.err};
  auto bytes = readFile(image, 4 << 20);
  if (!bytes) return {{}, "no image"};
  auto machine = zx::Machine::create(b.model);
  if (!machine) return {{}, "no machine"};
  zx::Machine& m = **machine;
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  const Status loaded = b.format == "nex" ? m.loadNex(data) : b.format == "tzx" ? m.loadTzx(data) : m.loadTap(data);
  if (!loaded) return {{}, std::string(m.errorText())};
  const zx::RunResult r = m.run({.maxFrames = 1500});
  if (r.reason != zx::StopReason::Returned)
    return {m.screenText(), "stopped: " + std::string(zx::stopReasonName(r.reason)) + "\n" + m.screenDump()};
  std::string wrong;
  for (const Expectation& e : notes.expected) {
    if (!e.arch.empty() && e.arch != b.arch) continue;
    const std::uint16_t got = e.word ? m.peekWord(e.address) : m.peek(e.address);
    if (got != e.value)
      wrong += "at " + std::to_string(e.address) + ": " + std::to_string(got) + ", not " + std::to_string(e.value) + "\n";
  }
  const std::string map = readFile(mapPath, 1 << 20).value_or("");
  for (const MapEntry& e : notes.map) {
    if (e.arch != b.arch) continue;
    bool found = false;
    for (const std::string& line : split(map, '\n', true))
      found = found || (line.starts_with(e.bank + "::") && line.ends_with(": " + e.label));
    if (!found) wrong += "the memory map names no " + e.bank + "::" + e.label + "\n" + map;
  }
  if (b.model == zx::Model::Spectrum128K && (m.pagingPort() != 0 || m.peek(23388) != 0))
    wrong += "paging not put back: port $7FFD " + std::to_string(m.pagingPort()) + ", BANKM " +
             std::to_string(m.peek(23388)) + "\n";
  return {m.screenText(), wrong};
}

std::vector<std::string> archRunPrograms() {
  std::vector<std::string> programs;
  for (const auto& entry : fs::directory_iterator(fs::path(MVN_SOURCE_ROOT) / "tests/archruns/programs"))
    if (entry.path().extension() == ".bas") programs.push_back(entry.path().filename().string());
  std::sort(programs.begin(), programs.end());
  return programs;
}

// One case per program, so that they run side by side.
class ProgramsRunAlikeOnEveryModel : public ::testing::TestWithParam<std::string> {};

TEST(ArchRuns, ThereAreProgramsToRun) { EXPECT_FALSE(archRunPrograms().empty()); }

TEST_P(ProgramsRunAlikeOnEveryModel, OnEveryModelAndLevel) {
  test::ScratchDir dir;
  const fs::path program = fs::path(MVN_SOURCE_ROOT) / "tests/archruns/programs" / GetParam();
  std::ifstream in(program);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const ProgramNotes notes = notesOf(text);
  EXPECT_FALSE(notes.expected.empty()) << program << " names no expected values";
  std::optional<std::vector<std::string>> upperScreen;
  if (!notes.sinclair.empty()) {
    zx::BasicRun basic = zx::runSinclairBasic(notes.sinclair);
    ASSERT_TRUE(basic.ok) << program << ": " << basic.failure;
    upperScreen = basic.machine->screenText();
    upperScreen->resize(22);
  }
  std::optional<std::vector<std::string>> reference;
  for (const std::string level : {"2", "3"}) {
    for (const Build& b : kBuilds) {
      SCOPED_TRACE(program.filename().string() + " --arch " + b.arch + " -O" + level);
      Ran ran = compileAndRun(dir, program, b, level, notes);
      EXPECT_EQ(ran.failure, "");
      if (!reference) {
        reference = ran.screen;
      } else if (b.format != "nex") {
        EXPECT_EQ(ran.screen, *reference);
      }
      if (upperScreen && ran.screen.size() >= 22) {
        const std::vector<std::string> upper(ran.screen.begin(), ran.screen.begin() + 22);
        EXPECT_EQ(upper, *upperScreen);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ArchRuns, ProgramsRunAlikeOnEveryModel, ::testing::ValuesIn(archRunPrograms()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return test::testCaseName(info.param.substr(0, info.param.size() - 4));
                         });

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

// A --bank-layout that pins a module to a bank the architecture lacks, and a
// module larger than any bank: mvnc fails and writes no image.
TEST(ArchRuns, BankedBuildsThatCannotBePlacedWriteNothing) {
  test::ScratchDir dir;
  dir.writeText("_modules/small.bas", "MODULE small\nPUBLIC\nFUNCTION one() AS UBYTE\n  RETURN 1\nEND FUNCTION\nEND MODULE\n");
  dir.writeText("_modules/huge.bas",
                "MODULE huge\nPUBLIC\nDIM big(20000) AS UBYTE\nFUNCTION first() AS UBYTE\n  RETURN big(0)\n"
                "END FUNCTION\nEND MODULE\n");
  dir.writeText("small.bas", "USE small\nPOKE 40000, small.one()\n");
  dir.writeText("huge.bas", "USE huge\nPOKE 40000, huge.first()\n");
  dir.writeText("bank9.json", R"({"banks": [{"id": 9, "modules": ["small"]}]})");
  dir.writeText("bank99.json", R"({"banks": [{"id": 99, "modules": ["small"]}]})");
  struct Case {
    std::string arch, format, program, layout, message;
  };
  const Case cases[] = {
      {"zx128k", "tap", "small.bas", "bank9.json", "bank layout names unknown bank id 9"},
      {"zxnext", "nex", "small.bas", "bank99.json", "bank layout names unknown bank id 99"},
      {"zx128k", "tap", "huge.bas", "", "DoesNotFit"},
      {"zxnext", "nex", "huge.bas", "", "DoesNotFit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arch + " " + c.program + " " + c.layout);
    const fs::path out = dir.path() / ("out." + c.format);
    std::vector<std::string> argv = {(fs::path(mvn::test::binaryRoot()) / "mvnc").string(), "--arch", c.arch,
                                     "--split-modules", "-f", c.format, c.program, "-o", out.string()};
    if (!c.layout.empty()) argv.insert(argv.end(), {"--bank-layout", c.layout});
    const test::ProgramRun run = test::runProgram(argv, {.cwd = dir.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << run.out << run.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace mvn
