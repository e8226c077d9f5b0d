/*
 * Finds the compiler's resource folders by walking up from the executable's directory, and builds
 * the architecture table from their contents. loadArchTable resolves the library root first,
 * because the architecture names are listed from it, then reads each architecture's inherits file
 * for a parent. A search that finds nothing hands back the name it was given.
 */
#include "common/resources.h"

#include "common/fs.h"
#include "common/text.h"

namespace mvn {
namespace fs = std::filesystem;

// The view points into the table's own entry, so it must not outlive the table or a change to
// inherits.
std::optional<std::string_view> ArchTable::parentOf(std::string_view name) const {
  for (const auto& entry : inherits)
    if (entry.name == name) return std::string_view(entry.parent);
  return std::nullopt;
}

namespace {

// A folder holds this compiler's resources when its runtime library is there;
// a system folder that happens to be called "lib" or "arch" does not count.
bool isResourceRoot(const fs::path& dir) { return isDirectory(dir / "lib" / "zx48k" / "runtime"); }

}  // namespace

std::string findResourceDirFrom(const fs::path& exeDir, const fs::path& cwd, std::string_view name) {
  if (fs::path(name).is_absolute()) return std::string(name);
  fs::path dir = exeDir;
  for (int i = 0; i < 5; ++i) {
    fs::path candidate = dir / fs::path(name);
    // Both tests must hold in the same directory; a resource root without name does not end the
    // climb.
    if (isResourceRoot(dir) && isDirectory(candidate)) {
      // An empty cwd means the current directory is unknown, so the path is left as found.
      if (cwd.empty()) return candidate.string();
      std::error_code ec;
      fs::path rel = fs::relative(candidate, cwd, ec);
      return ec || rel.empty() ? candidate.string() : rel.string();
    }
    if (!dir.has_relative_path()) break;  // reached the root
    dir = dir.parent_path();
  }
  return std::string(name);
}

std::string findResourceDir(std::string_view name) {
  auto exe = executablePath();
  if (!exe) return std::string(name);
  auto cwd = currentDirectory();
  return findResourceDirFrom(exe->parent_path(), cwd ? *cwd : fs::path(), name);
}

Result<std::vector<std::string>> architectureNames(std::string_view libRoot) {
  auto names = listSubdirectories(fs::path(libRoot));
  if (!names) return names;
  std::erase(*names, std::string("modules"));
  // Also reached when libRoot cannot be opened, since listSubdirectories then gives an empty list.
  if (names->empty()) return std::vector<std::string>{"zx48k", "zxnext", "zx81sd", "zx128k"};
  return names;
}

Result<ArchTable> loadArchTable(const CompileOptions& options) {
  ArchTable table;
  table.lib_root = findResourceDir(options.lib_root);
  table.module_root = findResourceDir(options.module_root);
  auto names = architectureNames(table.lib_root);
  if (!names) return fail(names.error());
  table.names = std::move(*names);
  std::string archDir = findResourceDir("arch");
  for (const auto& name : table.names) {
    auto text = readFile(fs::path(archDir) / name / "inherits", 4096);
    // An unreadable, absent or oversized inherits file just means no parent; it does not fail the
    // load.
    if (!text) continue;
    auto parent = trim(*text, " \t\r\n");
    if (!parent.empty()) table.inherits.push_back({name, std::string(parent)});
  }
  return table;
}

}  // namespace mvn
