#include "orvelle/program/settings.h"

#include "child_process.h"
#include "config_dir_fixture.h"

#include <csignal>
#include <functional>
#include <grp.h>
#include <iostream>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace orvelle::program {
namespace {

constexpr const char* DEFAULT_FILE = R"({
  "language": null,
  "appearance": "System",
  "pc_name": null,
  "new_code_each_launch": false,
  "save_dir": null,
  "start_with_windows": false,
  "keep_in_tray": true,
  "firewall_explained": false,
  "update": {
    "seen": null,
    "checked": 0,
    "latest": null
  }
})";

Settings with(auto change) {
  Settings s;
  change(s);
  return s;
}

TEST(ParseSettings, ReadsTheFileStrictly) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<Settings> expected;  // nullopt: the file is unreadable
  };
  const Case cases[] = {
      {"empty object", "{}", Settings{}},
      {"only keep_in_tray", R"({"keep_in_tray": false})", with([](Settings& s) { s.keep_in_tray = false; })},
      {"language variant", R"({"language": "Ko"})", with([](Settings& s) { s.language = Language::Ko; })},
      {"language object form", R"({"language": {"ZhHant": null}})",
       with([](Settings& s) { s.language = Language::ZhHant; })},
      {"appearance object form", R"({"appearance": {"Dark": null}})",
       with([](Settings& s) { s.appearance = Appearance::Dark; })},
      {"language code instead of variant", R"({"language": "ko"})", std::nullopt},
      {"language in another case", R"({"language": "ko"})", std::nullopt},
      {"null appearance", R"({"appearance": null})", std::nullopt},
      {"null update", R"({"update": null})", std::nullopt},
      {"null keep_in_tray", R"({"keep_in_tray": null})", std::nullopt},
      {"null pc_name", R"({"pc_name": null, "new_code_each_launch": true})",
       with([](Settings& s) { s.new_code_each_launch = true; })},
      {"pc name and folder", R"({"pc_name": "Den \"PC\"", "save_dir": "/data/shots"})", with([](Settings& s) {
         s.pc_name = "Den \"PC\"";
         s.save_dir = "/data/shots";
       })},
      {"checked -1", R"({"update": {"checked": -1}})", std::nullopt},
      {"checked 1.5", R"({"update": {"checked": 1.5}})", std::nullopt},
      {"checked 1e3", R"({"update": {"checked": 1e3}})", std::nullopt},
      {"empty update", R"({"update": {}})", Settings{}},
      {"full update", R"({"update": {"seen": "0.2.0", "checked": 1700000000, "latest": "0.3.0"}})",
       with([](Settings& s) { s.update = State{"0.2.0", 1700000000, "0.3.0"}; })},
      {"unknown keys skipped", R"({"future": {"deep": [1, 2, {"x": null}]}, "keep_in_tray": false})",
       with([](Settings& s) { s.keep_in_tray = false; })},
      {"repeated key", R"({"keep_in_tray": false, "keep_in_tray": false})", std::nullopt},
      {"repeated key inside update", R"({"update": {"seen": null, "seen": null}})", std::nullopt},
      {"repeated unknown key", R"({"future": 1, "keep_in_tray": false, "future": {"a": 1, "a": 2}})",
       with([](Settings& s) { s.keep_in_tray = false; })},
      {"repeated unknown key inside update", R"({"update": {"later": 1, "later": 2, "checked": 7}})",
       with([](Settings& s) { s.update.checked = 7; })},
      {"repeated key inside a known value", R"({"language": {"Ko": null, "Ko": null}})", std::nullopt},
      {"second object", "{} {}", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
      {"wrong type", R"({"start_with_windows": "yes"})", std::nullopt},
      {"an array", "[]", std::nullopt},
      {"deep nesting in an unknown key", R"({"x": )" + std::string(5000, '[') + std::string(5000, ']') + "}",
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_settings(c.text);
    if (c.expected) {
      ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().message();
      EXPECT_EQ(*parsed, *c.expected) << c.name;
    } else {
      EXPECT_FALSE(parsed) << c.name;
    }
  }
}

