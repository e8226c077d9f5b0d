// Whole programs assembled by this assembler and linked by linkSingleObject
// must give the same bytes as binutils-z80.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/fs.h"
#include "link_fixture.h"

namespace mvn {
namespace {

using namespace test;
namespace fs = std::filesystem;

const fs::path kWork = fs::path(MVN_BINARY_ROOT) / "tests" / "linker_programs";

std::string readAll(const fs::path& p) {
  auto text = readFile(p, 1u << 24);
  EXPECT_TRUE(text.has_value()) << p;
  return text ? *text : std::string();
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// binutils has no ORG of its own: the origin goes to its linker instead.
std::string binutilsBytes(const fs::path& source, const std::string& origin) {
  std::istringstream in(readAll(source));
  std::string text, line;
  while (std::getline(in, line))
    if (line.rfind(" org ", 0) != 0) text += line + "\n";
  const std::string name = source.stem().string();
  const fs::path s = kWork / (name + ".s"), o = kWork / (name + ".o"), out = kWork / (name + ".out"),
                 bin = kWork / (name + ".gnu.bin");
  std::ofstream(s) << text;
  const std::string cmd = "z80-unknown-coff-as -o " + quoted(o) + " " + quoted(s) + " && z80-unknown-coff-ld -Ttext=" +
                          origin + " -o " + quoted(out) + " " + quoted(o) + " && z80-unknown-coff-objcopy -O binary " +
                          quoted(out) + " " + quoted(bin);
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return readAll(bin);
}

struct Program {
  const char* path;  // from the source root
  const char* origin;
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
  ASSERT_GT(image->image.size(), skip + 150);
  const std::vector<std::uint8_t> ours(image->image.begin() + static_cast<std::ptrdiff_t>(skip), image->image.end());
  const std::string theirs = binutilsBytes(source, GetParam().origin);
  ASSERT_EQ(ours.size(), theirs.size());
  for (std::size_t i = 0; i < ours.size(); ++i)
    ASSERT_EQ(ours[i], static_cast<std::uint8_t>(theirs[i])) << "at offset " << i;
}

INSTANTIATE_TEST_SUITE_P(Programs, LinkProgramsTest,
                         ::testing::Values(Program{"tests/linker/programs/relocs.asm", "0x6000", 0x6000, 0x6000},
                                           Program{"tests/assembler/programs/routines.asm", "0x8000", 0, 0x8000},
                                           Program{"tests/assembler/programs/sprites.asm", "0xC000", 0xC000, 0xC000}),
                         [](const auto& info) { return fs::path(info.param.path).stem().string(); });

}  // namespace
}  // namespace mvn
