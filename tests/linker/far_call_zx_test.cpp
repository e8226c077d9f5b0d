// Far calls through the zx128k trampoline, run on the 128K Spectrum harness:
// the main program in the fixed region calls into banks 1 and 3, bank 3 calls
// bank 1 in turn, and a far jump leaves bank 1 paged in.
#include <filesystem>

#include "harness/zx_machine.h"
#include "link_fixture.h"

namespace mvn {
namespace {

using namespace test;

const std::string kMain = R"( org 32768
 EXTERN add_in_bank, sum_from_bank3, double_in_bank
main:
 ld hl,1000
 ld de,234
 call far add_in_bank
 ld (result1),hl
 call far sum_from_bank3
 ld (result2),a
 ld a,($C000)
 ld (result3),a
 ld a,21
 call jumper
 ld (result4),a
 ret
jumper:
 jp far double_in_bank
result1: defw 0
result2: defb 0
result3: defb 0
result4: defb 0
)";

// Bank 1: HL + DE + its marker (7).
const std::string kBank1 = R"( org 49152
 PUBLIC add_in_bank, double_in_bank
add_in_bank:
 add hl,de
 ld a,(marker1)
 ld e,a
 ld d,0
 add hl,de
 ret
double_in_bank:
 add a,a
 ret
marker1: defb 7
)";

// Bank 3: calls bank 1 and reads its own marker after coming back.
const std::string kBank3 = R"( org 49152
 PUBLIC sum_from_bank3
 EXTERN add_in_bank
sum_from_bank3:
 ld hl,10
 ld de,20
 call far add_in_bank
 ld a,(marker3)
 add a,l
 ret
marker3: defb 99
)";

std::vector<std::uint8_t> pagingStub(std::uint8_t bank) {
  return {0x3E, bank, 0x01, 0xFD, 0x7F, 0xED, 0x79, 0xC9};  // ld a,bank : ld bc,$7ffd : out (c),a : ret
}

void runAt(zx::Machine& m, std::uint16_t entry) {
  zx::Registers regs = m.registers();
  regs.sp = 0x7F00;  // BASIC's stack lies in the window, which the program pages away
  m.setRegisters(regs);
  m.callAt(entry);
  ASSERT_EQ(m.run({.maxFrames = 50}).reason, zx::StopReason::Returned);
}

void loadIntoBank(zx::Machine& m, std::uint8_t bank, std::span<const std::uint8_t> bytes) {
  ASSERT_TRUE(m.loadBinary(0x6000, pagingStub(bank)).has_value());
  runAt(m, 0x6000);
  ASSERT_TRUE(m.loadBinary(0xC000, bytes).has_value()) << m.errorText();
}

std::int64_t valueOf(const LinkContext& context, std::string_view name) {
  auto v = resolveLabel(context, name, 0);
  EXPECT_TRUE(v && *v) << name;
  return v && *v ? **v : 0;
}

TEST(FarCallOnZx128kTest, TrampolineSwitchesCallsAndSwitchesBack) {
  const std::string archDir = (std::filesystem::path(MVN_SOURCE_ROOT) / "arch").string();
  auto sizing = loadPagingConfigFrom(archDir, "zx128k", std::nullopt);
  ASSERT_TRUE(sizing && *sizing);
  AsmUnitOptions options;
  options.call_far_size = (*sizing)->config.call_far->bytes.size();
  options.jp_far_size = (*sizing)->config.jp_far->bytes.size();

  std::vector<AsmObject> units;  // main, bank 1, bank 3, then the routine
  units.push_back(assembleObject(kMain, options));
  units.push_back(assembleObject(kBank1, options));
  units.back().page = 1;
  units.push_back(assembleObject(kBank3, options));
  units.back().page = 3;

  // The routine goes right behind the main program.
  const auto mainEnd = static_cast<std::int64_t>(0x8000 + units[0].unit_size);
  auto config = loadPagingConfigFrom(archDir, "zx128k", mainEnd);
  ASSERT_TRUE(config && *config);
  for (auto& o : (*config)->template_objects) units.push_back(std::move(o));
  ASSERT_EQ(units.size(), 4u);

  DiagnosticSink sink;
  auto contexts = mergeObjects(sink, units);
  ASSERT_TRUE(contexts.has_value());
  auto link = [&](std::vector<std::size_t> selection) {
    auto image = applyFixups(sink, *contexts, units, selection, &(*config)->config);
    EXPECT_TRUE(image.has_value());
    return image ? std::move(*image) : LinkedImage{};
  };
  const LinkedImage fixed = link({0, 3});
  const LinkedImage bank1 = link({1});
  const LinkedImage bank3 = link({2});
  ASSERT_FALSE(sink.hasErrors()) << ::testing::PrintToString(lines(sink));
  ASSERT_EQ(fixed.base, 0x8000);
  ASSERT_EQ(bank1.base, 0xC000);
  ASSERT_EQ(bank3.base, 0xC000);

  auto machine = zx::Machine::create(zx::Model::Spectrum128K);
  ASSERT_TRUE(machine.has_value());
  zx::Machine& m = **machine;
  m.boot();
  m.poke(0x5B5C, 0);  // BANKM as the 128K ROM leaves it: bank 0, ROM 0
  loadIntoBank(m, 1, bank1.image);
  loadIntoBank(m, 3, bank3.image);
  const std::uint8_t bank0Marker[] = {0x5A};
  loadIntoBank(m, 0, bank0Marker);
  ASSERT_TRUE(m.loadBinary(0x8000, fixed.image).has_value());
  runAt(m, 0x8000);

  const LinkContext& main = (*contexts)[0];
  EXPECT_EQ(m.peekWord(static_cast<std::uint16_t>(valueOf(main, ".result1"))), 1000 + 234 + 7);
  EXPECT_EQ(m.peek(static_cast<std::uint16_t>(valueOf(main, ".result2"))), 99 + 10 + 20 + 7);
  EXPECT_EQ(m.peek(static_cast<std::uint16_t>(valueOf(main, ".result3"))), 0x5A);  // bank 0 is back
  EXPECT_EQ(m.peek(static_cast<std::uint16_t>(valueOf(main, ".result4"))), 42);
  // A far jump does not come back: bank 1 stays paged in.
  EXPECT_EQ(m.pagingPort() & 7, 1);
  EXPECT_EQ(m.peek(0x5B5C) & 7, 1);
}

}  // namespace
}  // namespace mvn
