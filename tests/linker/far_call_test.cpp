// CALL FAR and JP FAR expanded through the paging configuration's templates.
#include "link_fixture.h"

namespace mvn {
namespace {

using namespace test;

// A page of nullopt makes the unit unpaged; a number puts it in that page.
struct UnitText {
  std::string text;
  std::optional<std::uint32_t> page;
};

// Assembles and merges the units; bytesOf(i) is unit i's image.
struct BankedLink {
  // callFarSize is the space the assembler reserves for a CALL FAR, not the size of its expansion.
  // The default of 16 holds the 12 bytes of kEverySlot and leaves 4 zeros behind them; a test
  // passes less to provoke the size error. The config is kept as a pointer, so it has to outlive
  // this object.
  BankedLink(const std::vector<UnitText>& texts, const PagingConfig* config, std::uint64_t callFarSize = 16) {
    for (const auto& t : texts) {
      AsmUnitOptions options;
      options.call_far_size = callFarSize;
      units.push_back(assembleObject(t.text, options));
      // The source text says nothing about paging, so the page is set on the finished object,
      // before merging and linking.
      units.back().page = t.page;
    }
    paging = config;
    auto merged = mergeObjects(sink, units);
    EXPECT_TRUE(merged.has_value());
    if (merged) contexts = std::move(*merged);
  }
  // Links one unit into an image of its own, while the contexts and units of the whole program are
  // passed along so that its references to the others still resolve. Expansion errors reach the
  // sink here and not in the constructor, so a test calls this before it looks at the diagnostics.
  // If linking fails outright, the expectation fails and the result is an empty string.
  std::string bytesOf(std::size_t unit) {
    const std::size_t selection[] = {unit};
    auto image = applyFixups(sink, contexts, units, selection, paging);
    EXPECT_TRUE(image.has_value());
    return image ? hexBytes(image->image) : "";
  }
  DiagnosticSink sink;
  std::vector<AsmObject> units;
  std::vector<LinkContext> contexts;
  const PagingConfig* paging = nullptr;
};

// Every slot kind: CALLER_PAGE, TARGET_PAGE_HI, TARGET_PAGE, the routine, the target.
constexpr const char* kEverySlot =
    " ld a,CALLER_PAGE\n ld c,TARGET_PAGE_HI\n ld b,TARGET_PAGE\n call mmu\n call TARGET_ADDR\n";

// A null template leaves that optional of the config unset, which the tests for a missing template
// depend on. A text that is given has to fill successfully, since the result is dereferenced at
// once. The templates call the routine mmu, while the label to look up carries its namespace:
// .mmu.
PagingConfig configWith(const char* callFar, const char* jpFar, bool relax = false) {
  PagingConfig c;
  c.mmu_switch_label = ".mmu";
  c.default_page = 2;
  c.relax_same_page = relax;
  if (callFar) c.call_far = *fillTemplateSlots(callFar, 0, "mmu", 0, true, false);
  if (jpFar) c.jp_far = *fillTemplateSlots(jpFar, 0, "mmu", 0, true, false);
  return c;
}

// The call takes 16 bytes at $8000, so ret lies at $8010 and mmu at $8011.
const std::string kFarCallMain = " org 32768\n EXTERN f\n call far f\n ret\n PUBLIC mmu\nmmu: ret\n";
// The nop moves f to $C001, so a call to the start of the unit instead of the label would show in
// the bytes.
const std::string kModule = " org 49152\n PUBLIC f\n nop\nf: ret\n";

TEST(FarCallExpansionTest, TemplateSlotsTakeTheCallsValues) {
  const PagingConfig config = configWith(kEverySlot, nullptr);
  // Three loads of 2 bytes and two calls of 3 bytes.
  ASSERT_EQ(config.call_far->bytes.size(), 12u);
  // The target's page 7 gives 07 for TARGET_PAGE and 08, the page after it, for TARGET_PAGE_HI.
  // The four zeros are the rest of the 16 reserved bytes.
  BankedLink link({{kFarCallMain, std::nullopt}, {kModule, 7}}, &config);
  // The unpaged caller counts as the default page 2; the routine sits at $8011.
  EXPECT_EQ(link.bytesOf(0), "3E 02 0E 08 06 07 CD 11 80 CD 01 C0 00 00 00 00 C9 C9");
  EXPECT_TRUE(link.sink.diagnostics().empty()) << ::testing::PrintToString(lines(link.sink));
}

TEST(FarCallExpansionTest, PagedCallerPassesItsOwnPage) {
  const PagingConfig config = configWith(kEverySlot, nullptr);
  // The caller's page 4 takes the place of the default 2 in CALLER_PAGE. Page 6 of the target
  // gives 06 and 07, and the routine comes from a third, unpaged unit at $8000.
  BankedLink link({{" org 49152\n EXTERN f, mmu\n call far f\n ret\n", 4},
                   {" org 49152\n PUBLIC f\nf: ret\n", 6},
                   {" org 32768\n PUBLIC mmu\nmmu: ret\n", std::nullopt}},
                  &config);
  EXPECT_EQ(link.bytesOf(0), "3E 04 0E 07 06 06 CD 00 80 CD 00 C0 00 00 00 00 C9");
  EXPECT_TRUE(link.sink.diagnostics().empty()) << ::testing::PrintToString(lines(link.sink));
}

TEST(FarCallExpansionTest, UnpagedCallerIntoTheDefaultPageStillExpands) {
  // Relaxing is on and the target's page equals default_page, yet the call is expanded: the
  // default page fills in CALLER_PAGE but does not make an unpaged caller a same-page one.
  const PagingConfig config = configWith(" ld a,TARGET_PAGE\n call TARGET_ADDR\n", nullptr, true);
  BankedLink link({{kFarCallMain, std::nullopt}, {kModule, 2}}, &config);
  // Five bytes print as 14 characters: ten digits and four spaces.
  EXPECT_EQ(link.bytesOf(0).substr(0, 14), "3E 02 CD 01 C0");
}

TEST(FarCallExpansionTest, JpFarUsesTheJumpTemplate) {
  // The call template is a lone nop, so using it for the jump would give 00 in place of 3E. The
  // jump template fills 5 of the 8 bytes reserved for a JP FAR.
  const PagingConfig config = configWith(" nop\n", " ld a,TARGET_PAGE\n jp TARGET_ADDR\n");
  BankedLink link({{" org 32768\n EXTERN f\n jp far f\n PUBLIC mmu\nmmu: ret\n", std::nullopt}, {kModule, 5}},
                  &config);
  EXPECT_EQ(link.bytesOf(0), "3E 05 C3 01 C0 00 00 00 C9");
  EXPECT_TRUE(link.sink.diagnostics().empty()) << ::testing::PrintToString(lines(link.sink));
}

TEST(FarCallExpansionTest, SameBankWithRelaxBecomesAPlainCallOrJump) {
  // g lies at $C030. The plain CALL and JP take 3 bytes, and the rest of the 16 and 8 reserved
  // bytes stays zero, so later addresses do not move. No unit defines mmu and the 12-byte template
  // would not fit the jump's 8 bytes; with no diagnostics expected, the relaxed path must depend
  // on neither.
  const PagingConfig config = configWith(kEverySlot, kEverySlot, true);
  BankedLink link({{" org 49152\n EXTERN g\n call far g\n jp far g\n", 3},
                   {" org 49200\n PUBLIC g\ng: ret\n", 3}},
                  &config);
  EXPECT_EQ(link.bytesOf(0), "CD 30 C0 00 00 00 00 00 00 00 00 00 00 00 00 00 C3 30 C0 00 00 00 00 00");
  EXPECT_TRUE(link.sink.diagnostics().empty()) << ::testing::PrintToString(lines(link.sink));
}

// what becomes the test's name, so it has to be unique and made of letters, digits and
// underscores. message is the complete output expected: a second diagnostic fails the test as
// well.
struct FarError {
  const char* what;
  std::vector<UnitText> units;
  bool relax;
  bool withJpTemplate;
  std::uint64_t callFarSize;
  std::string message;
};

class FarCallErrorTest : public ::testing::TestWithParam<FarError> {};

TEST_P(FarCallErrorTest, ReportsAndLeavesTheSpaceZero) {
  const FarError& e = GetParam();
  const PagingConfig config = configWith(kEverySlot, e.withJpTemplate ? kEverySlot : nullptr, e.relax);
  BankedLink link(e.units, &config, e.callFarSize);
  const std::string bytes = link.bytesOf(0);
  EXPECT_EQ(lines(link.sink), std::vector<std::string>{e.message});
  // Nothing but zero digits and spaces means that the failed expansion wrote no byte, not even its
  // first opcode.
  EXPECT_EQ(bytes.find_first_not_of("0 "), std::string::npos) << bytes;
}

const std::string kCaller = " org 49152\n EXTERN f, mmu\n call far f\n";

// The last case also fixes an order of checks: mmu is undefined there too, but the sole message is
// about the target.
INSTANTIATE_TEST_SUITE_P(
    Cases, FarCallErrorTest,
    ::testing::Values(
        FarError{"target_has_no_page",
                 {{kCaller, 1}, {" org 32768\n PUBLIC f, mmu\nf: mmu: ret\n", std::nullopt}},
                 false,
                 false,
                 16,
                 "t.asm:3: error: CALL FAR/JP FAR target '.f' has no page (not linked from a paged object)"},
        FarError{"same_page_without_relax",
                 {{kCaller, 1}, {" org 49160\n PUBLIC f, mmu\nf: mmu: ret\n", 1}},
                 false,
                 false,
                 16,
                 "t.asm:3: error: CALL FAR/JP FAR target '.f' is in the same page as the caller -- use a plain "
                 "CALL/JP"},
        FarError{"no_jp_far_template",
                 {{" org 49152\n EXTERN f, mmu\n jp far f\n", 1}, {" org 49160\n PUBLIC f, mmu\nf: mmu: ret\n", 3}},
                 false,
                 false,
                 16,
                 "t.asm:3: error: CALL FAR/JP FAR '.f' needs a configured 'jp_far' template (none given in this "
                 "paging config)"},
        FarError{"too_little_space_reserved",
                 {{kCaller, 1}, {" org 49160\n PUBLIC f, mmu\nf: mmu: ret\n", 3}},
                 false,
                 false,
                 4,
                 "t.asm:3: error: Internal error: far-call expansion needs 12 bytes but only 4 were reserved"},
        FarError{"mmu_switch_label_undefined",
                 {{" org 49152\n EXTERN f\n call far f\n", 1}, {" org 49160\n PUBLIC f\nf: ret\n", 3}},
                 false,
                 false,
                 16,
                 "t.asm:3: error: Undefined label '.mmu'"},
        FarError{"target_undefined",
                 {{" org 49152\n call far nowhere\n", 1}},
                 false,
                 false,
                 16,
                 "t.asm:2: error: Undefined label '.nowhere'"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(FarCallExpansionTest, MissingCallFarTemplateIsReported) {
  const PagingConfig config = configWith(nullptr, nullptr);
  BankedLink link({{kFarCallMain, std::nullopt}, {kModule, 7}}, &config);
  // The returned bytes are of no interest; the call is needed because the missing template is
  // noticed during linking.
  link.bytesOf(0);
  EXPECT_EQ(lines(link.sink), std::vector<std::string>{"t.asm:3: error: CALL FAR/JP FAR '.f' needs a configured "
                                                       "'call_far' template (none given in this paging config)"});
}

TEST(FarCallExpansionTest, MalformedTargetIsAnInternalError) {
  const PagingConfig config = configWith(kEverySlot, nullptr);
  // Built by hand to give the call an expression as its target, .f + 1 in postfix order, in place
  // of a single label.
  AsmObject unit = objectWith({}, 0x8000);
  unit.unit_size = 16;
  unit.fixups.push_back(dataFixup(AsmInstructionKind::call_far, 0, {{L(".f"), V(1), test::Op(AsmOperator::add)}}, 9));
  DiagnosticSink sink;
  auto contexts = mergeObjects(sink, std::span<const AsmObject>(&unit, 1));
  ASSERT_TRUE(contexts.has_value());
  // expandFarCall takes no sink: its report goes to the one given to mergeObjects, which therefore
  // has to outlive the contexts.
  auto bytes = expandFarCall((*contexts)[0], unit, 0, &config);
  // The outer level holds a value since nothing failed outright; the empty inner one says that the
  // error was reported and there are no bytes to write.
  ASSERT_TRUE(bytes.has_value());
  EXPECT_FALSE(bytes->has_value());
  EXPECT_EQ(lines(sink), std::vector<std::string>{"t.asm:9: error: Internal error: malformed far-call target"});
}

}  // namespace
}  // namespace mvn
