#pragma once
// Resource directories beside the compiler (lib, lib/modules, arch, peephole
// patterns) and the architecture table built from them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/compile_options.h"
#include "common/error.h"

namespace mvn {

struct ArchInherit {
  std::string name;
  std::string parent;
};

struct ArchTable {
  std::string lib_root;
  std::string module_root;
  std::vector<std::string> names;
  std::vector<ArchInherit> inherits;

  // The parent named by `name`'s inherits file, if any.
  std::optional<std::string_view> parentOf(std::string_view name) const;
};

// Looks for `name` under the executable's directory and its first four parents;
// the first directory found, relative to the current directory, or `name` itself.
std::string findResourceDir(std::string_view name);
// Same search from a given executable directory and current directory.
std::string findResourceDirFrom(const std::filesystem::path& exeDir, const std::filesystem::path& cwd,
                                std::string_view name);

// The architecture names: the library root's subdirectories (the module folder
// is not an architecture), or the four built-in names when there are none.
Result<std::vector<std::string>> architectureNames(std::string_view libRoot);

Result<ArchTable> loadArchTable(const CompileOptions& options);

}  // namespace mvn
