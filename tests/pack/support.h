#pragma once
// Runs programs for the packer's tests with their standard streams on files, and
// keeps each test's files in a private directory.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mvn::test {

using Bytes = std::vector<std::uint8_t>;

struct ProgramRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;
  std::string err;
};

struct RunSetup {
  std::filesystem::path cwd = {};         // empty: the test's own
  std::filesystem::path stdinFile = {};   // empty: /dev/null
  std::filesystem::path stdoutFile = {};  // empty: captured
};

// Runs argv[0] (looked up on PATH when it has no slash) without a shell.
ProgramRun runProgram(const std::vector<std::string>& argv, const RunSetup& setup = {});

// The mvnpack of this build.
std::string mvnpackPath();

class ScratchDir;
// Writes `job` as job.json into `dir`, runs mvnpack on it with -o `output` there,
// expects a clean run and returns the output file's bytes.
Bytes packJob(const ScratchDir& dir, const std::string& job, const std::string& output);

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const Bytes& bytes) const;
  std::filesystem::path writeText(const std::string& name, const std::string& text) const;
  Bytes read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace mvn::test
