/*
 * Gathers file search places from the architecture table and the compile options, then lays them
 * out as one ordered list. Paths are joined as plain text, without checking that they exist or
 * dropping duplicates.
 */
#include <algorithm>

#include "preprocessor/preprocessor.h"

namespace mvn {

SearchRoots makeSearchRoots(const ArchTable& table, const CompileOptions& options) {
  SearchRoots roots;
  roots.lib_root = table.lib_root;
  roots.module_root = table.module_root;
  // A table without names keeps the default ones; otherwise its names replace them.
  if (!table.names.empty()) roots.arch_names = table.names;
  roots.inherits = table.inherits;
  roots.arch = options.arch;
  roots.include_dirs = options.include_dirs;
  roots.user_module_dir = options.user_module_dir;
  roots.module_dirs = options.module_dirs;
  return roots;
}

void appendArchLibDirs(std::string_view libRoot, std::string_view arch, std::vector<std::string>& dirs) {
  std::string base = std::string(libRoot) + "/" + std::string(arch);
  dirs.push_back(base + "/stdlib");
  dirs.push_back(base + "/runtime");
}

std::vector<std::string> buildIncludeDirs(const SearchRoots& roots, std::optional<std::string_view> firstDir,
                                          std::string_view arch) {
  std::vector<std::string> dirs;
  if (firstDir) dirs.emplace_back(*firstDir);
  auto isArch = [&](std::string_view name) {
    return std::find(roots.arch_names.begin(), roots.arch_names.end(), name) != roots.arch_names.end();
  };
  // An unknown name falls back to the target; if that is unknown too, no library directories are
  // added.
  std::string current(arch.empty() || !isArch(arch) ? std::string_view(roots.arch) : arch);
  if (isArch(current)) {
    appendArchLibDirs(roots.lib_root, current, dirs);
    // The bound ends a cycle: if A and B inherit from each other, the walk stops after 8 parents,
    // having added 18 directories.
    for (int depth = 0; depth < 8; ++depth) {
      auto pair = std::find_if(roots.inherits.begin(), roots.inherits.end(),
                               [&](const ArchInherit& entry) { return entry.name == current; });
      if (pair == roots.inherits.end()) break;
      current = pair->parent;
      appendArchLibDirs(roots.lib_root, current, dirs);
    }
  }
  dirs.insert(dirs.end(), roots.include_dirs.begin(), roots.include_dirs.end());
  return dirs;
}

}  // namespace mvn
