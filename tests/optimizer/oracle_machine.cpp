/*
 * Assembles a text and runs the resulting bytes on a newly created 48K machine from fixed
 * registers and memory, so that two samples run with the same flags and start can differ in the
 * outcome only through their code.
 */
#include "oracle_machine.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace mvn::test {

std::vector<std::uint8_t> assembleOracleSample(const std::string& text, const std::string& what) {
  ScratchDir dir;
  std::string log;
  auto bytes = assembleZ80(dir, text, log, {.linkAt = kOracleCodeAddress, .z80n = false});
  EXPECT_FALSE(bytes.empty()) << what << ": " << log << "\n" << text;
  return bytes;
}

OracleOutcome runOracleSample(const std::vector<std::uint8_t>& code, std::uint16_t flags, const OracleStart& start) {
  auto machine = zx::Machine::create(zx::Model::Spectrum48K);
  EXPECT_TRUE(machine);
  // EXPECT_TRUE does not leave the function, so this return keeps a failed creation from being
  // dereferenced below.
  if (!machine) return {};
  auto& m = **machine;
  std::vector<std::uint8_t> buffer(start.bufferSize);
  // The cast keeps the low byte: i = 28 gives 260, stored as 4.
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(0x40 + 7 * i);
  EXPECT_TRUE(m.loadBinary(kOracleCodeAddress, code));
  EXPECT_TRUE(m.loadBinary(kOracleBufferAddress, buffer));
  zx::Registers r = m.registers();
  // A is the high byte: 0x5A with flags 0x41 gives AF = 0x5A41.
  r.af = static_cast<std::uint16_t>(start.a << 8 | flags);
  r.bc = 0x1357;
  r.de = 0x2468;
  r.hl = start.hl;
  r.ix = 0x3579;
  r.af2 = 0x0102;
  r.bc2 = 0x0304;
  r.de2 = 0x0506;
  r.hl2 = 0x0708;
  r.i = 0x3F;
  r.sp = 0xF000;
  r.iff1 = r.iff2 = false;
  m.setRegisters(r);
  m.callAt(kOracleCodeAddress);
  auto result = m.run({.maxFrames = 5});
  EXPECT_EQ(result.reason, zx::StopReason::Returned);
  return {m.registers(), m.readMemory(kOracleBufferAddress, buffer.size())};
}

}  // namespace mvn::test
