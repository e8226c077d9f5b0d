#pragma once
// A headless ZX81 with the SD81 interface, as a zx81sd program sees it: 64 KiB
// of RAM and no ROM (the program brings its own restarts and interrupt routine),
// memory paging writes to port $E7 recorded, port $AF answering the interrupt
// routine's poll, a maskable interrupt every 65000 T-states (50 Hz at 3.25 MHz),
// the keyboard matrix on port $FE, and the display file found through the
// D_FILE system variable at $400C read back as text.
//
//   auto m = zx::Zx81Machine::create().value();
//   m->load(0, binary);                 // the compiled program, origin 0
//   m->start(0);
//   auto r = m->run({.maxFrames = 100}); // a program ends with DI; HALT
//   EXPECT_EQ(r.reason, zx::StopReason::Halt);
//   EXPECT_EQ(m->displayLine(0), "HELLO");
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "harness/zx_machine.h"

namespace mvn::zx {

// The ZX81's keys in matrix order, half-row by half-row ($FEFE first), bit 0 to 4.
// clang-format off
enum class Zx81Key : std::uint8_t {
  Shift, Z, X, C, V,
  A, S, D, F, G,
  Q, W, E, R, T,
  N1, N2, N3, N4, N5,
  N0, N9, N8, N7, N6,
  P, O, I, U, Y,
  NewLine, L, K, J, H,
  Space, Dot, M, N, B,
};
// clang-format on

struct PortWrite {
  std::uint16_t port;
  std::uint8_t value;
};

class Zx81Machine {
 public:
  static constexpr std::uint16_t kDisplayFileVariable = 0x400C;  // D_FILE
  static constexpr std::uint32_t kFrameLength = 65000;

  static Result<std::unique_ptr<Zx81Machine>> create();
  ~Zx81Machine();
  Zx81Machine(const Zx81Machine&) = delete;
  Zx81Machine& operator=(const Zx81Machine&) = delete;

  // Copies bytes into RAM from `address` on; DoesNotFit past $FFFF.
  Status load(std::uint16_t address, std::span<const std::uint8_t> bytes);
  // Resets the CPU (interrupts off, IM 0) and starts at `pc`.
  void start(std::uint16_t pc);
  // Stops on HALT with interrupts off, a PC, or the limits (Returned and Found
  // never happen: there is no caller and no text watch).
  RunResult run(const RunLimits& limits);

  void pressKey(Zx81Key key);
  void releaseKey(Zx81Key key);
  void releaseAllKeys();
  // What port $AF reads; the interrupt routine waits for one of bits 1 to 6.
  void setStatusPort(std::uint8_t value) { statusPort_ = value; }

  // One of the 24 display lines as text through the ZX81 character set
  // (inverse characters read as their normal form, graphics as "#"), trailing
  // blanks cut; empty when D_FILE does not point at a display file.
  std::string displayLine(int row) const;
  std::vector<std::string> displayText() const;
  std::string displayDump() const;
  // The raw character codes of a line (without its HALT).
  std::vector<std::uint8_t> displayCodes(int row) const;

  std::uint8_t peek(std::uint16_t address) const { return ram_[address]; }
  std::uint16_t peekWord(std::uint16_t address) const;
  void poke(std::uint16_t address, std::uint8_t value) { ram_[address] = value; }
  std::vector<std::uint8_t> readMemory(std::uint16_t address, std::size_t length) const;
  const std::vector<PortWrite>& pagingWrites() const { return pagingWrites_; }
  Registers registers() const;
  std::uint64_t tstates() const { return totalTStates_; }
  std::uint64_t frameCount() const { return frames_; }
  // Interrupts the CPU accepted since start().
  std::uint64_t interruptsTaken() const { return interrupts_; }

 private:
  friend struct Zx81Bus;
  Zx81Machine();
  std::uint8_t readPort(std::uint16_t port) const;
  void writePort(std::uint16_t port, std::uint8_t value);
  void stepInstruction(bool boundary);
  // The address of each display line's first character, or none.
  std::vector<std::uint16_t> lineStarts() const;

  std::vector<std::uint8_t> ram_;
  std::unique_ptr<_z80_cpu_context, void (*)(_z80_cpu_context*)> cpu_;
  std::array<std::uint8_t, 8> keyRows_{};  // bit set: key down
  std::uint8_t statusPort_ = 0x02;
  std::vector<PortWrite> pagingWrites_;
  std::uint64_t totalTStates_ = 0;
  std::uint32_t frameT_ = 0;
  std::uint64_t frames_ = 0;
  std::uint64_t interrupts_ = 0;
};

// The ZX81 character code of an ASCII character as the page tools map it, and
// back (codes 0-63 and their inverse forms 128-191).
std::string zx81CodeText(std::uint8_t code);

}  // namespace mvn::zx
