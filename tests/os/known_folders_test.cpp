/*
 * Tests the lookups of the settings, pictures, videos and private fallback folders against HOME,
 * XDG_CONFIG_HOME, XDG_RUNTIME_DIR, the user database and the file .config/user-dirs.dirs under
 * home. Each test gets a fresh temporary home from the fixture, which points HOME at it and clears
 * XDG_CONFIG_HOME, so every lookup starts from a known environment. Tests that must remove HOME or
 * become another user do so in a child process through in_child_process, so this process keeps its
 * own environment and identity. The child hands back a single string, with "none" standing for an
 * empty result, and the parent compares it.
 */
#include "orvelle/os/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include "child_process.h"

namespace orvelle::os {
namespace {

class KnownFoldersTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, so the array then holds the name of the folder it
  // created, and a null result aborts the test before HOME changes.
  void SetUp() override {
    char pattern[] = "/tmp/orvelle-home-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
    // With XDG_CONFIG_HOME unset, settings_folder and the user-dirs file both come from
    // HOME/.config unless a test sets the variable itself.
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    // The runtime folder tests set XDG_RUNTIME_DIR, so it is cleared here even when such a test
    // stops early on a failed assertion.
    unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(home_);
  }
  // Writes the text as the user-dirs file at the place the lookups read while XDG_CONFIG_HOME is
  // unset.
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
  // "$HOME/Bilder" expands against the HOME set in SetUp, while an absolute entry such as
  // /srv/videos is taken unchanged.
  EXPECT_EQ(pictures_folder(), home_ / "Bilder");
  EXPECT_EQ(videos_folder(), std::filesystem::path("/srv/videos"));
}

TEST_F(KnownFoldersTest, AFolderEqualToHomeMeansUnset) {
  // Both "$HOME/" and "$HOME" name the home itself, which counts as no entry, so the usual
  // Pictures and Videos folders are given instead.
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

// Whatever sits at user-dirs.dirs, the folders are found at once, falling back to the usual names.
TEST_F(KnownFoldersTest, AnUnusableUserDirsFileGivesTheUsualFolders) {
  // Each case puts something other than a plain, bounded file at the user-dirs path, which the
  // lookups must neither block on (FIFO) nor read without end (/dev/zero).
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"a FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }},
      {"a file over the bound",
       [](const auto& p) {
         // The valid entry lies within the first line, but the MAX_USER_DIRS_BYTES of padding push
         // the whole file past the bound, so the expected fallback shows the whole file is
         // refused.
         std::ofstream(p) << "XDG_PICTURES_DIR=\"/srv/p\"\n" << std::string(MAX_USER_DIRS_BYTES, '#');
       }},
  };
  std::filesystem::create_directories(home_ / ".config");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = home_ / ".config" / "user-dirs.dirs";
    c.make(path);
    EXPECT_EQ(pictures_folder(), home_ / "Pictures");
    EXPECT_EQ(videos_folder(), home_ / "Videos");
    // mkfifo and create_symlink fail on an existing path, so each case's file is removed before
    // the next one is made.
    std::filesystem::remove(path);
  }
}

// Gives the home folder that the user database lists for the real user id, or an empty string when
// there is no entry or no home in it.
std::string user_database_home() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

// Services and "su" without a login shell start programs without HOME; the user database
// still names the home folder, so nothing goes to a folder shared with other users.
TEST_F(KnownFoldersTest, WithoutHomeTheUserDatabaseNamesTheHomeFolder) {
  ASSERT_FALSE(user_database_home().empty());
  // A null pointer stands for HOME unset and an empty string for HOME set but empty; both must
  // lead to the user database's home.
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    // Runs in a child so that removing HOME does not reach the other tests of this process.
    std::string found = in_child_process([home] {
      if (home) setenv("HOME", home, 1);
      else unsetenv("HOME");
      auto pictures = pictures_folder();
      return settings_folder().value_or("none").string() + "|" + pictures.value_or("none").string();
    });
    EXPECT_EQ(found, user_database_home() + "/.config|" + user_database_home() + "/Pictures") << (home ? "empty" : "unset");
  }
}

TEST_F(KnownFoldersTest, TheFallbackIsOnlyARuntimeFolderClosedToOthers) {
  auto runtime = home_ / "run";
  std::filesystem::create_directory(runtime);
  struct Case {
    const char* name;
    std::optional<std::string> value;
    mode_t mode;
    bool used;
  };
  const Case cases[] = {
      {"the user's own, closed", runtime.string(), 0700, true},
      {"open to the group", runtime.string(), 0750, false},
      {"open to all", runtime.string(), 0777, false},
      {"relative", "run", 0700, false},
      {"missing", (home_ / "gone").string(), 0700, false},
      {"unset", std::nullopt, 0700, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::chmod(runtime.c_str(), c.mode);
    if (c.value) setenv("XDG_RUNTIME_DIR", c.value->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    // Only the absolute, existing folder with mode 0700 is accepted; open to the group, open to
    // all, relative, missing and unset all give no folder.
    EXPECT_EQ(private_fallback_folder(), c.used ? std::optional(runtime) : std::nullopt);
  }
  unsetenv("XDG_RUNTIME_DIR");
}

// A user id that the user database does not know: the process has no home folder at all.
constexpr uid_t UNKNOWN_USER = 1'999'999'999;

TEST_F(KnownFoldersTest, AUserWithoutAnyHomeHasNoSettingsFolder) {
  // Becoming a user id unknown to the user database needs setuid, which an ordinary user cannot
  // do.
  if (::geteuid() != 0) GTEST_SKIP() << "becoming a user without a home needs root";
  ASSERT_EQ(::getpwuid(UNKNOWN_USER), nullptr);
  auto runtime = home_ / "run";
  std::filesystem::create_directory(runtime);
  // mkdtemp makes the home 0700, so it is opened to 0755 to let the unknown user reach the runtime
  // folder inside it.
  ASSERT_EQ(::chmod(home_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  std::string found = in_child_process([&runtime] {
    // Groups and group id are dropped before the user id, because once setuid leaves root the
    // process can no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(UNKNOWN_USER) != 0 || ::setuid(UNKNOWN_USER) != 0) return std::string("no setuid");
    unsetenv("HOME");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::string answer = settings_folder().value_or("none").string() + "|" + pictures_folder().value_or("none").string();
    answer += "|" + private_fallback_folder().value_or("none").string();
    return answer;
  });
  EXPECT_EQ(found, "none|none|none") << "the runtime folder belongs to someone else";
  // Once the runtime folder belongs to the unknown user, the same lookup in a fresh child accepts
  // it.
  ASSERT_EQ(::chown(runtime.c_str(), UNKNOWN_USER, UNKNOWN_USER), 0);
  found = in_child_process([&runtime] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(UNKNOWN_USER) != 0 || ::setuid(UNKNOWN_USER) != 0) return std::string("no setuid");
    unsetenv("HOME");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    return private_fallback_folder().value_or("none").string();
  });
  EXPECT_EQ(found, runtime.string());
}

}  // namespace
}  // namespace orvelle::os
