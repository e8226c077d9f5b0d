#pragma once
// Whole-compiler fuzzing: seeded mutations of BASIC sources, inline assembly,
// --bank-layout documents and paging configurations, each run through the
// compiler (or, for the paging configuration, its reader) and judged: a crash,
// a sanitizer report, a hang, an exit status other than 0, 1 or 2, or an
// "internal error" is a defect.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace mvn::test {

enum class FuzzTarget { Basic, InlineAsm, BankLayout, Paging };

// "basic", "asm", "bank-layout", "paging"; false for any other name.
bool fuzzTargetFromName(std::string_view name, FuzzTarget& target);
std::string_view fuzzTargetName(FuzzTarget target);

// One compiler run with a time limit: the exit status (-1 when it did not exit
// normally), the signal that ended it (0 for none), whether the limit was hit,
// and everything it printed.
struct ToolRun {
  int status = -1;
  int signal = 0;
  bool timedOut = false;
  std::string output;
};
ToolRun runWithTimeout(const std::vector<std::string>& argv, const std::filesystem::path& cwd, int seconds);

// What is wrong with the run, or empty when nothing is.
std::string judgeRun(const ToolRun& run);

// The mutation engine: small edits of texts, and splices of two texts.
class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : rng_(seed) {}
  std::string mutate(const std::string& text, const std::vector<std::string>& dictionary);
  std::string splice(const std::string& a, const std::string& b);
  std::size_t below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

 private:
  std::mt19937_64 rng_;
};

// One fuzz input: the files to write in a scratch directory (the first is the
// one compiled), the compiler options, and for the paging target the document.
struct FuzzInput {
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> options;
};

// The input number `index` of a target, made from the seed corpus.
FuzzInput makeFuzzInput(FuzzTarget target, std::uint64_t index);

// Runs one input (the compiler at `mvnc`, under a time limit; the paging target
// in this process) and returns what is wrong, empty when nothing is.
std::string runFuzzInput(FuzzTarget target, const FuzzInput& input, const std::string& mvnc, int seconds);

// Runs the compiler on a kept case file (a BASIC source, a .json bank layout
// with its "prog.bas" beside it, or a paging document); empty when it is fine.
std::string runKeptCase(const std::filesystem::path& file, const std::string& mvnc, int seconds);

}  // namespace mvn::test
