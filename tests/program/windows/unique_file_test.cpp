// Saved files on Windows: names already taken, by a file or a folder, are numbered around,
// in a folder whose name is not ASCII.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "orvelle/os/files.h"
#include "orvelle/media/unique_file.h"

namespace orvelle::program {
namespace {

TEST(UniqueFileWindows, NumbersAroundFilesAndFolders) {
  std::string_view name = "Aufnahmen \xE5\x8B\x95\xE7\x94\xBB";
  auto dir = std::filesystem::temp_directory_path() / ("orvelle-unique-" + std::to_string(std::random_device{}())) /
             std::filesystem::path(std::u8string(name.begin(), name.end()));
  ASSERT_TRUE(std::filesystem::create_directories(dir));
  ASSERT_TRUE(os::write_file(dir / "Orvelle X.mp4", "earlier"));
  ASSERT_TRUE(std::filesystem::create_directory(dir / "Orvelle X (2).mp4"));

  auto created = media::create_unique_file(dir, "Orvelle X", ".mp4", os::create_new_file);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(created->path, dir / "Orvelle X (3).mp4");
  ASSERT_TRUE(created->sink->close());
  EXPECT_EQ(os::read_file(dir / "Orvelle X.mp4").value(), "earlier");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "Orvelle X (2).mp4"));

  std::error_code ec;
  std::filesystem::remove_all(dir.parent_path(), ec);
}

}  // namespace
}  // namespace orvelle::program
