#include "orvelle/os/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace orvelle::os {
namespace {

class KnownFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvelle-home-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  void write_user_dirs(const std::string& text) {
    std::filesystem::create_directories(home_ / ".config");
    std::ofstream(home_ / ".config" / "user-dirs.dirs") << text;
  }
  std::filesystem::path home_;
};

TEST_F(KnownFoldersTest, FallsBackToTheHomeFolders) {
  EXPECT_EQ(settings_folder(), home_ / ".config");
  EXPECT_EQ(pictures_folder(), home_ / "Pictures");
  EXPECT_EQ(videos_folder(), home_ / "Videos");
}

TEST_F(KnownFoldersTest, ReadsTheXdgUserFolders) {
  write_user_dirs(
      "# comment\n"
      "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
      "XDG_VIDEOS_DIR=\"/srv/videos\"\n");
  EXPECT_EQ(pictures_folder(), home_ / "Bilder");
  EXPECT_EQ(videos_folder(), std::filesystem::path("/srv/videos"));
}

TEST_F(KnownFoldersTest, AFolderEqualToHomeMeansUnset) {
  write_user_dirs("XDG_PICTURES_DIR=\"$HOME/\"\nXDG_VIDEOS_DIR=\"$HOME\"\n");
  EXPECT_EQ(pictures_folder(), home_ / "Pictures");
  EXPECT_EQ(videos_folder(), home_ / "Videos");
}

TEST_F(KnownFoldersTest, HonoursXdgConfigHome) {
  setenv("XDG_CONFIG_HOME", "/elsewhere/config", 1);
  EXPECT_EQ(settings_folder(), std::filesystem::path("/elsewhere/config"));
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
  EXPECT_EQ(settings_folder(), home_ / ".config");
}

}  // namespace
}  // namespace orvelle::os
