#pragma once
// Runs the outside tools that check our images: the tape and snapshot utilities
// and the Z80 assembler. Files go to a fresh private directory per test.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mvn::test {

struct CommandResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

// Runs argv[0] with the arguments (no shell), capturing its output.
CommandResult runTool(const std::vector<std::string>& argv);

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::filesystem::path writeText(const std::string& name, const std::string& text) const;
  std::vector<std::uint8_t> read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Assembles `source` with binutils and returns the raw bytes; empty on failure
// (the tool's messages go to `log`).
std::vector<std::uint8_t> assembleZ80(const ScratchDir& dir, const std::string& source, std::string& log);

}  // namespace mvn::test
