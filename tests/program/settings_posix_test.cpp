// The settings file's life on Linux: the file size limit, FIFOs and devices, permission
// bits, the user database's home folder and the XDG folders.
#include "orvelle/program/settings.h"

#include "child_process.h"
#include "config_dir_fixture.h"

#include <csignal>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iostream>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include "test_env.h"

namespace orvelle::program {
namespace {

using SettingsFile = ConfigDirTest;

// Checks that a save cut short by a write error keeps the old file intact and leaves no temporary
// file behind.
TEST_F(SettingsFile, FailedSaveLeavesTheOldFile) {
  Settings old;
  old.pc_name = "Old";
  save_settings(old);
  std::string before = read("settings.json");
  // The file size limit stops the new file halfway.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // 16 bytes is smaller than the new file, so the write stops partway.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Settings changed;
  changed.pc_name = "New";
  save_settings(changed);
  // The limit and the handler are restored before the checks, so reading and writing below work
  // normally.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(read("settings.json"), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no temporary file is left";
}

// Whatever sits at the settings path, the start goes on with the defaults; a file that is there
// but could not be used is never written over: the program's own saves leave it, and the first
// change the user makes moves it aside before the new file is written.
TEST_F(SettingsFile, AnUnusableFileIsSetAsideByTheUsersFirstChange) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    // Marks a case that root could read anyway.
    bool needs_permissions = false;
  };
  const Case cases[] = {
#ifndef _WIN32
      {"a FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
#endif
      {"a link to /dev/zero", [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); }},
      {"a folder", [](const auto& path) { std::filesystem::create_directory(path); }},
      {"a file over 1 MiB",
       [](const auto& path) {
         // The name alone is MAX_SETTINGS_FILE_BYTES long, so the JSON around it pushes the file
         // over the limit.
         std::ofstream(path) << R"({"pc_name": ")" << std::string(MAX_SETTINGS_FILE_BYTES, 'x') << R"("})";
       }},
      {"a file without read permission",
       [](const auto& path) {
         std::ofstream(path) << R"({"keep_in_tray": false})";
         std::filesystem::permissions(path, std::filesystem::perms::none);
       },
       true},
      {"a slip in an edit by hand", [](const auto& path) { std::ofstream(path) << R"({"keep_in_tray": false,})"; }},
      {"not UTF-8", [](const auto& path) { std::ofstream(path) << "{\"pc_name\": \"\xff\"}"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Root ignores permission bits, so that case would load instead of failing.
    if (c.needs_permissions && ::geteuid() == 0) {
      std::cout << "skipped \"" << c.name << "\": root reads whatever the permission bits say\n";
      continue;
    }
    std::filesystem::path path = dir_ / "settings.json";
    // This is the first numbered name the unusable item is moved to.
    std::filesystem::path kept = dir_ / "settings.json.unreadable-1";
    c.make(path);
    // symlink_status looks at the link itself, not at /dev/zero behind it.
    auto kind = std::filesystem::symlink_status(path).type();
    EXPECT_EQ(load_settings(), Settings{});
    EXPECT_TRUE(settings_file_kept());
    // A Bookkeeping save must leave the unusable item in place and must not set it aside.
    save_settings(Settings{}, SaveReason::Bookkeeping);
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), kind) << "the start-up save wrote over it";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(kept)));

    Settings changed;
    changed.pc_name = "Kitchen";
    // A save without a reason counts as the user's change, so it moves the old item to kept and
    // then writes a new file.
    save_settings(changed);
    EXPECT_FALSE(settings_file_kept());
    EXPECT_EQ(std::filesystem::symlink_status(kept).type(), kind) << "the file was not kept";
    EXPECT_EQ(load_settings(), changed);
    changed.keep_in_tray = false;
    save_settings(changed);
    EXPECT_EQ(load_settings(), changed);
    // The second save finds a usable file, so nothing is set aside again.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.json.unreadable-2")) << "set aside once";
    // remove_all is used because the kept item may be a folder.
    std::filesystem::remove_all(kept);
    std::filesystem::remove(path);
  }
  EXPECT_EQ(load_settings(), Settings{});
  EXPECT_FALSE(settings_file_kept()) << "a missing file is no reason to keep anything";
}

