#pragma once
// One assembly text through this assembler and the linker's single-object
// fix-up, for tests that compare whole programs with other assemblers.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "common/diagnostics.h"

namespace mvn::test {

struct AsmImage {
  std::int64_t base = 0;
  std::vector<std::uint8_t> bytes;             // from the base
  std::map<std::string, std::int64_t> labels;  // qualified name -> value, labels with a value only
};

struct AsmRun {
  DiagnosticSink sink;
  AsmObject object;
  AsmImage image;
  bool assembled = false;  // pass two ran
};

// Assembles `text` as one unit (pass two only without errors) and, with
// `link`, links it when no error was reported.
void assembleText(const std::string& text, AsmRun& run, AsmUnitOptions options = {}, bool link = true);

}  // namespace mvn::test
