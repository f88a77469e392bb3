// The configuration folder and the settings file on Windows: the known folder, the
// override by ORVELLE_CONFIG_DIR, and paths that are not ASCII kept as UTF-8.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "orvelle/program/i18n.h"
#include "orvelle/os/known_folders.h"
#include "orvelle/os/locale.h"
#include "orvelle/program/settings.h"

namespace orvelle::program {
namespace {

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "Einstellungen ü 設定" under the temporary folder, given to the program as UTF-8.
constexpr std::string_view FOLDER_NAME = "Einstellungen \xC3\xBC \xE8\xA8\xAD\xE5\xAE\x9A";

class ConfigDirWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("orvelle-cfg-" + std::to_string(std::random_device{}())) /
           utf8_path(FOLDER_NAME);
    ASSERT_TRUE(::SetEnvironmentVariableW(L"ORVELLE_CONFIG_DIR", dir_.c_str()));
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"ORVELLE_CONFIG_DIR", nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_.parent_path(), ec);
  }
  std::filesystem::path dir_;
};

TEST(ConfigDirDefault, IsTheRoamingFolder) {
  ASSERT_TRUE(::SetEnvironmentVariableW(L"ORVELLE_CONFIG_DIR", nullptr));
  auto roaming = os::settings_folder();
  ASSERT_TRUE(roaming);
  EXPECT_EQ(config_dir(), *roaming / "Orvelle");
  EXPECT_TRUE(config_dir()->is_absolute());

  ASSERT_TRUE(::SetEnvironmentVariableW(L"ORVELLE_CONFIG_DIR", L""));
  EXPECT_EQ(config_dir(), std::filesystem::path()) << "set but empty: the working folder";
  ::SetEnvironmentVariableW(L"ORVELLE_CONFIG_DIR", nullptr);
}

TEST_F(ConfigDirWindows, NonAsciiFolderRoundTrips) {
  EXPECT_EQ(config_dir(), dir_);
  Settings s;
  s.pc_name = "B\xC3\xBCro";
  // A Japanese folder name and one outside the BMP.
  s.save_dir = dir_.parent_path() / utf8_path("\xE5\x8B\x95\xE7\x94\xBB \xF0\x9F\x93\xB1");
  save_settings(s);
  ASSERT_TRUE(std::filesystem::exists(dir_ / "settings.json")) << "created at the wide path, parents included";
  EXPECT_EQ(load_settings(), s);
  std::string file = read_bytes(dir_ / "settings.json");
  EXPECT_NE(file.find("\xE5\x8B\x95\xE7\x94\xBB \xF0\x9F\x93\xB1\""), std::string::npos) << "UTF-8 in the file";
  EXPECT_EQ(recording_dir(s), *s.save_dir);
}

TEST_F(ConfigDirWindows, SaveReplacesTheOldFileThroughATemporaryOne) {
  Settings first;
  first.pc_name = "First";
  save_settings(first);
  Settings second;
  second.pc_name = "Second";
  second.keep_in_tray = false;
  save_settings(second);
  EXPECT_EQ(load_settings(), second);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no temporary file is left";

  // The temporary file gets a name of its own each time: one left at an older run's name is
  // neither written to nor in the way.
  std::ofstream(dir_ / "settings.json.tmp", std::ios::binary) << std::string(4096, 'x');
  save_settings(first);
  EXPECT_EQ(load_settings(), first);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "settings.json.tmp"), 4096u);
}

TEST_F(ConfigDirWindows, AFolderThatIsNotUnicodeWritesNothing) {
  Settings old;
  old.pc_name = "Old";
  save_settings(old);
  Settings bad;
  // An unpaired surrogate: a valid Windows file name that has no UTF-8 form.
  bad.save_dir = std::filesystem::path(std::wstring(L"C:\\clips\\") + wchar_t(0xD800));
  EXPECT_FALSE(serialize_settings(bad));
  save_settings(bad);
  EXPECT_EQ(load_settings(), old);
}

// Run by ctest once per locale: Wine takes the user locale from LC_ALL, and
// ORVELLE_TEST_LOCALE holds "<Windows name> <language code>".
TEST(UserLocale, ChoosesTheLanguage) {
  const char* expected = std::getenv("ORVELLE_TEST_LOCALE");
  if (!expected) GTEST_SKIP() << "run by ctest with a locale";
  std::string text(expected);
  std::string name = text.substr(0, text.find(' '));
  std::string code = text.substr(text.find(' ') + 1);
  EXPECT_EQ(os::user_locale_name(), name);
  auto language = language_from_code(code);
  ASSERT_TRUE(language) << code;
  EXPECT_EQ(language_from_locale(), *language) << name;
}

}  // namespace
}  // namespace orvelle::program