TEST(SerializeSettings, WritesTheExactDefaultLayout) {
  EXPECT_EQ(serialize_settings(Settings{}).value(), DEFAULT_FILE);
}

TEST(SerializeSettings, RoundTripsEveryField) {
  Settings s;
  s.language = Language::Pt;
  s.appearance = Appearance::Light;
  s.pc_name = "Büro\t\"PC\"\\";
  s.new_code_each_launch = true;
  s.save_dir = "/home/ana/Vídeos";
  s.start_with_windows = true;
  s.keep_in_tray = false;
  s.firewall_explained = true;
  s.update = State{"0.1.0", 42, std::nullopt};
  auto text = serialize_settings(s);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"("pc_name": "Büro\t\"PC\"\\")"), std::string::npos) << *text;
  EXPECT_EQ(parse_settings(*text).value(), s);
}

TEST(SerializeSettings, RefusesAFolderThatIsNotUnicode) {
  Settings s;
  s.save_dir = std::filesystem::path("/tmp/\xff\xfe");
  EXPECT_FALSE(serialize_settings(s));
}

using SettingsFile = ConfigDirTest;

TEST_F(SettingsFile, MissingFileGivesDefaultsAndTheFirstSaveCreatesIt) {
  std::filesystem::path nested = dir_ / "a" / "b";
  setenv("ORVELLE_CONFIG_DIR", nested.c_str(), 1);
  EXPECT_EQ(load_settings(), Settings{});
  save_settings(Settings{});
  EXPECT_EQ(read("a/b/settings.json"), DEFAULT_FILE);
}

TEST_F(SettingsFile, BrokenOrNonUtf8FileGivesDefaults) {
  for (std::string bytes : {std::string(R"({"keep_in_tray": false,})"), std::string("{\"pc_name\": \"\xff\"}")}) {
    write("settings.json", bytes);
    EXPECT_EQ(load_settings(), Settings{});
  }
}

TEST_F(SettingsFile, SavedFileIsReadBack) {
  Settings s;
  s.pc_name = "Kitchen";
  s.keep_in_tray = false;
  save_settings(s);
  EXPECT_EQ(load_settings(), s);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.json.tmp"));
}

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
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Settings changed;
  changed.pc_name = "New";
  save_settings(changed);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(read("settings.json"), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no temporary file is left";
}

TEST_F(SettingsFile, UnicodeFailureWritesNothing) {
  Settings old;
  old.pc_name = "Old";
  save_settings(old);
  Settings bad;
  bad.save_dir = std::filesystem::path("/tmp/\xff");
  save_settings(bad);
  EXPECT_EQ(load_settings(), old);
}

TEST_F(SettingsFile, EmptyConfigDirMeansTheWorkingFolder) {
  setenv("ORVELLE_CONFIG_DIR", "", 1);
  EXPECT_EQ(config_dir(), std::filesystem::path());
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  Settings s;
  s.firewall_explained = true;
  save_settings(s);
  EXPECT_EQ(load_settings(), s);
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "settings.json"));
}

// Whatever sits at the settings path, the start goes on with the defaults; a file that is there
// but could not be used is never written over: the program's own saves leave it, and the first
// change the user makes moves it aside before the new file is written.
TEST_F(SettingsFile, AnUnusableFileIsSetAsideByTheUsersFirstChange) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    bool needs_permissions = false;
  };
  const Case cases[] = {
      {"a FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"a link to /dev/zero", [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); }},
      {"a folder", [](const auto& path) { std::filesystem::create_directory(path); }},
      {"a file over 1 MiB",
       [](const auto& path) {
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
    if (c.needs_permissions && ::geteuid() == 0) {
      std::cout << "skipped \"" << c.name << "\": root reads whatever the permission bits say\n";
      continue;
    }
    std::filesystem::path path = dir_ / "settings.json";
    std::filesystem::path kept = dir_ / "settings.json.unreadable-1";
    c.make(path);
    auto kind = std::filesystem::symlink_status(path).type();
    EXPECT_EQ(load_settings(), Settings{});
    EXPECT_TRUE(settings_file_kept());
    save_settings(Settings{}, SaveReason::Bookkeeping);
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), kind) << "the start-up save wrote over it";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(kept)));

    Settings changed;
    changed.pc_name = "Kitchen";
    save_settings(changed);
    EXPECT_FALSE(settings_file_kept());
    EXPECT_EQ(std::filesystem::symlink_status(kept).type(), kind) << "the file was not kept";
    EXPECT_EQ(load_settings(), changed);
    changed.keep_in_tray = false;
    save_settings(changed);
    EXPECT_EQ(load_settings(), changed);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.json.unreadable-2")) << "set aside once";
    std::filesystem::remove_all(kept);
    std::filesystem::remove(path);
  }
  EXPECT_EQ(load_settings(), Settings{});
  EXPECT_FALSE(settings_file_kept()) << "a missing file is no reason to keep anything";
}

