#pragma once
// Helpers for split-build tests: a scratch folder, a hand-made paging
// configuration, and a front end that hands out assembly written by the test in
// place of compiling BASIC.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "linker/linker.h"

namespace mvn::test {

class Scratch {
 public:
  Scratch() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("mvn-split-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string write(const std::string& name, const std::string& bytes) const {
    const auto p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

 private:
  std::filesystem::path path_;
};

// Banks 1, 3 and 4 at $C000 (16 KB each), default page 1, a fixed region from
// $4000 to $BFFF: the shape of a 128K machine without its templates.
inline PagingConfig smallConfig() {
  PagingConfig c;
  c.window = {49152, 16384};
  c.banks = {{1, 49152, 16384}, {3, 49152, 16384}, {4, 49152, 16384}};
  c.fixed_region = AddressRange{16384, 32768};
  c.default_page = 1;
  return c;
}

struct FakeModule {
  std::string name;
  std::string assembly;
  std::vector<std::string> accesses = {};  // labels of other modules' variables
  std::vector<std::string> exports = {};   // labels the main unit must make PUBLIC
  std::optional<DebugInfo> debug = {};
  std::vector<std::string> required_files = {};
  std::vector<std::string> used_labels = {};
  bool print_used = false;
  bool bounds_used = false;
};

// Serves the assembly of a main program and its modules; remembers every
// context it was given.
struct FakeFrontEnd {
  std::string main_assembly;
  std::vector<std::string> main_accesses;
  std::optional<DebugInfo> main_debug;
  std::vector<FakeModule> modules;
  std::map<std::string, std::string> failing;  // module name -> error line
  std::vector<ModuleCompileContext> contexts;
  std::vector<int> levels;  // optimisation level of each compile

  SplitFrontEnd make(const Scratch& scratch, std::string archDir) {
    SplitFrontEnd fe;
    fe.arch_dir = std::move(archDir);
    std::vector<ModuleSource> sources;
    for (const auto& m : modules) sources.push_back(ModuleSource{m.name, scratch.write(m.name + ".bas", "' module\n")});
    fe.list_modules = [sources](std::string_view, std::string_view, const CompileOptions&) -> Result<ModuleList> {
      return ModuleList{sources, {}, false};
    };
    fe.compile_to_asm = [this](std::string_view, std::string_view path, const CompileOptions& options,
                               const ModuleCompileContext& context, const ArchTable&) -> Result<UnitCompileResult> {
      contexts.push_back(context);
      levels.push_back(options.optimization_level);
      UnitCompileResult r;
      auto toAccesses = [](const std::vector<std::string>& labels) {
        std::vector<CrossModuleAccess> out;
        for (const auto& l : labels) out.push_back(CrossModuleAccess{l, l, 1});
        return out;
      };
      if (!context.module_unit) {
        r.assembly = main_assembly;
        r.accesses = toAccesses(main_accesses);
        r.debug = main_debug;
        return r;
      }
      for (const auto& m : modules) {
        if (m.name != context.module_name) continue;
        if (auto f = failing.find(m.name); f != failing.end()) {
          r.lines = {std::string(path) + ":1: error: " + f->second};
          r.has_errors = true;
          return r;
        }
        r.assembly = m.assembly;
        r.accesses = toAccesses(m.accesses);
        r.export_labels = m.exports;
        r.debug = m.debug;
        r.required_files = m.required_files;
        r.used_labels = m.used_labels;
        r.print_used = m.print_used;
        r.local_array_bounds_used = m.bounds_used;
        return r;
      }
      return fail(ErrorCode::FileNotFound);
    };
    return fe;
  }
};

// "<arch dir>/test/paging.json" with the given text.
inline std::string writeArch(const Scratch& scratch, const std::string& pagingJson) {
  scratch.write("arch/test/paging.json", pagingJson);
  return (scratch.path() / "arch").string();
}

inline CompileOptions testOptions() {
  CompileOptions o;
  o.arch = "test";
  return o;
}

// A module of `bytes` bytes that defines its PUBLIC entry label.
inline std::string moduleOfSize(const std::string& label, int bytes) {
  return " PUBLIC " + label + "\n" + label + ":\n defs " + std::to_string(bytes) + ",0\n";
}

// The programs both paged machines run in their split-build tests: the main
// program calls _m1.add and _m2.sum far away, and _m2.sum calls back into
// _m1.add; the results land at $9000-$9003.
inline const std::string kSplitMain = R"( org 32768
 EXTERN _m1.add, _m2.sum
main:
 ld hl,1000
 ld de,234
 call far _m1.add
 ld ($9000),hl
 call far _m2.sum
 ld ($9002),a
 ld a,($C000)
 ld ($9003),a
 ret
)";

inline const std::string kSplitM1 = R"( PUBLIC _m1.add
_m1.add:
 add hl,de
 ld a,(_m1.marker)
 ld e,a
 ld d,0
 add hl,de
 ret
_m1.marker: defb 7
)";

inline const std::string kSplitM2 = R"( PUBLIC _m2.sum
 EXTERN _m1.add
_m2.sum:
 ld hl,10
 ld de,20
 call far _m1.add
 ld a,(_m2.marker)
 add a,l
 ret
_m2.marker: defb 99
)";

}  // namespace mvn::test
