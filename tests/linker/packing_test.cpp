// Grouping units that share variables, first-fit decreasing packing, the
// assignment of groups to banks, and the joined debug tables.
#include <map>
#include <random>

#include "link_fixture.h"
#include "split_fixture.h"

namespace mvn {
namespace {

using namespace test;

// Places modules in memory banks step by step: shared variables are found, units that share them
// are joined into groups, groups are packed into bins, and bins are handed to banks. The
// Assignment struct holds the inputs of assignBanks for the table cases and for the seeded random
// rounds, with the main program at index 0. Its resetChecks() has to run again after the number of
// banks or the default page changes, and before pins or overrides are set. The remaining tests
// cover the debug tables joined across units and the memory map of one assembled unit.
TEST(PackBanksTest, FirstFitDecreasing) {
  const std::vector<PackCandidate> candidates = {{"a", 9000}, {"b", 9000}, {"c", 7000}};
  // a opens the first bin; b would bring it to 18000, over 16384, and opens a second; c then goes
  // back to the first bin with room, 9000 + 7000 = 16000.
  auto bins = packBanks(candidates, 16384);
  ASSERT_TRUE(bins.has_value());
  ASSERT_EQ(bins->size(), 2u);
  EXPECT_EQ((*bins)[0].items, (std::vector<BankItem>{{"a", 9000}, {"c", 7000}}));
  EXPECT_EQ((*bins)[0].used, 16000);
  EXPECT_EQ((*bins)[1].items, (std::vector<BankItem>{{"b", 9000}}));
}

TEST(PackBanksTest, EqualSizesKeepTheirOrderAndOversizeFails) {
  // Sorting by size puts y first, and it fills a bin of 30 exactly. The three tens must keep their
  // input order x, z, w, which needs a stable order among equal sizes, and they also add up to
  // exactly 30.
  auto bins = packBanks(std::vector<PackCandidate>{{"x", 10}, {"y", 30}, {"z", 10}, {"w", 10}}, 30);
  ASSERT_TRUE(bins.has_value());
  ASSERT_EQ(bins->size(), 2u);
  EXPECT_EQ((*bins)[0].items, (std::vector<BankItem>{{"y", 30}}));
  EXPECT_EQ((*bins)[1].items, (std::vector<BankItem>{{"x", 10}, {"z", 10}, {"w", 10}}));
  // One byte over the capacity fails the whole call, since no bin could ever take the item. An
  // empty list is no error and gives no bins.
  EXPECT_EQ(packBanks(std::vector<PackCandidate>{{"big", 16385}}, 16384).error(), ErrorCode::DoesNotFit);
  EXPECT_TRUE(packBanks(std::vector<PackCandidate>{}, 16384)->empty());
}

TEST(JoinUnitGroupsTest, JoinsAndIgnoresIndexesOutsideTheTable) {
  // Each entry holds its parent's index, and a root holds its own, so four separate groups are the
  // start. A join hangs the root of the first index under the root of the second.
  std::vector<std::int64_t> parent = {0, 1, 2, 3};
  joinUnitGroups(parent, 4, 1, 2);
  joinUnitGroups(parent, 4, 2, 3);
  EXPECT_EQ(parent[1], 2);
  EXPECT_EQ(parent[2], 3);
  joinUnitGroups(parent, 4, 1, 0);  // 1's search path is compressed to its root 3
  EXPECT_EQ(parent[1], 3);
  EXPECT_EQ(parent[3], 0);
  joinUnitGroups(parent, 4, 7, 0);
  std::vector<std::int64_t> broken = {5, -3};  // entries outside the table count as roots
  joinUnitGroups(broken, 2, 0, 1);
  // Entry 0 pointed at 5, outside the table, so 0 is taken as a root and the join overwrites the 5
  // with 1.
  EXPECT_EQ(broken[0], 1);
}

// Inputs of one assignBanks call. units, sizes and checks.pin run in parallel: index 0 is the main
// program and the listed modules start at 1, so share(1, 2) ties the first two modules together.
// Pins are positions in config.banks, not bank ids.
struct Assignment {
  std::vector<ModuleUnit> units;
  std::vector<std::int64_t> sizes;
  std::vector<SharedVariablePair> pairs;
  BankLayoutChecks checks;
  PagingConfig config = smallConfig();

