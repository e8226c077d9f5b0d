#pragma once
// Test-only stand-in for the linker's single-object fix-up: places one
// AsmObject at its own base, evaluates every relocation list and encodes the
// fixups, so whole programs can be compared byte for byte with other assemblers.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "common/diagnostics.h"

namespace mvn::test {

struct AsmImage {
  std::int64_t base = 0;
  std::vector<std::uint8_t> bytes;                 // from the base, unit size long
  std::map<std::string, std::int64_t> labels;      // qualified name -> value, defined labels only
};

// Problems (undefined labels, out-of-range jumps) are errors in `sink`.
AsmImage linkSingleObject(const AsmObject& object, DiagnosticSink& sink);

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
