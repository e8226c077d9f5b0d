// The fix-up pass: encoding, range and truncation checks, placement of units.
#include <limits>

#include "link_fixture.h"

namespace mvn {
namespace {

using namespace test;
using O = AsmOperator;
using K = AsmInstructionKind;

// If merging or linking fails, image keeps its default state and the sink still holds what was
// reported.
struct Linked {
  DiagnosticSink sink;
  LinkedImage image;
};

// Links the units with every unit selected in order.
std::unique_ptr<Linked> link(std::vector<AsmObject> units, std::vector<std::size_t> selection = {}) {
  auto out = std::make_unique<Linked>();
  // An empty selection stands for all units, so this helper cannot link a truly empty one;
  // EmptySelectionGivesNoImage calls applyFixups itself for that.
  if (selection.empty())
    for (std::size_t i = 0; i < units.size(); ++i) selection.push_back(i);
  auto contexts = mergeObjects(out->sink, units);
  EXPECT_TRUE(contexts.has_value());
  if (!contexts) return out;
  // No paging config is passed, so a far call in these units would be reported and not expanded.
  auto image = applyFixups(out->sink, *contexts, units, selection, nullptr);
  EXPECT_TRUE(image.has_value());
  if (image) out->image = std::move(*image);
  return out;
}

// size is the unit's length in the image and is not derived from the fixups: bytes that no fixup
// writes stay zero, and a fixup that reaches past the end is an error.
AsmObject unitOf(std::vector<AsmFixup> fixups, std::uint64_t size, std::uint64_t origin = 0x8000) {
  AsmObject o = objectWith({}, origin);
  o.fixups.assign(std::make_move_iterator(fixups.begin()), std::make_move_iterator(fixups.end()));
  o.unit_size = size;
  return o;
}

// bytes is the whole image in hex, so unwritten space shows as 00. messages lists the complete
// output in order; an empty list demands silence.
struct FixupCase {
  const char* what;
  AsmFixup fixup;
  std::uint64_t size;
  const char* bytes;
  std::vector<std::string> messages;
};

class FixupCaseTest : public ::testing::TestWithParam<FixupCase> {};

TEST_P(FixupCaseTest, BytesAndMessages) {
  const FixupCase& c = GetParam();
  // The unit is alone and starts at $8000, so a fixup's offset is also its index in the image.
  auto r = link({unitOf({c.fixup}, c.size)});
  EXPECT_EQ(r->image.base, 0x8000);
  EXPECT_EQ(hexBytes(r->image.image), c.bytes);
  EXPECT_EQ(lines(r->sink), c.messages);
}

const std::string kTruncated = "t.asm:5: warning: [W200] Value will be truncated";

// Truncation keeps the low bytes: 300 is $12C and gives 2C, -129 gives 7F, 65537 as a word gives
// 01 00. An LD A,N operand fits from -128 to 255, so 256 and -129 warn. A relative jump outside
// -128 to 127 is an error instead, and the instruction stays zero, opcode included. DEFS takes a
// count and a fill value, and a lone count writes nothing. The word at $8001 would need $8002 as
// well, but that image ends at $8001; 1 << 40 is the count 1099511627776 in the last message.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixupCaseTest,
    ::testing::Values(
        FixupCase{"ld_hl_nn", instructionFixup(0, "LD HL,NN", "21 XX XX", {2}, {{V(0x1234)}}), 3, "21 34 12", {}},
        FixupCase{"two_one_byte_operands",
                  instructionFixup(0, "LD (IX+N),N", "DD 36 XX XX", {1, 1}, {{V(-2)}, {V(7)}}), 4, "DD 36 FE 07", {}},
        FixupCase{"operand_expression",
                  instructionFixup(0, "JP NN", "C3 XX XX", {2}, {{V(0x4000), V(2), Op(O::mul)}}), 3, "C3 00 80", {}},
        FixupCase{"missing_operand_is_zero", instructionFixup(0, "LD A,N", "3E XX", {1}, {}), 2, "3E 00", {}},
        FixupCase{"unreadable_pattern_byte_is_zero", instructionFixup(0, "NOP", "ZZ", {}, {}), 1, "00", {}},
        FixupCase{"jr_127", instructionFixup(0, "JR N", "18 XX", {1}, {{V(127)}}), 2, "18 7F", {}},
        FixupCase{"jr_minus_128", instructionFixup(0, "JR NZ,N", "20 XX", {1}, {{V(-128)}}), 2, "20 80", {}},
        FixupCase{"jr_128", instructionFixup(0, "JR N", "18 XX", {1}, {{V(128)}}, 5), 2, "00 00",
                  {"t.asm:5: error: Relative jump out of range"}},
        FixupCase{"djnz_minus_129", instructionFixup(0, "DJNZ N", "10 XX", {1}, {{V(-129)}}, 5), 2, "00 00",
                  {"t.asm:5: error: Relative jump out of range"}},
        // Only JR and DJNZ are relative: a JP operand of 128 is an address.
        FixupCase{"jp_not_relative", instructionFixup(0, "JP NN", "C3 XX XX", {2}, {{V(128)}}), 3, "C3 80 00", {}},
        FixupCase{"absent_operand_skips",
                  instructionFixup(0, "LD (IX+N),N", "DD 36 XX XX", {1, 1}, {{L(".u1")}, {L(".u2")}}, 5), 4,
                  "00 00 00 00",
                  {"t.asm:5: error: Undefined label '.u1'", "t.asm:5: error: Undefined label '.u2'"}},
        FixupCase{"empty_operand_list", instructionFixup(0, "LD A,N", "3E XX", {1}, {{}}, 5), 2, "00 00",
                  {"t.asm:5: error: Malformed RPN expression"}},
        // Operands resolved only at link time are checked as the assembler checks
        // known ones, with the DEFB warning, once per instruction.
        FixupCase{"ld_a_n_256_truncated", instructionFixup(0, "LD A,N", "3E XX", {1}, {{V(256)}}, 5), 2, "3E 00",
                  {kTruncated}},
        FixupCase{"ld_a_n_minus_128_fits", instructionFixup(0, "LD A,N", "3E XX", {1}, {{V(-128)}}), 2, "3E 80", {}},
        FixupCase{"ld_a_n_minus_129_truncated", instructionFixup(0, "LD A,N", "3E XX", {1}, {{V(-129)}}, 5), 2,
                  "3E 7F", {kTruncated}},
        FixupCase{"ld_hl_nn_65536_truncated", instructionFixup(0, "LD HL,NN", "21 XX XX", {2}, {{V(0x10000)}}, 5), 3,
                  "21 00 00", {kTruncated}},
        FixupCase{"ld_hl_nn_minus_32768_fits", instructionFixup(0, "LD HL,NN", "21 XX XX", {2}, {{V(-32768)}}), 3,
                  "21 00 80", {}},
        FixupCase{"index_displacement_128_truncated",
                  instructionFixup(0, "LD (IX+N),N", "DD 36 XX XX", {1, 1}, {{V(128)}, {V(300)}}, 5), 4, "DD 36 80 2C",
                  {kTruncated}},
        FixupCase{"index_value_255_fits",
                  instructionFixup(0, "LD (IX+N),N", "DD 36 XX XX", {1, 1}, {{V(-128)}, {V(255)}}), 4, "DD 36 80 FF", {}},
        FixupCase{"defb_truncates_once", dataFixup(K::defb, 0, {{V(1)}, {V(300)}, {V(256)}}, 5), 3, "01 2C 00",
                  {kTruncated}},
        FixupCase{"defb_negative_no_warning", dataFixup(K::defb, 0, {{V(-1)}}, 5), 1, "FF", {}},
        FixupCase{"defb_255_no_warning", dataFixup(K::defb, 0, {{V(255)}}, 5), 1, "FF", {}},
        FixupCase{"defs_fill_truncated", dataFixup(K::defs, 0, {{V(3)}, {V(511)}}, 5), 3, "FF FF FF", {kTruncated}},
        FixupCase{"defs_fill_255", dataFixup(K::defs, 0, {{V(2)}, {V(255)}}, 5), 2, "FF FF", {}},
        FixupCase{"defs_one_value_skipped", dataFixup(K::defs, 0, {{V(2)}}, 5), 2, "00 00", {}},
        FixupCase{"defs_negative_count", dataFixup(K::defs, 0, {{V(-2)}, {V(1)}}, 5), 2, "00 00",
                  {"t.asm:5: error: DEFS count -2 is negative"}},
        FixupCase{"defw_no_warning", dataFixup(K::defw, 0, {{V(65537)}, {V(0x1234)}}, 5), 4, "01 00 34 12", {}},
        // Bytes that cannot be written are reported, never dropped in silence.
        FixupCase{"bytes_past_the_end", dataFixup(K::defw, 1, {{V(0x1234)}}, 5), 2, "00 00",
                  {"t.asm:5: error: 2 bytes at $8001 do not fit in the image ($8000-$8001)"}},
        FixupCase{"huge_defs_count", dataFixup(K::defs, 0, {{V(std::int64_t{1} << 40)}, {V(0)}}, 5), 2, "00 00",
                  {"t.asm:5: error: 1099511627776 bytes at $8000 do not fit in the image ($8000-$8001)"}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(ApplyFixupsTest, UnitsLieAtTheirPlacementWithZerosBetween) {
  // The first unit covers $8000 to $800F and the second starts at $C000, so the image runs from
  // the lower origin to the end of the higher unit: $4000 + 4 bytes. AA fills the last byte before
  // the gap.
  auto r = link({unitOf({dataFixup(K::defb, 15, {{V(0xAA)}})}, 16, 0x8000),
                 unitOf({dataFixup(K::defb, 0, {{V(0xBB)}})}, 4, 0xC000)});
  EXPECT_EQ(r->image.base, 0x8000);
  ASSERT_EQ(r->image.image.size(), 0x4004u);
  EXPECT_EQ(r->image.image[15], 0xAA);
  EXPECT_EQ(r->image.image[0x4000], 0xBB);
  // ASSERT ends the test at the first wrong byte, where EXPECT could print thousands of failures.
  for (std::size_t i = 16; i < 0x4000; ++i) ASSERT_EQ(r->image.image[i], 0) << i;
}

TEST(ApplyFixupsTest, SelectionChoosesTheUnitsOfTheImage) {
  // Both units are merged but just the second is selected. The base is that unit's origin, so no
  // zeros stand in for the one left out.
  auto r = link({unitOf({dataFixup(K::defb, 0, {{V(1)}})}, 1, 0x8000),
                 unitOf({dataFixup(K::defb, 0, {{V(2)}})}, 1, 0xC000)},
                {1});
  EXPECT_EQ(r->image.base, 0xC000);
  EXPECT_EQ(hexBytes(r->image.image), "02");
}

TEST(ApplyFixupsTest, EmptySelectionGivesNoImage) {
  DiagnosticSink sink;
  auto image = applyFixups(sink, {}, {}, {}, nullptr);
  ASSERT_TRUE(image.has_value());
  // With no unit to lower it, base is the largest int64 value, like a minimum over nothing. A
  // caller has to check that the image is not empty before using base as an address.
  EXPECT_EQ(image->base, std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(image->image.empty());
}

TEST(ApplyFixupsTest, UnitOriginItemsTakeThePlacement) {
  // A relocatable operand: the unit's own origin plus 5.
  auto r = link({unitOf({instructionFixup(0, "LD HL,NN", "21 XX XX", {2}, {{Org(), V(5), Op(O::add)}})}, 3, 0x9000)});
  // $9000 + 5 is $9005, stored low byte first.
  EXPECT_EQ(hexBytes(r->image.image), "21 05 90");
}

TEST(ApplyFixupsTest, ForwardJrOutOfRangeIsReportedByTheLinker) {
  // The jr ends at $8002 and far_label lies 200 bytes further on, beyond the limit of 127.
  // assembleObject expects no errors, so the test also shows that the assembler leaves this
  // forward reference to the linker.
  AsmObject o = assembleObject(" org 32768\n jr far_label\n defs 200\nfar_label: ret\n");
  DiagnosticSink sink;
  auto image = linkSingleObject(sink, o);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(lines(sink), std::vector<std::string>{"t.asm:2: error: Relative jump out of range"});
  // The jump stays zero, but the error does not keep the ret at the end from being written.
  EXPECT_EQ(image->image[0], 0);
  EXPECT_EQ(image->image.back(), 0xC9);
}

TEST(ApplyFixupsTest, TruncationWarningCannotBeDisabled) {
  // The linker's sink is its own: a code disabled for the compile is not applied.
  AsmObject o = assembleObject(" org 32768\n defb big\nbig equ 300\n");
  // assembleObject uses a sink of its own, so the warning read below comes from linking. 300 does
  // not fit a byte, and big is defined after its use.
  DiagnosticSink sink;
  ASSERT_TRUE(linkSingleObject(sink, o).has_value());
  EXPECT_EQ(lines(sink), std::vector<std::string>{"t.asm:2: warning: [W200] Value will be truncated"});
}

// A value known only at link time, on a line of a file that the text pulled in
// (a runtime routine), is reported at that file's line, not the unit's.
TEST(ApplyFixupsTest, LinkTimeReportsNameTheMarkedFile) {
  AsmObject o = assembleObject(" org 32768\n defb big\n#line 40 \"lib/r.asm\"\n nop\n defb big\n jr far\n"
                               "#line 9 \"t.asm\"\n defb big\nbig equ 300\nfar equ 33000\n");
  DiagnosticSink sink;
  ASSERT_TRUE(linkSingleObject(sink, o).has_value());
  // Warnings and errors come out mixed, in the order of the code and not sorted by file or
  // severity.
  EXPECT_EQ(lines(sink), (std::vector<std::string>{"t.asm:2: warning: [W200] Value will be truncated",
                                                   "lib/r.asm:41: warning: [W200] Value will be truncated",
                                                   "lib/r.asm:42: error: Relative jump out of range",
                                                   "t.asm:9: warning: [W200] Value will be truncated"}));
}

TEST(LinkSingleObjectTest, NoOrgPlacesAtZero) {
  AsmObject o = assembleObject(" ld a,value\n ret\nvalue equ 7\n");
  // Without an ORG the origin is empty rather than 0; the base of 0 is supplied by the link.
  ASSERT_FALSE(o.origin.has_value());
  DiagnosticSink sink;
  auto image = linkSingleObject(sink, o);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->base, 0);
  EXPECT_EQ(hexBytes(image->image), "3E 07 C9");
}

TEST(LinkSingleObjectTest, UndefinedLabelLeavesZerosAndReports) {
  AsmObject o = assembleObject(" org 40000\n call missing\n ret\n");
  DiagnosticSink sink;
  auto image = linkSingleObject(sink, o);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->base, 40000);
  // An operand that cannot be resolved suppresses the whole instruction, so the CD opcode is
  // missing as well. Its 3 bytes stay reserved and the ret keeps its place.
  EXPECT_EQ(hexBytes(image->image), "00 00 00 C9");
  EXPECT_EQ(lines(sink), std::vector<std::string>{"t.asm:2: error: Undefined label '.missing'"});
}

TEST(LinkSingleObjectTest, FarCallNeedsAPagingConfig) {
  // The target is in the same unit, which makes no difference: linkSingleObject is given no paging
  // config, so the far call cannot be expanded.
  AsmObject o = assembleObject(" org 32768\n call far target\n ret\ntarget: ret\n");
  DiagnosticSink sink;
  auto image = linkSingleObject(sink, o);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(lines(sink),
            std::vector<std::string>{"t.asm:2: error: CALL FAR/JP FAR '.target' needs a paging config (none was given)"});
  // The 16 bytes reserved by default for the call and two rets of one byte.
  ASSERT_EQ(image->image.size(), 18u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(image->image[i], 0) << i;
  EXPECT_EQ(image->image[16], 0xC9);
}

}  // namespace
}  // namespace mvn