  explicit Assignment(std::vector<std::pair<std::string, std::int64_t>> modules) {
    units.push_back(ModuleUnit{});
    sizes.push_back(100);
    for (auto& [name, size] : modules) {
      units.push_back(ModuleUnit{name, name + ".bas", "", {}, std::nullopt});
      sizes.push_back(size);
    }
    resetChecks();
  }
  // Sizes the per-bank vectors to config.banks and the pins to units, dropping every setting made
  // before. A case that adds a bank or moves the default page therefore calls this first and sets
  // its pins afterwards. default_page_bank stays empty when no bank has the default page's id.
  void resetChecks() {
    checks.excluded.assign(config.banks.size(), false);
    checks.address_override.assign(config.banks.size(), std::nullopt);
    checks.length_override.assign(config.banks.size(), std::nullopt);
    checks.pin.assign(units.size(), std::nullopt);
    checks.default_page_bank.reset();
    for (std::size_t b = 0; b < config.banks.size(); ++b)
      if (config.banks[b].id == config.default_page) checks.default_page_bank = b;
  }
  void share(std::size_t from, std::size_t owner) { pairs.push_back(SharedVariablePair{from, owner, {}}); }

  // Each bank's unit names, "|" between banks.
  std::string run(DiagnosticSink& sink) {
    auto contents = assignBanks(sink, units, sizes, pairs, checks, config);
    EXPECT_TRUE(contents.has_value());
    if (!contents) return "failed";
    // Empty banks keep their separator, so "a||m" means three banks with nothing in the middle
    // one.
    std::string out;
    for (std::size_t b = 0; b < contents->size(); ++b) {
      if (b) out += "|";
      for (std::size_t i = 0; i < (*contents)[b].items.size(); ++i)
        out += (i ? "," : "") + (*contents)[b].items[i].name;
    }
    return out;
  }
};

TEST(AssignBanksTest, GroupsPinsAndPacking) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::int64_t>> modules;
    std::function<void(Assignment&)> setup;
    std::string banks;
    std::vector<std::string> expected;
  };
  // The expected texts rely on smallConfig() giving three banks with ids 1, 3 and 4, bank 1 being
  // the default page. Setups use positions while messages use ids, so a pin of 1 is reported as
  // bank 3.
  const std::vector<Case> cases = {
      {"unrelated modules go to separate bins", {{"a", 9000}, {"b", 9000}}, [](Assignment&) {}, "a|b|", {}},
      {"small modules share a bin", {{"a", 900}, {"b", 9000}}, [](Assignment&) {}, "b,a||", {}},
      {"a chain of shared variables is one group",
       {{"a", 5000}, {"b", 5000}, {"c", 5000}},
       [](Assignment& a) {
         // b is in both pairs, which is enough to join all three: 15000 bytes still fit one bank
         // of 16384.
         a.share(1, 2);
         a.share(2, 3);
       },
       "a,b,c||",
       {}},
      {"sharing with the main program means the default page",
       {{"a", 15000}, {"m", 1000}},
       [](Assignment& a) {
         // Id 4 belongs to the third bank, and resetChecks() has to run for default_page_bank to
         // follow. m is held there by the main program, while a is free and takes the first bank.
         a.config.default_page = 4;
         a.resetChecks();
         a.share(0, 2);
       },
       "a||m",
       {}},
      {"the main group that does not fit names its members",
       {{"a", 9000}, {"m", 9000}},
       [](Assignment& a) {
         // The size in the message is 9000 + 9000; the main program's own 100 bytes are not part
         // of it. Neither module is placed, so all banks stay empty.
         a.share(0, 1);
         a.share(0, 2);
       },
       "||",
       {"modules [a, m] share a variable directly with the main program and must all live in bank 1 "
        "(default_page); their combined size (18000 bytes) does not fit"}},
      {"pinned to the default page joins the main group",
       {{"a", 100}, {"b", 100}},
       [](Assignment& a) {
         // Position 0 is the default page's bank, so b counts with the main group although it
         // shares no variable.
         a.checks.pin[2] = 0;
         a.share(0, 1);
       },
       "a,b||",
       {}},
      {"a pin inside the main group is neither used nor reported",
       {{"a", 100}, {"b", 100}},
       [](Assignment& a) {
         // b reaches the main program through a, and that outweighs its pin to the third bank
         // without a message.
         a.checks.pin[2] = 2;
         a.share(0, 1);
         a.share(1, 2);
       },
       "a,b||",
       {}},
      {"a group pinned apart",
       {{"a", 100}, {"b", 100}, {"c", 100}},
       [](Assignment& a) {
         a.config.banks.push_back({5, 49152, 16384});
         a.resetChecks();
         a.share(1, 2);
         a.share(2, 3);
         // The first member's pin decides: the whole group goes to position 1, bank 3. Each later
         // member with another pin gives one message against a, so b and c are both compared with
         // a and not with each other.
         a.checks.pin[1] = 1;
         a.checks.pin[2] = 2;
         a.checks.pin[3] = 3;
       },
       "|a,b,c||",
       {"modules 'a' and 'b' share a variable and must be in the same bank, but are pinned to different banks (3 "
        "and 4)",
        "modules 'a' and 'c' share a variable and must be in the same bank, but are pinned to different banks (3 "
        "and 5)"}},
      {"pinned modules that do not fit",
       {{"a", 9000}, {"b", 9000}},
       [](Assignment& a) {
         // Together they need 18000 bytes. The group is left out as a whole instead of placing the
         // one that would fit.
         a.checks.pin[1] = 1;
         a.checks.pin[2] = 1;
       },
       "||",
       {"modules [a, b] are pinned to bank 3; their combined size (18000 bytes) does not fit"}},
      {"more bins than banks",
       {{"a", 9000}, {"b", 9000}, {"c", 9000}},
       [](Assignment& a) { a.checks.excluded[2] = true; },
       "a|b|",
       {"Program needs more banks than this architecture declares"}},
      {"a narrowed bank takes the largest group that fits and no bin",
       {{"a", 3000}, {"b", 1500}, {"c", 1200}},
       [](Assignment& a) {
         // Bank position 0 shrinks to 3000 bytes and takes a, which fits exactly. Position 2
         // shrinks to 2000 and takes b, the largest remaining group that fits. c is left for
         // ordinary packing and gets the one full-size bank between them.
         a.checks.address_override[0] = 49152;
         a.checks.length_override[0] = 3000;
         a.checks.address_override[2] = 49152;
         a.checks.length_override[2] = 2000;
       },
       "a|c|b",
       {}},
      {"a narrowed bank its pins fill takes nothing more",
       {{"a", 2000}, {"b", 10}},
       [](Assignment& a) {
         // a uses all 2000 bytes of the narrowed bank, so even the 10 bytes of b must go
         // elsewhere.
         a.checks.address_override[1] = 49152;
         a.checks.length_override[1] = 2000;
         a.checks.pin[1] = 1;
       },
       "b|a|",
       {}},
      {"a bank that repeats an earlier id takes nothing",
       {{"a", 10000}, {"b", 10000}, {"c", 10000}},
       [](Assignment& a) { a.config.banks[2].id = 3; },
       "a|b|",
       {"Program needs more banks than this architecture declares"}},
      {"a bank smaller than the first takes no bin larger than itself",
       {{"a", 10000}, {"b", 10000}, {"c", 10000}},
       [](Assignment& a) { a.config.banks[2].size = 8000; },
       "a|b|",
       {"Program needs more banks than this architecture declares"}},
  };
  for (const auto& c : cases) {
    Assignment a(c.modules);
    // The constructor has already sized the checks, so a setup can index them directly. A fresh
    // Assignment per case keeps changed banks and pins from leaking into the next one.
    c.setup(a);
    DiagnosticSink sink;
    // run() fills the sink, so it must come before the messages are compared.
    EXPECT_EQ(a.run(sink), c.banks) << c.what;
    EXPECT_EQ(messages(sink), c.expected) << c.what;
  }
}

