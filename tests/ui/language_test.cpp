#include "orvelle/ui/language.h"

#include <gtest/gtest.h>
#include <vector>

#include "config_dir_fixture.h"
#include "test_env.h"

namespace orvelle::gui {
namespace {

struct FontCall {
  Language language;
  bool all_fonts;
  bool operator==(const FontCall&) const = default;
};

class LanguageSwitch : public ConfigDirTest {
 protected:
  void TearDown() override {
    set_current_language(Language::En);
    ConfigDirTest::TearDown();
  }
  InstallFonts recorder() {
    return [this](Language language, bool all_fonts) { font_calls.push_back({language, all_fonts}); };
  }
  Settings settings;  // no language: detected from the locale
  Language applied = Language::En;
  bool all_fonts_loaded = false;
  std::vector<FontCall> font_calls;
  LanguageState state() { return {settings, applied, all_fonts_loaded}; }
};

TEST_F(LanguageSwitch, SavesTheChoiceAndSwitchesEveryLookupAtOnce) {
  set_language(state(), Language::De, recorder());
  EXPECT_EQ(translate("Quit Orvelle"), "Orvelle beenden");
  EXPECT_EQ(current_language(), Language::De);
  EXPECT_EQ(applied, Language::De);
  EXPECT_EQ(settings.language, Language::De);
  EXPECT_EQ(load_settings().language, Language::De);
  EXPECT_NE(read("settings.json").find(R"("language": "De")"), std::string::npos) << read("settings.json");
  EXPECT_EQ(font_calls, (std::vector<FontCall>{{Language::De, false}}));
}

TEST_F(LanguageSwitch, PickingTheDetectedLanguageMakesItExplicit) {
  applied = Language::Ja;
  set_current_language(Language::Ja);
  set_language(state(), Language::Ja, recorder());
  EXPECT_EQ(load_settings().language, Language::Ja);
  set_language(state(), Language::Ja, recorder());  // again: saved again, same font set-up
  EXPECT_EQ(font_calls, (std::vector<FontCall>{{Language::Ja, false}, {Language::Ja, false}}));
}

TEST_F(LanguageSwitch, OpeningTheListLoadsAllFontsOnceAndLaterSwitchesKeepThem) {
  set_current_language(Language::Ko);
  load_all_fonts_once(state(), recorder());
  load_all_fonts_once(state(), recorder());
  EXPECT_TRUE(all_fonts_loaded);
  set_language(state(), Language::ZhHans, recorder());
  set_language(state(), Language::ZhHant, recorder());
  EXPECT_EQ(font_calls, (std::vector<FontCall>{{Language::Ko, true}, {Language::ZhHans, true}, {Language::ZhHant, true}}));
}

TEST_F(LanguageSwitch, AnUnwritableSettingsFileLeavesTheLanguageForThisRun) {
  write("blocker", "a file, not a folder");
  orvelle::testing::set_env("ORVELLE_CONFIG_DIR", orvelle::testing::env_text(dir_ / "blocker"));
  set_language(state(), Language::Fr, recorder());
  EXPECT_EQ(current_language(), Language::Fr);
  EXPECT_EQ(applied, Language::Fr);
  EXPECT_EQ(translate("Close"), "Fermer");
  EXPECT_EQ(load_settings().language, std::nullopt);
}

}  // namespace
}  // namespace orvelle::gui
