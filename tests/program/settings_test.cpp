#include "orvelle/program/settings.h"

#include "config_dir_fixture.h"

#include <functional>
#include <sys/stat.h>
#include "test_env.h"

namespace orvelle {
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
  s.save_dir = std::filesystem::temp_directory_path() / orvelle::testing::not_unicode_name();
  EXPECT_FALSE(serialize_settings(s));
}

using SettingsFile = ConfigDirTest;

TEST_F(SettingsFile, MissingFileGivesDefaultsAndTheFirstSaveCreatesIt) {
  std::filesystem::path nested = dir_ / "a" / "b";
  orvelle::testing::set_env("ORVELLE_CONFIG_DIR", orvelle::testing::env_text(nested));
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
  std::filesystem::create_directory(dir_ / "settings.json.tmp");  // the temporary file cannot be written
  Settings changed;
  changed.pc_name = "New";
  save_settings(changed);
  EXPECT_EQ(load_settings(), old);
}

TEST_F(SettingsFile, UnicodeFailureWritesNothing) {
  Settings old;
  old.pc_name = "Old";
  save_settings(old);
  Settings bad;
  bad.save_dir = std::filesystem::temp_directory_path() / orvelle::testing::not_unicode_name();
  save_settings(bad);
  EXPECT_EQ(load_settings(), old);
}

TEST_F(SettingsFile, EmptyConfigDirMeansTheWorkingFolder) {
  orvelle::testing::set_env("ORVELLE_CONFIG_DIR", "");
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

// Whatever sits at the settings path, the start goes on with the defaults; and a file that is
// there but could not be read is never replaced by them.
TEST_F(SettingsFile, OnlyASmallRegularFileIsReadAndAnUnreadableOneIsKept) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
#ifndef _WIN32
      {"a FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
#endif
      {"a link to /dev/zero", [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); }},
      {"a folder", [](const auto& path) { std::filesystem::create_directory(path); }},
      {"a file over 1 MiB",
       [](const auto& path) {
         std::ofstream(path) << R"({"pc_name": ")" << std::string(MAX_SETTINGS_FILE_BYTES, 'x') << R"("})";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path path = dir_ / "settings.json";
    c.make(path);
    auto kind = std::filesystem::symlink_status(path).type();
    EXPECT_EQ(load_settings(), Settings{});
    EXPECT_TRUE(settings_file_kept());
    Settings changed;
    changed.pc_name = "Kitchen";
    save_settings(changed);
    EXPECT_EQ(std::filesystem::symlink_status(path).type(), kind) << "the file was saved over";
    std::filesystem::remove_all(path);
  }
  EXPECT_EQ(load_settings(), Settings{});
  EXPECT_FALSE(settings_file_kept()) << "a missing file is no reason to keep anything";
}

TEST_F(SettingsFile, IsWrittenForTheUserAlone) {
  write("settings.json.tmp", "left by an older run");
  std::filesystem::permissions(dir_ / "settings.json.tmp", std::filesystem::perms(0644));
  save_settings(Settings{});
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(dir_ / "settings.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsFile, SaveFoldersPreferTheSetting) {
  Settings s;
  s.save_dir = "/media/clips";
  EXPECT_EQ(recording_dir(s), std::filesystem::path("/media/clips"));
  EXPECT_EQ(screenshot_dir(s), std::filesystem::path("/media/clips"));
  orvelle::testing::set_env("HOME", orvelle::testing::env_text(dir_));
  EXPECT_EQ(recording_dir(Settings{}), dir_ / "Videos" / "Orvelle");
  EXPECT_EQ(screenshot_dir(Settings{}), dir_ / "Pictures" / "Orvelle");
}

}  // namespace
}  // namespace orvelle
