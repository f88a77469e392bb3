#include "orvelle/os/files.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

namespace orvelle::os {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("orvelle-files-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(std::filesystem::create_directory(dir_)) << dir_;
  }
  void TearDown() override {
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(FilesTest, MissingFileIsNotFound) {
  auto read = read_file(dir_ / "absent");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), ErrorKind::NotFound);
}

TEST_F(FilesTest, ReplaceSwapsTheWholeFile) {
  ASSERT_TRUE(replace_file(dir_ / "a.json", dir_ / "a.json.tmp", "first"));
  ASSERT_TRUE(replace_file(dir_ / "a.json", dir_ / "a.json.tmp", "second"));
  EXPECT_EQ(read_file(dir_ / "a.json").value(), "second");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.json.tmp"));
}

TEST_F(FilesTest, FailedReplaceKeepsTheOldFile) {
  ASSERT_TRUE(write_file(dir_ / "a.json", "good"));
  // A folder where the temporary file must go makes the write fail.
  std::filesystem::create_directory(dir_ / "a.json.tmp");
  EXPECT_FALSE(replace_file(dir_ / "a.json", dir_ / "a.json.tmp", "new"));
  EXPECT_EQ(read_file(dir_ / "a.json").value(), "good");
}

TEST_F(FilesTest, CreatesNestedFolders) {
  ASSERT_TRUE(create_folders(dir_ / "x" / "y" / "z"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "x" / "y" / "z"));
  EXPECT_TRUE(create_folders(dir_ / "x"));
}

}  // namespace
}  // namespace orvelle::os
