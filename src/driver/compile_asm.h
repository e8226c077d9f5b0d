#pragma once
// One compile unit to its final assembly text: the front end, code generation,
// the assembly optimizer, the assembly pass of the preprocessor (which brings in
// the runtime library), the data declarations and the program frame.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/compile_options.h"
#include "common/error.h"
#include "common/resources.h"
#include "driver/frontend_run.h"
#include "linker/linker.h"

namespace mvn::driver {

struct AsmCompileResult {
  std::string text;                // the final assembly, one line per "\n"; empty after an error stop
  std::vector<std::string> lines;  // diagnostic lines
  std::vector<ModuleEntry> modules;
  std::vector<std::string> requiredFiles;      // sorted
  std::vector<std::string> initRoutines;       // sorted
  std::vector<std::string> usedRuntimeLabels;  // sorted
  std::vector<CrossModuleAccess> sharedAccesses;
  DebugInfo debug;
  std::string labelPrefix;
  bool hasErrors = false;
  bool printUsed = false;
  bool localArrayBoundsUsed = false;
};

Result<AsmCompileResult> compileToAsm(std::string_view text, std::string_view path, const CompileOptions& options,
                                      const UnitRecord& unit, const ArchTable& archTable);

// The "var" quads of the scratch variables that record and dynamic-array code
// uses, when the translated program uses them.
Status emitScratchVariables(BackendContext& backend);

// One line of the final text: trailing blanks cut; an instruction (no leading
// "#" and no ":" anywhere) indented by a tab; a blank line as a lone "\n".
void appendAsmLine(std::string& text, std::string_view line);

// The PUBLIC (not private) labels of every MODULE scope of the compile, sorted.
std::vector<std::string> collectModuleLabels(const FrontEndResult& frontEnd);

// The lines of generated text that the assembler numbers `line`: the line
// markers of the runtime files brought in renumber what follows them, so one
// number may name a line of the program's code and one of a library file.
std::vector<std::string> generatedLinesAt(std::string_view text, std::uint32_t line);

// The program's own lines of inline assembly in a generated text, read once for
// the many questions an assembler's messages ask.
class InlineAsmLines {
 public:
  InlineAsmLines(std::string_view text, std::string_view path);
  // Whether line `line` of `file` is a line of the program's inline assembly:
  // before the end of the user's code (anywhere, when the text has no such
  // end), one under a line marker that names the program (`path`) or no file,
  // with `file` empty or the program too; or, before the end of the user's
  // code, one under a marker that names `file` (an included file). After the
  // end the program's name only marks the compiler's own lines again.
  bool contains(std::string_view file, std::uint32_t line) const;
  // The included file whose inline assembly has line `line`, when that is the
  // only one and the program's own has no such line: where a message that
  // knows its line but not its file (a label or a jump resolved after the
  // first pass) belongs. Empty otherwise.
  std::string_view includedFile(std::uint32_t line) const;

 private:
  struct Marked {
    std::uint32_t line;
    std::string_view file;  // as the marker named it; empty for none
    bool userCode;          // before the end of the user's code
  };
  std::span<const Marked> linesAt(std::uint32_t line) const;
  std::string_view path_;
  bool hasUserEnd_ = false;
  std::vector<Marked> lines_;  // sorted by line
};
// An error of a pass over generated text is the compiler's fault, not the
// program's: the note says so and shows the generated line(s).
std::string internalErrorNote(std::string_view path, std::string_view text, std::uint32_t line,
                              std::string_view message);

// The routine an "#init" line of the assembly pass's output names ("#init
// name" or "#init \"name\"", any case, blanks around), or none for any other line.
std::optional<std::string_view> initLineName(std::string_view piece);

std::string formatPublicLine(std::string_view label);
std::string formatExternLine(std::string_view label);

// The compile step of the split-modules build.
Result<UnitCompileResult> compileUnitForSplitBuild(std::string_view text, std::string_view path,
                                                   const CompileOptions& options, const ModuleCompileContext& context,
                                                   const ArchTable& archTable);

}  // namespace mvn::driver
