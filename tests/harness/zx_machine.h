#pragma once
// A headless ZX Spectrum (48K, 128K or Next) for tests: runs what the tool chain
// produces on the Z80 core of libz80ex with the OpenSE BASIC ROM and reports what
// happened. The Next's Z80N instructions, its MMU and its NEX loader are in
// zx_next.cpp; the Next model is described there.
//
// Typical use:
//   auto m = zx::Machine::create(zx::Model::Spectrum48K).value();
//   m->boot();                                  // BASIC up, 50 frames
//   m->loadBinary(0x8000, code);
//   m->callAt(0x8000);                          // CALL with a sentinel return address
//   zx::RunResult r = m->run({.maxFrames = 50});
//   EXPECT_EQ(r.reason, zx::StopReason::Returned);
//   EXPECT_EQ(m->screenLine(0), "HELLO");
//
// Timing is that of an uncontended Z80 (no ULA memory contention); one frame is
// 69888 T-states on the 48K machine and 70908 on the 128K machine and the Next,
// and the ULA holds the maskable interrupt for the first 32 (128K and Next: 36)
// T-states of each frame.
//
// What OpenSE BASIC does differently from the Sinclair ROM, as seen here: its
// editor takes keywords letter by letter, it reports "OK, 10:3" where Sinclair
// BASIC says "0 OK, 10:3", and a bad tape block gives "Loading error, 10:2". Its
// entry points ($0010, $1601 CHAN-OPEN, $0556 LD-BYTES, $1B9E) and its font at
// $3D00 are where the Sinclair ROM has them.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error.h"

struct _z80_cpu_context;  // libz80ex's CPU context, kept out of users' includes

namespace mvn::zx {

// One 16 KiB bank of the 128K machines' RAM (two 8 KiB pages of the Next's).
inline constexpr std::size_t kBankSize = 0x4000;

// Next: a 2 MB ZX Spectrum Next (RAM pages 0-$DF of 8 KiB) at 3.5 MHz, with the
// Z80N instructions and the MMU, and the OpenSE ROM as its 48K ROM.
enum class Model { Spectrum48K, Spectrum128K, Next };

// Why a run stopped.
enum class StopReason {
  Returned,   // the program returned to the address it was called or entered from
  Halt,       // HALT with interrupts disabled: nothing can wake the CPU
  ReachedPc,  // the PC reached RunLimits::stopAtPc
  Found,      // RunLimits::untilText appeared on the screen (checked once per frame)
  Timeout,    // RunLimits::maxFrames or maxTStates used up
};
// "returned", "halt", "pc", "found", "timeout".
std::string_view stopReasonName(StopReason reason);

// When run() stops besides returning or halting. Both limits count from the start of
// the run() call; a run is always bounded by maxFrames.
struct RunLimits {
  std::uint32_t maxFrames = 500;
  std::uint64_t maxTStates = 0;  // 0: no T-state limit
  std::optional<std::uint16_t> stopAtPc = std::nullopt;
  std::string untilText = {};  // empty: not looked for
};

struct RunResult {
  StopReason reason = StopReason::Timeout;
  std::uint64_t tstates = 0;  // programTStates() at the stop
};

struct Registers {
  std::uint16_t af = 0, bc = 0, de = 0, hl = 0;
  std::uint16_t af2 = 0, bc2 = 0, de2 = 0, hl2 = 0;  // the alternate set
  std::uint16_t ix = 0, iy = 0, sp = 0, pc = 0;
  std::uint8_t i = 0, r = 0, im = 0;
  bool iff1 = false, iff2 = false;
};

// The keyboard matrix, half-row by half-row ($FEFE first), each from bit 0 to bit 4.
// clang-format off
enum class Key : std::uint8_t {
  CapsShift, Z, X, C, V,
  A, S, D, F, G,
  Q, W, E, R, T,
  N1, N2, N3, N4, N5,
  N0, N9, N8, N7, N6,
  P, O, I, U, Y,
  Enter, L, K, J, H,
  Space, SymbolShift, M, N, B,
};
// clang-format on

// The machine a file needs: the Next for a NEX file, 128K for a 128K SNA or Z80
// snapshot, else 48K.
Model modelForFile(std::string_view fileName, std::span<const std::uint8_t> bytes);

class Machine {
 public:
  static constexpr std::uint16_t kTapeLoaderEntry = 0x0556;  // the ROM's LD-BYTES
  static constexpr std::uint16_t kFontAddress = 0x3D00;      // characters $20-$7F
  static constexpr std::uint16_t kReturnSentinel = 0x0000;   // see callAt()

