/*
 * Runs Z80 code on a z80ex processor with 64 KB of flat memory and decodes the display file from
 * that memory into text. Code goes in through load, start sets the program counter and clears the
 * counters, and run steps until a stop reason is met. The processor reaches memory and ports
 * through static callbacks that carry the machine's pointer. The display methods read memory
 * directly, so they work whenever the machine is not stepping.
 */
#include "harness/zx81_machine.h"

#include <z80ex/z80ex.h>

#include <array>
#include <optional>

#include "tools/pages/pages.h"

namespace mvn::zx {
namespace {

constexpr std::uint32_t kInterruptLength = 32;
constexpr int kDisplayRows = 24;
constexpr int kDisplayColumns = 32;
constexpr std::uint8_t kHalt = 0x76;

// Codes 0-63 back to ASCII through the page tools' own map; the block graphics
// (1-10) and anything unmapped read as "#".
const std::array<char, 64>& codeChars() {
  static const std::array<char, 64> table = [] {
    std::array<char, 64> t;
    t.fill('#');
    // Counting down lets the lowest character win when two share a code, so an upper-case letter
    // (65-90) replaces its lower-case twin (97-122).
    for (int c = 126; c >= 32; --c)
      if (auto code = pages::zx81CharCode(static_cast<char>(c)); code && *code < 64) t[*code] = static_cast<char>(c);
    t[0] = ' ';
    return t;
  }();
  return table;
}

}  // namespace

std::string zx81CodeText(std::uint8_t code) {
  // Bit 7 marks inverse video and is dropped, so 0xA6 reads like 0x26. Codes 64-127 have no table
  // entry and give "?".
  std::uint8_t base = code & 0x7F;
  if (base >= 64) return "?";
  return std::string(1, codeChars()[base]);
}

struct Zx81Bus {
  static Zx81Machine& of(void* data) { return *static_cast<Zx81Machine*>(data); }
  static Z80EX_BYTE readMemory(Z80EX_CONTEXT*, Z80EX_WORD addr, int, void* data) { return of(data).ram_[addr]; }
  static void writeMemory(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE value, void* data) {
    of(data).ram_[addr] = value;
  }
  static Z80EX_BYTE readPort(Z80EX_CONTEXT*, Z80EX_WORD port, void* data) { return of(data).readPort(port); }
  static void writePort(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* data) {
    of(data).writePort(port, value);
  }
  static Z80EX_BYTE interruptVector(Z80EX_CONTEXT*, void*) { return 0xFF; }
};

Result<std::unique_ptr<Zx81Machine>> Zx81Machine::create() {
  std::unique_ptr<Zx81Machine> machine(new Zx81Machine());
  if (!machine->cpu_) return fail(ErrorCode::OutOfMemory);
  return machine;
}

// The callbacks keep this object's address, so it must not move while the processor exists; create
// holds it on the heap.
Zx81Machine::Zx81Machine() : ram_(0x10000, 0), cpu_(nullptr, z80ex_destroy) {
  cpu_.reset(z80ex_create(Zx81Bus::readMemory, this, Zx81Bus::writeMemory, this, Zx81Bus::readPort, this,
                          Zx81Bus::writePort, this, Zx81Bus::interruptVector, this));
}

Zx81Machine::~Zx81Machine() = default;

Status Zx81Machine::load(std::uint16_t address, std::span<const std::uint8_t> bytes) {
  // The sum is wider than 16 bits and cannot wrap: one byte at 0xFFFF fits, two are refused before
  // anything is copied.
  if (address + bytes.size() > 0x10000) return fail(ErrorCode::DoesNotFit);
  std::copy(bytes.begin(), bytes.end(), ram_.begin() + address);
  return {};
}

void Zx81Machine::start(std::uint16_t pc) {
  // The reset comes first because it sets the program counter itself. Memory and held keys survive
  // a restart.
  z80ex_reset(cpu_.get());
  z80ex_set_reg(cpu_.get(), regPC, pc);
  pagingWrites_.clear();
  totalTStates_ = 0;
  frameT_ = 0;
  frames_ = 0;
  interrupts_ = 0;
}

std::uint8_t Zx81Machine::readPort(std::uint16_t port) const {
  std::uint8_t low = port & 0xFF;
  if (low == 0xAF) return statusPort_;
  if ((port & 1) == 0) {  // the keyboard: any even port, rows chosen by the high byte
    std::uint8_t value = 0x1F;
    // A zero bit in the high byte selects a row, and a held key reads as 0. With port 0xFEFE and
    // only bit 0 of row 0 held, 0x1F becomes 0x1E and the result is 0xFE. Several selected rows
    // are combined.
    for (int row = 0; row < 8; ++row)
      if (!(port >> (8 + row) & 1)) value &= static_cast<std::uint8_t>(~keyRows_[row]);
    return static_cast<std::uint8_t>(value | 0xE0);
  }
  return 0xFF;
}

void Zx81Machine::writePort(std::uint16_t port, std::uint8_t value) {
  if ((port & 0xFF) == 0xE7) pagingWrites_.push_back({port, value});
}

// `boundary`: z80ex_last_op_type() == 0 as the run loop last read it (once per step).
void Zx81Machine::stepInstruction(bool boundary) {
  std::uint32_t t = 0;
  // The interrupt is offered only in a frame's first 32 T-states and never between a prefix and
  // its opcode. If it stays disabled that long, that frame's interrupt is lost.
  if (frameT_ < kInterruptLength && boundary && z80ex_int_possible(cpu_.get())) {
    t = static_cast<std::uint32_t>(z80ex_int(cpu_.get()));
    if (t) ++interrupts_;
  }
  if (t == 0) t = static_cast<std::uint32_t>(z80ex_step(cpu_.get()));
  totalTStates_ += t;
  frameT_ += t;
  if (frameT_ >= kFrameLength) {
    // The overrun is carried into the next frame, so frame starts do not drift.
    frameT_ -= kFrameLength;
    ++frames_;
  }
}

// Both limits count from this call, but the returned T-states count from start. Limits are checked
// after a step, so they can be overshot slightly, and a zero maxTStates means no T-state limit.
RunResult Zx81Machine::run(const RunLimits& limits) {
  const std::uint64_t startT = totalTStates_;
  const std::uint64_t endFrame = frames_ + limits.maxFrames;
  auto stopped = [&](StopReason reason) { return RunResult{reason, totalTStates_}; };
  // With IFF1 clear no maskable interrupt can end the HALT, so the program is finished; with it
  // set, HALT is just a wait.
  auto halted = [&] { return z80ex_doing_halt(cpu_.get()) && !z80ex_get_reg(cpu_.get(), regIFF1); };
  if (halted()) return stopped(StopReason::Halt);
  bool boundary = z80ex_last_op_type(cpu_.get()) == 0;
  while (true) {
    stepInstruction(boundary);
    boundary = z80ex_last_op_type(cpu_.get()) == 0;
    if (boundary) {
      // Tested only after a step, so a run that begins at stopAtPc goes on until it comes back
      // there.
      if (limits.stopAtPc && z80ex_get_reg(cpu_.get(), regPC) == *limits.stopAtPc)
        return stopped(StopReason::ReachedPc);
      if (halted()) return stopped(StopReason::Halt);
    }
    if (frames_ >= endFrame) return stopped(StopReason::Timeout);
    if (limits.maxTStates && totalTStates_ - startT >= limits.maxTStates) return stopped(StopReason::Timeout);
  }
}

void Zx81Machine::pressKey(Zx81Key key) {
  auto k = static_cast<unsigned>(key);
  // Five keys to a row: key value 17 is row 3, bit 2.
  keyRows_[k / 5] = static_cast<std::uint8_t>(keyRows_[k / 5] | 1u << (k % 5));
}
void Zx81Machine::releaseKey(Zx81Key key) {
  auto k = static_cast<unsigned>(key);
  keyRows_[k / 5] = static_cast<std::uint8_t>(keyRows_[k / 5] & ~(1u << (k % 5)));
}
void Zx81Machine::releaseAllKeys() { keyRows_.fill(0); }

std::uint16_t Zx81Machine::peekWord(std::uint16_t address) const {
  // The high byte of a word at 0xFFFF comes from address 0.
  return static_cast<std::uint16_t>(ram_[address] | ram_[static_cast<std::uint16_t>(address + 1)] << 8);
}

std::vector<std::uint8_t> Zx81Machine::readMemory(std::uint16_t address, std::size_t length) const {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < length; ++i) out.push_back(ram_[static_cast<std::uint16_t>(address + i)]);
  return out;
}

