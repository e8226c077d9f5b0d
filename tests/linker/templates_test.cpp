// Far-call templates analysed into bytes and slots.
#include "link_fixture.h"

namespace mvn {
namespace {

using namespace test;

// Analyses with the paging routine named mmu_switch and the symbol flag set, so a call to it is
// reported as a slot. The address argument 0 does not reach the bytes: EverySlotKindInTableOrder
// sees 5566h there. The last argument keeps Z80N instructions off.
Result<FarTemplate> analyseSymbolForm(std::string_view text, std::int64_t origin = 0) {
  return fillTemplateSlots(text, origin, "mmu_switch", 0, true, false);
}

TEST(FarCallTemplateSourceTest, DeclaresEveryNameBeforeTheText) {
  // The names come before the template text, and the paging routine is declared under whatever
  // name the caller passes, here .sw. The text has no line end of its own, so the expected source
  // gains one after nop.
  EXPECT_EQ(farCallTemplateSource(32768, 17, 18, 8755, 68, ".sw", 40000, " nop"),
            "    ORG 32768\nTARGET_PAGE EQU 17\nTARGET_PAGE_HI EQU 18\nTARGET_ADDR EQU 8755\nCALLER_PAGE EQU 68\n"
            ".sw EQU 40000\n nop\n");
}

TEST(FillTemplateSlotsTest, PageAndAddressSlots) {
  auto t = analyseSymbolForm(" LD A,TARGET_PAGE\n CALL TARGET_ADDR\n");
  ASSERT_TRUE(t.has_value()) << errorName(t.error());
  // TARGET_PAGE assembles as 17 (11h) and TARGET_ADDR as 8755 (2233h, low byte first). A slot's
  // offset is that of the operand, not of its instruction: LD A takes bytes 0 and 1, so the page
  // is at 1, and CALL is at 2, so its address starts at 3.
  EXPECT_EQ(hexBytes(t->bytes), "3E 11 CD 33 22");
  EXPECT_EQ(t->slots, (std::vector<FarSlot>{{1, FarSlotKind::target_page}, {3, FarSlotKind::target_addr}}));
}

TEST(FillTemplateSlotsTest, EverySlotKindInTableOrder) {
  auto t = analyseSymbolForm(
      " ld a,CALLER_PAGE\n push af\n ld a,TARGET_PAGE_HI\n ld b,TARGET_PAGE\n call mmu_switch\n"
      " call TARGET_ADDR\n");
  ASSERT_TRUE(t.has_value()) << errorName(t.error());
  EXPECT_EQ(hexBytes(t->bytes), "3E 44 F5 3E 12 06 11 CD 66 55 CD 33 22");
  // Slots come in the order of their kinds, not of their offsets. The caller page is the first
  // operand in the text, at offset 1, yet it stands fourth in the list. Code that patches the
  // bytes must therefore not expect rising offsets.
  EXPECT_EQ(t->slots, (std::vector<FarSlot>{{6, FarSlotKind::target_page},
                                            {4, FarSlotKind::target_page_hi},
                                            {11, FarSlotKind::target_addr},
                                            {1, FarSlotKind::caller_page},
                                            {8, FarSlotKind::mmu_switch_addr}}));
}

TEST(FillTemplateSlotsTest, OriginPlacesTheTemplate) {
  // A jump inside the template is relative to where it is analysed.
  auto t = analyseSymbolForm("back: ld a,TARGET_PAGE\n jp back\n", 0x4000);
  ASSERT_TRUE(t.has_value());
  // C3 00 40 is a jump to 4000h, the origin passed in; with origin 0 the operand would be 00 00.
  EXPECT_EQ(hexBytes(t->bytes), "3E 11 C3 00 40");
}

TEST(FillTemplateSlotsTest, EmbeddedRoutineIsAssembledAtItsAddressWithoutSlot) {
  auto t = fillTemplateSlots(" ld a,TARGET_PAGE\n call .sw\n", 0, ".sw", 40000, false, false);
  ASSERT_TRUE(t.has_value()) << errorName(t.error());
  // 40000 is 9C40h, stored as 40 9C. With the symbol flag false the address is already final, so
  // the call needs no later patching and the page is the sole slot.
  EXPECT_EQ(hexBytes(t->bytes), "3E 11 CD 40 9C");
  EXPECT_EQ(t->slots, (std::vector<FarSlot>{{1, FarSlotKind::target_page}}));
}

TEST(FillTemplateSlotsTest, Z80nTextNeedsTheFlag) {
  const std::string_view text = " nextreg $56,TARGET_PAGE\n jp TARGET_ADDR\n";
  // The last argument admits Z80N instructions such as nextreg. The same text without it must fail
  // in the assembler rather than yield other bytes.
  auto next = fillTemplateSlots(text, 0, "mmu", 0, true, true);
  ASSERT_TRUE(next.has_value()) << errorName(next.error());
  EXPECT_EQ(hexBytes(next->bytes), "ED 91 56 11 C3 33 22");
  auto plain = fillTemplateSlots(text, 0, "mmu", 0, true, false);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error(), ErrorCode::TemplateAssembleError);
}

// A template that cannot be turned into patchable slots, with the error it must give. The text
// goes through analyseSymbolForm, so origin 0 applies.
struct FailingTemplate {
  const char* what;
  const char* text;
  ErrorCode error;
};

class FillTemplateSlotsFailureTest : public ::testing::TestWithParam<FailingTemplate> {};

TEST_P(FillTemplateSlotsFailureTest, Fails) {
  auto t = analyseSymbolForm(GetParam().text);
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error(), GetParam().error) << errorName(t.error());
}

