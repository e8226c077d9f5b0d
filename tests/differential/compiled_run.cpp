#include "differential/compiled_run.h"

#include <fstream>
#include <iterator>

#include "e2e_support.h"
#include "harness/zx_basic.h"
#include "support/test_support.h"

namespace mvn::test {

CompiledRun compileAndRun(const std::string& program, const std::vector<std::string>& options,
                          std::uint32_t maxFrames) {
  CompiledRun run;
  ScratchDir dir;
  auto source = dir.writeText("prog.bas", program);
  auto tape = dir.path() / "prog.tap";
  std::vector<std::string> argv = {binaryPath("mvnc"), "-f", "tap", "-B", "-a", "-o", tape.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(source.string());
  auto compiled = runProgram(argv, {.mergeStderr = true});
  run.messages = compiled.out;
  if (compiled.status != 0) {
    run.failure = "mvnc exit " + std::to_string(compiled.status) + ":\n" + compiled.out;
    return run;
  }
  run.compiled = true;
  std::ifstream in(tape, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto machine = zx::Machine::create(zx::Model::Spectrum48K);
  if (!machine) {
    run.failure = "no machine";
    return run;
  }
  auto& m = **machine;
  if (!m.loadTap(bytes)) {
    run.failure = "the ROM did not load the tape: " + std::string(m.errorText());
    return run;
  }
  // The loader's messages go: the program starts on the screen BASIC's CLS leaves.
  constexpr std::uint16_t kEntry = 32768;
  auto start = m.run({.maxFrames = 400, .stopAtPc = kEntry});
  if (start.reason != zx::StopReason::ReachedPc || !e2e::clearScreenAsBasicDoes(m, kEntry)) {
    run.failure = "the program never started\n" + m.screenDump();
    return run;
  }
  // The program ends by returning to BASIC or with a report of the ROM's (STOP,
  // or an error); the report is looked for every few frames, as the interpreter's
  // run looks for it, so that a program that has stopped does not sit in the
  // editor for the rest of its frames.
  const zx::RunResult end = zx::runUntilReturnOrReport(m, maxFrames, 5);
  if (end.reason == zx::StopReason::Timeout) run.report = zx::shownReport(m).value_or("");
  run.returned = end.reason == zx::StopReason::Returned;
  run.tstates = end.tstates;
  run.screen = e2e::upperScreen(m);
  if (!run.returned) {
    run.failure = (run.report.empty() ? "stopped: " + std::string(zx::stopReasonName(end.reason))
                                      : "stopped with the report \"" + run.report + "\"") +
                  "\n" + m.screenDump();
  }
  return run;
}

}  // namespace mvn::test
