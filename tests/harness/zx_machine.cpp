#include "harness/zx_machine.h"

#include <z80ex/z80ex.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "common/fs.h"

namespace mvn::zx {
namespace {

constexpr std::size_t kNextPages = 0xE0;  // 8 KiB pages of the 2 MB Next

std::uint64_t cellKey(const std::array<std::uint8_t, 8>& rows) {
  std::uint64_t key = 0;
  for (std::uint8_t b : rows) key = key << 8 | b;
  return key;
}

// How to type each character: the key, and the shift held with it (if any).
struct KeyStroke {
  Key key;
  std::optional<Key> shift;
};

std::optional<KeyStroke> strokeFor(char c) {
  static constexpr std::string_view letters = "zxcvasdfgqwertpoiuyljkhmnb";
  static constexpr Key letterKeys[] = {Key::Z, Key::X, Key::C, Key::V, Key::A, Key::S, Key::D,
                                       Key::F, Key::G, Key::Q, Key::W, Key::E, Key::R, Key::T,
                                       Key::P, Key::O, Key::I, Key::U, Key::Y, Key::L, Key::J,
                                       Key::K, Key::H, Key::M, Key::N, Key::B};
  static constexpr Key digitKeys[] = {Key::N0, Key::N1, Key::N2, Key::N3, Key::N4,
                                      Key::N5, Key::N6, Key::N7, Key::N8, Key::N9};
  struct Symbol {
    char c;
    Key key;
  };
  static constexpr Symbol symbols[] = {
      {'!', Key::N1}, {'@', Key::N2},  {'#', Key::N3}, {'$', Key::N4}, {'%', Key::N5},
      {'&', Key::N6}, {'\'', Key::N7}, {'(', Key::N8}, {')', Key::N9}, {'_', Key::N0},
      {'<', Key::R},  {'>', Key::T},   {';', Key::O},  {'"', Key::P},  {'^', Key::H},
      {'-', Key::J},  {'+', Key::K},   {'=', Key::L},  {':', Key::Z},  {'?', Key::C},
      {'/', Key::V},  {'*', Key::B},   {',', Key::N},  {'.', Key::M},
  };
  if (c >= 'a' && c <= 'z') return KeyStroke{letterKeys[letters.find(c)], std::nullopt};
  if (c >= 'A' && c <= 'Z')
    return KeyStroke{letterKeys[letters.find(static_cast<char>(c - 'A' + 'a'))], Key::CapsShift};
  if (c >= '0' && c <= '9') return KeyStroke{digitKeys[c - '0'], std::nullopt};
  if (c == ' ') return KeyStroke{Key::Space, std::nullopt};
  if (c == '\n') return KeyStroke{Key::Enter, std::nullopt};
  for (const Symbol& s : symbols)
    if (s.c == c) return KeyStroke{s.key, Key::SymbolShift};
  return std::nullopt;
}

}  // namespace

struct MachineBus {
  static Machine& of(void* data) { return *static_cast<Machine*>(data); }
  // The CPU's memory callbacks go through the slot tables that mapMemory() keeps, so
  // that no access works out the paging or tests the model.
  static Z80EX_BYTE readMemory(Z80EX_CONTEXT*, Z80EX_WORD addr, int, void* data) {
    return of(data).readSlot_[addr >> 13][addr & 0x1FFF];
  }
  static void writeMemory(Z80EX_CONTEXT*, Z80EX_WORD addr, Z80EX_BYTE value, void* data) {
    of(data).writeSlot_[addr >> 13][addr & 0x1FFF] = value;
  }
  static Z80EX_BYTE readPort(Z80EX_CONTEXT*, Z80EX_WORD port, void* data) {
    return of(data).readPort(port);
  }
  static void writePort(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* data) {
    of(data).writePort(port, value);
  }
  // An idle data bus reads $FF, which is also what IM 2 code on a Spectrum expects.
  static Z80EX_BYTE interruptVector(Z80EX_CONTEXT*, void*) { return 0xFF; }
};

std::string_view stopReasonName(StopReason reason) {
  switch (reason) {
    case StopReason::Returned: return "returned";
    case StopReason::Halt: return "halt";
    case StopReason::ReachedPc: return "pc";
    case StopReason::Found: return "found";
    case StopReason::Timeout: return "timeout";
  }
  return "timeout";
}

Result<std::unique_ptr<Machine>> Machine::create(Model model) {
  auto rom = readFile(MVN_ZX_ROM_PATH, 1 << 20);
  if (!rom) return fail(rom.error());
  auto bytes = std::as_bytes(std::span(*rom));
  return create(model, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

Result<std::unique_ptr<Machine>> Machine::create(Model model, std::span<const std::uint8_t> rom) {
  if (rom.size() != 0x4000) return fail(ErrorCode::Invalid);
  std::unique_ptr<Machine> machine(new Machine(model, rom));
  if (!machine->cpu_) return fail(ErrorCode::OutOfMemory);
  return machine;
}

Machine::Machine(Model model, std::span<const std::uint8_t> rom)
    : model_(model),
      ram_(model == Model::Next ? kNextPages * 0x2000 : 8 * kBankSize, 0),
      cpu_(nullptr, z80ex_destroy),
      frameLength_(model == Model::Spectrum48K ? 69888 : 70908),
      interruptLength_(model == Model::Spectrum48K ? 32 : 36) {
  if (model == Model::Next) resetNext();
  std::copy(rom.begin(), rom.end(), rom_.begin());
  noRam_.fill(0xFF);
  mapMemory();
  cpu_.reset(z80ex_create(MachineBus::readMemory, this, MachineBus::writeMemory, this,
                          MachineBus::readPort, this, MachineBus::writePort, this,
                          MachineBus::interruptVector, this));
  for (int c = 0x20; c <= 0x7F; ++c) {
    std::array<std::uint8_t, 8> rows{};
    std::copy_n(rom_.begin() + kFontAddress + (c - 0x20) * 8, 8, rows.begin());
    std::uint64_t key = cellKey(rows);
    glyphs_.try_emplace(key, static_cast<char>(c));
    glyphs_.try_emplace(~key, static_cast<char>(c));
  }
}

Machine::~Machine() = default;

Status Machine::failWith(ErrorCode code, std::string text) {
  errorText_ = std::move(text);
  return fail(code);
}

// --- Memory and ports

// The 48K and 128K machines: the ROM in slots 0 and 1 (writes lost), banks 5 and 2,
// then the bank port $7FFD selects. The Next's MMU is mapped in zx_next.cpp.
void Machine::mapMemory() {
  if (model_ == Model::Next) return mapNextMemory();
  static constexpr int fixedBanks[] = {5, 2};
  for (std::size_t slot = 0; slot < 8; ++slot) {
    if (slot < 2) {
      readSlot_[slot] = rom_.data() + slot * 0x2000;
      writeSlot_[slot] = lostWrites_.data();
      continue;
    }
    const int bank = slot < 6 ? fixedBanks[slot / 2 - 1] : (port7ffd_ & 7);
    std::uint8_t* ram = &ram_[static_cast<std::size_t>(bank) * kBankSize + (slot & 1) * 0x2000];
    readSlot_[slot] = ram;
    writeSlot_[slot] = ram;
  }
}

std::uint8_t Machine::readByte(std::uint16_t address) const {
  return readSlot_[address >> 13][address & 0x1FFF];
}

void Machine::writeByte(std::uint16_t address, std::uint8_t value) {
  writeSlot_[address >> 13][address & 0x1FFF] = value;
}

std::uint8_t Machine::readPort(std::uint16_t port) const {
  if (model_ == Model::Next && port == 0x243B) return nextRegSelect_;
  if (model_ == Model::Next && port == 0x253B) return nextRegs_[nextRegSelect_];
  if (port & 1) return 0xFF;
  // Every half-row whose address line is low answers; a key down pulls its bit low.
  std::uint8_t value = 0xFF;
  for (int row = 0; row < 8; ++row)
    if (!(port >> 8 & (1 << row))) value &= static_cast<std::uint8_t>(~keyRows_[row]);
  return value;
}

void Machine::writePort(std::uint16_t port, std::uint8_t value) {
  if (recordingPorts_) portWrites_.push_back({programTStates(), port, value});
  if (!(port & 1)) border_ = value & 7;
  if (model_ == Model::Spectrum128K && !(port & 0x8002) && !(port7ffd_ & 0x20)) setPaging(value);
  if (model_ != Model::Next) return;
  if (port == 0x243B) nextRegSelect_ = value;
  if (port == 0x253B) writeNextRegister(nextRegSelect_, value);
  if ((port & 0xC002) == 0x4000 && !(port7ffd_ & 0x20)) setPaging(value);
}

// The Next follows a write to $7FFD in its MMU: the selected bank's two pages
// at $C000 and the ROM back in slots 0 and 1.
void Machine::setPaging(std::uint8_t value) {
  port7ffd_ = value;
  if (model_ == Model::Next) {
    nextRegs_[0x50] = nextRegs_[0x51] = 0xFF;
    nextRegs_[0x56] = static_cast<std::uint8_t>((value & 7) * 2);
    nextRegs_[0x57] = static_cast<std::uint8_t>((value & 7) * 2 + 1);
  }
  mapMemory();
}

int Machine::screenBank() const {
  return model_ != Model::Spectrum48K && (port7ffd_ & 0x08) ? 7 : 5;
}

std::uint8_t Machine::peek(std::uint16_t address) const { return readByte(address); }

std::uint16_t Machine::peekWord(std::uint16_t address) const {
  return static_cast<std::uint16_t>(peek(address) | peek(static_cast<std::uint16_t>(address + 1))
                                                        << 8);
}

std::vector<std::uint8_t> Machine::readMemory(std::uint16_t address, std::size_t length) const {
  std::vector<std::uint8_t> out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = peek(static_cast<std::uint16_t>(address + i));
  return out;
}

void Machine::poke(std::uint16_t address, std::uint8_t value) { writeByte(address, value); }

std::uint8_t Machine::peekBank(int bank, std::uint16_t offset) const {
  const std::size_t banks = ram_.size() / kBankSize;
  return ram_[static_cast<std::size_t>(bank) % banks * kBankSize + (offset & 0x3FFF)];
}

std::uint8_t Machine::peekPage(int page, std::uint16_t offset) const {
  const std::size_t pages = ram_.size() / 0x2000;
  return ram_[static_cast<std::size_t>(page) % pages * 0x2000 + (offset & 0x1FFF)];
}

// --- Registers

std::uint16_t Machine::reg(int r) const {
  return z80ex_get_reg(cpu_.get(), static_cast<Z80_REG_T>(r));
}

void Machine::setReg(int r, std::uint16_t value) {
  z80ex_set_reg(cpu_.get(), static_cast<Z80_REG_T>(r), value);
}

Registers Machine::registers() const {
  Registers r;
  r.af = reg(regAF), r.bc = reg(regBC), r.de = reg(regDE), r.hl = reg(regHL);
  r.af2 = reg(regAF_), r.bc2 = reg(regBC_), r.de2 = reg(regDE_), r.hl2 = reg(regHL_);
  r.ix = reg(regIX), r.iy = reg(regIY), r.sp = reg(regSP), r.pc = reg(regPC);
  r.i = static_cast<std::uint8_t>(reg(regI));
  r.r = static_cast<std::uint8_t>((reg(regR) & 0x7F) | (reg(regR7) & 0x80));
  r.im = static_cast<std::uint8_t>(reg(regIM));
  r.iff1 = reg(regIFF1) != 0, r.iff2 = reg(regIFF2) != 0;
  return r;
}

void Machine::setRegisters(const Registers& r) {
  setReg(regAF, r.af), setReg(regBC, r.bc), setReg(regDE, r.de), setReg(regHL, r.hl);
  setReg(regAF_, r.af2), setReg(regBC_, r.bc2), setReg(regDE_, r.de2), setReg(regHL_, r.hl2);
  setReg(regIX, r.ix), setReg(regIY, r.iy), setReg(regSP, r.sp), setReg(regPC, r.pc);
  setReg(regI, r.i), setReg(regR, r.r & 0x7F), setReg(regR7, r.r & 0x80);
  setReg(regIM, r.im & 3);
  setReg(regIFF1, r.iff1), setReg(regIFF2, r.iff2);
}

// --- Running

// A machine's state where a start-up of the ROM left it (see boot()), with the
// frames and T-states the start-up took.
struct Machine::StartCopy {
  Model model;
  StartStage stage;
  std::array<std::uint8_t, 0x4000> rom;
  std::vector<std::uint8_t> ram;
  Registers registers;
  std::array<std::uint8_t, 8> keyRows;
  std::uint8_t border, port7ffd, nextRegSelect;
  std::array<std::uint8_t, 256> nextRegs;
  std::uint32_t frameT;
  std::uint64_t frames, tstates;
};

namespace {
std::mutex startCopiesMutex;
}  // namespace

std::vector<Machine::StartCopy>& Machine::startCopies() {
  static std::vector<StartCopy> copies;
  return copies;
}

void Machine::boot() {
  if (!restoreStart(StartStage::Booted)) bootFromReset();
}

void Machine::bootFromReset() {
  const std::uint64_t framesBefore = frames_, tstatesBefore = totalTStates_;
  resetForStart();
  runFrames(50);
  // Stop in BASIC's own code a quarter frame past the interrupt, not inside its
  // handler, so code started from here has most of a frame before the next one.
  const bool settled = settleInBasic();
  resetProgramClock();
  if (settled) keepStart(StartStage::Booted, framesBefore, tstatesBefore);
}

// Power-on: the CPU reset, RAM cleared, paging, border and keys as at power-on,
// no tape, and the ULA's frame starting now.
void Machine::resetForStart() {
  z80ex_reset(cpu_.get());
  std::fill(ram_.begin(), ram_.end(), 0);
  port7ffd_ = 0;
  if (model_ == Model::Next) resetNext();
  mapMemory();
  border_ = 7;
  releaseAllKeys();
  tape_.clear();
  tapeNext_ = 0;
  tapeArmed_ = false;
  entryWatches_.clear();
  programEntered_ = false;
  scheduledRelease_.reset();
  returnPc_.reset();
  frameT_ = 0;
}

// Steps on, for at most two frames, until the CPU stands at an instruction
// boundary a quarter frame or more past the interrupt, with interrupts on and
// not halted. True when it got there.
bool Machine::settleInBasic() {
  const auto settled = [&] {
    return frameT_ >= frameLength_ / 4 && reg(regIFF1) && !z80ex_doing_halt(cpu_.get()) &&
           atInstructionBoundary();
  };
  const std::uint64_t giveUp = frames_ + 2;
  while (!settled() && frames_ < giveUp) {
    if (model_ == Model::Next)
      stepInstruction<true>(atInstructionBoundary());
    else
      stepInstruction<false>(atInstructionBoundary());
  }
  return settled();
}

// The kept copy for this machine's model and ROM at `stage`, or nullptr; the
// caller holds startCopiesMutex.
const Machine::StartCopy* Machine::findStart(StartStage stage) const {
  for (const StartCopy& c : startCopies())
    if (c.model == model_ && c.stage == stage && c.rom == rom_) return &c;
  return nullptr;
}

// A machine recording its port writes neither starts from a copy nor keeps one.
bool Machine::restoreStart(StartStage stage) {
  if (recordingPorts_) return false;
  std::lock_guard lock(startCopiesMutex);
  const StartCopy* c = findStart(stage);
  if (!c) return false;
  resetForStart();
  ram_ = c->ram;
  setRegisters(c->registers);
  keyRows_ = c->keyRows;
  border_ = c->border;
  port7ffd_ = c->port7ffd;
  nextRegSelect_ = c->nextRegSelect;
  nextRegs_ = c->nextRegs;
  mapMemory();
  frameT_ = c->frameT;
  frames_ += c->frames;
  totalTStates_ += c->tstates;
  resetProgramClock();
  return true;
}

void Machine::keepStart(StartStage stage, std::uint64_t framesBefore, std::uint64_t tstatesBefore) const {
  if (recordingPorts_) return;
  std::lock_guard lock(startCopiesMutex);
  if (findStart(stage)) return;
  startCopies().push_back({model_, stage, rom_, ram_, registers(), keyRows_, border_, port7ffd_, nextRegSelect_,
                           nextRegs_, frameT_, frames_ - framesBefore, totalTStates_ - tstatesBefore});
}

bool Machine::atInstructionBoundary() const { return z80ex_last_op_type(cpu_.get()) == 0; }

// One instruction, or the acceptance of a pending interrupt as a step of its own
// (so a stop at $0038 sees it, and a run that ends with a frame leaves the CPU in
// the interrupted code rather than in the handler). `boundary` is
// atInstructionBoundary() as the caller last read it: the loops read it once per
// step and pass it on, as each call into the CPU core costs about as much as a step.
// Returns the step's T-states. A step of other than 4 T-states ends at an
// instruction boundary with the CPU not halted: the core steps over a prefix
// byte (4 T-states, the M1 cycle) on its own, and HALT and each of its
// repeats take 4 T-states. The loops ask the core about either only after a
// step of 4. The Next's loops are instances of their own, so that the other
// machines' steps skip its Z80N test.
template <bool kNext>
[[gnu::always_inline]] inline std::uint32_t Machine::stepInstruction(bool boundary) {
  std::uint32_t t = 0;
  if (frameT_ < interruptLength_ && boundary && z80ex_int_possible(cpu_.get()))
    t = static_cast<std::uint32_t>(z80ex_int(cpu_.get()));
  if constexpr (kNext) {
    if (t == 0 && boundary && z80nInstructionAt(reg(regPC)) && !z80ex_doing_halt(cpu_.get()))
      t = stepZ80N();
  }
  if (t == 0) t = static_cast<std::uint32_t>(z80ex_step(cpu_.get()));
  countTStates(t);
  return t;
}

[[gnu::always_inline]] inline void Machine::countTStates(std::uint32_t t) {
  totalTStates_ += t;
  frameT_ += t;
  if (frameT_ >= frameLength_) [[unlikely]] {
    frameT_ -= frameLength_;
    ++frames_;
    if (scheduledRelease_ && frames_ >= scheduledRelease_->second) {
      releaseKey(scheduledRelease_->first);
      scheduledRelease_.reset();
    }
  }
}

void Machine::runFrames(std::uint32_t frames) {
  if (model_ == Model::Next)
    runFramesOn<true>(frames);
  else
    runFramesOn<false>(frames);
}

template <bool kNext>
void Machine::runFramesOn(std::uint32_t frames) {
  std::uint64_t end = frames_ + frames;
  bool boundary = atInstructionBoundary();
  while (frames_ < end) {
    boundary = stepInstruction<kNext>(boundary) != 4 || atInstructionBoundary();
    if (boundary && trapsArmed()) {
      if (std::uint16_t pc = reg(regPC); trapDue(pc)) serveTraps(pc);
    }
  }
}

// The tape trap may return straight into code loaded from tape, so it comes first.
// Returns the PC after the traps (a served block moves it).
std::uint16_t Machine::serveTraps(std::uint16_t pc) {
  while (tapeArmed_ && pc == kTapeLoaderEntry) {
    serveTapeBlock();
    pc = reg(regPC);
  }
  while (capturingSaves_ && pc == kTapeSaverEntry) {
    serveSave();
    pc = reg(regPC);
  }
  if (!entryWatches_.empty() && !programEntered_) noticeProgramEntry(pc);
  return pc;
}

RunResult Machine::run(const RunLimits& limits) {
  return model_ == Model::Next ? runOn<true>(limits) : runOn<false>(limits);
}

template <bool kNext>
RunResult Machine::runOn(const RunLimits& limits) {
  const std::uint64_t startT = totalTStates_;
  const std::uint64_t endFrame = frames_ + limits.maxFrames;
  const std::uint64_t endT = limits.maxTStates ? startT + limits.maxTStates : UINT64_MAX;
  const bool watchPc = limits.stopAtPc.has_value();
  const std::uint16_t stopPc = limits.stopAtPc.value_or(0);
  auto stopped = [&](StopReason reason) { return RunResult{reason, programTStates()}; };
  auto dead = [&] { return z80ex_doing_halt(cpu_.get()) && !reg(regIFF1); };
  // The PC is read only when a trap or a stop looks at it; only the traps change that.
  auto pcMatters = [&] { return trapsArmed() || returnPc_ || watchPc; };
  // Only a dead CPU stops a run before its first step, so a run after a stop at a
  // PC or a return goes on from there.
  bool boundary = atInstructionBoundary();
  if (boundary && trapsArmed()) serveTraps(reg(regPC));
  if (dead()) return stopped(StopReason::Halt);
  bool readPc = pcMatters();
  while (true) {
    const std::uint64_t frameBefore = frames_;
    const std::uint32_t t = stepInstruction<kNext>(boundary);
    boundary = t != 4 || atInstructionBoundary();
    if (boundary) {
      if (readPc) {
        std::uint16_t pc = reg(regPC);
        if (trapDue(pc)) {
          pc = serveTraps(pc);
          readPc = pcMatters();
        }
        if (returnPc_ && pc == *returnPc_ && reg(regSP) == returnSp_) {
          returnPc_.reset();  // reported once; a further run goes on from here
          return stopped(StopReason::Returned);
        }
        if (watchPc && pc == stopPc) return stopped(StopReason::ReachedPc);
      }
      if (t == 4 && dead()) return stopped(StopReason::Halt);
    }
    if (frames_ != frameBefore) [[unlikely]] {
      if (!limits.untilText.empty() && screenContains(limits.untilText))
        return stopped(StopReason::Found);
      if (frames_ >= endFrame) return stopped(StopReason::Timeout);
    }
    if (totalTStates_ >= endT) [[unlikely]]
      return stopped(StopReason::Timeout);
  }
}

void Machine::leaveHalt() {
  // libz80ex keeps a halted CPU halted until an interrupt; a reset with the
  // registers put back is the only way out that its interface offers.
  if (!z80ex_doing_halt(cpu_.get())) return;
  Registers regs = registers();
  z80ex_reset(cpu_.get());
  setRegisters(regs);
}

void Machine::callAt(std::uint16_t entry) {
  leaveHalt();
  std::uint16_t sp = static_cast<std::uint16_t>(reg(regSP) - 2);
  writeByte(sp, kReturnSentinel & 0xFF);
  writeByte(static_cast<std::uint16_t>(sp + 1), kReturnSentinel >> 8);
  setReg(regSP, sp);
  setReg(regPC, entry);
  setReg(regBC, entry);
  returnPc_ = kReturnSentinel;
  returnSp_ = static_cast<std::uint16_t>(sp + 2);
  resetProgramClock();
}

// --- Tape

// Stands in for the ROM's LD-BYTES: A holds the expected flag byte, carry set means
// LOAD (clear: VERIFY), IX the destination and DE the length. Leaves through the
// ROM's own exit at $053F (border restored, interrupts on, RET), like the real one.
void Machine::serveTapeBlock() {
  std::uint16_t af = reg(regAF);
  std::uint8_t flag = static_cast<std::uint8_t>(af >> 8);
  bool verify = !(af & 1);
  std::uint16_t ix = reg(regIX);
  std::uint16_t de = reg(regDE);
  bool ok = false;
  if (tapeNext_ < tape_.size()) {
    const std::vector<std::uint8_t>& block = tape_[tapeNext_++].bytes;
    if (!block.empty() && block[0] == flag) {
      std::size_t count = std::min<std::size_t>(de, block.size() - 1);
      bool same = true;
      for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t at = static_cast<std::uint16_t>(ix + i);
        if (verify)
          same = same && readByte(at) == block[1 + i];
        else
          writeByte(at, block[1 + i]);
      }
      // The parity byte follows the data; XOR over flag, data and parity must be 0.
      std::uint8_t parity = 0;
      if (block.size() >= static_cast<std::size_t>(de) + 2)
        for (std::size_t i = 0; i < static_cast<std::size_t>(de) + 2; ++i) parity ^= block[i];
      ok = same && block.size() >= static_cast<std::size_t>(de) + 2 && parity == 0;
      if (!verify && flag != 0 && count > 0)
        entryWatches_.push_back({ix, static_cast<std::uint32_t>(ix + count)});
      ix = static_cast<std::uint16_t>(ix + count);
      de = static_cast<std::uint16_t>(de - count);
    }
  }
  setReg(regIX, ix);
  setReg(regDE, de);
  setReg(regAF, static_cast<std::uint16_t>(ok ? (af | 1) : (af & ~1)));
  setReg(regPC, 0x053F);
}

void Machine::insertTape(std::vector<std::vector<std::uint8_t>> blocks) {
  tape_.clear();
  for (auto& b : blocks) tape_.push_back({std::move(b)});
  tapeNext_ = 0;
  tapeArmed_ = true;
}

// SA-BYTES: A = flag, IX = start, DE = length; leaves through SA/LD-RET with carry set.
void Machine::serveSave() {
  std::uint16_t af = reg(regAF);
  std::vector<std::uint8_t> block{static_cast<std::uint8_t>(af >> 8)};
  std::uint16_t ix = reg(regIX);
  std::uint16_t de = reg(regDE);
  for (std::uint32_t i = 0; i < de; ++i) block.push_back(readByte(static_cast<std::uint16_t>(ix + i)));
  std::uint8_t parity = 0;
  for (std::uint8_t b : block) parity ^= b;
  block.push_back(parity);
  savedBlocks_.push_back(std::move(block));
  setReg(regIX, static_cast<std::uint16_t>(ix + de));
  setReg(regDE, 0);
  setReg(regAF, static_cast<std::uint16_t>(af | 1));
  setReg(regPC, 0x053F);
}

void Machine::noticeProgramEntry(std::uint16_t pc) {
  for (const Watch& w : entryWatches_) {
    if (pc >= w.start && pc < w.end) {
      programEntered_ = true;
      resetProgramClock();
      std::uint16_t sp = reg(regSP);
      returnPc_ = peekWord(sp);
      returnSp_ = static_cast<std::uint16_t>(sp + 2);
      return;
    }
  }
}

// --- Keyboard

void Machine::pressKey(Key key) {
  int k = static_cast<int>(key);
  keyRows_[k / 5] |= static_cast<std::uint8_t>(1 << (k % 5));
}

void Machine::releaseKey(Key key) {
  int k = static_cast<int>(key);
  keyRows_[k / 5] &= static_cast<std::uint8_t>(~(1 << (k % 5)));
}

void Machine::releaseAllKeys() { keyRows_.fill(0); }

Status Machine::typeText(std::string_view text, std::uint32_t holdFrames, std::uint32_t gapFrames) {
  std::vector<KeyStroke> strokes;
  for (char c : text) {
    auto stroke = strokeFor(c);
    if (!stroke)
      return failWith(ErrorCode::InvalidCharacter,
                      std::string("no key types the character '") + c + "'");
    strokes.push_back(*stroke);
  }
  for (const KeyStroke& s : strokes) {
    if (s.shift) pressKey(*s.shift);
    pressKey(s.key);
    runFrames(holdFrames);
    releaseKey(s.key);
    if (s.shift) releaseKey(*s.shift);
    runFrames(gapFrames);
  }
  return {};
}

// --- Screen

std::string Machine::screenLine(int row) const {
  std::string line;
  if (row < 0 || row > 23) return line;
  const std::uint8_t* screen = &ram_[static_cast<std::size_t>(screenBank()) * kBankSize];
  for (int col = 0; col < 32; ++col) {
    std::array<std::uint8_t, 8> rows{};
    for (int y = 0; y < 8; ++y)
      rows[y] = screen[((row & 0x18) << 8) | ((row & 7) << 5) | (y << 8) | col];
    auto it = glyphs_.find(cellKey(rows));
    line += it == glyphs_.end() ? '?' : it->second;
  }
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::vector<std::string> Machine::screenText() const {
  std::vector<std::string> lines;
  for (int row = 0; row < 24; ++row) lines.push_back(screenLine(row));
  return lines;
}

std::string Machine::screenDump() const {
  std::string out = "screen:\n";
  for (const std::string& line : screenText()) out += "|" + line + "\n";
  return out;
}

bool Machine::screenContains(std::string_view text) const {
  for (int row = 0; row < 24; ++row)
    if (screenLine(row).find(text) != std::string::npos) return true;
  return false;
}

std::uint8_t Machine::attribute(int row, int column) const {
  if (row < 0 || row > 23 || column < 0 || column > 31) return 0;
  return ram_[static_cast<std::size_t>(screenBank()) * kBankSize + 0x1800 + row * 32 + column];
}

}  // namespace mvn::zx
