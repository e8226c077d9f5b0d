// The 16- and 32-bit stores into frame slots and through pointers, and the
// boolean normaliser, as the store emitters call them.
#include <gtest/gtest.h>

#include "routine_machine.h"

namespace mvn::test {
namespace {

// Offsets from -128 to 120 put the slots between 0xBE00 and 0xBEFB, clear of the targets at
// 0xC000.
constexpr std::uint16_t kFrame = 0xBE80;   // IX
constexpr std::uint16_t kTarget = 0xC000;  // a variable a slot points at
constexpr std::uint16_t kPointer = 0xC010;

std::vector<std::string> storeFiles() {
  return {"istore16.asm", "store32.asm", "pstore32.asm", "pistore32.asm", "strictbool.asm"};
}

// The low word comes first: bytes 78 56 34 12 read back as 0x12345678.
std::uint32_t peek32(RoutineMachine& m, std::uint16_t a) {
  return m.machine().peekWord(a) | std::uint32_t{m.machine().peekWord(static_cast<std::uint16_t>(a + 2))} << 16;
}

// The frame stores take the slot's offset in BC and the value in DE (high) and HL (low). The
// direct and pointer stores need HL for the address, so there the low half travels in BC.
TEST(Stores, ThirtyTwoBitStoresDirectIndirectAndInTheFrame) {
  RoutineMachine m(storeFiles());
  ASSERT_TRUE(m.ok()) << m.failure();
  for (std::int16_t offset : {-4, -128, 6, 120}) {
    const auto slot = static_cast<std::uint16_t>(kFrame + offset);
    // A negative offset becomes its two's complement, -4 being 0xFFFC, and adding that to IX wraps
    // round to the slot below it.
    const auto bc = static_cast<std::uint16_t>(offset);
    m.pokeWord(slot, 0);
    m.pokeWord(static_cast<std::uint16_t>(slot + 2), 0);
    ASSERT_TRUE(m.call(".core.__PSTORE32", {.bc = bc, .de = 0x1234, .hl = 0x5678, .ix = kFrame}).returned);
    EXPECT_EQ(peek32(m, slot), 0x12345678u) << offset;
    m.pokeWord(slot, kTarget);  // a parameter passed by reference
    ASSERT_TRUE(m.call(".core.__PISTORE32", {.bc = bc, .de = 0xCAFE, .hl = 0xBABE, .ix = kFrame}).returned);
    EXPECT_EQ(peek32(m, kTarget), 0xCAFEBABEu) << offset;
    // An indirect store must write through the slot and leave the pointer in it alone.
    EXPECT_EQ(m.machine().peekWord(slot), kTarget);
    ASSERT_TRUE(m.call(".core.__PISTORE16", {.bc = bc, .hl = 0x4321, .ix = kFrame}).returned);
    EXPECT_EQ(m.machine().peekWord(kTarget), 0x4321) << offset;
    // The high half from the 32-bit store before must survive, which shows that the 16-bit store
    // writes two bytes and no more.
    EXPECT_EQ(m.machine().peekWord(kTarget + 2), 0xCAFE);
  }
  RoutineResult direct = m.call(".core.__STORE32", {.bc = 0x0201, .de = 0x0403, .hl = kTarget});
  ASSERT_TRUE(direct.returned);
  EXPECT_EQ(peek32(m, kTarget), 0x04030201u);
  EXPECT_EQ(direct.regs.de, 0x0403);  // DE and BC are kept
  EXPECT_EQ(direct.regs.bc, 0x0201);
  // The pointer leads to the four bytes just after the first value, so the last check catches a
  // store that spills downwards.
  m.pokeWord(kPointer, kTarget + 4);
  ASSERT_TRUE(m.call(".core.__ISTORE32", {.bc = 0xFFEE, .de = 0xDDCC, .hl = kPointer}).returned);
  EXPECT_EQ(peek32(m, kTarget + 4), 0xDDCCFFEEu);
  EXPECT_EQ(peek32(m, kTarget), 0x04030201u);
}

TEST(Stores, BooleansBecomeZeroOrOne) {
  RoutineMachine m(storeFiles());
  ASSERT_TRUE(m.ok()) << m.failure();
  for (int a : {0, 1, 2, 127, 128, 255}) {
    // The value goes in A, the high byte of AF, with the flags clear: 128 is passed as 0x8000. The
    // inputs include values with just the top bit or just the lower bits set, so a test of one bit
    // would not pass.
    RoutineResult r = m.call(".core.__NORMALIZE_BOOLEAN", {.af = static_cast<std::uint16_t>(a << 8), .bc = 0x1234});
    ASSERT_TRUE(r.returned);
    EXPECT_EQ(r.a(), a ? 1 : 0) << a;
    EXPECT_EQ(r.regs.bc, 0x1234);
  }
}

}  // namespace
}  // namespace mvn::test