TEST(AssignBanksTest, FreeGroupLargerThanABankFails) {
  Assignment a({{"a", 16385}});
  DiagnosticSink sink;
  // A free group has no bank to name in a message, so the call itself fails. Pinned groups and the
  // main group that do not fit are reported in the sink, and the result stays usable.
  EXPECT_EQ(assignBanks(sink, a.units, a.sizes, a.pairs, a.checks, a.config).error(), ErrorCode::DoesNotFit);
}

TEST(ExpandBinToUnitsTest, GroupsBecomeTheirMembers) {
  std::vector<ModuleUnit> units(4);
  units[1].name = "a";
  units[2].name = "b";
  units[3].name = "c";
  const std::vector<std::int64_t> sizes = {0, 10, 20, 30};
  // The item "a" stands for its whole group, so its 40 is 10 + 30 from units 1 and 3. "loose" has
  // no entry in groups and must pass through with its own size.
  PackBin bin{{{"a", 40}, {"loose", 5}}, 45};
  const std::unordered_map<std::string, std::vector<std::size_t>> groups = {{"a", {1, 3}}};
  const BankContent content = expandBinToUnits(bin, units, sizes, groups);
  EXPECT_EQ(content.items, (std::vector<BankItem>{{"a", 10}, {"c", 30}, {"loose", 5}}));
  EXPECT_EQ(content.total, 45);
}

