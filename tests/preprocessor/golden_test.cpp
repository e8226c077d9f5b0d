/*
 * Runs the preprocessor over the fixtures of one folder and compares each rendered result with the
 * stored text beside it. The test collects and sorts the sources, then hands each to a helper that
 * picks the BASIC or the assembler pass by file extension and joins output and diagnostics into
 * one string. Whole strings are compared, so even a changed blank or newline fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/fs.h"
#include "pp_test_util.h"

namespace mvn {
namespace {

namespace fs = std::filesystem;

// Each fixture <name>.bas or <name>.asm sits beside <name>.expected: the
// preprocessed text, a line "----", then the diagnostics. "@DIR@" stands for the
// fixture folder.
std::string renderFixture(const fs::path& source) {
  const std::string dir = source.parent_path().generic_string();
  auto text = readFile(source, kPpMaxFileSize);
  EXPECT_TRUE(text);
  ArchTable table = test::plainArchTable();
  CompileOptions options;
  options.include_dirs = {dir + "/inc"};
  PpContext context = initPreprocessor(table, options);
  const bool asmMode = source.extension() == ".asm";
  // Defined before the pass runs, so an .asm fixture sees it from its first line, while a .bas
  // fixture starts without it.
  if (asmMode) defineObjectMacro(context, "___PRINT_IS_USED___", "");
  const std::string path = source.generic_string();
  auto out = asmMode ? preprocessAsmText(context, *text, path) : preprocessMainFile(context, *text, path, false);
  EXPECT_TRUE(out);
  std::string rendered = *out + "----\n";
  for (const auto& line : formatDiagnostics(path, context.sink)) rendered += line + "\n";
  // The search restarts at the front after each replacement; it ends because "@DIR@" does not
  // contain the folder path.
  for (std::size_t at; (at = rendered.find(dir)) != std::string::npos;) rendered.replace(at, dir.size(), "@DIR@");
  return rendered;
}

TEST(PpGolden, Fixtures) {
  const fs::path folder = fs::path(MVN_SOURCE_ROOT) / "tests/preprocessor/golden";
  ASSERT_TRUE(fs::is_directory(folder));
  std::vector<fs::path> sources;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".bas" || entry.path().extension() == ".asm") sources.push_back(entry.path());
  // directory_iterator promises no order, so sorting keeps the order of failures repeatable.
  std::sort(sources.begin(), sources.end());
  for (const fs::path& source : sources) {
    SCOPED_TRACE(source.filename().string());
    fs::path expectedPath = source;
    expectedPath.replace_extension(".expected");
    auto expected = readFile(expectedPath, kPpMaxFileSize);
    ASSERT_TRUE(expected) << "missing " << expectedPath << "; the text now produced:\n" << renderFixture(source);
    EXPECT_EQ(renderFixture(source), *expected);
  }
}

}  // namespace
}  // namespace mvn
