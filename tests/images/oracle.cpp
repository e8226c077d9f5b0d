/*
 * Runs command-line tools as child processes and gives tests a temporary directory for exchanging
 * files with them. runTool collects what a child prints and its exit code, while ScratchDir
 * resolves file names inside its directory and deletes it on destruction. assembleZ80 joins the
 * two: source file, assembler, objcopy, then the raw binary read back. The directory must
 * therefore outlive the tool runs that use its paths.
 */
#include "oracle.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace mvn::test {

CommandResult runTool(const std::vector<std::string>& argv) {
  CommandResult result;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return result;
  const pid_t pid = fork();
  if (pid < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    return result;
  }
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    // execvp needs a null-terminated array of pointers; these point into argv's strings, which
    // stay alive until the exec.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached when the exec fails. _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  // While the parent holds a write end, read never reports end of file.
  close(pipeFds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  // Waiting comes after draining the pipe, since a child blocked on a full pipe would never exit.
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mvn-images-XXXXXX").string();
  // mkdtemp fills in the X's in place. On failure path_ stays empty and the destructor removes
  // nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  const auto file = path_ / name;
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return file;
}

std::filesystem::path ScratchDir::writeText(const std::string& name, const std::string& text) const {
  const auto file = path_ / name;
  std::ofstream(file) << text;
  return file;
}

std::vector<std::uint8_t> ScratchDir::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> assembleZ80(const ScratchDir& dir, const std::string& source, std::string& log) {
  const auto src = dir.writeText("oracle.s", source);
  const auto obj = dir.path() / "oracle.o";
  const auto bin = dir.path() / "oracle.bin";
  CommandResult as = runTool({"z80-unknown-coff-as", "-o", obj.string(), src.string()});
  log = as.output;
  if (as.status != 0) return {};
  CommandResult copy = runTool({"z80-unknown-coff-objcopy", "-O", "binary", obj.string(), bin.string()});
  log += copy.output;
  if (copy.status != 0) return {};
  return dir.read("oracle.bin");
}

}  // namespace mvn::test
