/*
 * Runs outside programs by fork and exec with their streams sent to files, keeps temporary
 * directories, and builds Z80 reference bytes from those two. assembleZ80 writes its source into
 * the caller's directory and passes the tools one by one through runTool, which is runProgram with
 * both streams merged. Captured text goes through files in a ScratchDir local to the call, so a
 * child that prints a lot cannot stall on a full pipe, and it is read back after the child has
 * been waited for.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace mvn::test {

const std::string& binaryRoot() {
  static const std::string root = MVN_BINARY_ROOT;
  return root;
}

std::string binaryPath(const std::string& relative) { return binaryRoot() + "/" + relative; }

bool sampledSweepsBuild() {
#ifdef MVN_SAMPLED_SWEEPS
  return true;
#else
  return false;
#endif
}
namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, const RunSetup& setup) {
  ProgramRun run;
  ScratchDir streams;
  const auto outFile = setup.stdoutFile.empty() ? streams.path() / "stdout" : setup.stdoutFile;
  const auto errFile = streams.path() / "stderr";
  const auto inFile = setup.stdinFile.empty() ? std::filesystem::path("/dev/null") : setup.stdinFile;
  // exec wants null-terminated arrays of mutable pointers. args and env own the text, so they must
  // not change once argp and envp point into them.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  std::vector<std::string> env = setup.environment.value_or(std::vector<std::string>{});
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  // The status is still -1 here, so a failed fork looks like a program killed by a signal.
  if (pid < 0) return run;
  if (pid == 0) {
    const int in = open(inFile.c_str(), O_RDONLY);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // When merged, both streams share one open file and its offset, so their output interleaves
    // instead of overwriting itself.
    const int err = setup.mergeStderr ? out : open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // The files are opened before this, so relative stream paths count from the test's own
    // directory, not from cwd.
    if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(126);
    if (setup.environment) execvpe(argp[0], argp.data(), envp.data());
    else execvp(argp[0], argp.data());
    // Reached when exec fails. _exit keeps the child from flushing the parent's copied stdio
    // buffers or running its exit handlers.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (setup.stdoutFile.empty()) run.out = slurp(outFile);
  if (!setup.mergeStderr) run.err = slurp(errFile);
  return run;
}

CommandResult runTool(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  ProgramRun run = runProgram(argv, {.cwd = cwd, .mergeStderr = true});
  return {run.status, std::move(run.out)};
}

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mvn-test-XXXXXX").string();
  // mkdtemp fills in the X's in place. On failure path_ stays empty, which the destructor takes as
  // nothing to remove.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::filesystem::path ScratchDir::write(const std::string& name, const Bytes& bytes) const {
  const auto file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return file;
}

std::filesystem::path ScratchDir::writeText(const std::string& name, const std::string& text) const {
  const auto file = path_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

Bytes ScratchDir::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes assembleZ80(const ScratchDir& dir, const std::string& source, std::string& log,
                  const Z80AssembleOptions& options) {
  const auto src = dir.writeText("oracle.s", source);
  const auto obj = dir.path() / "oracle.o";
  const auto linked = dir.path() / "oracle.out";
  const auto bin = dir.path() / "oracle.bin";
  std::vector<std::string> as = {"z80-unknown-coff-as"};
  if (options.z80n) as.push_back("-march=z80n");
  as.insert(as.end(), {"-o", obj.string(), src.string()});
  CommandResult assembled = runTool(as);
  log = assembled.output;
  if (assembled.status != 0) return {};
  auto image = obj;
  if (options.linkAt) {
    // Nine characters, four hex digits and the terminator make 14: address 32768 gives
    // -Ttext=0x8000.
    char address[16];
    std::snprintf(address, sizeof address, "-Ttext=0x%04X", static_cast<unsigned>(*options.linkAt));
    CommandResult ld = runTool({"z80-unknown-coff-ld", address, "-o", linked.string(), obj.string()});
    log += ld.output;
    if (ld.status != 0) return {};
    image = linked;
  }
  CommandResult copy = runTool({"z80-unknown-coff-objcopy", "-O", "binary", image.string(), bin.string()});
  log += copy.output;
  if (copy.status != 0) return {};
  return dir.read("oracle.bin");
}

}  // namespace mvn::test
