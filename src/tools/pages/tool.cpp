// What both page tools share around the splitter: names and paths, reading the
// binary, landing a set of files together and running a child program.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

#include "common/fs.h"
#include "common/text.h"
#include "tools/pages/pages.h"
#include "tools/pages/report.h"

// Stages and commits output files, splits a binary into pages with their loader, and starts child
// programs for the tools. A set of files lands in two steps: add writes each one to a temporary
// beside its target, commit renames them in that order, and the destructor unlinks whatever is
// still staged. preparePageSet runs splitter, loader lines and loader image in turn and stops at
// the first failure.
extern char** environ;

namespace mvn::pages {
namespace fs = std::filesystem;

std::string pathStem(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  // A leading dot is part of the name, not an extension: ".cfg" stays whole, while "a/b.tar.gz"
  // gives "b.tar".
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string outputDirOf(std::string_view path) {
  std::string dir = fs::path(path).parent_path().string();
  return dir.empty() ? std::string(".") : dir;
}

std::string pageNameBase(std::string_view baseText) {
  return asciiUpper(fs::path(baseText).filename().string());
}

bool isZx81Representable(std::string_view base) {
  for (char c : base)
    if (!zx81CharCode(c)) return false;
  return true;
}

std::string baseNameMessage(std::string_view base) {
  return "base name '" + std::string(base) + "' is not representable in the ZX81 charset (avoid '_' and similar)";
}

Result<std::string> readBinary(const fs::path& path) {
  auto data = readFile(path, kBinaryLimit - 1);
  // Only the too-big error is renamed; others go back to the caller as they came.
  if (!data && data.error() == ErrorCode::FileTooBig) return fail(ErrorCode::StreamTooLong);
  return data;
}

Result<PageSet> preparePageSet(std::string_view binary, std::string_view base) {
  PageSet set;
  auto entries = splitPages(binary, base);
  if (!entries) return fail(entries.error());
  set.entries = std::move(*entries);
  // Pages of zeros stay in entries but not in written, and the loader is built from written alone.
  for (const PageEntry& e : set.entries)
    if (!e.allZero) set.written.push_back(e);
  auto lines = buildLoaderLines(set.written);
  if (!lines) return fail(lines.error());
  set.lines = std::move(*lines);
  auto image = buildTokenizedLoader(set.lines);
  if (!image) return fail(image.error());
  set.image = std::move(*image);
  return set;
}

StagedFiles::~StagedFiles() {
  for (const Staged& s : staged_) ::unlink(s.temp.c_str());
}

Status StagedFiles::add(const fs::path& givenTarget, std::string_view data) {
  // A link is followed, so the file it names is replaced and the link stays.
  std::error_code ec;
  fs::path target = fs::is_symlink(givenTarget, ec) ? fs::weakly_canonical(givenTarget, ec) : givenTarget;
  if (ec) target = givenTarget;
  // Refused now rather than when the set is renamed into place.
  if (isDirectory(target)) return fail(ErrorCode::IsDir);
  // With process 812, the second file "out.p" becomes ".out.p.staged812_1"; the index keeps names
  // apart, and the shared directory lets rename work within one file system.
  std::string tempName = "." + target.filename().string() + ".staged" + std::to_string(::getpid()) + "_" +
                         std::to_string(staged_.size());
  fs::path temp = target.parent_path().empty() ? fs::path(tempName) : target.parent_path() / tempName;
  if (auto written = writeFileAtomic(temp, data); !written) return written;
  staged_.push_back({target, temp});
  return {};
}

Status StagedFiles::commit() {
  while (!staged_.empty()) {
    const Staged& s = staged_.front();
    // Keep the permissions of a file being replaced.
    struct stat st {};
    if (::stat(s.target.c_str(), &st) == 0) ::chmod(s.temp.c_str(), st.st_mode & 07777);
    // On failure this file and the later ones stay staged for the destructor, while those already
    // renamed remain in place.
    if (::rename(s.temp.c_str(), s.target.c_str()) != 0) return fail(errorFromErrno(errno));
    staged_.erase(staged_.begin());
  }
  return {};
}

Status runProgram(const std::vector<std::string>& args, bool searchPath) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // These pointers borrow from args, which must not be empty, since argv[0] names the program.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int started = searchPath ? ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ)
                           : ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns the error number itself, so errno is not read here.
  if (started != 0) return fail(errorFromErrno(started));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(ErrorCode::SubprocessFailed);
  }
  // A child killed by a signal counts as failed, just like a non-zero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(ErrorCode::SubprocessFailed);
  return {};
}

int runToolProcess(int argc, char** argv, ToolMain toolMain) {
  // Static, because stdio keeps using these buffers after this function returns, up to the flush
  // at exit.
  static char outBuffer[4096];
  static char errBuffer[4096];
  std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
  std::setvbuf(stderr, errBuffer, _IOFBF, sizeof errBuffer);
  try {
    std::vector<std::string> args(argv, argv + argc);
    return toolMain(args, ToolStreams{});
  } catch (const std::bad_alloc&) {
    // The library's containers report exhaustion by throwing; it ends the run here.
    std::fflush(stdout);
    std::fputs("error: OutOfMemory\n", stderr);
    std::fflush(stderr);
    return 1;
  }
}

}  // namespace mvn::pages