// A display file is a HALT, then 24 lines of at most 32 characters each ended
// by a HALT (a collapsed line is a lone HALT).
std::vector<std::uint16_t> Zx81Machine::lineStarts() const {
  std::uint16_t at = peekWord(kDisplayFileVariable);
  if (ram_[at] != kHalt) return {};
  std::vector<std::uint16_t> starts;
  ++at;
  for (int row = 0; row < kDisplayRows; ++row) {
    starts.push_back(at);
    int n = 0;
    while (ram_[at] != kHalt) {
      // A 33rd character rejects the whole display, which also ends the scan when memory holds no
      // HALT.
      if (++n > kDisplayColumns) return {};
      at = static_cast<std::uint16_t>(at + 1);
    }
    at = static_cast<std::uint16_t>(at + 1);
  }
  return starts;
}

std::vector<std::uint8_t> Zx81Machine::displayCodes(int row) const {
  auto starts = lineStarts();
  if (row < 0 || row >= static_cast<int>(starts.size())) return {};
  std::vector<std::uint8_t> codes;
  // This ends because lineStarts has already found a HALT within 32 characters of the row's start.
  for (std::uint16_t at = starts[static_cast<std::size_t>(row)]; ram_[at] != kHalt; at = static_cast<std::uint16_t>(at + 1))
    codes.push_back(ram_[at]);
  return codes;
}

