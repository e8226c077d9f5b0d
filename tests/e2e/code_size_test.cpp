// The size of the code block that the real mvnc writes for small programs: a
// program carries only the runtime it uses, so a PRINT of a literal stays
// under 1 KiB and gets no heap, while a program that builds strings does.
// That such programs still show the right screen is the end-to-end programs'
// business (print_plain.bas, heap_print_temporaries.bas).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/fs.h"
#include "e2e_support.h"
#include "support/test_support.h"

namespace mvn {
namespace {
namespace fs = std::filesystem;

struct SizeCase {
  const char* name;
  const char* text;
  const char* arch;
  std::size_t below;  // the code block must be shorter than this
  bool heap;          // whether the program must have a heap
};

TEST(CodeSize, ProgramsCarryOnlyTheRuntimeTheyUse) {
  static const SizeCase kCases[] = {
      {"hello", "PRINT \"HELLO\"\n", "zx48k", 1024, false},
      {"hello", "PRINT \"HELLO\"\n", "zx128k", 1024, false},
      {"global", "DIM a$ AS STRING\nPRINT a$\n", "zx48k", 2048, false},
      {"concat", "DIM a$ AS STRING\na$ = \"AB\"\nPRINT a$ + \"CD\"\n", "zx48k", 8192, true},
  };
  test::ScratchDir dir;
  for (const SizeCase& c : kCases)
    for (int level : {0, 2, 3}) {
      SCOPED_TRACE(std::string(c.name) + " " + c.arch + " -O" + std::to_string(level));
      fs::path source = dir.writeText(std::string(c.name) + ".bas", c.text);
      fs::path bin = dir.path() / "out.bin";
      fs::path map = dir.path() / "out.map";
      auto compile = test::runTool({mvn::test::binaryPath("mvnc"), "-O", std::to_string(level), "--arch", c.arch, "-f", "bin", "-M",
                                    map.string(), "-o", bin.string(), source.string()});
      ASSERT_EQ(compile.status, 0) << compile.output;
      std::error_code ec;
      auto size = fs::file_size(bin, ec);
      ASSERT_FALSE(ec);
      EXPECT_LT(size, c.below);
      auto mapText = readFile(map, 1 << 20);
      ASSERT_TRUE(mapText);
      EXPECT_EQ(e2e::mapAddress(*mapText, ".core.MARVEN_MEM_HEAP").has_value(), c.heap);
    }
}

// PRINT leaves the keywords and the control codes with parameters out only
// when every byte the program can print is plain text: a literal holding a
// keyword or a colour code, a string the compiler cannot see into, and inline
// assembly (which may print anything) keep them. It leaves the reshaping of
// glyphs out when the program has no BOLD or ITALIC.
TEST(CodeSize, PrintKeepsWhatTheProgramMayPrint) {
  struct PrintCase {
    const char* name;
    const char* text;
    bool keywords;
    bool styles;
  };
  static const PrintCase kCases[] = {
      {"literals and numbers", "PRINT \"A\\::B\\a\", 7;\nPRINT AT 1, 2; INK 2; \"C\"; TAB 9; 3.5\n", false, false},
      {"keyword byte", "PRINT \"A\\#200B\"\n", true, false},
      {"colour code", "PRINT \"\\{i2}RED\"\n", true, false},
      {"character function", "DIM n AS UBYTE\nn = 65\nPRINT CHR$(n)\n", true, false},
      {"string variable", "DIM a$ AS STRING\nPRINT a$\n", true, false},
      {"bold statement", "BOLD 1\nPRINT \"B\"\n", false, true},
      {"italic item", "PRINT ITALIC 1; \"I\"\n", false, true},
      {"inline assembly", "PRINT \"HI\"\nASM\n  nop\nEND ASM\n", true, true},
  };
  test::ScratchDir dir;
  for (const PrintCase& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::path source = dir.writeText("p.bas", c.text);
    fs::path bin = dir.path() / "p.bin";
    fs::path map = dir.path() / "p.map";
    auto compile = test::runTool({mvn::test::binaryPath("mvnc"), "-f", "bin", "-M", map.string(), "-o", bin.string(), source.string()});
    ASSERT_EQ(compile.status, 0) << compile.output;
    auto mapText = readFile(map, 1 << 20);
    ASSERT_TRUE(mapText);
    auto has = [&](const char* label) { return e2e::mapAddress(*mapText, label).has_value(); };
    EXPECT_EQ(has(".core.__PRINT_TOKENS"), c.keywords);
    EXPECT_EQ(has(".core.__PRINT_PARAM1"), c.keywords);
    EXPECT_EQ(has(".core.__PRINT_STYLED_BOLD"), c.styles);
  }
}

}  // namespace
}  // namespace mvn
