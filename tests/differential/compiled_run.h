#pragma once
// A BASIC program compiled by the real mvnc to a tape with loader, loaded
// through the ROM and run on the headless Spectrum until it returns to BASIC or stops with a
// report.
// The screen is cleared as BASIC's CLS clears it when the program starts, so
// what it shows afterwards is the program's own output, comparable with the ROM
// interpreter's.
#include <cstdint>
#include <string>
#include <vector>

#include "harness/zx_machine.h"

namespace mvn::test {

struct CompiledRun {
  bool compiled = false;
  bool returned = false;            // the program ended and came back to BASIC
  std::string failure;              // the compiler's messages, or why it did not run
  std::string messages;             // everything the compiler printed
  std::vector<std::string> screen;  // rows 0-21 as text, trailing empty rows left out
  std::string report;               // the ROM's report, when the program stopped with one
  std::uint64_t tstates = 0;
};

CompiledRun compileAndRun(const std::string& program, const std::vector<std::string>& options,
                          std::uint32_t maxFrames = 3000);


}  // namespace mvn::test
