#pragma once
// What many tests share: running a program without a shell and capturing what it
// says, a private scratch directory per test, and assembling Z80 text with GNU
// binutils as the reference assembler.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mvn::test {

using Bytes = std::vector<std::uint8_t>;

// The build tree that linked the running test binary: its programs (mvnc and
// the tools) and tests/ with the helpers. The test code itself may have been
// compiled by another tree (see tests/CMakeLists.txt), so this is asked at run
// time, of the tree's own support library.
const std::string& binaryRoot();
std::string binaryPath(const std::string& relative);  // binaryRoot() + "/" + relative
// Whether this tree is the sanitizer build, whose sweeps run a sample (sweep.h).
bool sampledSweepsBuild();

struct ProgramRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;  // empty when merged into `out`
};

struct RunSetup {
  std::filesystem::path cwd = {};         // empty: the test's own
  std::filesystem::path stdinFile = {};   // empty: /dev/null
  std::filesystem::path stdoutFile = {};  // empty: captured into `out`
  bool mergeStderr = false;               // standard error goes where standard output goes
  std::optional<std::vector<std::string>> environment = {};  // KEY=VALUE texts; absent: inherited
};

// Runs argv[0] (looked up on PATH when it has no slash) without a shell.
ProgramRun runProgram(const std::vector<std::string>& argv, const RunSetup& setup = {});

// A checking tool's exit status and everything it printed, both streams in one.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult runTool(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {});

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writers create the parent directories of `name`.
  std::filesystem::path write(const std::string& name, const Bytes& bytes) const;
  std::filesystem::path writeText(const std::string& name, const std::string& text) const;
  Bytes read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Assembles `source` with z80-unknown-coff-as and objcopy and returns the raw
// bytes; empty on failure, with the tools' messages in `log`. With `linkAt` the
// object is linked for that address first (code with absolute label
// references); `z80n` admits the Next's extended instructions.
struct Z80AssembleOptions {
  std::optional<std::uint16_t> linkAt = std::nullopt;
  bool z80n = false;
};
Bytes assembleZ80(const ScratchDir& dir, const std::string& source, std::string& log,
                  const Z80AssembleOptions& options = {});

// `text` as a GoogleTest case name: every character but a letter or digit
// becomes '_' (file names, levels and models name the cases of a folder run).
inline std::string testCaseName(std::string text) {
  for (char& c : text)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

}  // namespace mvn::test
