// The before/after emulator oracle of the peephole tests: a sample of code
// assembled by binutils-z80 at a fixed address, run on the 48K machine from a
// fixed set of registers over a patterned buffer, and the machine state it
// leaves behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness/zx_machine.h"

namespace mvn::test {

inline constexpr std::uint16_t kOracleCodeAddress = 0x8000;
inline constexpr std::uint16_t kOracleBufferAddress = 0x9000;

// What differs between the suites: how much memory is compared, and what A and
// HL hold at the start (the flags come with each run).
struct OracleStart {
  std::size_t bufferSize = 32;
  std::uint8_t a = 0x5A;
  std::uint16_t hl = kOracleBufferAddress + 4;
};

struct OracleOutcome {
  zx::Registers regs;
  std::vector<std::uint8_t> memory;
};

// The text (a subroutine: it ends in "ret"), linked at kOracleCodeAddress; empty (with a
// test failure naming `what`) when it does not assemble.
std::vector<std::uint8_t> assembleOracleSample(const std::string& text, const std::string& what);

// Runs the code as a subroutine from the start state with F = flags; the
// buffer at kOracleBufferAddress is filled with 0x40 + 7*i first.
OracleOutcome runOracleSample(const std::vector<std::uint8_t>& code, std::uint16_t flags, const OracleStart& start = {});

}  // namespace mvn::test
