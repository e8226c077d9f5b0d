// The split build end to end over hand-written assembly units: what each unit's
// compile is asked for, where the units land, the blocks of the banked result,
// the window and asset checks, and the errors that stop the layout.
#include <fmt/format.h>

#include <algorithm>

#include "link_fixture.h"
#include "split_fixture.h"

namespace mvn {
namespace {

using namespace test;

// Two switchable 16 KiB banks, 1 and 3, share the window at $C000; $4000-$BFFF is fixed. The
// switch routine is a single ret, and a far call takes 6 bytes: 3 for the call, 1 for the page, 2
// for the address. `extra` goes in right after the relax value, so it has to begin with a comma.
std::string pagingJson(bool relax, std::string extra = "") {
  return R"({
 "banks": [{"id": 1, "address": 49152, "size": 16384}, {"id": 3, "address": 49152, "size": 16384}],
 "window": {"start": 49152, "length": 16384},
 "fixed_banks": [{"id": 5, "address": 16384, "size": 16384}, {"id": 2, "address": 32768, "size": 16384}],
 "fixed_region": {"start": 16384, "length": 32768},
 "default_page": 1,
 "requires": ["paging.asm"],
 "relax_same_page": )" +
         std::string(relax ? "true" : "false") + extra + R"(,
 "mmu_switch": {"embedded": {"asm_text": " PUBLIC sw\nsw:\n ret\n", "org": 40000}},
 "call_far": " call sw\n defb TARGET_PAGE\n defw TARGET_ADDR\n"
})";
}

// Assembles to 13 bytes, two far calls of 6 and a ret, which puts the switch routine behind it at
// $800D.
const std::string kSplitMain = R"( org 32768
 EXTERN _m1.entry, _m2.entry
main:
 call far _m1.entry
 call far _m2.entry
 ret
)";

// Compares the end of a line, so a test may leave out the file name and position in front of the
// message.
bool hasLine(const std::vector<std::string>& lines, std::string_view text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.ends_with(text); });
}

// One build with its own scratch folder and architecture files. A test fills in `fake` and
// `options`, then calls layout() to stop after placement or build() to go on to the blocks; `fake`
// records what the compiles were asked for.
struct SplitRun {
  Scratch scratch;
  FakeFrontEnd fake;
  CompileOptions options = testOptions();
  // Has to stay below `scratch`: members are initialized in the order of declaration, and
  // writeArch needs the folder.
  std::string arch;

  explicit SplitRun(const std::string& paging = pagingJson(false)) : arch(writeArch(scratch, paging)) {}

  Result<BankLayoutResult> layout() {
    const SplitFrontEnd fe = fake.make(scratch, arch);
    return layoutBanks("main text", "main.bas", options, fe);
  }
  Result<BankedBuildResult> build() {
    const SplitFrontEnd fe = fake.make(scratch, arch);
    return buildSplitModules("main text", "main.bas", options, fe);
  }
};

