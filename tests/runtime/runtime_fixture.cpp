/*
 * Turns a RuntimeProgram into one assembly text, assembles it and runs it on an emulated Spectrum.
 * runtimeProgramText sends the body and the runtime files through the assembly pass, collects the
 * init routines and wraps the result in entry code, exit code and a heap. runRuntimeProgram then
 * assembles, boots, loads and calls it, stopping at the first stage that fails with the reason in
 * failure and ok still false. Results are read afterwards from the machine's memory through the
 * labels of the assembled image.
 */
#include "runtime_fixture.h"

#include <gtest/gtest.h>

#include <set>

#include "asm_image.h"
#include "common/resources.h"
#include "common/text.h"
#include "driver/compile_asm.h"
#include "preprocessor/preprocessor.h"

namespace mvn::test {
namespace {

// The roots point into the source tree, so includes resolve to the real runtime library.
ArchTable sourceArchTable() {
  ArchTable table;
  table.lib_root = std::string(MVN_SOURCE_ROOT) + "/lib";
  table.module_root = std::string(MVN_SOURCE_ROOT) + "/lib/modules";
  table.names = {"zx128k", "zx48k", "zx81sd", "zxnext"};
  table.inherits = {{"zx128k", "zx48k"}, {"zx81sd", "zx48k"}, {"zxnext", "zx48k"}};
  return table;
}

// "#init" lines become empty lines and name init routines, as the compile does.
std::string takeInitLines(std::string_view text, std::set<std::string>& inits) {
  // The set keeps one entry per name, so a routine requested by several files is called once, and
  // the calls come out in sorted order.
  std::string out;
  for (const std::string& line : split(text, '\n')) {
    if (auto name = driver::initLineName(trim(line, "\r"))) {
      inits.insert(std::string(*name));
    } else {
      out += line;
    }
    out += '\n';
  }
  return out;
}

}  // namespace

std::string runtimeProgramText(const RuntimeProgram& program, std::string& failure) {
  std::string generated = program.body;
  // This undoes the entry code in reverse order: HL' first, then IY and IX. The final ret needs
  // the caller's address on top, so the body must leave the stack balanced.
  generated += " exx\n pop hl\n exx\n pop iy\n pop ix\n ei\n ret\n";
  // The runtime files and data come after the ret, so execution cannot fall through into them.
  for (const auto& file : program.includes) generated += "#include once <" + file + ">\n";
  generated += program.data + "\n";

  CompileOptions options;
  options.arch = program.arch;
  PpContext context = initPreprocessor(sourceArchTable(), options);
  for (const auto& name : program.defines) defineObjectMacro(context, name, "");
  auto pre = preprocessAsmText(context, generated, "(runtime test)");
  if (!pre) {
    // An empty text is the failure signal that runRuntimeProgram tests for.
    failure = "assembly pass failed: " + std::string(errorName(pre.error()));
    return {};
  }
  if (context.sink.hasErrors()) {
    failure = "assembly pass: " + join(formatDiagnostics("(runtime test)", context.sink), "\n");
    return {};
  }
  std::set<std::string> inits;
  std::string code = takeInitLines(*pre, inits);

  std::string text = "org " + std::to_string(program.origin) + "\n.core.__START_PROGRAM:\n";
  text += " di\n push ix\n push iy\n exx\n push hl\n exx\n ei\n";
  for (const auto& init : inits) text += " call " + init + "\n";
  text += code;
  // The size is an EQU, so its label holds the number itself and not an address. The heap comes
  // last, and its end label equals start plus size.
  text += ".core.MARVEN_USER_DATA:\n.core.MARVEN_HEAP_SIZE EQU " + std::to_string(program.heapSize) +
          "\n.core.MARVEN_MEM_HEAP:\n DEFS " + std::to_string(program.heapSize) + "\n.core.MARVEN_USER_DATA_END:\n";
  return text;
}

RuntimeRun runRuntimeProgram(const RuntimeProgram& program) {
  RuntimeRun run;
  run.text = runtimeProgramText(program, run.failure);
  if (run.text.empty()) return run;
  AsmRun assembled;
  assembleText(run.text, assembled);
  // An image without bytes counts as a failure even when no error was reported.
  if (assembled.sink.hasErrors() || assembled.image.bytes.empty()) {
    run.failure = "assembly failed:\n" + join(formatDiagnostics("(stdin)", assembled.sink), "\n") + "\n" + run.text;
    return run;
  }
  auto machine = zx::Machine::create(program.model);
  if (!machine) {
    run.failure = "no machine: " + std::string(errorName(machine.error()));
    return run;
  }
  run.machine = std::move(*machine);
  // The ROM clears memory as it starts, so the program can only be loaded after booting.
  run.machine->boot();
  if (!run.machine->loadBinary(static_cast<std::uint16_t>(assembled.image.base), assembled.image.bytes)) {
    run.failure = "load failed: " + std::string(run.machine->errorText());
    return run;
  }
  run.labels = assembled.image.labels;
  // The hook runs after loading, so what it writes to memory is not overwritten by the program.
  if (program.beforeRun) program.beforeRun(*run.machine);
  run.machine->callAt(program.origin);
  run.result = run.machine->run(program.limits);
  run.ok = true;
  return run;
}

std::uint16_t RuntimeRun::label(std::string_view name) const {
  // The name is tried as given and then with a leading dot, so "result" also finds ".result".
  for (std::string key : {std::string(name), "." + std::string(name)}) {
    auto at = labels.find(key);
    if (at != labels.end()) return static_cast<std::uint16_t>(at->second);
  }
  ADD_FAILURE() << "no label " << name;
  return 0;
}

HeapArea heapArea(const RuntimeRun& run) {
  return {run.label(".core.MARVEN_MEM_HEAP"), run.label(".core.MARVEN_HEAP_SIZE")};
}

}  // namespace mvn::test
