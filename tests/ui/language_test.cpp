/*
 * Tests set_language and load_all_fonts_once, which receive a LanguageState and an InstallFonts
 * callback. The state is built from the fixture's settings, applied language and all-fonts flag,
 * and the tests read those same fields afterwards, so the calls write through to them. The
 * recorder logs the language and all-fonts flag of each install, which lets the order and count of
 * font set-ups be checked. ConfigDirTest supplies the folder that holds settings.json.
 */
#include "orvelle/ui/language.h"

#include <gtest/gtest.h>
#include <vector>

#include "config_dir_fixture.h"
#include "test_env.h"

namespace orvelle::ui {
namespace {

struct FontCall {
  program::Language language;
  bool all_fonts;
  // The defaulted comparison lets whole call logs be compared with one EXPECT_EQ.
  bool operator==(const FontCall&) const = default;
};

class LanguageSwitch : public ConfigDirTest {
 protected:
  void TearDown() override {
    // The current language is process-wide, so it is put back to En; otherwise a switch made here
    // would change translations in later tests.
    program::set_current_language(program::Language::En);
    ConfigDirTest::TearDown();
  }
  InstallFonts recorder() {
    return [this](program::Language language, bool all_fonts) { font_calls.push_back({language, all_fonts}); };
  }
  program::Settings settings;  // no language: detected from the locale
  program::Language applied = program::Language::En;
  bool all_fonts_loaded = false;
  std::vector<FontCall> font_calls;
  LanguageState state() { return {settings, applied, all_fonts_loaded}; }
};

// A single call changes translate, current_language, the applied field, the in-memory settings and
// the saved file, and installs fonts exactly once, without all fonts.
TEST_F(LanguageSwitch, SavesTheChoiceAndSwitchesEveryLookupAtOnce) {
  set_language(state(), program::Language::De, recorder());
  EXPECT_EQ(program::translate("Quit Orvelle"), "Orvelle beenden");
  EXPECT_EQ(program::current_language(), program::Language::De);
  EXPECT_EQ(applied, program::Language::De);
  EXPECT_EQ(settings.language, program::Language::De);
  EXPECT_EQ(program::load_settings().language, program::Language::De);
  EXPECT_NE(read("settings.json").find(R"("language": "De")"), std::string::npos) << read("settings.json");
  EXPECT_EQ(font_calls, (std::vector<FontCall>{{program::Language::De, false}}));
}

// Choosing the language already applied still saves it and still installs fonts: each call
// installs once.
TEST_F(LanguageSwitch, PickingTheDetectedLanguageMakesItExplicit) {
  applied = program::Language::Ja;
  program::set_current_language(program::Language::Ja);
  set_language(state(), program::Language::Ja, recorder());
  EXPECT_EQ(program::load_settings().language, program::Language::Ja);
  set_language(state(), program::Language::Ja, recorder());  // again: saved again, same font set-up
  EXPECT_EQ(font_calls, (std::vector<FontCall>{{program::Language::Ja, false}, {program::Language::Ja, false}}));
}

// Only the first load_all_fonts_once installs, using the current language Ko with all fonts; after
// that, every switch passes true as well.
TEST_F(LanguageSwitch, OpeningTheListLoadsAllFontsOnceAndLaterSwitchesKeepThem) {
  program::set_current_language(program::Language::Ko);
  load_all_fonts_once(state(), recorder());
  load_all_fonts_once(state(), recorder());
  EXPECT_TRUE(all_fonts_loaded);
  set_language(state(), program::Language::ZhHans, recorder());
  set_language(state(), program::Language::ZhHant, recorder());
  EXPECT_EQ(font_calls,
            (std::vector<FontCall>{
                {program::Language::Ko, true}, {program::Language::ZhHans, true}, {program::Language::ZhHant, true}}));
}

TEST_F(LanguageSwitch, AnUnwritableSettingsFileLeavesTheLanguageForThisRun) {
  // Pointing the settings folder at a plain file makes saving fail. The language still changes in
  // memory, and load_settings finds none.
  write("blocker", "a file, not a folder");
  orvelle::testing::set_env("ORVELLE_CONFIG_DIR", orvelle::testing::env_text(dir_ / "blocker"));
  set_language(state(), program::Language::Fr, recorder());
  EXPECT_EQ(program::current_language(), program::Language::Fr);
  EXPECT_EQ(applied, program::Language::Fr);
  EXPECT_EQ(program::translate("Close"), "Fermer");
  EXPECT_EQ(program::load_settings().language, std::nullopt);
}

}  // namespace
}  // namespace orvelle::ui
