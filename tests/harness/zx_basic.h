#pragma once
// Sinclair BASIC text run by the ROM's own interpreter, as the reference for what
// a compiled program must show: zmakebas tokenizes the text into an autostarting
// tape, the ROM loads and runs it, and the run ends when BASIC shows its report.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "harness/zx_machine.h"

namespace mvn::zx {

struct BasicRun {
  bool ok = false;      // the program ran to its report
  std::string failure;  // why not (tokenizing, loading, or no report in time)
  std::string report;   // the report as shown, e.g. "OK, 30:1"
  std::unique_ptr<Machine> machine;
};

// Runs `program` (lines "10 PRINT 1", ...) with RUN on a fresh machine (the screen starts blank).
// `atRun`, when given, sees the machine once RUN has been typed (to record ports, press keys).
BasicRun runSinclairBasic(std::string_view program, Model model = Model::Spectrum48K,
                          std::uint32_t maxFrames = 5000, const std::function<void(Machine&)>& atRun = {});

// The report BASIC shows on the lower screen when a program has stopped
// ("<text>, <line>:<statement>"), if one is shown.
std::optional<std::string> shownReport(const Machine& machine);
// A report without the line and statement it names ("9 STOP statement"): a
// compiled program reports the line of the loader that started it.
std::string reportMessage(std::string_view report);

// Runs a program until it returns, halts or stops at a PC, or until BASIC shows
// a report (looked for every `framesPerLook` frames), for at most `maxFrames`.
// The reason is Timeout when it stopped with a report or ran out of frames.
RunResult runUntilReturnOrReport(Machine& machine, std::uint32_t maxFrames, std::uint32_t framesPerLook = 1);

}  // namespace mvn::zx
