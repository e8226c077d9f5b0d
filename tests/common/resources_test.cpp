#include <gtest/gtest.h>

#include <filesystem>

#include "common/fs.h"
#include "common/resources.h"

namespace mvn {
namespace {
namespace fs = std::filesystem;

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("mvn_res_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // A folder laid out as this compiler's resources: its runtime library is there.
  void makeResourceRoot(const fs::path& dir) const { fs::create_directories(root_ / dir / "lib/zx48k/runtime"); }
  fs::path root_;
};

TEST_F(ResourcesTest, FoundAboveTheExecutableRelativeToTheCurrentDirectory) {
  fs::create_directories(root_ / "tools/bin");
  makeResourceRoot("tools");
  fs::create_directories(root_ / "tools/work");
  EXPECT_EQ(findResourceDirFrom(root_ / "tools/bin", root_ / "tools/work", "lib"), "../lib");
}

TEST_F(ResourcesTest, FiveLevelsUpIsTooFarAndFilesArePassedOver) {
  fs::path exe = root_ / "a/b/c/d/e/bin";
  fs::create_directories(exe);
  makeResourceRoot("a");  // five parents above bin
  EXPECT_EQ(findResourceDirFrom(exe, root_, "lib"), "lib");
  makeResourceRoot("a/b/c/d/e/bin");
  ASSERT_TRUE(writeFileAtomic(exe / "arch", "not a directory"));
  makeResourceRoot("a/b/c/d/e");
  fs::create_directories(root_ / "a/b/c/d/e/arch");
  EXPECT_EQ(findResourceDirFrom(exe, root_, "arch"), "a/b/c/d/e/arch");
}

// A build folder such as /tmp/b lies under a root whose "lib" is the system's:
// only a folder that holds the runtime library counts, at any level.
TEST_F(ResourcesTest, FoldersThatAreNotOursArePassedOver) {
  fs::create_directories(root_ / "sys/lib/x86_64-linux-gnu");
  fs::create_directories(root_ / "sys/lib/modules");
  fs::create_directories(root_ / "sys/arch");
  fs::create_directories(root_ / "sys/b");
  EXPECT_EQ(findResourceDirFrom(root_ / "sys/b", root_, "lib"), "lib");
  EXPECT_EQ(findResourceDirFrom(root_ / "sys/b", root_, "lib/modules"), "lib/modules");
  EXPECT_EQ(findResourceDirFrom(root_ / "sys/b", root_, "arch"), "arch");
  // Ours one level further up wins over the system's folders below it.
  makeResourceRoot(".");
  fs::create_directories(root_ / "arch");
  EXPECT_EQ(findResourceDirFrom(root_ / "sys/b", root_, "arch"), "arch");
  EXPECT_EQ(findResourceDirFrom(root_ / "sys/b", root_ / "sys", "lib"), "../lib");
  // An absolute name is used as given.
  EXPECT_EQ(findResourceDirFrom(root_ / "sys/b", root_, "/opt/mvn/lib"), "/opt/mvn/lib");
}

TEST_F(ResourcesTest, ArchitectureNamesSortedWithoutTheModuleFolder) {
  for (auto n : {"zxnext", "zx48k", "zx128k", "modules"}) fs::create_directories(root_ / "lib" / n);
  EXPECT_EQ(*architectureNames((root_ / "lib").string()),
            (std::vector<std::string>{"zx128k", "zx48k", "zxnext"}));
  auto empty = root_ / "empty";
  fs::create_directories(empty);
  ASSERT_TRUE(writeFileAtomic(empty / "zx48k", ""));
  const std::vector<std::string> defaults{"zx48k", "zxnext", "zx81sd", "zx128k"};
  EXPECT_EQ(*architectureNames(empty.string()), defaults);
  EXPECT_EQ(*architectureNames((root_ / "missing").string()), defaults);
}

TEST(ArchTableTest, ShippedDataInheritsFromZx48k) {
  // The build tree lies under the source tree, so the shipped lib/ and arch/ are found.
  CompileOptions options;
  auto table = loadArchTable(options);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->names, (std::vector<std::string>{"zx128k", "zx48k", "zx81sd", "zxnext"}));
  EXPECT_EQ(table->parentOf("zx128k"), "zx48k");
  EXPECT_EQ(table->parentOf("zxnext"), "zx48k");
  EXPECT_FALSE(table->parentOf("zx48k").has_value());
}

}  // namespace
}  // namespace mvn
