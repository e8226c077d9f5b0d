#pragma once
// The front end of one compile unit: the BASIC preprocessing pass, the parse,
// the name checks and tree passes, and the translation into quads. The result
// keeps everything it made alive, because the assembly and listing roads go on
// working with the tree, the symbols and the quads.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/compile_options.h"
#include "common/diagnostics.h"
#include "common/error.h"
#include "common/resources.h"
#include "preprocessor/preprocessor.h"
#include "translator/translator.h"

namespace mvn::driver {

// What the caller says about the unit being compiled; the default is a program
// compiled as one unit.
struct UnitRecord {
  std::string moduleName;  // dotted; empty for the main program
  std::vector<std::string> requiredFiles;
  std::vector<std::string> initRoutines;
  std::vector<std::string> publicLabels;
  // Runtime labels that other units use: the main unit includes their files.
  std::vector<std::string> usedRuntimeLabels;
  std::string ownModulePrefix;
  std::vector<std::string> farModulePrefixes;
  bool farCalls = false;
  bool collectSharedAccesses = false;
  bool generalArrayAccessValue = false;
  bool generalArrayAccessGiven = false;
  bool isModuleUnit = false;
  bool splitBuild = false;
  bool printUsedElsewhere = false;
  bool localArrayBoundsUsedElsewhere = false;
};

// Where the front end stopped because errors had been reported.
enum class FrontEndStop : std::uint8_t {
  none = 0,
  preprocessing = 1,   // nothing parsed
  nameChecks = 2,      // the tree, no quads
  mainProgram = 3,     // the quads of the main program
  routineBodies = 4,   // the quads of the program and its routines
};

struct FrontEndResult {
  FrontEndResult() = default;
  FrontEndResult(const FrontEndResult&) = delete;
  FrontEndResult& operator=(const FrontEndResult&) = delete;

  // The caller's record, kept here because the backend's prefixes point into it.
  UnitRecord unit;
  std::string programPath;
  Arena arena;
  DiagnosticSink sink;       // parsing, the semantic passes and translation
  PpContext preprocessor;    // its sink and the modules it loaded
  std::string preprocessed;  // the text the parser read
  CompileContext ctx{arena, sink};
  BackendContext backend;
  LabelContext labels;
  StringLiteralTable strings{labels};
  // The backend carries no set of its own for these yet.
  std::set<std::string_view> initRoutines;
  std::vector<std::string> lines;  // diagnostic lines
  bool hasErrors = false;
  FrontEndStop stop = FrontEndStop::none;

  const DiagnosticSink& preprocessorSink() const { return preprocessor.sink; }
  const std::vector<ModuleEntry>& modules() const { return preprocessor.modules; }
};

// Problems in the program are diagnostics in the result; only a failure of a
// service (running out of memory above all) is returned as an error.
Result<std::unique_ptr<FrontEndResult>> compileFrontEnd(std::string_view text, std::string_view path,
                                                        const CompileOptions& options, const UnitRecord& unit,
                                                        const ArchTable& archTable);

// The codes with which the translator says it has reported the problem itself,
// so that the compile goes on.
bool translatorReported(ErrorCode code);

// The two sinks' lines: the preprocessing pass first, then the front end.
std::vector<std::string> frontEndLines(const FrontEndResult& result);

}  // namespace mvn::driver
