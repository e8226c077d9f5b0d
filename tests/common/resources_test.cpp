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
  fs::path root_;
};

TEST_F(ResourcesTest, FoundAboveTheExecutableRelativeToTheCurrentDirectory) {
  fs::create_directories(root_ / "tools/bin");
  fs::create_directories(root_ / "tools/lib");
  fs::create_directories(root_ / "tools/work");
  EXPECT_EQ(findResourceDirFrom(root_ / "tools/bin", root_ / "tools/work", "lib"), "../lib");
}

TEST_F(ResourcesTest, FiveLevelsUpIsTooFarAndFilesArePassedOver) {
  fs::path exe = root_ / "a/b/c/d/e/bin";
  fs::create_directories(exe);
  fs::create_directories(root_ / "a/lib");  // five parents above bin
  EXPECT_EQ(findResourceDirFrom(exe, root_, "lib"), "lib");
  ASSERT_TRUE(writeFileAtomic(exe / "arch", "not a directory"));
  fs::create_directories(root_ / "a/b/c/d/e/arch");
  EXPECT_EQ(findResourceDirFrom(exe, root_, "arch"), "a/b/c/d/e/arch");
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
