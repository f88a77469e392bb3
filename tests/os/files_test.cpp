/*
 * Tests the helpers in files.h, each test in a fresh temporary folder. The tests cover reads of a
 * missing file, replace_file swapping content and leaving no stray files even when it fails,
 * create_folders on nested, existing and blocked paths, and rename_new refusing to overwrite.
 * names lists the folder so that any leftover temporary file would make a comparison fail.
 */
#include "orvelle/os/files.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace orvelle::os {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix keeps runs apart. create_directory returns false for a folder that already
    // exists, which fails the setup instead of reusing it.
    dir_ = std::filesystem::temp_directory_path() / ("orvelle-files-" + std::to_string(std::random_device{}()));
    ASSERT_TRUE(std::filesystem::create_directory(dir_)) << dir_;
  }
  void TearDown() override {
    // Gives the owner full rights on the folder before remove_all walks into it.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir_);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) out.push_back(entry.path().filename().string());
    // Sorted because directory_iterator yields entries in no set order.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::filesystem::path dir_;
};

TEST_F(FilesTest, MissingFileIsNotFound) {
  auto read = read_file(dir_ / "absent");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), ErrorKind::NotFound);
}

TEST_F(FilesTest, ReplaceSwapsTheWholeFileAndLeavesNothingBeside) {
  ASSERT_TRUE(replace_file(dir_ / "a.json", "first"));
  ASSERT_TRUE(replace_file(dir_ / "a.json", "second"));
  EXPECT_EQ(read_file(dir_ / "a.json").value(), "second");
  // After two replaces, only the target itself is left in the folder.
  EXPECT_EQ(names(), std::vector<std::string>{"a.json"});
}

TEST_F(FilesTest, FailedReplaceKeepsTheTargetAndRemovesItsTemporaryFile) {
  // A folder with something in it cannot be renamed over.
  std::filesystem::create_directories(dir_ / "a.json" / "inside");
  EXPECT_FALSE(replace_file(dir_ / "a.json", "new"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "a.json" / "inside"));
  // Only a.json remains, so the temporary file written for the failed replace was removed.
  EXPECT_EQ(names(), std::vector<std::string>{"a.json"});
}

TEST_F(FilesTest, CreatesNestedFolders) {
  ASSERT_TRUE(create_folders(dir_ / "x" / "y" / "z"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "x" / "y" / "z"));
  // Calling it on a folder that already exists still succeeds.
  EXPECT_TRUE(create_folders(dir_ / "x"));
  ASSERT_TRUE(write_file(dir_ / "file", "x"));
  EXPECT_FALSE(create_folders(dir_ / "file" / "below")) << "a file is in the way";
}

TEST_F(FilesTest, RenameNewNeverReplaces) {
  ASSERT_TRUE(write_file(dir_ / "a", "a"));
  ASSERT_TRUE(write_file(dir_ / "b", "b"));
  auto refused = rename_new(dir_ / "a", dir_ / "b");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(read_file(dir_ / "b").value(), "b");
  ASSERT_TRUE(rename_new(dir_ / "a", dir_ / "c"));
  EXPECT_EQ(read_file(dir_ / "c").value(), "a");
  // a was already moved to c, so a rename from it fails with NotFound.
  EXPECT_EQ(rename_new(dir_ / "a", dir_ / "d").error().kind(), ErrorKind::NotFound);
}

}  // namespace
}  // namespace orvelle::os
