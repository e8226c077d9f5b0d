#pragma once
// File-system access used by every program: whole-file reads with a size limit and
// whole-file writes that never leave a half-written target.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace mvn {

// Reads a whole file. Fails with FileNotFound, AccessDenied, IsDir, FileTooBig (more
// than `limit` bytes), InputOutput or OutOfMemory.
Result<std::string> readFile(const std::filesystem::path& path, std::size_t limit);

// Writes `data` to a temporary file beside `path`, then renames it over `path`, so
// a failure leaves the previous contents (or no file) in place.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view data);

bool pathExists(const std::filesystem::path& path);
bool isDirectory(const std::filesystem::path& path);

// Names of the subdirectories of `dir` (links to directories left out), sorted by
// byte value; empty when `dir` cannot be opened.
Result<std::vector<std::string>> listSubdirectories(const std::filesystem::path& dir);

// Absolute path of the running executable (from /proc/self/exe).
Result<std::filesystem::path> executablePath();
Result<std::filesystem::path> currentDirectory();

Status createDirectories(const std::filesystem::path& dir);
Status removeTree(const std::filesystem::path& dir);

// Maps an errno value to the program's error names.
ErrorCode errorFromErrno(int err);

}  // namespace mvn