TEST(FindSharedVariablesTest, PrefixMatchingAndTheLowerIndexedModule) {
  std::vector<ModuleUnit> units(4);
  units[1].name = "lib.m2";
  units[2].name = "other.m2";
  units[3].name = "m3";
  // Units 1 and 2 both end in m2 and so share the prefix "_m2."; the lower index owns the main
  // program's access. "_m2counter" lacks the dot after m2 and matches no module, which leaves two
  // pairs from three accesses.
  units[0].accesses = {{"_m2.counter", "", 1}, {"_m2counter", "", 2}, {"_m3.x", "", 3}};
  units[1].accesses = {{"_m2.shared", "", 4}};  // its own prefix: the other module with that prefix owns it
  const auto pairs = findSharedVariables(units);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].referencing, 0u);
  EXPECT_EQ(pairs[0].owning, 1u);
  EXPECT_EQ(pairs[1].referencing, 0u);
  EXPECT_EQ(pairs[1].owning, 3u);
  EXPECT_EQ(pairs[2].referencing, 1u);
  EXPECT_EQ(pairs[2].owning, 2u);
  EXPECT_EQ(pairs[2].access.line, 4u);
}

// Builds a record whose indexes are local to the unit: every statement points at callable 0 and
// file 1. Each entry added to the debug tables gets an entry in the matching address list, because
// the two are read in parallel.
UnitDebugRecord debugRecord(std::size_t statements, std::size_t callables, std::string file, bool paged,
                            std::uint32_t page) {
  UnitDebugRecord r;
  // File 1 is the unit's own file. For the main record both names are "main.bas", so the merge has
  // to fold them, and its file index 1 becomes 0.
  r.debug.files = {"main.bas", file};
  for (std::size_t i = 0; i < statements; ++i) {
    DebugStatement s;
    s.index = static_cast<std::uint32_t>(i);
    s.callable_index = 0;
    s.file_index = 1;
    r.debug.statements.push_back(s);
    r.addresses.statement_addresses.push_back(static_cast<std::uint16_t>(0x8000 + i));
  }
  for (std::size_t i = 0; i < callables; ++i) {
    DebugCallable c;
    c.label = file + ".f" + std::to_string(i);
    c.file_index = 1;
    r.debug.callables.push_back(c);
    r.addresses.callable_addresses.push_back({});
  }
  r.paged = paged;
  r.page = page;
  return r;
}