TEST(SplitBuildTest, TwoModulesInTwoBanksReachedByFarCalls) {
  SplitRun run;
  run.fake.main_assembly = kSplitMain;
  // Two modules of 9000 bytes make 18000, more than the 16384 of one bank, so they are forced into
  // different banks.
  run.fake.modules = {{"lib.m1", moduleOfSize("_m1.entry", 9000), {}, {"_rt.a"}},
                      {"m2", moduleOfSize("_m2.entry", 9000), {}, {"_rt.b"}}};
  run.options.optimization_level = 3;
  auto result = run.build();
  ASSERT_TRUE(result.has_value()) << errorName(result.error());
  ASSERT_FALSE(result->has_errors) << ::testing::PrintToString(result->diagnostic_lines);

  // What each compile was asked for: modules first, at level 1; the main unit last.
  ASSERT_EQ(run.fake.contexts.size(), 3u);
  // The requested level 3 reaches the main unit alone.
  EXPECT_EQ(run.fake.levels, (std::vector<int>{1, 1, 3}));
  const auto& m1 = run.fake.contexts[0];
  EXPECT_EQ(m1.module_name, "lib.m1");
  // The prefix comes from the last part of the dotted name: lib.m1 gives _m1.
  EXPECT_EQ(m1.own_prefix, "_m1.");
  EXPECT_TRUE(m1.module_unit && m1.split_build && m1.cross_module_check && m1.record_cross_module_accesses);
  EXPECT_TRUE(m1.export_labels.empty());
  const auto& main = run.fake.contexts[2];
  EXPECT_FALSE(main.module_unit);
  EXPECT_TRUE(main.module_name.empty() && main.own_prefix.empty());
  EXPECT_EQ(main.module_prefixes, (std::vector<std::string>{"_m1.", "_m2."}));
  // The labels the modules listed in their own fake results, handed to the main unit. This is why
  // it has to be compiled last.
  EXPECT_EQ(main.export_labels, (std::vector<std::string>{"_rt.a", "_rt.b"}));
  EXPECT_EQ(main.module_runtime_files, (std::vector<std::string>{"paging.asm"}));
  EXPECT_EQ(main.paging_requires, (std::vector<std::string>{"paging.asm"}));

  // The fixed region (main and the switch routine behind it), then one block per bank.
  const auto& blocks = result->layout.blocks;
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_FALSE(blocks[0].paged());
  EXPECT_EQ(blocks[0].load_address, 0x8000);
  EXPECT_EQ(blocks[0].bytes.size(), 6u + 6u + 1u + 1u);
  const int sw = 13;  // the routine's low address byte: $800D
  // Each far call reads: call $800D, page 1 or 3, address $C000. The two C9 at the end are the
  // main unit's ret and the routine's.
  EXPECT_EQ(hexBytes(blocks[0].bytes), fmt::format("CD {:02X} 80 01 00 C0 CD {:02X} 80 03 00 C0 C9 C9", sw, sw));
  EXPECT_EQ(blocks[1].page, 1u);
  EXPECT_EQ(blocks[1].load_address, 0xC000);
  EXPECT_EQ(blocks[1].bytes.size(), 9000u);
  EXPECT_EQ(blocks[2].page, 3u);
  EXPECT_EQ(result->layout.origin, 0x8000);
  EXPECT_EQ(result->layout.entry, 0x8000);
  // The main unit has no page of its own; it is listed under 02, the fixed bank that covers $8000.
  EXPECT_EQ(result->memory_map, "01::C000: ._m1.entry\n02::8000: .main\n03::C000: ._m2.entry");
  EXPECT_TRUE(result->debug_sidecar.empty());
}

TEST(SplitBuildTest, MainUnitGetsWhatEveryModuleNeeds) {
  SplitRun run;
  run.fake.main_assembly = " org 32768\n ret\n";
  // The two modules overlap in mul.asm and .core.X, and each raises one of the two flags, so the
  // test can tell a union from a plain concatenation or from taking the last module's answer.
  FakeModule a{"a", " nop\n"};
  a.required_files = {"print.asm", "mul.asm"};
  a.used_labels = {".core.X"};
  a.exports = {"_rt.z", "_rt.a"};
  a.print_used = true;
  FakeModule b{"b", " nop\n"};
  b.required_files = {"mul.asm"};
  b.used_labels = {".core.A", ".core.X"};
  b.bounds_used = true;
  run.fake.modules = {a, b};
  auto layout = run.layout();
  ASSERT_TRUE(layout.has_value());
  ASSERT_FALSE(layout->has_errors) << ::testing::PrintToString(layout->diagnostic_lines);
  ASSERT_EQ(run.fake.contexts.size(), 3u);
  const ModuleCompileContext& main = run.fake.contexts.back();
  // Sorted and without duplicates: mul.asm was asked for twice. paging.asm comes from the
  // configuration's own list, not from a module.
  EXPECT_EQ(main.module_runtime_files, (std::vector<std::string>{"mul.asm", "paging.asm", "print.asm"}));
  EXPECT_EQ(main.module_runtime_labels, (std::vector<std::string>{".core.A", ".core.X"}));
  EXPECT_EQ(main.export_labels, (std::vector<std::string>{"_rt.a", "_rt.z"}));
  // A flag set by one module is enough: print_used comes from a, the bounds flag from b.
  EXPECT_TRUE(main.print_used);
  EXPECT_TRUE(main.local_array_bounds_used);
  // A module's own context carries none of it.
  EXPECT_TRUE(run.fake.contexts[1].module_runtime_files.empty());
  EXPECT_FALSE(run.fake.contexts[1].print_used);
  EXPECT_EQ(run.fake.contexts[1].own_prefix, "_b.");
}

