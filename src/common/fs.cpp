#include "common/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <random>
#include <system_error>

namespace mvn {
namespace fs = std::filesystem;

ErrorCode errorFromErrno(int err) {
  switch (err) {
    case ENOENT: return ErrorCode::FileNotFound;
    case EACCES:
    case EPERM: return ErrorCode::AccessDenied;
    case EISDIR: return ErrorCode::IsDir;
    case ENOTDIR: return ErrorCode::NotDir;
    case ENOSPC:
    case EDQUOT: return ErrorCode::NoSpaceLeft;
    case ENAMETOOLONG: return ErrorCode::NameTooLong;
    case EEXIST: return ErrorCode::PathAlreadyExists;
    case ENOMEM: return ErrorCode::OutOfMemory;
    case EFBIG: return ErrorCode::FileTooBig;
    case EIO: return ErrorCode::InputOutput;
    default: return ErrorCode::Unexpected;
  }
}

namespace {

// Closes a descriptor on every path out of a function.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::string> readFile(const fs::path& path, std::size_t limit) {
  // The system would stop the name at the NUL and open some other file.
  if (path.native().find('\0') != std::string::npos) return fail(ErrorCode::InvalidArgument);
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return fail(errorFromErrno(errno));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return fail(errorFromErrno(errno));
  if (S_ISDIR(st.st_mode)) return fail(ErrorCode::IsDir);
  if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > limit)
    return fail(ErrorCode::FileTooBig);
  std::string data;
  // A regular file is read into room for its whole size at once; what else
  // (a pipe, a file still growing) grows the string as it comes.
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    try {
      data.reserve(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
      return fail(ErrorCode::OutOfMemory);
    }
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errorFromErrno(errno));
    }
    if (n == 0) break;
    if (data.size() + static_cast<std::size_t>(n) > limit) return fail(ErrorCode::FileTooBig);
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

namespace {

Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ErrorCode code = errorFromErrno(errno);
      return fail(code == ErrorCode::Unexpected ? ErrorCode::WriteFailed : code);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Status writeFileAtomic(const fs::path& givenPath, std::string_view data) {
  if (givenPath.native().find('\0') != std::string::npos) return fail(ErrorCode::InvalidArgument);
  if (isDirectory(givenPath)) return fail(ErrorCode::IsDir);
  // A link is followed, so the file it names is replaced and the link stays.
  std::error_code ec;
  fs::path path = fs::is_symlink(givenPath, ec) ? fs::weakly_canonical(givenPath, ec) : givenPath;
  if (ec) path = givenPath;
  // A device or pipe (-o /dev/null) is written in place: renaming over it would
  // replace the device node itself.
  struct stat target {};
  if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) {
    int raw = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (raw < 0) return fail(errorFromErrno(errno));
    Fd file(raw);
    return writeAll(file.fd, data);
  }
  fs::path dir = path.parent_path();
  std::random_device rd;
  std::string tmpName = "." + path.filename().string() + ".tmp" + std::to_string(rd() % 1000000);
  fs::path tmp = dir.empty() ? fs::path(tmpName) : dir / tmpName;
  int raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (raw < 0) return fail(errorFromErrno(errno));
  {
    Fd file(raw);
    if (auto written = writeAll(file.fd, data); !written) {
      ::unlink(tmp.c_str());
      return written;
    }
    if (::fsync(file.fd) != 0 && errno != EINVAL) {
      ::unlink(tmp.c_str());
      return fail(ErrorCode::WriteFailed);
    }
  }
  // Keep the permissions of a file being replaced.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) ::chmod(tmp.c_str(), st.st_mode & 07777);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ErrorCode code = errorFromErrno(errno);
    ::unlink(tmp.c_str());
    return fail(code);
  }
  return {};
}

bool pathExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool isDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

Result<std::vector<std::string>> listSubdirectories(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return names;  // a directory that cannot be opened has no subdirectories
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return fail(errorFromErrno(ec.value()));
    // A link to a directory does not count as one.
    std::error_code e2;
    if (fs::is_directory(it->symlink_status(e2))) names.push_back(it->path().filename().string());
  }
  if (ec) return fail(errorFromErrno(ec.value()));
  std::sort(names.begin(), names.end());
  return names;
}

Result<fs::path> executablePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(errorFromErrno(ec.value()));
  return p;
}

Result<fs::path> currentDirectory() {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  if (ec) return fail(errorFromErrno(ec.value()));
  return p;
}

Status createDirectories(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(errorFromErrno(ec.value()));
  return {};
}

Status removeTree(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return fail(errorFromErrno(ec.value()));
  return {};
}

}  // namespace mvn
