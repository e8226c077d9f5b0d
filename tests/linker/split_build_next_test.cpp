// A split build over the shipped zxnext paging configuration, written as a NEX
// image and run on the headless Next: the main program in the fixed region
// calls two modules that share an 8 KiB page pair, or with --bank-layout one
// of them pinned to another pair, from where it calls back into the first; the
// far calls switch pages through NEXTREG $56/$57.
#include <filesystem>

#include "harness/zx_machine.h"
#include "link_fixture.h"
#include "nex/nex.h"
#include "split_fixture.h"

namespace mvn {
namespace {

using namespace test;

TEST(SplitBuildOnZxnextTest, NexImageRunsAcrossPagePairs) {
  for (bool pinned : {false, true}) {
    SCOPED_TRACE(pinned);
    Scratch scratch;
    FakeFrontEnd fake;
    fake.main_assembly = kSplitMain;
    fake.modules = {{"m1", kSplitM1}, {"m2", kSplitM2}};
    CompileOptions options;
    options.arch = "zxnext";
    if (pinned) {
      BankLayoutBank pin;
      pin.id = 24;
      pin.modules = {"m2"};
      options.bank_layout.banks = {pin};
      options.bank_layout.present = true;
    }
    const SplitFrontEnd fe = fake.make(scratch, (std::filesystem::path(MVN_SOURCE_ROOT) / "arch").string());
    auto build = buildSplitModules("", "main.bas", options, fe);
    ASSERT_TRUE(build.has_value()) << errorName(build.error());
    ASSERT_FALSE(build->has_errors) << ::testing::PrintToString(build->diagnostic_lines);
    const auto& blocks = build->layout.blocks;
    std::vector<std::uint32_t> pages;
    for (const auto& b : blocks)
      if (b.paged()) pages.push_back(*b.page);
    // Unpinned, the two small modules share the first page pair.
    ASSERT_EQ(pages.size(), pinned ? 2u : 1u);
    EXPECT_EQ(pages[0], 0u);
    if (pinned) {
      EXPECT_EQ(pages[1], 24u);
    }

    auto nex = writeNex(build->layout, 0, false);
    ASSERT_TRUE(nex.has_value()) << errorName(nex.error());
    auto machine = zx::Machine::create(zx::Model::Next);
    ASSERT_TRUE(machine.has_value());
    zx::Machine& m = **machine;
    ASSERT_TRUE(m.loadNex(*nex)) << m.errorText();
    const zx::RunResult r = m.run({.maxFrames = 50});
    ASSERT_EQ(zx::stopReasonName(r.reason), "returned") << m.screenDump();
    EXPECT_EQ(m.peekWord(0x9000), 1000 + 234 + 7);
    EXPECT_EQ(m.peek(0x9002), 99 + 10 + 20 + 7);
    // Each module's first byte is where its page pair begins.
    for (const auto& b : blocks) {
      if (b.paged()) {
        EXPECT_EQ(m.peekPage(static_cast<int>(*b.page), 0), b.bytes.front()) << *b.page;
      }
    }
    // The main program's pages (the default pair 0/1) are back at $C000 after the calls.
    EXPECT_EQ(m.nextRegister(0x56), 0);
    EXPECT_EQ(m.nextRegister(0x57), 1);
    EXPECT_EQ(m.peek(0x9003), m.peekPage(0, 0));
  }
}

}  // namespace
}  // namespace mvn