TEST(SplitBuildTest, LayoutResultListsUnitsObjectsAndTheReloadedConfiguration) {
  SplitRun run;
  run.fake.main_assembly = kSplitMain;
  // At 150 bytes together the modules fit one bank, unlike the 9000-byte pair above.
  run.fake.modules = {{"m1", moduleOfSize("_m1.entry", 100)}, {"m2", moduleOfSize("_m2.entry", 50)}};
  auto layout = run.layout();
  ASSERT_TRUE(layout.has_value());
  ASSERT_FALSE(layout->has_errors) << ::testing::PrintToString(layout->diagnostic_lines);
  ASSERT_EQ(layout->placed_units.size(), 3u);
  EXPECT_EQ(layout->placed_units[0].address, 0x8000);
  EXPECT_FALSE(layout->placed_units[0].paged);
  // Both fit one bin: the default page's bank, one after the other.
  EXPECT_EQ(layout->placed_units[1].unit.name, "m1");
  EXPECT_EQ(layout->placed_units[1].address, 0xC000);
  EXPECT_EQ(layout->placed_units[2].address, 0xC000 + 100);
  EXPECT_EQ(layout->placed_units[2].page, 1u);
  // One more than the placed units: the main unit, the two modules, then the switch routine at the
  // end.
  ASSERT_EQ(layout->objects.size(), 4u);
  EXPECT_EQ(layout->objects[1].page, 1u);
  // The configuration gives the routine an org of 40000, but the layout moves it to the end of the
  // main unit, 13 bytes in.
  EXPECT_EQ(layout->objects[3].origin, 0x8000u + 13);  // the routine, right behind the main unit
  EXPECT_EQ(layout->paging.default_page, 1u);
}

TEST(SplitBuildTest, RelaxedSamePageCallsShrinkAndMoveTheNextUnitDown) {
  SplitRun run(pagingJson(true));
  run.fake.main_assembly = " org 32768\n ret\n";
  // In its far form m1 takes 6 + 1 = 7 bytes and m2 would start at $C007. Both end up in bank 1,
  // so the call shrinks to a plain 3-byte CALL, m1 to 4 bytes, and m2 moves down to $C004.
  run.fake.modules = {{"m1", " PUBLIC _m1.f\n EXTERN _m2.g\n_m1.f:\n call far _m2.g\n ret\n"},
                      {"m2", " PUBLIC _m2.g\n_m2.g:\n ret\n"}};
  auto result = run.build();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_errors) << ::testing::PrintToString(result->diagnostic_lines);
  ASSERT_EQ(result->layout.blocks.size(), 2u);
  EXPECT_EQ(result->layout.blocks[1].page, 1u);
  // CALL $C004 and ret from m1, then the ret of m2. An address of $C007 would mean that m2 was not
  // placed again after the call shrank.
  EXPECT_EQ(hexBytes(result->layout.blocks[1].bytes), "CD 04 C0 C9 C9");
}

TEST(SplitBuildTest, MainUnitReachingIntoTheWindow) {
  struct Case {
    int mainBytes;
    bool refused;
  };
  // The routine behind the main unit is one byte: it counts toward the extent.
  for (const Case c : {Case{16383, false}, Case{16384, true}}) {
    SplitRun run;
    run.fake.main_assembly = " org 32768\n defs " + std::to_string(c.mainBytes) + ",0\n";
    auto result = run.build();
    ASSERT_TRUE(result.has_value());
    const std::string message =
        "main.bas: error: --org 32768 places the main unit inside the switchable paging window ($c000-$ffff); "
        "choose an org outside it";
    EXPECT_EQ(result->has_errors, c.refused) << c.mainBytes;
    EXPECT_EQ(hasLine(result->diagnostic_lines, message), c.refused) << c.mainBytes;
    // A refused program yields no blocks at all, so nothing can be written from it.
    EXPECT_EQ(result->layout.blocks.empty(), c.refused);
  }
}

