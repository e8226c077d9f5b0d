// Whole programs assembled by this assembler and linked by linkSingleObject
// must give the same bytes as binutils-z80.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "common/fs.h"
#include "link_fixture.h"
#include "support/test_support.h"

namespace mvn {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Scratch folder shared by the tests below. Files in it are told apart by the name given to
// binutilsImage alone, so names have to differ between programs.
const fs::path kWork = fs::path(mvn::test::binaryRoot()) / "tests" / "linker_programs";

std::string readAll(const fs::path& p) {
  // A failed read records a non-fatal failure and yields an empty string, so the caller goes on.
  auto text = readFile(p, 1u << 24);
  EXPECT_TRUE(text.has_value()) << p;
  return text ? *text : std::string();
}

// Single quotes make the shell take a path with spaces as one word; the path must hold no single
// quote itself.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Assembles and links `text` with binutils at `origin`; `march` picks Z80N.
std::string binutilsImage(const std::string& name, const std::string& text, const std::string& origin,
                          const std::string& march = "z80") {
  const fs::path s = kWork / (name + ".s"), o = kWork / (name + ".o"), out = kWork / (name + ".out"),
                 bin = kWork / (name + ".gnu.bin");
  // The unnamed stream is destroyed at the end of this statement, which closes the file before the
  // assembler opens it.
  std::ofstream(s) << text;
  // With && a failing stage stops the chain and its status reaches the check below. -Ttext puts
  // the code at the origin, so absolute addresses match those of the linker under test, and
  // objcopy leaves the raw bytes.
  const std::string cmd = "z80-unknown-coff-as -march=" + march + " -o " + quoted(o) + " " + quoted(s) +
                          " && z80-unknown-coff-ld -Ttext=" + origin + " -o " + quoted(out) + " " + quoted(o) +
                          " && z80-unknown-coff-objcopy -O binary " + quoted(out) + " " + quoted(bin);
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return readAll(bin);
}

// The text without the lines binutils does not know (it takes the origin from
// its linker, and has no namespaces).
std::string withoutLines(const std::string& text, const std::vector<std::string>& starts) {
  std::istringstream in(text);
  std::string kept, line;
  while (std::getline(in, line)) {
    bool drop = false;
    // rfind at position 0 can match at the start of the line alone, so this is a prefix test. It
    // is case-sensitive and counts the leading blank: " org " drops " org 32768" but keeps "ORG
    // 32768".
    for (const auto& start : starts) drop = drop || line.rfind(start, 0) == 0;
    if (!drop) kept += line + "\n";
  }
  return kept;
}

void expectSameBytes(const std::vector<std::uint8_t>& ours, const std::string& theirs) {
  // An ASSERT here leaves this helper, not the test that called it. Sizes come first so that
  // theirs[i] stays in range below.
  ASSERT_EQ(ours.size(), theirs.size());
  for (std::size_t i = 0; i < ours.size(); ++i)
    ASSERT_EQ(ours[i], static_cast<std::uint8_t>(theirs[i])) << "at offset " << i;
}

struct Program {
  const char* path;  // from the source root
  const char* origin;
  // Where our image is expected to start; in routines.asm it is 0, below `code` at 0x8000.
  std::int64_t base;
  std::int64_t code;  // where the first ORG puts the code
};

class LinkProgramsTest : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override { fs::create_directories(kWork); }
};

TEST_P(LinkProgramsTest, SameImageAsBinutils) {
  const fs::path source = fs::path(MVN_SOURCE_ROOT) / GetParam().path;
  AsmObject object = assembleObject(readAll(source));
  DiagnosticSink sink;
  auto image = linkSingleObject(sink, object);
  ASSERT_TRUE(image.has_value());
  EXPECT_TRUE(sink.diagnostics().empty()) << ::testing::PrintToString(lines(sink));
  EXPECT_EQ(image->base, GetParam().base);
  // An EQU before the first ORG starts the unit at 0; binutils starts at the code.
  const auto skip = static_cast<std::size_t>(GetParam().code - image->base);
  // Guards the iterator arithmetic below and demands more than 150 bytes of code, so a nearly
  // empty image cannot pass.
  ASSERT_GT(image->image.size(), skip + 150);
  const std::vector<std::uint8_t> ours(image->image.begin() + static_cast<std::ptrdiff_t>(skip), image->image.end());
  expectSameBytes(ours, binutilsImage(source.stem().string(), withoutLines(readAll(source), {" org "}),
                                       GetParam().origin));
}

INSTANTIATE_TEST_SUITE_P(Programs, LinkProgramsTest,
                         ::testing::Values(Program{"tests/linker/programs/relocs.asm", "0x6000", 0x6000, 0x6000},
                                           Program{"tests/assembler/programs/routines.asm", "0x8000", 0, 0x8000},
                                           Program{"tests/assembler/programs/sprites.asm", "0xC000", 0xC000, 0xC000}),
                         [](const auto& info) { return fs::path(info.param.path).stem().string(); });

// The far-call routines shipped in paging.json, assembled where they load.
TEST(LinkProgramsTest, ShippedFarCallRoutinesMatchBinutils) {
  // A plain TEST does not derive from the fixture class, so SetUp does not run and the folder has
  // to be made here.
  fs::create_directories(kWork);
  for (const auto& [arch, march] : {std::pair<std::string, std::string>{"zx128k", "z80"}, {"zxnext", "z80n"}}) {
    SCOPED_TRACE(arch);
    auto loaded = loadPagingConfigFrom((fs::path(MVN_SOURCE_ROOT) / "arch").string(), arch, 0xA000);
    ASSERT_TRUE(loaded && *loaded);
    ASSERT_EQ((*loaded)->template_objects.size(), 1u);
    DiagnosticSink sink;
    auto image = linkSingleObject(sink, (*loaded)->template_objects[0]);
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(sink.diagnostics().empty()) << ::testing::PrintToString(lines(sink));
    EXPECT_EQ(image->base, 0xA000);

    // Parsed with exceptions off: bad JSON gives a discarded value, which is tested next.
    auto json = nlohmann::json::parse(readAll(fs::path(MVN_SOURCE_ROOT) / "arch" / arch / "paging.json"), nullptr,
                                      false);
    ASSERT_FALSE(json.is_discarded());
    const std::string text = json["mmu_switch"]["embedded"]["asm_text"].get<std::string>();
    expectSameBytes(image->image, binutilsImage(arch + "_far_call", withoutLines(text, {" NAMESPACE", " PUBLIC"}),
                                                "0xA000", march));
  }
}

}  // namespace
}  // namespace mvn
