/*
 * Tests the settings file format and how settings load and save in a folder that the fixture
 * provides. parse_settings is checked against many texts for exact acceptance or refusal.
 * serialize_settings is checked against one fixed default layout and a full round trip.
 * load_settings and save_settings are checked against missing, broken and set-aside files, and in
 * each of these tests an unreadable file loads as the default Settings.
 */
#include "orvelle/program/settings.h"

#include "config_dir_fixture.h"

#include <functional>
#include "test_env.h"

namespace orvelle::program {
namespace {

// These are the exact bytes serialize_settings writes for default Settings: a two-space indent, a
// fixed key order, null for empty optional fields and no trailing newline.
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

// Returns default Settings with one change applied, so each case names only what differs.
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
  // Enums accept the variant name as a string, or as a one-key object whose value is null; other
  // spellings are refused. null is accepted for optional fields such as pc_name, but not for
  // appearance, update or keep_in_tray.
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
  // checked must be a plain non-negative integer, so -1, 1.5 and 1e3 are refused. A repeated known
  // key is refused even inside update, while repeats inside unknown keys are skipped along with
  // them. Deep nesting, a second value, a byte-order mark or a top-level array make the text
  // unreadable.
  for (const auto& c : cases) {
    auto parsed = parse_settings(c.text);
    // An unreadable case only has to fail; its error is not compared.
    if (c.expected) {
      ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().message();
      EXPECT_EQ(*parsed, *c.expected) << c.name;
    } else {
      EXPECT_FALSE(parsed) << c.name;
    }
  }
}

TEST(SerializeSettings, WritesTheExactDefaultLayout) {
  // The whole text is compared, so key order and spacing are fixed.
  EXPECT_EQ(serialize_settings(Settings{}).value(), DEFAULT_FILE);
}

TEST(SerializeSettings, RoundTripsEveryField) {
  Settings s;
  s.language = Language::Pt;
  s.appearance = Appearance::Light;
  // The tab, the quote and the backslash must be escaped, while the ü is written as is, as the
  // search below expects.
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
  // A save_dir with no Unicode form cannot be written to JSON, so serializing fails.
  s.save_dir = std::filesystem::temp_directory_path() / orvelle::testing::not_unicode_name();
  EXPECT_FALSE(serialize_settings(s));
}

using SettingsFile = ConfigDirTest;

TEST_F(SettingsFile, MissingFileGivesDefaultsAndTheFirstSaveCreatesIt) {
  std::filesystem::path nested = dir_ / "a" / "b";
  // The save has to create both missing folders.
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
  // A successful save leaves no temporary file next to the settings.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.json.tmp"));
}

TEST_F(SettingsFile, UnicodeFailureWritesNothing) {
  Settings old;
  old.pc_name = "Old";
  save_settings(old);
  Settings bad;
  bad.save_dir = std::filesystem::temp_directory_path() / orvelle::testing::not_unicode_name();
  save_settings(bad);
  // The failed save left the old file untouched.
  EXPECT_EQ(load_settings(), old);
}

TEST_F(SettingsFile, EmptyConfigDirMeansTheWorkingFolder) {
  orvelle::testing::set_env("ORVELLE_CONFIG_DIR", "");
  // An empty value gives an empty path, so the file name resolves against the working folder.
  EXPECT_EQ(config_dir(), std::filesystem::path());
  std::filesystem::path before = std::filesystem::current_path();
  // The working folder is switched to dir_ and restored before the check, which shows the file
  // landed there.
  std::filesystem::current_path(dir_);
  Settings s;
  s.firewall_explained = true;
  save_settings(s);
  EXPECT_EQ(load_settings(), s);
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "settings.json"));
}

TEST_F(SettingsFile, AKeptFileNeverReplacesAnEarlierOne) {
  write("settings.json.unreadable-1", "first");
  write("settings.json", "second {");
  EXPECT_EQ(load_settings(), Settings{});
  // This save moves settings.json aside under the next free number, 2, because 1 is already taken.
  save_settings(Settings{});
  EXPECT_EQ(read("settings.json.unreadable-1"), "first");
  EXPECT_EQ(read("settings.json.unreadable-2"), "second {");
  EXPECT_EQ(read("settings.json"), DEFAULT_FILE);
}

}  // namespace
}  // namespace orvelle::program