TEST(SplitBuildTest, MainUnitFillingMemoryIsTheProgramsErrorNotAnInternalOne) {
  // A large heap makes the main unit end at or past $10000: the switch routine
  // that follows it has no room (it was an assembly error of the routine).
  struct Case {
    int mainBytes;
    std::string message;
  };
  // 32768 bytes from $8000 fill memory to $FFFF and leave the routine to start at $10000. With
  // 32769 the main unit itself is one byte too long, which is a different message.
  const Case cases[] = {
      {32768, "main.bas: error: the paging switch routine placed after the main unit (at $10000) does not fit below "
              "$10000; choose a smaller heap (-H) or a lower org"},
      {32769, "main.bas: error: the main unit ends at $10000, past $FFFF (origin $8000, 32769 bytes): 1 bytes too many"},
  };
  for (const auto& c : cases) {
    SplitRun run;
    run.fake.main_assembly = " org 32768\n defs " + std::to_string(c.mainBytes) + ",0\n";
    auto result = run.build();
    ASSERT_TRUE(result.has_value()) << errorName(result.error());
    EXPECT_TRUE(result->has_errors) << c.mainBytes;
    // Looks for the one message and tolerates others: a main unit this long also covers the
    // window.
    EXPECT_TRUE(hasLine(result->diagnostic_lines, c.message)) << ::testing::PrintToString(result->diagnostic_lines);
  }
}

TEST(SplitBuildTest, UnitsThatGrowInTheSecondPassDoNotSpillPastTheBank) {
  // A two-byte trampoline: relaxed same-bank calls (three bytes) are longer.
  std::string paging = pagingJson(true);
  // Replaces the text from the call_far key to its end, so the new text has to close the JSON
  // object itself.
  paging.replace(paging.find("\"call_far\""), std::string::npos,
                 "\"call_far\": \" rst 8\\n defb TARGET_PAGE\\n\"\n}");
  SplitRun run(paging);
  run.fake.main_assembly = " org 32768\n ret\n";
  // Measured with two-byte far calls, m1 takes 16370 + 5 * 2 = 16380 bytes and m2 the last 4 of
  // the bank. Once the calls are relaxed to three bytes, m1 grows to 16370 + 15 = 16385, one byte
  // past the end.
  std::string m1 = " PUBLIC _m1.f\n EXTERN _m2.g\n_m1.f:\n defs 16370,0\n";
  for (int i = 0; i < 5; ++i) m1 += " call far _m2.g\n";
  run.fake.modules = {{"m1", m1}, {"m2", " PUBLIC _m2.g\n_m2.g:\n defs 4,0\n"}};
  auto layout = run.layout();
  ASSERT_TRUE(layout.has_value()) << errorName(layout.error());
  EXPECT_TRUE(layout->has_errors);
  // m2 follows m1 and is pushed to $C000 + 16385 = $10001, or 65537. That is no valid ORG, which
  // explains the assembler's message between the two about the bank.
  EXPECT_EQ(layout->diagnostic_lines,
            (std::vector<std::string>{"main.bas: error: 'm1' runs past the end of bank 1 ($c000-$ffff)",
                                      "main.bas:1: error: Memory ORG out of range [0 .. 65535]. Current value: 65537",
                                      "main.bas: error: 'm2' runs past the end of bank 1 ($10001-$ffff)"}));
}