  // A machine with the OpenSE ROM found at configure time (both ROM slots of the
  // 128K machine hold the same image), powered on but not yet run. Fails with the
  // file's error when the ROM cannot be read, Invalid when it is not 16384 bytes.
  static Result<std::unique_ptr<Machine>> create(Model model);
  // The same with a given 16384-byte ROM image.
  static Result<std::unique_ptr<Machine>> create(Model model, std::span<const std::uint8_t> rom);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Model model() const { return model_; }

  // Resets the CPU and runs the ROM until BASIC waits for a key: a fixed 50 frames,
  // well past the 16 that OpenSE needs here (with no memory contention) to show
  // its copyright line and take keys, then on to a quarter frame past an
  // interrupt, at an instruction boundary, with interrupts on. The ULA's frame
  // starts afresh at the reset.
  //
  // What this start-up (and loadTap()'s typing of LOAD "" after it) leaves
  // depends on nothing but the model and the ROM, so the first machine of a
  // process that gets there keeps a copy of its state, and later machines of the
  // same model and ROM start from that copy instead of running the ROM again:
  // memory, registers, ports, keys and the position in the frame, as
  // bootFromReset() leaves them. The one thing a copy cannot carry is the CPU
  // core's hidden MEMPTR register, which only the undocumented flag bits of
  // BIT n,(HL) show and which the ROM's next jump or call sets anew. A machine
  // recording its port writes always runs the ROM, so that its record is whole.
  void boot();
  // The same, always running the ROM from reset.
  void bootFromReset();

  // --- Loading. Each failure leaves a one-line reason in errorText().
  // Copies bytes to RAM from `address` on (through the current paging); the bytes
  // must lie within $4000-$FFFF (DoesNotFit).
  Status loadBinary(std::uint16_t address, std::span<const std::uint8_t> bytes);
  // Starts `entry` as a CALL would from BASIC's USR: BC = entry, the sentinel
  // kReturnSentinel pushed as return address, on the current stack. The run stops
  // with Returned when the PC reaches the sentinel with the stack back where it
  // was (reported once: running on would execute the sentinel address). Meant
  // right after boot(), which leaves the CPU in BASIC's main line with interrupts
  // on and most of a frame before the next interrupt. Resets programTStates().
  void callAt(std::uint16_t entry);
  // Loads a TAP file through the ROM: boots afresh, types LOAD "" and ENTER,
  // and from then serves the tape's blocks in order whenever the CPU reaches
  // kTapeLoaderEntry, so the tape's own BASIC loader runs. The first time the PC
  // enters a block loaded from tape the program has started: programTStates() is
  // reset there, and a return to the caller of that code counts as Returned.
  // Fails on an empty or truncated file (EmptyInput, UnexpectedEof).
  Status loadTap(std::span<const std::uint8_t> bytes);
  // The same for a TZX file of standard-speed data blocks (ID $10); pauses,
  // group marks, texts and archive information are passed over, any other block
  // fails with Invalid; a bad header with Invalid, a cut-off file with
  // UnexpectedEof, one without data blocks with EmptyInput.
  Status loadTzx(std::span<const std::uint8_t> bytes);
  // SNA snapshots: 49179 bytes (48K) or 131103/147487 bytes (128K; a 48K machine
  // refuses them). Z80 snapshots: versions 1 to 3, 48K or 128K hardware. Both set
  // RAM, registers, border and paging and reset programTStates(); any other size or
  // layout fails with Invalid, a cut-off file with UnexpectedEof.
  Status loadSna(std::span<const std::uint8_t> bytes);
  Status loadZ80(std::span<const std::uint8_t> bytes);
  // A NEX file as the Next's loader takes it (Next machine only; see zx_next.cpp):
  // boots afresh, loads the screen blocks and the banks, pages the entry bank in
  // at $C000, sets SP and PC and starts the program as if called from there, so
  // its RET counts as Returned. Invalid for a file that is no NEX file or a
  // machine that is no Next, UnexpectedEof for a cut-off one; a refused file
  // leaves the machine as it was.
  Status loadNex(std::span<const std::uint8_t> bytes);
  // Picks loadTap, loadTzx, loadSna, loadZ80 or loadNex by the file name's
  // extension (any case).
  Status loadFile(std::string_view fileName, std::span<const std::uint8_t> bytes);
  std::string_view errorText() const { return errorText_; }

