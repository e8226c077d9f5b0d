// The bank layout document checked against a paging configuration: every
// message, the overrides and pins it records, and the asset blocks it reads.
#include "link_fixture.h"
#include "split_fixture.h"

namespace mvn {
namespace {

using namespace test;

// The position here is the unit index used by the pins. The empty name at index 0 is the main
// program, m1 is 1 and m2 is 2.
const std::vector<std::string> kUnits = {"", "m1", "m2"};

// Sets present, without which the checks skip the document, and a path that the diagnostics must
// carry as their file.
BankLayout document(std::vector<BankLayoutBank> banks, std::vector<BinAsset> assets = {}) {
  BankLayout l;
  l.banks = std::move(banks);
  l.bin_assets = std::move(assets);
  l.present = true;
  l.path = "layouts/banks.json";
  return l;
}

BankLayoutBank bank(std::uint32_t id) {
  BankLayoutBank b;
  b.id = id;
  return b;
}

// nullopt leaves a field out of the entry, so that the check has to fill in its default.
BankLayoutBank ranged(std::uint32_t id, std::optional<std::int64_t> address, std::optional<std::int64_t> length) {
  BankLayoutBank b = bank(id);
  b.address = address;
  b.length = length;
  return b;
}

BankLayoutBank pinned(std::uint32_t id, std::vector<std::string> modules) {
  BankLayoutBank b = bank(id);
  b.modules = std::move(modules);
  return b;
}

// Works on a copy of any entry, so exclusion can be combined with a range or with pins to provoke
// the conflicts.
BankLayoutBank excluded(BankLayoutBank b) {
  b.exclude = true;
  return b;
}

TEST(BankLayoutDocumentTest, BankEntryMessages) {
  struct Case {
    const char* what;
    BankLayout doc;
    std::vector<std::string> expected;
  };
  // A missing address defaults to the bank's start, 49152, and a missing length to the rest up to
  // 65536: 65536 - 40000 = 25536. The INT64 cases make sure this arithmetic does not wrap. For
  // INT64_MIN the difference is too large to represent, so the length reported is capped at
  // INT64_MAX.
  const std::vector<Case> cases = {
      {"whole bank", document({bank(3)}), {}},
      {"address below the bank", document({ranged(3, 40000, std::nullopt)}),
       {"bank 3: address 40000/length 25536 falls outside its own 16384-byte range starting at 49152"}},
      {"length 0", document({ranged(3, std::nullopt, 0)}),
       {"bank 3: address 49152/length 0 falls outside its own 16384-byte range starting at 49152"}},
      {"negative length", document({ranged(3, std::nullopt, -5)}),
       {"bank 3: address 49152/length -5 falls outside its own 16384-byte range starting at 49152"}},
      {"past the end", document({ranged(3, 60000, 10000)}),
       {"bank 3: address 60000/length 10000 falls outside its own 16384-byte range starting at 49152"}},
      {"the largest length", document({ranged(3, std::nullopt, INT64_MAX)}),
       {"bank 3: address 49152/length 9223372036854775807 falls outside its own 16384-byte range starting at "
        "49152"}},
      {"the smallest address", document({ranged(3, INT64_MIN, std::nullopt)}),
       {"bank 3: address -9223372036854775808/length 9223372036854775807 falls outside its own 16384-byte range "
        "starting at 49152"}},
      {"id twice", document({bank(3), bank(3)}), {"bank layout names bank id 3 more than once"}},
      {"unknown id", document({bank(9)}), {"bank layout names unknown bank id 9"}},
      {"exclude with range and modules", document({excluded(ranged(4, 50000, std::nullopt))}),
       {"bank 4: exclude cannot be combined with address/length"}},
      {"exclude with modules", document({excluded(pinned(4, {"m1"}))}),
       {"bank 4: exclude cannot be combined with modules/bin_assets"}},
      {"exclude the default page", document({excluded(bank(1))}),
       {"bank 1 cannot be excluded: it is the architecture's default_page"}},
      {"exclude another bank", document({excluded(bank(4))}), {}},
      {"module twice in one entry", document({pinned(3, {"m1", "m1"})}),
       {"bank layout names module 'm1' more than once"}},
      {"module in two entries", document({pinned(3, {"m1"}), pinned(4, {"m2", "m1"})}),
       {"bank layout names module 'm1' more than once"}},
      {"main program", document({pinned(3, {""})}),
       {"bank layout names '', the main program unit, which can never be paged"}},
      {"refused first naming still counts", document({pinned(3, {"zz", "zz"})}),
       {"bank layout names unknown module 'zz'", "bank layout names module 'zz' more than once"}},
      {"checks go on after a problem", document({bank(9), ranged(3, std::nullopt, 0), excluded(bank(1))}),
       {"bank layout names unknown bank id 9",
        "bank 3: address 49152/length 0 falls outside its own 16384-byte range starting at 49152",
        "bank 1 cannot be excluded: it is the architecture's default_page"}},
  };
  const PagingConfig config = smallConfig();
  for (const auto& c : cases) {
    DiagnosticSink sink;
    auto checks = checkBankLayout(sink, c.doc, config, kUnits);
    // Problems in the document go to the sink, and the call still returns a value, even for the
    // cases that expect errors.
    ASSERT_TRUE(checks.has_value()) << c.what;
    // Compares the full list in order, so an extra, missing or reordered message fails the case.
    EXPECT_EQ(messages(sink), c.expected) << c.what;
    for (const auto& d : sink.diagnostics()) {
      EXPECT_EQ(d.kind, DiagnosticKind::error);
      EXPECT_EQ(d.pos.line, 0u);
      EXPECT_EQ(d.file, "layouts/banks.json");  // the layout's problem, not a line of the program
    }
  }
}

TEST(BankLayoutDocumentTest, OverridesPinsAndExclusions) {
  DiagnosticSink sink;
  // Each range leaves out one half: 50000 gets the length 65536 - 50000 = 15536, and length 100
  // gets the address 49152.
  auto checks = checkBankLayout(
      sink, document({ranged(3, 50000, std::nullopt), ranged(4, std::nullopt, 100), pinned(1, {"m2"})}),
      smallConfig(), kUnits);
  ASSERT_TRUE(checks.has_value());
  EXPECT_TRUE(messages(sink).empty());
  // Results are indexed by the bank's position in the configuration, not by its id: banks 1, 3 and
  // 4 are at 0, 1 and 2. Bank 1 has only a pin, so its override stays empty.
  EXPECT_EQ(checks->address_override, (std::vector<std::optional<std::int64_t>>{std::nullopt, 50000, 49152}));
  EXPECT_EQ(checks->length_override, (std::vector<std::optional<std::int64_t>>{std::nullopt, 15536, 100}));
  // Indexed by unit, with a bank position as the value: m2 is unit 2, and its 0 means bank id 1.
  EXPECT_EQ(checks->pin, (std::vector<std::optional<std::size_t>>{std::nullopt, std::nullopt, 0}));
  EXPECT_EQ(checks->default_page_bank, 0u);

  DiagnosticSink sink2;
  auto none = checkBankLayout(sink2, document({excluded(bank(4))}), smallConfig(), kUnits);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->excluded, (std::vector<bool>{false, false, true}));
  // Excluding a bank records no range for it, so all three entries are nullopt.
  EXPECT_EQ(none->address_override, (std::vector<std::optional<std::int64_t>>(3)));
}

TEST(BankLayoutDocumentTest, AbsentDocumentChecksNothing) {
  // Bank 9 is unknown and would be reported if the document were present, so an empty sink proves
  // that it was skipped.
  BankLayout layout = document({bank(9)});
  layout.present = false;
  DiagnosticSink sink;
  auto checks = checkBankLayout(sink, layout, smallConfig(), kUnits);
  ASSERT_TRUE(checks.has_value());
  EXPECT_TRUE(sink.diagnostics().empty());
  // The vector still has one entry per bank, so it can be indexed without asking whether a
  // document was there.
  EXPECT_EQ(checks->excluded.size(), 3u);
}

TEST(BankLayoutDocumentTest, AssetsInBanksAndTheFixedRegion) {
  Scratch scratch;
  scratch.write("assets/a.bin", std::string(16, '\x5A'));
  BankLayoutBank b3 = ranged(3, 60000, std::nullopt);
  // The range runs from 60000 to 65536. Sixteen bytes at 65520 end exactly on the limit, at 65521
  // they run one byte over, and 59999 is one byte too low. The missing file sits between them to
  // show that a failed read does not stop the later checks.
  b3.bin_assets = {{"a.bin", 65520}, {"a.bin", 65521}, {"missing.bin", 60000}, {"a.bin", 59999}};
  // The fixed region ends at 16384 + 32768 = 49152. The first asset starts right at its lower
  // edge, and the second would end at 49156.
  BankLayout doc = document({b3}, {{"a.bin", 16384}, {"a.bin", 49140}});
  // Asset names are resolved against this directory, which also appears in the message for the
  // unreadable file.
  doc.dir = (scratch.path() / "assets").string();
  DiagnosticSink sink;
  auto checks = checkBankLayout(sink, doc, smallConfig(), kUnits);
  ASSERT_TRUE(checks.has_value());
  EXPECT_EQ(messages(sink),
            (std::vector<std::string>{
                "bin_assets: 'a.bin' (16 bytes at $fff1) does not fit bank 3's 5536-byte range starting at $ea60",
                "bin_assets: could not read '" + doc.dir.value() + "/missing.bin': FileNotFound",
                "bin_assets: 'a.bin' (16 bytes at $ea5f) does not fit bank 3's 5536-byte range starting at $ea60",
                "bin_assets: 'a.bin' (16 bytes at $bff4) does not fit the fixed region's 32768-byte range starting "
                "at $4000"}));
  // Refused assets leave no block behind, so two of the six remain, the bank's before the fixed
  // region's.
  ASSERT_EQ(checks->asset_blocks.size(), 2u);
  // This is the bank's id, unlike the pins, which hold a position.
  EXPECT_EQ(checks->asset_blocks[0].page, 3u);
  EXPECT_EQ(checks->asset_blocks[0].load_address, 65520);
  EXPECT_EQ(checks->asset_blocks[0].bytes, std::vector<std::uint8_t>(16, 0x5A));
  EXPECT_FALSE(checks->asset_blocks[1].paged());
  EXPECT_EQ(checks->asset_blocks[1].load_address, 16384);
}

TEST(BankLayoutDocumentTest, FixedAssetWithoutFixedRegionIsRefusedUnread) {
  PagingConfig config = smallConfig();
  config.fixed_region.reset();
  DiagnosticSink sink;
  // The file does not exist and no directory is set. Since the missing region is the only message,
  // the refusal must come before any attempt to read, which would have added an error of its own.
  auto checks = checkBankLayout(sink, document({}, {{"nowhere.bin", 16384}}), config, kUnits);
  ASSERT_TRUE(checks.has_value());
  EXPECT_EQ(messages(sink), (std::vector<std::string>{
                                "bin_assets: 'nowhere.bin' needs a fixed region, but this architecture declares none"}));
}

}  // namespace
}  // namespace mvn
