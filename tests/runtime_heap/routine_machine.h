#pragma once
// Calls runtime routines one at a time on the emulated Spectrum: the routines
// are assembled once as a program (init routines run, heap laid out), then
// each call sets the registers and stacked words, runs to the return and
// hands back the registers, the T-states taken and the stack balance.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime_fixture.h"

namespace mvn::test {

struct RoutineCall {
  std::uint16_t af = 0, bc = 0, de = 0, hl = 0;
  std::vector<std::uint16_t> stacked = {};  // words pushed before the call, first pushed first
  std::uint16_t ix = 0;                // 0: leave IX as it is
  bool expectReport = false;           // stop at the ROM's error restart (RST 8) instead
  bool jumpIn = false;                 // no return address pushed: `stacked` ends with one
                                       // (returnAddress() of the machine), as for a routine entered by a jump
};

struct RoutineResult {
  bool returned = false;  // came back to the caller with the stacked words removed
  bool reported = false;    // reached RST 8 (with RoutineCall::expectReport)
  std::uint8_t report = 0;  // the code byte after it: 3 is "4 Out of memory"
  zx::Registers regs;
  std::uint64_t tstates = 0;  // interrupts off, so the figure is the routine's own
  std::uint16_t a() const { return regs.af >> 8; }
};

class RoutineMachine {
 public:
  // Assembles `includes` (and `data`) like runRuntimeProgram; `ok()` tells whether that worked.
  RoutineMachine(std::vector<std::string> includes, std::uint16_t heapSize = 4768,
                 std::vector<std::string> defines = {}, std::string data = {});
  bool ok() const { return run_.ok && run_.returned(); }
  const std::string& failure() const { return run_.failure; }
  zx::Machine& machine() { return *run_.machine; }
  std::uint16_t label(std::string_view name) const { return run_.label(name); }
  HeapArea heap() const { return heapArea(run_); }

  RoutineResult call(std::string_view routine, const RoutineCall& in);
  std::uint16_t returnAddress() const { return label("rm_land"); }

  // Helpers over memory: a string block (length word and bytes) and its text.
  std::uint16_t placeString(std::uint16_t address, std::string_view text);
  std::string stringAt(std::uint16_t address) const;  // "" for 0
  void pokeWord(std::uint16_t address, std::uint16_t value);

 private:
  RuntimeRun run_;
};

// What a walk of the heap finds: the free list and the blocks in address order.
struct HeapBlock {
  std::uint16_t address = 0;  // the block's size word
  std::uint16_t size = 0;  // the whole block: its word and the bytes after it
  bool free = false;
};
struct HeapWalk {
  bool consistent = false;
  std::string problem;
  std::vector<HeapBlock> blocks;
  std::uint32_t freeBytes = 0;
};
// Checks the free list (in address order, inside the heap, no two free blocks
// touching) and that free blocks and the `live` handed-out blocks (user
// addresses) tile the heap exactly.
HeapWalk walkHeap(RoutineMachine& m, const std::vector<std::uint16_t>& live);

}  // namespace mvn::test
