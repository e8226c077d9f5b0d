// The main over a stand-in build and the real image writers, when they are linked:
// the written files are checked with the fuse-emulator-utils listers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/fs.h"
#include "driver/driver.h"
#include "support/test_support.h"

namespace mvn::driver {
namespace {
namespace fs = std::filesystem;

// What a listing tool prints about `file` in the current directory.
std::string runTool(const std::string& tool, const std::string& file) { return test::runTool({tool, file}).output; }

// Runs compilerMain inside the test process with the build step replaced through roads_, so option
// handling and image writing are real. Arguments and outputs are relative names, which is why the
// fixture changes the current directory; that is shared by the whole process, so these tests must
// not run on parallel threads.
class ImageRoadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to come first: the skip returns from SetUp with old_ still empty, which TearDown
    // relies on.
    if (!imageWritersLinked()) GTEST_SKIP() << "image writers not linked";
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("mvn_imgroad_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    fs::current_path(dir_);
    ASSERT_TRUE(writeFileAtomic("prog.bas", "10 REM\n"));
    ASSERT_TRUE(writeFileAtomic("extra.bin", "XYZ"));
    // A flat build of one RET at 32768, entered there.
    roads_.build_flat = [](std::string_view, std::string_view, const CompileOptions&) -> Result<FlatBuildResult> {
      FlatBuildResult f;
      f.origin = 0x8000;
      f.image = {0xC9};
      f.entry = 0x8000;
      return f;
    };
  }
  void TearDown() override {
    // TearDown also runs after a skip. An empty old_ means that no directory was entered or
    // created.
    if (old_.empty()) return;
    // Step out before deleting, so the process is not left in a directory that no longer exists.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // An empty layout is enough for the probe: whatever other error the writer gives for it still
  // shows that it is linked.
  static bool imageWritersLinked() {
    return writeBankedImage(ImageFormat::tap, ImageLayout{}, "x", false, false).error() != ErrorCode::NotBuiltYet;
  }
  // Each run starts with a fresh console, so console_.err holds the last run only. roads_ is kept,
  // so a build function swapped in by a test stays for its later runs.
  RunEnd run(std::vector<std::string> args) {
    args.insert(args.begin(), "mvnc");
    console_ = Console{};
    return compilerMain(args, Environment{}, roads_, console_);
  }
  Roads roads_;
  Console console_;
  fs::path dir_, old_;
};

TEST_F(ImageRoadsTest, TapeWithLoaderAndAppendedBlock) {
  RunEnd end = run({"-f", "tap", "-B", "-a", "-o", "game.tap", "--append-binary", "extra.bin", "prog.bas"});
  ASSERT_EQ(end.status, 0) << console_.err << errorName(end.error);
  std::string listing = runTool("tzxlist", "game.tap");
  EXPECT_NE(listing.find("Program: \"loader    \" LINE 1"), std::string::npos) << listing;
  // Tape names are padded to ten characters, hence two blanks after "game.tap" and one after
  // "extra.bin".
  EXPECT_NE(listing.find("Bytes: \"game.tap  \" CODE  32768, 1\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Bytes: \"extra.bin \" CODE"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("FAIL"), std::string::npos) << listing;
  // CLEAR gets the address just below the image, 32768 - 1 = 32767, and USR gets the entry point.
  EXPECT_EQ(runTool("listbasic", "game.tap"), "   10 CLEAR 32767\n   20 LOAD \"\"CODE \n   30 RANDOMIZE USR 32768\n");
}

TEST_F(ImageRoadsTest, Snapshots) {
  RunEnd end = run({"-f", "z80", "-B", "-a", "prog.bas"});
  ASSERT_EQ(end.status, 0) << console_.err << errorName(end.error);
  EXPECT_NE(runTool("snapdump", "prog.z80").find("machine: Spectrum 48K\n"), std::string::npos);
  ASSERT_EQ(run({"-f", "sna", "-B", "-a", "prog.bas"}).status, 0);
  EXPECT_NE(runTool("snapdump", "prog.sna").find("machine: Spectrum 48K\n"), std::string::npos);
  // A 48K SNA: a 27-byte header, then the RAM from $4000; the image sits at $8000.
  auto sna = readFile("prog.sna", 1 << 20);
  ASSERT_TRUE(sna);
  ASSERT_EQ(sna->size(), 27u + 49152u);
  // Address $8000 lies $4000 bytes into the RAM, so the RET is at file offset 27 + 16384 = 16411.
  // The cast matters because a signed char would hold 0xC9 as -55.
  EXPECT_EQ(static_cast<unsigned char>((*sna)[27 + 0x4000]), 0xC9);
}

TEST_F(ImageRoadsTest, BankedTapeOfASplitBuild) {
  // --split-modules takes this function instead of build_flat. The first block has no bank and
  // sits at $8000; the second goes to bank 3, seen at $C000.
  roads_.build_split = [](std::string_view, std::string_view, const CompileOptions&) -> Result<BankedBuildResult> {
    BankedBuildResult b;
    b.layout.blocks.push_back(PlacedBlock{{0xC9}, std::nullopt, 0x8000});
    b.layout.blocks.push_back(PlacedBlock{{0x01, 0x02}, 3, 0xC000});
    b.layout.origin = b.layout.entry = 0x8000;
    return b;
  };
  RunEnd end = run({"-f", "tap", "-B", "-a", "--split-modules", "prog.bas"});
  ASSERT_EQ(end.status, 0) << console_.err << errorName(end.error);
  std::string listing = runTool("tzxlist", "prog.tap");
  EXPECT_NE(listing.find("Program: \"loader    \""), std::string::npos) << listing;
  EXPECT_EQ(listing.find("FAIL"), std::string::npos) << listing;
  // The paged blocks make a 128K SNA.
  ASSERT_EQ(run({"-f", "sna", "-B", "-a", "--split-modules", "prog.bas"}).status, 0) << console_.err;
  EXPECT_NE(runTool("snapdump", "prog.sna").find("machine: Pentagon 128K\n"), std::string::npos);
  // Without this, the last check would find the snapshot written by the run above.
  fs::remove("prog.sna");
  // The writer's refusal (an entry whose stack would lie in the window) is a command-line error.
  roads_.build_split = [](std::string_view, std::string_view, const CompileOptions&) -> Result<BankedBuildResult> {
    BankedBuildResult b;
    b.layout.blocks.push_back(PlacedBlock{{0xC9}, std::nullopt, 0x8000});
    b.layout.blocks.push_back(PlacedBlock{{0x01, 0x02}, 3, 0xC000});
    b.layout.origin = 0x8000;
    // The only change from the build above: the entry moves from $8000 into the paged window that
    // starts at $C000.
    b.layout.entry = 0xC001;
    return b;
  };
  EXPECT_EQ(run({"-f", "sna", "-B", "-a", "--split-modules", "prog.bas"}).status, 2);
  EXPECT_TRUE(console_.err.find("mvnc: error: --split-modules: cannot write 'sna' output: ") != std::string::npos)
      << console_.err;
  // A refused image must leave no file behind, not even a partial one.
  EXPECT_FALSE(fs::exists("prog.sna"));
}

}  // namespace
}  // namespace mvn::driver
