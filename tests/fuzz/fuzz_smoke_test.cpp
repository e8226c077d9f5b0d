// A short run of every fuzz target, and the inputs that once showed a defect
// (tests/fuzz/cases), each through the compiler of this build.
#include <gtest/gtest.h>

#include <algorithm>

#include "fuzz/compiler_fuzz.h"
#include "support/test_support.h"

namespace mvn::test {
namespace {

const std::string kMvnc = binaryPath("mvnc");

TEST(CompilerFuzz, ShortRunOfEveryTargetFindsNothing) {
  for (FuzzTarget target : {FuzzTarget::Basic, FuzzTarget::InlineAsm, FuzzTarget::BankLayout, FuzzTarget::Paging}) {
    for (std::uint64_t i = 0; i < 25; ++i) {
      SCOPED_TRACE(std::string(fuzzTargetName(target)) + " input " + std::to_string(i));
      EXPECT_EQ(runFuzzInput(target, makeFuzzInput(target, i), kMvnc, 60), "");
    }
  }
}

TEST(CompilerFuzz, SameIndexSameInput) {
  auto a = makeFuzzInput(FuzzTarget::Basic, 7), b = makeFuzzInput(FuzzTarget::Basic, 7);
  EXPECT_EQ(a.files, b.files);
  EXPECT_EQ(a.options, b.options);
}

TEST(CompilerFuzz, JudgeNamesEveryKindOfDefect) {
  struct Case {
    int status;
    int signal;
    bool timedOut;
    std::string output;
    bool defect;
  };
  const std::vector<Case> cases = {
      {0, 0, false, "", false},
      {1, 0, false, "prog.bas:3: error: Syntax error\n", false},
      {2, 0, false, "", false},
      {3, 0, false, "", true},
      {-1, 11, false, "", true},
      {-1, 0, true, "", true},
      {1, 0, false, "mvnc: internal error: OutOfMemory\n", true},
      {1, 0, false, "src/x.cpp:10:5: runtime error: signed integer overflow\n", true},
      {1, 0, false, "==1==ERROR: AddressSanitizer: heap-buffer-overflow\n", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(!judgeRun({c.status, c.signal, c.timedOut, c.output}).empty(), c.defect) << c.output << c.status;
  EXPECT_EQ(judgeRun(runWithTimeout({"/bin/sleep", "5"}, {}, 1)), "hang (time limit)");
}

TEST(CompilerFuzz, KeptCasesStayFixed) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(MVN_SOURCE_ROOT) / "tests/fuzz/cases"))
    if (e.path().extension() == ".bas" || e.path().extension() == ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) EXPECT_EQ(runKeptCase(f, kMvnc, 60), "") << f;
}

// Inputs too large to keep as files, made here.
TEST(CompilerFuzz, GeneratedCasesStayFixed) {
  const std::string name(590000, 'a');
  const std::vector<std::string> programs = {
      // A float product of a name this long: the peephole rewrite that copies
      // it would pass the bound on replacement lines (internal error: LimitExceeded).
      "DIM " + name + " AS FLOAT\n" + name + " = " + name + " * 2\nPRINT " + name + "\n",
      "PRINT " + name + "\n",
  };
  for (const auto& program : programs)
    for (const char* level : {"-O0", "-O1", "-O2", "-O3", "-O4"}) {
      FuzzInput input;
      input.files = {{"prog.bas", program}};
      input.options = {level};
      EXPECT_EQ(runFuzzInput(FuzzTarget::Basic, input, kMvnc, 60), "") << level << " " << program.substr(0, 40);
    }
}

}  // namespace
}  // namespace mvn::test