// A value needs one whole operand of its own width. TARGET_PAGE in two loads has two places, and
// TARGET_ADDR&255 leaves one byte of a two-byte value. DEFS TARGET_PAGE makes the length depend on
// the page number, so it is a size error instead. JR reaches about 128 bytes either way, far short
// of 8755 from origin 0, so the assembler itself refuses it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillTemplateSlotsFailureTest,
    ::testing::Values(
        FailingTemplate{"value_used_twice", " LD A,TARGET_PAGE\n LD B,TARGET_PAGE\n",
                        ErrorCode::TemplateSlotShapeMismatch},
        FailingTemplate{"address_split_into_bytes", " LD L,TARGET_ADDR&255\n LD H,TARGET_ADDR>>8\n",
                        ErrorCode::TemplateSlotShapeMismatch},
        FailingTemplate{"address_in_one_byte", " LD A,TARGET_ADDR&255\n", ErrorCode::TemplateSlotShapeMismatch},
        FailingTemplate{"value_sizes_the_text", " DEFS TARGET_PAGE\n", ErrorCode::TemplateSizeMismatch},
        FailingTemplate{"syntax_error", " LD A,(\n", ErrorCode::TemplateAssembleError},
        FailingTemplate{"undefined_label", " CALL nowhere\n", ErrorCode::TemplateAssembleError},
        FailingTemplate{"jump_out_of_range", " JR TARGET_ADDR\n", ErrorCode::TemplateAssembleError}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(FarSlotTest, NamesAndWidths) {
  const std::pair<FarSlotKind, const char*> names[] = {{FarSlotKind::target_page, "target_page"},
                                                       {FarSlotKind::target_page_hi, "target_page_hi"},
                                                       {FarSlotKind::target_addr, "target_addr"},
                                                       {FarSlotKind::caller_page, "caller_page"},
                                                       {FarSlotKind::mmu_switch_addr, "mmu_switch_addr"}};
  for (const auto& [kind, name] : names) {
    EXPECT_EQ(farSlotName(kind), name);
    // The two addresses fill 16-bit operands; the page values, including the high one, fill a
    // single byte.
    EXPECT_EQ(farSlotWidth(kind), kind == FarSlotKind::target_addr || kind == FarSlotKind::mmu_switch_addr ? 2u : 1u);
  }
}

}  // namespace
}  // namespace mvn
