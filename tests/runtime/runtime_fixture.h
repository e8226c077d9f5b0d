#pragma once
// Runs runtime-library routines the way a compiled program meets them: the
// files are pulled in through the assembly pass of the preprocessor ("#include
// once", "#init"), the init routines are called first, the heap is laid out as
// the program frame lays it out, and the whole is assembled with our assembler
// and run on the headless Spectrum after the ROM has booted.
//
//   RuntimeProgram p;
//   p.includes = {"mem/alloc.asm"};
//   p.body = " ld hl, 10\n call .core.__MEM_CALLOC\n ld (result), hl\n";
//   p.data = "result:\n DEFW 0\n";
//   RuntimeRun r = runRuntimeProgram(p);
//   ASSERT_TRUE(r.ok) << r.failure;
//   EXPECT_NE(r.machine->peekWord(r.label("result")), 0);
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "harness/zx_machine.h"

namespace mvn::test {

struct RuntimeProgram {
  std::string body;                   // runs after the init calls; falls through to the return
  std::vector<std::string> includes;  // runtime files, as the code generator names them
  std::string data;                   // lines placed after the code (results, inputs)
  std::vector<std::string> defines;   // empty macros of the assembly pass ("__MEMORY_CHECK__")
  std::string arch = "zx48k";
  std::uint16_t origin = 32768;
  std::uint16_t heapSize = 4768;
  zx::Model model = zx::Model::Spectrum48K;
  zx::RunLimits limits = {.maxFrames = 200};
  std::function<void(zx::Machine&)> beforeRun = {};  // sees the machine after loading, before the call
};

struct RuntimeRun {
  bool ok = false;      // assembled, loaded and run (whatever the stop reason)
  std::string failure;  // why not, with the text for a failure message
  std::string text;     // the program as assembled
  std::unique_ptr<zx::Machine> machine;
  zx::RunResult result;
  std::map<std::string, std::int64_t> labels;

  // The value of a label (qualified name, e.g. ".core.MARVEN_MEM_HEAP" or
  // "result"); fails the test and returns 0 when there is none.
  std::uint16_t label(std::string_view name) const;
  bool returned() const { return result.reason == zx::StopReason::Returned; }
};

// The whole text the fixture assembles for `program` (for golden checks or messages).
std::string runtimeProgramText(const RuntimeProgram& program, std::string& failure);
RuntimeRun runRuntimeProgram(const RuntimeProgram& program);

// The heap's first byte and size as the frame lays them out in `run`.
struct HeapArea {
  std::uint16_t start = 0;
  std::uint16_t size = 0;
};
HeapArea heapArea(const RuntimeRun& run);

}  // namespace mvn::test