TEST(MergeUnitDebugTablesTest, RenumbersAndTiesCallsAcrossUnits) {
  // These counts are the offsets for the next unit: the module's statement 0 becomes 10 and its
  // callable 0 becomes 3.
  UnitDebugRecord main = debugRecord(10, 3, "main.bas", false, 0);
  main.addresses.callback_address = 0x8123;
  DebugCallSite call;
  call.callee_label = "m.bas.f1";  // a routine of the module
  call.caller_index = 2;
  call.statement_index = 4;
  main.debug.call_sites.push_back(call);
  main.addresses.call_site_addresses.push_back(0x8010);
  UnitDebugRecord module = debugRecord(2, 2, "m.bas", true, 3);
  DebugVariable v;
  // A scope is a callable index too, so it moves by the same offset, from 0 to 3.
  v.scope = 0;
  v.file_index = 1;
  module.debug.variables.push_back(v);
  module.addresses.variable_addresses.push_back(0xC000);
  DebugCallSite inner;
  inner.callee_index = 0;
  inner.statement_index = 1;
  module.debug.call_sites.push_back(inner);
  // A call site without an address still needs its entry, or the addresses would no longer line up
  // with the call sites.
  module.addresses.call_site_addresses.push_back(std::nullopt);
  module.addresses.callback_address = 0xC100;  // a paged unit's is not the baseline

  const std::vector<UnitDebugRecord> records = {main, module};
  const MergedDebugTables merged = mergeUnitDebugTables(records);
  EXPECT_EQ(merged.files, (std::vector<std::string>{"main.bas", "m.bas"}));
  ASSERT_EQ(merged.statements.size(), 12u);
  EXPECT_EQ(merged.statements[10].index, 10u);
  EXPECT_EQ(merged.statements[10].callable_index, 3u);
  EXPECT_EQ(merged.statements[10].file_index, 1u);
  EXPECT_EQ(merged.statements[10].partition, 3u);
  EXPECT_FALSE(merged.statements[0].partition.has_value());
  EXPECT_EQ(merged.statements[0].file_index, 0u);
  EXPECT_EQ(merged.statement_addresses.size(), 12u);
  ASSERT_EQ(merged.callables.size(), 5u);
  EXPECT_EQ(merged.callables[3].partition, 3u);
  ASSERT_EQ(merged.call_sites.size(), 2u);
  EXPECT_EQ(merged.call_sites[0].callee_index, 4u);  // tied by label to the module's callable 1
  EXPECT_EQ(merged.call_sites[0].caller_index, 2u);
  EXPECT_EQ(merged.call_sites[1].callee_index, 3u);
  // Local statement 1 plus the main unit's ten statements.
  EXPECT_EQ(merged.call_sites[1].statement_index, 11u);
  ASSERT_EQ(merged.variables.size(), 1u);
  EXPECT_EQ(merged.variables[0].scope, 3u);
  EXPECT_EQ(merged.variables[0].bank, 3u);
  EXPECT_EQ(merged.variable_addresses, (std::vector<OptionalAddress>{0xC000}));
  EXPECT_EQ(merged.main_baseline, 0x8123);
}