TEST_F(SettingsFile, AKeptFileNeverReplacesAnEarlierOne) {
  write("settings.json.unreadable-1", "first");
  write("settings.json", "second {");
  EXPECT_EQ(load_settings(), Settings{});
  save_settings(Settings{});
  EXPECT_EQ(read("settings.json.unreadable-1"), "first");
  EXPECT_EQ(read("settings.json.unreadable-2"), "second {");
  EXPECT_EQ(read("settings.json"), DEFAULT_FILE);
}

TEST_F(SettingsFile, IsWrittenForTheUserAlone) {
  std::filesystem::path nested = dir_ / "config" / "Orvelle";
  setenv("ORVELLE_CONFIG_DIR", nested.c_str(), 1);
  save_settings(Settings{});
  struct stat info {};
  ASSERT_EQ(::stat((nested / "settings.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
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
  std::string found = in_child_process([] {
    unsetenv("ORVELLE_CONFIG_DIR");
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    return config_dir().value_or("none").string();
  });
  EXPECT_EQ(found, home + "/.config/Orvelle");
}

// A user id that the user database does not know: the process has no home folder at all.
constexpr uid_t UNKNOWN_USER = 1'999'999'999;

TEST_F(SettingsFile, WithoutAnyHomeNothingGoesToASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming a user without a home needs root";
  ASSERT_EQ(::getpwuid(UNKNOWN_USER), nullptr);
  auto runtime = dir_ / "run";
  auto shared_tmp = dir_ / "tmp";
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(shared_tmp);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared_tmp.c_str(), 01777), 0);
  ASSERT_EQ(::chown(runtime.c_str(), UNKNOWN_USER, UNKNOWN_USER), 0);
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  auto as_unknown_user = [&](bool with_runtime) {
    return in_child_process([&] {
      if (::setgroups(0, nullptr) != 0 || ::setgid(UNKNOWN_USER) != 0 || ::setuid(UNKNOWN_USER) != 0)
        return std::string("no setuid");
      unsetenv("ORVELLE_CONFIG_DIR");
      unsetenv("HOME");
      unsetenv("XDG_CONFIG_HOME");
      setenv("TMPDIR", shared_tmp.c_str(), 1);
      if (with_runtime) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      else unsetenv("XDG_RUNTIME_DIR");
      Settings changed;
      changed.firewall_explained = true;
      save_settings(changed);
      return config_dir().value_or("none").string() + "|" + (load_settings() == changed ? "kept" : "lost");
    });
  };
  EXPECT_EQ(as_unknown_user(true), (runtime / "Orvelle").string() + "|kept");
  EXPECT_EQ(as_unknown_user(false), "none|lost") << "nowhere of its own: nothing is stored";
  EXPECT_TRUE(std::filesystem::is_empty(shared_tmp));
}

TEST_F(SettingsFile, SaveFoldersPreferTheSetting) {
  Settings s;
  s.save_dir = "/media/clips";
  EXPECT_EQ(recording_dir(s), std::filesystem::path("/media/clips"));
  EXPECT_EQ(screenshot_dir(s), std::filesystem::path("/media/clips"));
  setenv("HOME", dir_.c_str(), 1);
  EXPECT_EQ(recording_dir(Settings{}), dir_ / "Videos" / "Orvelle");
  EXPECT_EQ(screenshot_dir(Settings{}), dir_ / "Pictures" / "Orvelle");
}

}  // namespace
}  // namespace orvelle::program