std::string Zx81Machine::displayLine(int row) const {
  // Trailing spaces are trimmed, inverse ones too, so a collapsed line and a blank full-width line
  // both give an empty string.
  std::string text;
  for (std::uint8_t code : displayCodes(row)) text += zx81CodeText(code);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> Zx81Machine::displayText() const {
  std::vector<std::string> rows;
  // There are 24 entries even when the display file is malformed; they are then all empty.
  for (int row = 0; row < kDisplayRows; ++row) rows.push_back(displayLine(row));
  return rows;
}

std::string Zx81Machine::displayDump() const {
  std::string out = "display:\n";
  for (const auto& line : displayText()) out += "|" + line + "\n";
  return out;
}

Registers Zx81Machine::registers() const {
  auto r = [&](Z80_REG_T reg) { return static_cast<std::uint16_t>(z80ex_get_reg(cpu_.get(), reg)); };
  Registers regs;
  regs.af = r(regAF);
  regs.bc = r(regBC);
  regs.de = r(regDE);
  regs.hl = r(regHL);
  regs.af2 = r(regAF_);
  regs.bc2 = r(regBC_);
  regs.de2 = r(regDE_);
  regs.hl2 = r(regHL_);
  regs.ix = r(regIX);
  regs.iy = r(regIY);
  regs.sp = r(regSP);
  regs.pc = r(regPC);
  regs.i = static_cast<std::uint8_t>(r(regI));
  regs.r = static_cast<std::uint8_t>(r(regR));
  regs.im = static_cast<std::uint8_t>(r(regIM));
  regs.iff1 = r(regIFF1) != 0;
  regs.iff2 = r(regIFF2) != 0;
  return regs;
}

}  // namespace mvn::zx