TEST(MemoryMapTest, AddressLabelsSortedWithoutDebugLabels) {
  ModuleUnit unit{"", "main.bas", R"( org 16
start:
 nop
 NAMESPACE core
__START_PROGRAM:
 nop
 NAMESPACE .
f__DBGEND:
f__leave:
.u.__STMT_1:
same_b:
same_a:
value equ 5
 ret
)",
                  {},
                  std::nullopt};
  DiagnosticSink sink;
  auto assembled = assembleUnit(sink, unit, std::nullopt, CompileOptions{}, FarCallSizing{}, ArchTable{});
  ASSERT_TRUE(assembled.has_value());
  ASSERT_FALSE(sink.hasErrors()) << ::testing::PrintToString(lines(sink));
  // org 16 is 0x10, and each nop moves on by one byte. Three labels share 0x12 and are listed by
  // name, so same_a comes before same_b. value is a constant rather than an address, and the
  // __DBGEND and __STMT_ labels are debug marks, so none of them appears.
  EXPECT_EQ(assembled->memory_map, "0010: .start\n0011: .core.__START_PROGRAM\n0012: .f__leave\n0012: .same_a\n0012: .same_b");
  EXPECT_EQ(assembled->object.origin, 16u);
  // Two nops and a ret, one byte each; labels and equ add nothing.
  EXPECT_EQ(assembled->object.unit_size, 3u);
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

using namespace test;

// Over random programs: no module lands twice or nowhere without a message, and
// no bank holds more than it can.
TEST(AssignBanksPropertyTest, EveryModuleOnceAndNoBankOverfull) {
  // The fixed seed lets a failing round be run again with the same build.
  std::mt19937 random(1234);
  for (int round = 0; round < 300; ++round) {
    const int modules = 1 + static_cast<int>(random() % 12);
    std::vector<std::pair<std::string, std::int64_t>> list;
    for (int m = 0; m < modules; ++m)
      list.emplace_back("m" + std::to_string(m), 1 + static_cast<std::int64_t>(random() % 9000));
    Assignment a(list);
    if (random() % 3 == 0) a.config.banks[2].size = 4000;
    // Has to come before the pins and overrides below, which it would clear.
    a.resetChecks();
    // The referencing unit may be 0, the main program, and may even equal the owner. The owner is
    // a module, from 1 up.
    for (int p = 0; p < modules / 2; ++p)
      a.share(random() % (modules + 1), 1 + random() % modules);
    // Pins are drawn without regard to the shared pairs, so contradicting pins within a group do
    // occur.
    for (int m = 1; m <= modules; ++m)
      if (random() % 5 == 0) a.checks.pin[m] = random() % a.config.banks.size();
    if (random() % 4 == 0) {
      a.checks.address_override[1] = 49152;
      a.checks.length_override[1] = 1 + static_cast<std::int64_t>(random() % 16384);
    }
    DiagnosticSink sink;
    auto contents = assignBanks(sink, a.units, a.sizes, a.pairs, a.checks, a.config);
    // A module stays at or below 9000 bytes, but a group may add up to more than any bank holds.
    // That is an accepted outcome, and such a round has no contents to check.
    if (!contents) {
      EXPECT_EQ(contents.error(), ErrorCode::DoesNotFit);
      continue;
    }
    std::map<std::string, int> seen;
    for (std::size_t b = 0; b < contents->size(); ++b) {
      std::int64_t total = 0;
      for (const auto& item : (*contents)[b].items) {
        ++seen[item.name];
        total += item.size;
      }
      EXPECT_EQ(total, (*contents)[b].total) << round;
      // An overridden length replaces the bank's size as the limit.
      EXPECT_LE(total, a.checks.length_override[b].value_or(a.config.banks[b].size)) << round;
    }
    for (const auto& [name, count] : seen) EXPECT_EQ(count, 1) << name << " round " << round;
    // With errors reported, modules may be left out. Without them, the right number of names, each
    // seen once, means every module was placed; the main program is not listed among the items.
    if (!sink.hasErrors()) {
      EXPECT_EQ(seen.size(), static_cast<std::size_t>(modules)) << round;
    }
  }
}

}  // namespace
}  // namespace mvn