  // --- Tape without the ROM's loader program, for code that calls the ROM's
  // tape routines itself. insertTape() serves `blocks` (flag, data, parity
  // each) in order whenever the CPU reaches kTapeLoaderEntry, as loadTap() does.
  // captureSaves() makes SA-BYTES ($04C2) record its block (flag, data, parity)
  // in savedBlocks() and return at once as a successful save would.
  static constexpr std::uint16_t kTapeSaverEntry = 0x04C2;  // the ROM's SA-BYTES
  void insertTape(std::vector<std::vector<std::uint8_t>> blocks);
  void captureSaves() { capturingSaves_ = true; }
  const std::vector<std::vector<std::uint8_t>>& savedBlocks() const { return savedBlocks_; }

  // --- Port writes, recorded from recordPortWrites() on (time in programTStates()).
  struct PortWrite {
    std::uint64_t tstates;
    std::uint16_t port;
    std::uint8_t value;
  };
  void recordPortWrites() { recordingPorts_ = true; }
  const std::vector<PortWrite>& portWrites() const { return portWrites_; }

  // --- Running.
  RunResult run(const RunLimits& limits);
  // Runs whole frames with nothing to stop them (lets the ROM react to keys).
  void runFrames(std::uint32_t frames);

  // --- Keyboard. Keys stay down until released.
  void pressKey(Key key);
  void releaseKey(Key key);
  void releaseAllKeys();
  // Types text key by key, holding each for `holdFrames` and pausing `gapFrames`
  // after it: letters (capitals with CAPS SHIFT), digits, space, "\n" for ENTER
  // and the symbols on the keys (with SYMBOL SHIFT). OpenSE reads keywords letter
  // by letter, so "PRINT 1\n" works in its editor. InvalidCharacter for a
  // character no key gives (nothing is typed then).
  Status typeText(std::string_view text, std::uint32_t holdFrames = 2, std::uint32_t gapFrames = 6);

  // --- Observation.
  // One screen row (0-23) as text: each 8x8 cell matched against the ROM font,
  // ink on paper or inverted; a cell that matches no character reads "?".
  // Characters are the Spectrum's codes ($60 is the pound sign, $7F the copyright
  // sign); trailing blanks are cut. Reads the screen bank on show (5, or 7 on the
  // 128K machine when port $7FFD says so).
  std::string screenLine(int row) const;
  // The 24 rows, each as screenLine().
  std::vector<std::string> screenText() const;
  // The screen as failure messages show it: "screen:" and one "|"-prefixed line per row.
  std::string screenDump() const;
  // True when `text` appears in one screen row.
  bool screenContains(std::string_view text) const;
  // Attribute byte of a cell (flash, bright, paper, ink).
  std::uint8_t attribute(int row, int column) const;
  std::uint8_t border() const { return border_; }

  std::uint8_t peek(std::uint16_t address) const;
  std::uint16_t peekWord(std::uint16_t address) const;
  std::vector<std::uint8_t> readMemory(std::uint16_t address, std::size_t length) const;
  void poke(std::uint16_t address, std::uint8_t value);  // ROM writes are ignored
  // 16 KiB RAM banks: 0-7 on the 128K machine (the 48K machine's RAM is banks 5,
  // 2 and 0), 0-111 on the Next.
  std::uint8_t peekBank(int bank, std::uint16_t offset) const;
  // Next only: 8 KiB RAM pages 0-$DF (page 2b and 2b+1 are bank b).
  std::uint8_t peekPage(int page, std::uint16_t offset) const;
  // Next only: a Next register as NEXTREG or port $253B last set it ($50-$57: the
  // page in each MMU slot).
  std::uint8_t nextRegister(std::uint8_t reg) const { return nextRegs_[reg]; }
  std::uint8_t pagingPort() const { return port7ffd_; }  // last value latched at $7FFD

  Registers registers() const;
  void setRegisters(const Registers& regs);

  // T-states since the program started (callAt, a snapshot load, the first entry
  // into code loaded from tape), interrupt handling included.
  std::uint64_t programTStates() const { return totalTStates_ - programStart_; }
  std::uint64_t frameCount() const { return frames_; }

 private:
  friend struct MachineBus;  // libz80ex's memory and port callbacks

  struct TapeBlock {
    std::vector<std::uint8_t> bytes;  // flag, data, checksum
  };
  struct Watch {  // where code loaded from tape lies, to notice the program start
    std::uint16_t start;
    std::uint32_t end;
  };

  // How far a kept start-up went (see boot()).
  enum class StartStage { Booted, LoadTyped };
  struct StartCopy;
  static std::vector<StartCopy>& startCopies();  // shared by the process's machines

