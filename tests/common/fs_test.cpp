/*
 * Exercises the file helpers on a real folder: reading with a size limit, replacing a file in one
 * step and listing subfolders. Each test gets its own folder, made before it and removed with its
 * contents after it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/fs.h"

namespace mvn {
namespace {
namespace fs = std::filesystem;

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folder.
    dir_ = fs::temp_directory_path() / ("mvn_fs_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FsTest, ReadRespectsLimitAndReportsKinds) {
  auto file = dir_ / "a.txt";
  ASSERT_TRUE(writeFileAtomic(file, "hello"));
  EXPECT_EQ(*readFile(file, 5), "hello");
  // The limit is inclusive: five bytes pass with a limit of 5 and fail with 4.
  EXPECT_EQ(readFile(file, 4).error(), ErrorCode::FileTooBig);
  EXPECT_EQ(readFile(dir_ / "missing", 10).error(), ErrorCode::FileNotFound);
  EXPECT_EQ(readFile(dir_, 10).error(), ErrorCode::IsDir);
}

TEST_F(FsTest, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  auto file = dir_ / "out.bin";
  ASSERT_TRUE(writeFileAtomic(file, "old contents"));
  ASSERT_TRUE(writeFileAtomic(file, "new"));
  EXPECT_EQ(*readFile(file, 100), "new");
  int entries = 0;
  // Counts whatever is in the folder, so a temporary left by either write would make it 2.
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(FsTest, FailedWriteKeepsTheOldFile) {
  auto file = dir_ / "keep.txt";
  ASSERT_TRUE(writeFileAtomic(file, "precious"));
  // Missing parent folders are not created; the write fails instead.
  EXPECT_FALSE(writeFileAtomic(dir_ / "no" / "such" / "dir.txt", "x"));
  EXPECT_FALSE(writeFileAtomic(dir_, "x"));  // a directory is never replaced
  EXPECT_EQ(*readFile(file, 100), "precious");
}

TEST_F(FsTest, SubdirectoriesAreSorted) {
  fs::create_directories(dir_ / "b");
  fs::create_directories(dir_ / "a");
  // A plain file, which the listing must leave out.
  ASSERT_TRUE(writeFileAtomic(dir_ / "c", ""));
  EXPECT_EQ(*listSubdirectories(dir_), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(executablePath().has_value());
}

}  // namespace
}  // namespace mvn
