// The paging configurations shipped for the 128K Spectrum and the Spectrum Next.
#include <filesystem>

#include "link_fixture.h"

namespace mvn {
namespace {

using namespace test;

const std::string kArchDir = (std::filesystem::path(MVN_SOURCE_ROOT) / "arch").string();

PagingLoadResult loadShipped(const std::string& arch, std::optional<std::int64_t> origin = std::nullopt) {
  auto r = loadPagingConfigFrom(kArchDir, arch, origin);
  EXPECT_TRUE(r.has_value()) << arch << ": " << errorName(r.error());
  EXPECT_TRUE(r && r->has_value()) << arch << " has no paging.json";
  return r && *r ? std::move(**r) : PagingLoadResult{};
}

std::vector<std::uint32_t> bankIds(const std::vector<BankSpec>& banks) {
  std::vector<std::uint32_t> ids;
  for (const auto& b : banks) ids.push_back(b.id);
  return ids;
}

TEST(ShippedPagingTest, Zx128kBanksThroughTheWindowAtC000) {
  const PagingLoadResult r = loadShipped("zx128k");
  const PagingConfig& c = r.config;
  EXPECT_EQ(bankIds(c.banks), (std::vector<std::uint32_t>{0, 1, 3, 4, 6, 7}));
  for (const auto& b : c.banks) {
    EXPECT_EQ(b.address, 0xC000);
    EXPECT_EQ(b.size, 16384);
  }
  EXPECT_EQ(c.window, (AddressRange{0xC000, 16384}));
  EXPECT_EQ(c.fixed_banks, (std::vector<BankSpec>{{5, 0x4000, 16384}, {2, 0x8000, 16384}}));
  EXPECT_EQ(c.fixed_region, (AddressRange{0x4000, 0x8000}));
  EXPECT_EQ(c.default_page, 0u);
  EXPECT_EQ(c.mmu_switch_label, ".core.__FAR_CALL");
}

TEST(ShippedPagingTest, ZxnextPairsOf8kPagesThroughMmu6And7) {
  const PagingLoadResult r = loadShipped("zxnext");
  const PagingConfig& c = r.config;
  for (const auto& b : c.banks) {
    EXPECT_EQ(b.id % 2, 0u) << b.id;
    EXPECT_EQ(b.address, 0xC000);
    EXPECT_EQ(b.size, 16384);
  }
  EXPECT_EQ(c.banks.front().id, c.default_page);
  EXPECT_EQ(c.window, (AddressRange{0xC000, 16384}));
  ASSERT_EQ(r.template_objects.size(), 1u);
  // The routine pages with NEXTREG $56 and $57, Z80N instructions.
  DiagnosticSink sink;
  auto image = linkSingleObject(sink, r.template_objects[0]);
  ASSERT_TRUE(image.has_value());
  const std::string bytes = hexBytes(image->image);
  EXPECT_NE(bytes.find("ED 92 56 3C ED 92 57 3D C9"), std::string::npos) << bytes;
}

// Both machines share the site layout: CALL the routine, then the target's
// bank, its address and the caller's bank (255 for a jump).
TEST(ShippedPagingTest, TemplatesCallTheRoutineWithTheSiteData) {
  for (const char* arch : {"zx128k", "zxnext"}) {
    SCOPED_TRACE(arch);
    const PagingLoadResult r = loadShipped(arch, 0x9000);
    const PagingConfig& c = r.config;
    ASSERT_EQ(r.template_objects.size(), 1u);
    EXPECT_EQ(r.template_objects[0].origin, 0x9000u);
    ASSERT_TRUE(c.call_far && c.jp_far);
    EXPECT_EQ(hexBytes(c.call_far->bytes), "CD 00 90 11 33 22 44");
    EXPECT_EQ(c.call_far->slots, (std::vector<FarSlot>{{3, FarSlotKind::target_page},
                                                       {4, FarSlotKind::target_addr},
                                                       {6, FarSlotKind::caller_page}}));
    EXPECT_EQ(hexBytes(c.jp_far->bytes), "CD 00 90 11 33 22 FF");
    EXPECT_EQ(c.jp_far->slots,
              (std::vector<FarSlot>{{3, FarSlotKind::target_page}, {4, FarSlotKind::target_addr}}));
    // The routine and its return stack stay well clear of the window.
    EXPECT_LT(r.template_objects[0].unit_size, 512u);
  }
}

// The build tree lies under the source tree, so the arch folder is found by
// walking up from the test program, as the compiler finds it.
TEST(ShippedPagingTest, FoundBesideTheProgramByArchitectureName) {
  auto found = loadPagingConfig("zx128k", std::nullopt);
  ASSERT_TRUE(found.has_value()) << errorName(found.error());
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->config.banks, loadShipped("zx128k").config.banks);
  auto none = loadPagingConfig("zx48k", std::nullopt);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST(ShippedPagingTest, Zx48kHasNoPagingConfiguration) {
  auto r = loadPagingConfigFrom(kArchDir, "zx48k", std::nullopt);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->has_value());
}

}  // namespace
}  // namespace mvn
