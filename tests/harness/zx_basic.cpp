/*
 * Runs BASIC source on the emulated ROM and reads the outcome off the screen. The text becomes a
 * tape through the external zmakebas program, the tape is loaded, RUN is typed, and the two bottom
 * screen rows are polled for a report line. The same report matcher serves callers that run
 * compiled programs. Failures come back as text in the result, with a screen dump where the
 * machine got far enough to have one.
 */
#include "harness/zx_basic.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <vector>

#include "support/test_support.h"

namespace mvn::zx {

std::optional<std::string> shownReport(const Machine& machine) {
  static const std::regex report(R"(^.*, [0-9]+:[0-9]+$)");
  // The bottom row is looked at first, then the one above it, where a report may also stand.
  for (int row : {23, 22}) {
    std::string line = machine.screenLine(row);
    if (std::regex_match(line, report)) return line;
  }
  return std::nullopt;
}

std::string reportMessage(std::string_view report) {
  static const std::regex where(R"(, \d+:\d+$)");
  return std::regex_replace(std::string(report), where, "");
}

RunResult runUntilReturnOrReport(Machine& machine, std::uint32_t maxFrames, std::uint32_t framesPerLook) {
  RunResult ran;
  for (std::uint32_t frame = 0; frame < maxFrames; frame += framesPerLook) {
    // The last slice is shortened to keep within maxFrames: 12 frames with a look every 5 run as
    // 5, 5 and 2. The result returned is that of the last slice alone.
    ran = machine.run({.maxFrames = std::min(framesPerLook, maxFrames - frame)});
    if (ran.reason != StopReason::Timeout || shownReport(machine)) break;
  }
  return ran;
}

BasicRun runSinclairBasic(std::string_view program, Model model, std::uint32_t maxFrames,
                          const std::function<void(Machine&)>& atRun) {
  BasicRun run;
  test::ScratchDir dir;
  std::string text(program);
  if (!text.empty() && text.back() != '\n') text += '\n';
  auto source = dir.writeText("program.bas", text);
  auto tape = dir.path() / "program.tap";
  auto tokenized = test::runProgram({"zmakebas", "-n", "program", "-o", tape.string(), source.string()},
                                    {.mergeStderr = true});
  if (tokenized.status != 0) {
    run.failure = "zmakebas failed: " + tokenized.out;
    return run;
  }
  std::ifstream in(tape, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto machine = Machine::create(model);
  if (!machine) {
    run.failure = "no machine";
    return run;
  }
  run.machine = std::move(*machine);
  if (!run.machine->loadTap(bytes)) {
    run.failure = "the ROM did not load the tape: " + std::string(run.machine->errorText());
    return run;
  }
  // Loaded without autostart, then RUN: its CLEAR leaves the screen blank, so
  // what stays on it is the program's own. Direct commands report line 0.
  auto waitForReport = [&](bool programLine) -> bool {
    for (std::uint32_t frame = 0; frame < maxFrames; frame += 5) {
      run.machine->run({.maxFrames = 5});
      if (auto shown = shownReport(*run.machine); shown && (shown->find(", 0:") == std::string::npos) == programLine) {
        run.report = *shown;
        return true;
      }
    }
    return false;
  };
  if (!waitForReport(false)) {
    run.failure = "the tape did not load\n" + run.machine->screenDump();
    return run;
  }
  if (!run.machine->typeText("RUN\n")) {
    run.failure = "could not type RUN";
    return run;
  }
  if (atRun) atRun(*run.machine);
  if (waitForReport(true)) {
    run.ok = true;
    return run;
  }
  run.failure = "no report after " + std::to_string(maxFrames) + " frames\n" + run.machine->screenDump();
  return run;
}

}  // namespace mvn::zx