TEST_F(SettingsFile, IsWrittenForTheUserAlone) {
  std::filesystem::path nested = dir_ / "config" / "Orvelle";
  // The save must create both missing folders.
  setenv("ORVELLE_CONFIG_DIR", nested.c_str(), 1);
  save_settings(Settings{});
  struct stat info {};
  ASSERT_EQ(::stat((nested / "settings.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Both folders the save created, not only the last one, must be owner-only.
  for (const auto& folder : {nested, nested.parent_path()}) {
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
}

// Without HOME the settings stay in the user's own home, never in a folder others share.
TEST_F(SettingsFile, WithoutHomeTheSettingsStayInTheUsersHome) {
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_TRUE(entry && entry->pw_dir);
  std::string home = entry->pw_dir;
  // Running in a child process keeps these environment changes out of the test process.
  std::string found = in_child_process([] {
    unsetenv("ORVELLE_CONFIG_DIR");
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    return config_dir().value_or("none").string();
  });
  // Without HOME, the home folder comes from the user database entry for the real user id.
  EXPECT_EQ(found, home + "/.config/Orvelle");
}

// A user id that the user database does not know: the process has no home folder at all.
constexpr uid_t UNKNOWN_USER = 1'999'999'999;

TEST_F(SettingsFile, WithoutAnyHomeNothingGoesToASharedFolder) {
  // Only root can switch to a user id that has no database entry.
  if (::geteuid() != 0) GTEST_SKIP() << "becoming a user without a home needs root";
  ASSERT_EQ(::getpwuid(UNKNOWN_USER), nullptr);
  auto runtime = dir_ / "run";
  auto shared_tmp = dir_ / "tmp";
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(shared_tmp);
  // dir_ must be searchable by the unknown user so it can reach run and tmp.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  // tmp is world-writable with the sticky bit, like a shared temporary folder.
  ASSERT_EQ(::chmod(shared_tmp.c_str(), 01777), 0);
  // run belongs to the unknown user alone and is owner-only.
  ASSERT_EQ(::chown(runtime.c_str(), UNKNOWN_USER, UNKNOWN_USER), 0);
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  auto as_unknown_user = [&](bool with_runtime) {
    return in_child_process([&] {
      // The groups and the group id are dropped while the process is still root, because after
      // setuid it could no longer change them. A failed switch returns text that matches neither
      // expectation.
      if (::setgroups(0, nullptr) != 0 || ::setgid(UNKNOWN_USER) != 0 || ::setuid(UNKNOWN_USER) != 0)
        return std::string("no setuid");
      unsetenv("ORVELLE_CONFIG_DIR");
      unsetenv("HOME");
      unsetenv("XDG_CONFIG_HOME");
      // TMPDIR points at the shared folder, so any use of it shows up in the emptiness check
      // below.
      setenv("TMPDIR", shared_tmp.c_str(), 1);
      if (with_runtime) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      else unsetenv("XDG_RUNTIME_DIR");
      Settings changed;
      changed.firewall_explained = true;
      save_settings(changed);
      // Reports where the settings would live and whether loading gives back the saved value.
      return config_dir().value_or("none").string() + "|" + (load_settings() == changed ? "kept" : "lost");
    });
  };
  // With a runtime folder, the settings go under it and survive the save.
  EXPECT_EQ(as_unknown_user(true), (runtime / "Orvelle").string() + "|kept");
  EXPECT_EQ(as_unknown_user(false), "none|lost") << "nowhere of its own: nothing is stored";
  // Neither run stored anything in the shared temporary folder.
  EXPECT_TRUE(std::filesystem::is_empty(shared_tmp));
}

TEST_F(SettingsFile, SaveFoldersPreferTheSetting) {
  Settings s;
  s.save_dir = "/media/clips";
  // A save_dir that is set is used for both recordings and screenshots.
  EXPECT_EQ(recording_dir(s), std::filesystem::path("/media/clips"));
  EXPECT_EQ(screenshot_dir(s), std::filesystem::path("/media/clips"));
  orvelle::testing::set_env("HOME", orvelle::testing::env_text(dir_));
  // Without it, both folders sit under HOME, in Videos and in Pictures.
  EXPECT_EQ(recording_dir(Settings{}), dir_ / "Videos" / "Orvelle");
  EXPECT_EQ(screenshot_dir(Settings{}), dir_ / "Pictures" / "Orvelle");
}

}  // namespace
}  // namespace orvelle::program
