#include "differential/compiled_run.h"

#include <fstream>
#include <iterator>

#include "support/test_support.h"

namespace mvn::test {

std::vector<std::string> upperScreen(const zx::Machine& machine) {
  std::vector<std::string> rows;
  for (int row = 0; row < 22; ++row) rows.push_back(machine.screenLine(row));
  return rows;
}

CompiledRun compileAndRun(const std::string& program, const std::vector<std::string>& options,
                          std::uint32_t maxFrames) {
  CompiledRun run;
  ScratchDir dir;
  auto source = dir.writeText("prog.bas", program);
  auto tape = dir.path() / "prog.tap";
  std::vector<std::string> argv = {MVN_BINARY_ROOT "/mvnc", "-f", "tap", "-B", "-a", "-o", tape.string()};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(source.string());
  auto compiled = runProgram(argv, {.mergeStderr = true});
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
  // The loader's messages go; the program starts on a blank screen in the
  // permanent colours BASIC left (black ink on white paper).
  auto start = m.run({.maxFrames = 400, .stopAtPc = 32768});
  if (start.reason != zx::StopReason::ReachedPc) {
    run.failure = "the program never started\n" + m.screenDump();
    return run;
  }
  for (std::uint16_t a = 0x4000; a < 0x5800; ++a) m.poke(a, 0);
  for (std::uint16_t a = 0x5800; a < 0x5B00; ++a) m.poke(a, 0x38);
  auto end = m.run({.maxFrames = maxFrames});
  run.returned = end.reason == zx::StopReason::Returned;
  run.tstates = end.tstates;
  run.screen = upperScreen(m);
  if (!run.returned) run.failure = "stopped: " + std::string(zx::stopReasonName(end.reason)) + "\n" + m.screenDump();
  return run;
}

}  // namespace mvn::test