TEST(SplitBuildTest, AssetChecksAgainstCodeAndEachOther) {
  SplitRun run;
  run.fake.main_assembly = " org 32768\n defs 32,0\n";
  run.fake.modules = {{"m1", moduleOfSize("_m1.entry", 64)}};
  const std::string dir = run.scratch.path().string();
  // The lengths decide the overlaps below: 16 bytes from $C030 end at $C03F, 24 from $4008 at
  // $401F.
  run.scratch.write("a16.bin", std::string(16, '\1'));
  run.scratch.write("a24.bin", std::string(24, '\2'));
  BankLayout& doc = run.options.bank_layout;
  doc.present = true;
  // Asset names are relative, and this folder is where they were written.
  doc.dir = dir;
  BankLayoutBank b3;
  b3.id = 3;
  b3.bin_assets = {{"a16.bin", 0xC000}};  // another bank than the module's: no clash
  BankLayoutBank b1;
  b1.id = 1;
  // m1 takes 64 bytes of bank 1, $C000-$C03F, so the asset covers exactly its last 16.
  b1.bin_assets = {{"a16.bin", 0xC030}};
  doc.banks = {b3, b1};
  // The first two collide with each other in $4008-$400F, away from the code. The third starts
  // right behind the 32 bytes of the main unit, where the switch routine sits.
  doc.bin_assets = {{"a16.bin", 0x4000}, {"a24.bin", 0x4008}, {"a16.bin", 0x8020}};
  auto layout = run.layout();
  ASSERT_TRUE(layout.has_value());
  EXPECT_TRUE(layout->has_errors);
  EXPECT_EQ(layout->diagnostic_lines,
            (std::vector<std::string>{
                "--bank-layout: error: bin_assets: a 16-byte asset at $c030 overlaps 'm1' ($c000-$c03f)",
                "--bank-layout: error: bin_assets: two assets overlap at $4008-$400f",
                // The switch routine right behind the main program is part of it.
                "--bank-layout: error: bin_assets: a 16-byte asset at $8020 overlaps 'the main program' ($8000-$8020)",
            }));
}

// Two kinds of failure appear here. Errors in the source texts come back as a good result with
// has_errors and lines to print; an architecture without paging, a unit larger than a bank or an
// empty front end come back as an error code.
TEST(SplitBuildTest, ErrorsThatStopTheLayout) {
  {
    SplitRun run;
    run.fake.main_assembly = kSplitMain;
    run.fake.modules = {{"m1", moduleOfSize("_m1.entry", 1)}, {"m2", moduleOfSize("_m2.entry", 1)}};
    run.fake.failing = {{"m1", "broken"}};
    auto result = run.build();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->has_errors);
    EXPECT_EQ(run.fake.contexts.size(), 1u);  // m2 and the main program are never compiled
    EXPECT_TRUE(hasLine(result->diagnostic_lines, "m1.bas:1: error: broken"));
  }
  {
    SplitRun run;
    // The operand is missing, so the error comes from the assembler and not from the fake compile.
    run.fake.main_assembly = " org 32768\n ld a,\n";
    auto result = run.build();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->has_errors);
    EXPECT_FALSE(result->diagnostic_lines.empty());
    EXPECT_TRUE(result->layout.blocks.empty());
  }
  {
    SplitRun run;
    run.options.arch = "nosuch";
    run.fake.main_assembly = kSplitMain;
    EXPECT_EQ(run.build().error(), ErrorCode::ArchHasNoPagingConfig);
  }
  {
    SplitRun run;
    run.fake.main_assembly = kSplitMain;
    // One byte more than a bank holds, so no arrangement of the units can help.
    run.fake.modules = {{"m1", moduleOfSize("_m1.entry", 16385)}};
    EXPECT_EQ(run.build().error(), ErrorCode::DoesNotFit);
  }
  {
    // Nothing is filled in, so the build has to stop before it calls into the front end.
    SplitFrontEnd none;
    EXPECT_EQ(buildSplitModules("", "main.bas", testOptions(), none).error(), ErrorCode::NotBuiltYet);
  }
}

TEST(SplitBuildTest, TooFewBanksStillRunsThePlacementChecks) {
  SplitRun run;
  run.fake.main_assembly = " org 32768\n defs 16384,0\n";  // reaches into the window
  // A bank holds one module of 9000 bytes and there are two banks, so the third module finds no
  // place.
  run.fake.modules = {{"m1", moduleOfSize("_m1.entry", 9000)},
                      {"m2", moduleOfSize("_m2.entry", 9000)},
                      {"m3", moduleOfSize("_m3.entry", 9000)}};
  auto layout = run.layout();
  ASSERT_TRUE(layout.has_value());
  EXPECT_TRUE(layout->has_errors);
  // Running out of banks is reported without ending the layout, so the window error appears in the
  // same run. The order of the two lines is part of the check.
  EXPECT_EQ(layout->diagnostic_lines,
            (std::vector<std::string>{
                "main.bas: error: Program needs more banks than this architecture declares",
                "main.bas: error: --org 32768 places the main unit inside the switchable paging window "
                "($c000-$ffff); choose an org outside it"}));
  // Every unit is still assembled at full size after the earlier errors.
  ASSERT_EQ(layout->placed_units.size(), 3u);
  EXPECT_EQ(layout->placed_units[0].size, 16384);
  EXPECT_EQ(layout->placed_units[2].size, 9000 + 0);
  EXPECT_EQ(layout->objects[2].unit_size, 9000u);
}