  Machine(Model model, std::span<const std::uint8_t> rom);
  void resetForStart();
  bool settleInBasic();
  const StartCopy* findStart(StartStage stage) const;
  bool restoreStart(StartStage stage);
  void keepStart(StartStage stage, std::uint64_t framesBefore, std::uint64_t tstatesBefore) const;
  Status failWith(ErrorCode code, std::string text);
  Status startTape(std::vector<TapeBlock> blocks);
  std::uint8_t readByte(std::uint16_t address) const;
  void writeByte(std::uint16_t address, std::uint8_t value);
  std::uint8_t readPort(std::uint16_t port) const;
  void writePort(std::uint16_t port, std::uint8_t value);
  // Points readSlot_ and writeSlot_ at what the paging shows: called whenever port
  // $7FFD, the Next's MMU or the RAM buffer changes.
  void mapMemory();
  int screenBank() const;
  template <bool kNext>
  std::uint32_t stepInstruction(bool boundary);
  void countTStates(std::uint32_t t);
  bool atInstructionBoundary() const;
  template <bool kNext>
  void runFramesOn(std::uint32_t frames);
  template <bool kNext>
  RunResult runOn(const RunLimits& limits);
  void leaveHalt();
  // True when serveTraps() may do something (the loops check it before reading the PC).
  bool trapsArmed() const {
    return tapeArmed_ || capturingSaves_ || (!entryWatches_.empty() && !programEntered_);
  }
  // True when serveTraps() does something at this PC.
  bool trapDue(std::uint16_t pc) const {
    return (tapeArmed_ && pc == kTapeLoaderEntry) || (capturingSaves_ && pc == kTapeSaverEntry) ||
           (!entryWatches_.empty() && !programEntered_);
  }
  std::uint16_t serveTraps(std::uint16_t pc);
  void serveTapeBlock();
  void serveSave();
  void noticeProgramEntry(std::uint16_t pc);
  void setPaging(std::uint8_t value);
  // The Next (zx_next.cpp).
  void resetNext();
  void mapNextMemory();
  void writeNextRegister(std::uint8_t reg, std::uint8_t value);
  bool z80nInstructionAt(std::uint16_t pc) const;
  std::uint32_t stepZ80N();
  void executeZ80N(std::uint16_t pc, std::uint8_t opcode, std::uint16_t& nextPc,
                   std::uint32_t& tstates);
  void setReg(int reg, std::uint16_t value);
  std::uint16_t reg(int reg) const;
  void resetProgramClock() { programStart_ = totalTStates_; }
  void startSnapshot(const Registers& regs, std::uint8_t border, std::uint8_t paging);
  Status loadZ80Pages(std::span<const std::uint8_t> data, bool is128k,
                      std::vector<std::uint8_t>& ram);

  Model model_;
  std::array<std::uint8_t, 0x4000> rom_{};
  std::vector<std::uint8_t> ram_;  // eight 16 KiB banks
  std::unique_ptr<_z80_cpu_context, void (*)(_z80_cpu_context*)> cpu_;
  std::array<std::uint8_t, 8> keyRows_{};  // bit set = key down
  std::uint8_t border_ = 7;
  std::uint8_t port7ffd_ = 0;
  std::array<std::uint8_t, 256> nextRegs_{};  // Next registers, MMU0-7 at $50-$57
  std::uint8_t nextRegSelect_ = 0;            // last written to port $243B
  std::uint32_t frameLength_;
  std::uint32_t interruptLength_;  // T-states the ULA holds INT low
  std::uint32_t frameT_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t totalTStates_ = 0;
  std::uint64_t programStart_ = 0;
  std::optional<std::uint16_t> returnPc_;  // with returnSp_: where "returned" is
  std::uint16_t returnSp_ = 0;
  std::vector<TapeBlock> tape_;
  std::size_t tapeNext_ = 0;
  bool tapeArmed_ = false;
  std::vector<Watch> entryWatches_;
  bool programEntered_ = false;
  std::optional<std::pair<Key, std::uint64_t>> scheduledRelease_;  // key, frame
  std::unordered_map<std::uint64_t, char> glyphs_;                 // cell bitmap -> character
  std::string errorText_;
  bool capturingSaves_ = false;
  std::vector<std::vector<std::uint8_t>> savedBlocks_;
  bool recordingPorts_ = false;
  std::vector<PortWrite> portWrites_;
  // What the CPU reads and where its writes go in each 8 KiB slot of the address
  // space, as mapMemory() sets them from the paging.
  std::array<const std::uint8_t*, 8> readSlot_{};
  std::array<std::uint8_t*, 8> writeSlot_{};
  std::array<std::uint8_t, 0x2000> lostWrites_{};  // writes to ROM, or to no RAM
  std::array<std::uint8_t, 0x2000> noRam_{};       // what a Next slot without RAM reads
};

}  // namespace mvn::zx
