/*
 * Assembles a program once, then enters its routines one at a time on the emulated machine and
 * checks the heap they leave behind. A call builds a stack below the current SP, loads the
 * registers and runs to a landing label that the constructor appended to the program. Memory and
 * SP carry over from one call to the next, so tests can place data first and chain calls. The heap
 * walk reads the same memory twice, first along the free list and then block by block, and reports
 * the first disagreement.
 */
#include "routine_machine.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>


namespace mvn::test {

constexpr std::uint16_t kErrorRestart = 0x0008;  // RST 8: the ROM reports an error

// The landing label goes after the caller's data, on a line of its own, and its nop gives it an
// address inside the program where a run can stop.
RoutineMachine::RoutineMachine(std::vector<std::string> includes, std::uint16_t heapSize,
                               std::vector<std::string> defines, std::string data) {
  RuntimeProgram p;
  p.includes = std::move(includes);
  p.heapSize = heapSize;
  p.defines = std::move(defines);
  p.data = std::move(data) + "\nrm_land:\n nop\n";
  run_ = runRuntimeProgram(p);
}

// Words are pushed in order, so {7, 5} leaves 5 nearest the return address. The result counts as
// returned only if SP is back at its starting value, which means the routine itself must remove
// the stacked words.
RoutineResult RoutineMachine::call(std::string_view routine, const RoutineCall& in) {
  zx::Machine& m = *run_.machine;
  RoutineResult out;
  zx::Registers regs = m.registers();
  const std::uint16_t base = regs.sp;
  std::uint16_t sp = base;
  for (std::uint16_t w : in.stacked) {
    sp = static_cast<std::uint16_t>(sp - 2);
    pokeWord(sp, w);
  }
  // The routine returns to a landing label of the program; the run stops there.
  const std::uint16_t land = label("rm_land");
  // For a jump entry the caller's last stacked word takes the place of this push.
  if (!in.jumpIn) {
    sp = static_cast<std::uint16_t>(sp - 2);
    pokeWord(sp, land);
  }
  regs.sp = sp;
  regs.pc = label(routine);
  regs.af = in.af;
  regs.bc = in.bc;
  regs.de = in.de;
  regs.hl = in.hl;
  if (in.ix != 0) regs.ix = in.ix;
  regs.iy = 0x5C3A;
  // Arbitrary nonzero patterns, so that the comparison after the return notices a routine that
  // overwrites these registers.
  regs.af2 = 0x1357, regs.bc2 = 0x2468, regs.de2 = 0x9ABC, regs.hl2 = 0xDEF0;
  regs.iff1 = regs.iff2 = false;  // T-states are the routine's own
  const zx::Registers before = regs;
  m.setRegisters(regs);
  const std::uint64_t start = m.programTStates();
  // The frame limit ends a routine that never comes back. With expectReport the landing label is
  // no stop, so an ordinary return leaves both flags false.
  zx::RunResult r = m.run({.maxFrames = 100, .stopAtPc = in.expectReport ? kErrorRestart : land});
  out.regs = m.registers();
  out.tstates = r.tstates - start;
  out.returned = r.reason == zx::StopReason::ReachedPc && out.regs.pc == land && out.regs.sp == base;
  if (r.reason == zx::StopReason::ReachedPc && out.regs.pc == kErrorRestart) {
    // RST 8 is followed by the report's code byte.
    out.reported = true;
    // RST pushes the address of the byte after it, so the word at SP points at the code.
    out.report = m.peek(m.peekWord(out.regs.sp));
    return out;
  }
  if (!out.returned) return out;
  // Every routine keeps IX (the frame), IY (the ROM's system variables) and the
  // alternate registers (some run between exx pairs).
  const zx::Registers& after = out.regs;
  if (after.ix != before.ix || after.iy != before.iy || after.af2 != before.af2 || after.bc2 != before.bc2 ||
      after.de2 != before.de2 || after.hl2 != before.hl2)
    ADD_FAILURE() << routine << " changed IX, IY or an alternate register";
  // Interrupts were off just for the measured run; the other registers stay as the routine left
  // them.
  zx::Registers back = m.registers();
  back.iff1 = back.iff2 = true;
  m.setRegisters(back);
  return out;
}

// "ABCDEFGH" at 0xC000 puts 8 in the word there and the characters in 0xC002 to 0xC009.
std::uint16_t RoutineMachine::placeString(std::uint16_t address, std::string_view text) {
  pokeWord(address, static_cast<std::uint16_t>(text.size()));
  for (std::size_t i = 0; i < text.size(); ++i)
    run_.machine->poke(static_cast<std::uint16_t>(address + 2 + i), static_cast<std::uint8_t>(text[i]));
  return address;
}

std::string RoutineMachine::stringAt(std::uint16_t address) const {
  if (address == 0) return {};
  std::uint16_t n = run_.machine->peekWord(address);
  std::string s;
  // The cap bounds the text when the length word is garbage.
  for (std::uint16_t i = 0; i < n && i < 60000; ++i)
    s += static_cast<char>(run_.machine->peek(static_cast<std::uint16_t>(address + 2 + i)));
  return s;
}

// Low byte first, as the Z80 reads words.
void RoutineMachine::pokeWord(std::uint16_t address, std::uint16_t value) {
  run_.machine->poke(address, value & 0xFF);
  run_.machine->poke(static_cast<std::uint16_t>(address + 1), value >> 8);
}

// Failures return through the comma operator: the problem is set, then the partly filled walk goes
// back with consistent still false.
HeapWalk walkHeap(RoutineMachine& m, const std::vector<std::uint16_t>& live) {
  HeapWalk w;
  HeapArea heap = m.heap();
  zx::Machine& z = m.machine();
  // Blocks are multiples of 4 bytes from the word after the list head.
  std::uint32_t end = std::uint32_t{heap.start} + 2 + ((heap.size - 2u) & ~3u);
  std::set<std::uint16_t> freeSet;
  std::uint32_t prevEnd = 0;
  std::uint16_t at = z.peekWord(heap.start);
  // 64K holds at most 16384 blocks of 4 bytes, so a longer list must repeat itself.
  for (int guard = 0; at != 0; ++guard) {
    if (guard > 20000) return w.problem = "free list loops", w;
    std::uint32_t size = z.peekWord(at) + 2u;
    if (at < heap.start + 2 || at + size > end || size < 4)
      return w.problem = "free block " + std::to_string(at) + " size " + std::to_string(size) + " outside the heap", w;
    if (at < prevEnd) return w.problem = "free list out of order at " + std::to_string(at), w;
    // Two free blocks end to end mean a free did not join them.
    if (at == prevEnd) return w.problem = "free blocks touch at " + std::to_string(at), w;
    freeSet.insert(at);
    w.freeBytes += size;
    prevEnd = at + size;
    at = z.peekWord(static_cast<std::uint16_t>(at + 2));
  }
  std::set<std::uint16_t> liveSet;
  // Callers hold the address after the size word, while the walk goes by the word itself.
  for (std::uint16_t p : live) liveSet.insert(static_cast<std::uint16_t>(p - 2));
  std::uint32_t pos = heap.start + 2;
  // A used block asked for 20 bytes spans (20 + 5) & ~3 = 24, its 22 bytes rounded up to a
  // multiple of 4.
  while (pos < end) {
    auto a = static_cast<std::uint16_t>(pos);
    bool isFree = freeSet.count(a) != 0;
    if (!isFree && liveSet.count(a) == 0)
      return w.problem = "no block starts at " + std::to_string(pos), w;
    // A free block's word is its length less 2, a used one's the size asked for.
    std::uint32_t size = isFree ? z.peekWord(a) + 2u : (z.peekWord(a) + 5u) & ~3u;
    if (size < 4) return w.problem = "block " + std::to_string(pos) + " has size " + std::to_string(size), w;
    w.blocks.push_back({a, static_cast<std::uint16_t>(size), isFree});
    liveSet.erase(a);
    pos += size;
  }
  if (pos != end) return w.problem = "blocks run past the heap end", w;
  if (!liveSet.empty()) return w.problem = "a live block lies inside another block", w;
  w.consistent = true;
  return w;
}

}  // namespace mvn::test
