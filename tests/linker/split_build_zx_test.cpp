// A split build over the shipped zx128k paging configuration, written as a
// banked tape and run on the 128K Spectrum harness: the main program in the
// fixed region calls a module in bank 0 and one pinned to bank 3, which calls
// back into bank 0.
#include <filesystem>

#include "harness/zx_machine.h"
#include "images/images.h"
#include "link_fixture.h"
#include "split_fixture.h"

namespace mvn {
namespace {

using namespace test;

TEST(SplitBuildOnZx128kTest, BankedTapeRunsAcrossBanks) {
  Scratch scratch;
  FakeFrontEnd fake;
  fake.main_assembly = kSplitMain;
  fake.modules = {{"m1", kSplitM1}, {"m2", kSplitM2}};
  CompileOptions options;
  options.arch = "zx128k";
  BankLayoutBank pin;
  pin.id = 3;
  pin.modules = {"m2"};
  options.bank_layout.banks = {pin};
  options.bank_layout.present = true;
  const SplitFrontEnd fe = fake.make(scratch, (std::filesystem::path(MVN_SOURCE_ROOT) / "arch").string());
  auto build = buildSplitModules("", "main.bas", options, fe);
  ASSERT_TRUE(build.has_value()) << errorName(build.error());
  ASSERT_FALSE(build->has_errors) << ::testing::PrintToString(build->diagnostic_lines);
  const auto& blocks = build->layout.blocks;
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_FALSE(blocks[0].paged());
  EXPECT_EQ(blocks[1].page, 0u);
  EXPECT_EQ(blocks[2].page, 3u);

  auto tap = writeBankedImage(ImageFormat::tap, build->layout, "split.tap", true, true);
  ASSERT_TRUE(tap.has_value()) << errorName(tap.error());
  auto machine = zx::Machine::create(zx::Model::Spectrum128K);
  ASSERT_TRUE(machine.has_value());
  zx::Machine& m = **machine;
  ASSERT_TRUE(m.loadTap(*tap)) << m.errorText();
  const zx::RunResult r = m.run({.maxFrames = 1500});
  ASSERT_EQ(zx::stopReasonName(r.reason), "returned") << m.screenDump();
  EXPECT_EQ(m.peekWord(0x9000), 1000 + 234 + 7);
  EXPECT_EQ(m.peek(0x9002), 99 + 10 + 20 + 7);
  // Bank 0 is paged in again after the calls: its first byte is m1's code.
  EXPECT_EQ(m.peek(0x9003), blocks[1].bytes.front());
  EXPECT_EQ(m.peekBank(3, 0), blocks[2].bytes.front());
}

}  // namespace
}  // namespace mvn