TEST(SplitBuildTest, UnitsThatDoNotLandWhereTheyWereLaidOut) {
  // A module with an ORG of its own would be written over its neighbours.
  SplitRun run;
  run.fake.main_assembly = " org 32768\n ret\n";
  // 50000 is $C350, inside the bank but not at $C000 where the layout put the module. The size
  // matches, so the address alone has to give it away.
  run.fake.modules = {{"m1", " org 50000\n nop\n"}};
  auto layout = run.layout();
  ASSERT_TRUE(layout.has_value());
  EXPECT_TRUE(layout->has_errors);
  EXPECT_TRUE(hasLine(layout->diagnostic_lines, "error: 'm1' was laid out as 1 bytes at $c000, but assembles to 1 "
                                                "bytes at $c350"))
      << ::testing::PrintToString(layout->diagnostic_lines);

  SplitRun elsewhere;
  // 30000 is $7530, while the main unit is laid out at the origin from the options, $8000. The
  // same check thus covers unpaged units.
  elsewhere.fake.main_assembly = " org 30000\n ret\n";
  auto main = elsewhere.layout();
  ASSERT_TRUE(main.has_value());
  EXPECT_TRUE(hasLine(main->diagnostic_lines, "error: 'the main program' was laid out as 1 bytes at $8000, but "
                                              "assembles to 1 bytes at $7530"))
      << ::testing::PrintToString(main->diagnostic_lines);
}

// Debug tables of a unit with one file, one callable and one statement in it. The statement's
// address comes from the label made of `prefix` and __STMT_0, which the unit's assembly text has
// to define.
DebugInfo oneStatement(std::string file, std::string prefix, std::string callable) {
  DebugInfo d;
  d.files = {std::move(file)};
  d.prefix = std::move(prefix);
  d.statements.push_back(DebugStatement{});
  // Counts within this unit. Joining the units has to shift it, since every table made here starts
  // again at 0.
  d.statements.back().callable_index = 0;
  DebugCallable c;
  c.label = std::move(callable);
  d.callables.push_back(c);
  return d;
}

TEST(SplitBuildTest, DebugSidecarFromTheJoinedTables) {
  SplitRun run;
  run.options.debug = true;
  run.fake.main_assembly = " org 32768\n EXTERN _m1.f\n.main.__STMT_0:\n call far _m1.f\n ret\n";
  run.fake.main_debug = oneStatement("main.bas", ".main", ".core.__MAIN_PROGRAM__");
  // The nop puts both the statement label and _m1.f at $C001, so an address taken from the start
  // of the bank would show.
  run.fake.modules = {{"m1", " PUBLIC _m1.f\n nop\n.m1.__STMT_0:\n_m1.f:\n ret\n", {}, {},
                       oneStatement("m1.bas", ".m1", "_m1.f")}};
  // Keeps what the callback was given, so that it can be checked after the build has returned.
  struct Seen {
    MergedDebugTables tables;
    std::size_t imageBytes = 0;
    std::string arch;
    bool banked = false;
  } seen;
  SplitFrontEnd fe = run.fake.make(run.scratch, run.arch);
  // Stands in for the real writer: it records its arguments, and the text it returns must come
  // back unchanged in debug_sidecar.
  fe.write_debug_sidecar = [&](const MergedDebugTables& tables, std::span<const std::uint8_t> image,
                               std::string_view arch, const PagingConfig* codeBank) -> Result<std::string> {
    seen = {tables, image.size(), std::string(arch), codeBank != nullptr};
    return std::string("sidecar");
  };
  auto result = buildSplitModules("", "main.bas", run.options, fe);
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_errors) << ::testing::PrintToString(result->diagnostic_lines);
  EXPECT_EQ(result->debug_sidecar, "sidecar");
  EXPECT_EQ(seen.arch, "test");
  EXPECT_TRUE(seen.banked);
  // 6 + 1 + 1 + 2 = 10 bytes: the image is joined without the gap between $8008 and $C000.
  EXPECT_EQ(seen.imageBytes, 6u + 1u + 1u + 2u);  // main, the switch routine, then bank 1
  EXPECT_EQ(seen.tables.files, (std::vector<std::string>{"main.bas", "m1.bas"}));
  ASSERT_EQ(seen.tables.statements.size(), 2u);
  // Both units numbered their statement and callable 0; behind those of the main unit, the
  // module's become 1.
  EXPECT_EQ(seen.tables.statements[1].index, 1u);
  EXPECT_EQ(seen.tables.statements[1].callable_index, 1u);
  EXPECT_EQ(seen.tables.statements[1].partition, 1u);
  EXPECT_EQ(seen.tables.statement_addresses, (std::vector<OptionalAddress>{0x8000, 0xC001}));
  ASSERT_EQ(seen.tables.callable_addresses.size(), 2u);
  EXPECT_EQ(seen.tables.callable_addresses[1].entry, 0xC001);
  // The memory map leaves the statement labels out.
  EXPECT_EQ(result->memory_map, "01::C001: ._m1.f");

  // With debug on, a missing callback is an error code and not a build that quietly lacks its
  // sidecar.
  fe.write_debug_sidecar = nullptr;
  EXPECT_EQ(buildSplitModules("", "main.bas", run.options, fe).error(), ErrorCode::NotBuiltYet);
}

TEST(SplitBuildTest, DebugSidecarWithoutPagedUnitsHasNoCodeBank) {
  SplitRun run;
  run.options.debug = true;
  run.fake.main_assembly = " org 32768\n ret\n";
  // Starts as true, so the check at the end passes only if the callback ran and was given a null
  // configuration.
  bool banked = true;
  SplitFrontEnd fe = run.fake.make(run.scratch, run.arch);
  fe.write_debug_sidecar = [&](const MergedDebugTables&, std::span<const std::uint8_t>, std::string_view,
                               const PagingConfig* codeBank) -> Result<std::string> {
    banked = codeBank != nullptr;
    return std::string();
  };
  auto result = buildSplitModules("", "main.bas", run.options, fe);
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_errors);
  EXPECT_FALSE(banked);
}

}  // namespace
}  // namespace mvn

namespace mvn {
namespace {

using namespace test;

TEST(ListUsedModulesTest, ModulesOfTheMainProgramAndItsPreprocessorErrors) {
  Scratch scratch;
  scratch.write("mods/m2.bas", "SUB hello\nEND SUB\n");
  // A dot in a module name stands for a folder: lib.m3 is looked up as lib/m3.bas below the module
  // folder.
  scratch.write("mods/lib/m3.bas", "SUB there\nEND SUB\n");
  CompileOptions options;
  options.module_dirs = {(scratch.path() / "mods").string()};
  auto list = listUsedModules("USE m2\nUSE lib.m3\nPRINT 1\n", "main.bas", options);
  ASSERT_TRUE(list.has_value()) << errorName(list.error());
  EXPECT_FALSE(list->has_errors) << ::testing::PrintToString(list->lines);
  ASSERT_EQ(list->modules.size(), 2u);
  // The list keeps the order of the USE lines, and names stay dotted as they were written.
  EXPECT_EQ(list->modules[0].name, "m2");
  EXPECT_TRUE(list->modules[0].path.ends_with("mods/m2.bas")) << list->modules[0].path;
  EXPECT_EQ(list->modules[1].name, "lib.m3");

  // A module that cannot be found is an error in the program: the call succeeds and reports it at
  // the line of the USE.
  auto missing = listUsedModules("USE nowhere\n", "main.bas", options);
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->has_errors);
  EXPECT_FALSE(missing->lines.empty());
  EXPECT_TRUE(missing->lines.front().starts_with("main.bas:1: error: ")) << missing->lines.front();
}

}  // namespace
}  // namespace mvn
