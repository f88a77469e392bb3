// Every character a language's screens draw is covered by the fonts handed to the window,
// whichever way the language arrives: the settings or the locale at start, the QA "lang"
// command, or the preferences' drop-down.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <tuple>

#include "config_dir_fixture.h"
#include "counting_repaint.h"
#include "fake_frame.h"
#include "network_seams.h"
#include "orvelle/ui/app.h"
#include "orvelle/ui/font_setup.h"
#include "orvelle/ui/language.h"
#include "orvelle/utf8.h"
#include "test_env.h"

namespace orvelle::ui {
namespace {

using testing::FakeFrame;

enum class Arrival { Settings, Locale, QaCommand, DropDown };

const char* const LOCALES[] = {"en_US.UTF-8", "ko_KR.UTF-8", "ja_JP.UTF-8", "zh_CN.UTF-8", "zh_TW.UTF-8",
                               "de_DE.UTF-8", "es_ES.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8", "pt_BR.UTF-8"};

std::set<char32_t> characters_of(std::string_view text) {
  std::set<char32_t> out;
  while (!text.empty()) {
    Utf8Char c = next_utf8_char(text);
    if (c.length == 0) break;
    if (c.value > 0x7E) out.insert(c.value);
    text.remove_prefix(c.length);
  }
  return out;
}

// What the window will have to draw in that language: its texts and, with the list open,
// every language's name.
std::set<char32_t> drawn_in(program::Language language, bool list_opened) {
  std::set<char32_t> out;
  for (const program::TranslationRow& row : program::translation_table()) {
    auto chars = characters_of(row[static_cast<std::size_t>(language)]);
    out.insert(chars.begin(), chars.end());
  }
  if (list_opened)
    for (program::Language l : program::ALL_LANGUAGES) {
      auto chars = characters_of(program::language_native_name(l));
      out.insert(chars.begin(), chars.end());
    }
  return out;
}

// Asked once per face and character: the forty cases share their faces.
bool has_character(const shell::FontFace& face, char32_t c) {
  static std::map<std::tuple<const std::uint8_t*, int, char32_t>, bool> known;
  auto [it, fresh] = known.try_emplace({face.bytes.data(), face.index, c}, false);
  if (fresh) {
    drawing::FontData data{"", {reinterpret_cast<const char*>(face.bytes.data()), face.bytes.size()},
                           static_cast<std::uint32_t>(face.index)};
    it->second = drawing::face_has_character(data, c);
  }
  return it->second;
}

// The characters of `wanted` that are not seeded, or that no face of the proportional
// family has.
std::string uncovered(const shell::FontDefinitions& fonts, const std::set<char32_t>& wanted) {
  auto seeded = characters_of(fonts.extra_characters);
  std::string missing;
  for (char32_t c : wanted) {
    bool in_a_face = false;
    for (const auto& name : fonts.families.at(std::string(shell::PROPORTIONAL))) {
      const shell::FontFace& face = fonts.faces.at(name);
      if (face.bytes.empty()) continue;
      if (has_character(face, c)) {
        in_a_face = true;
        break;
      }
    }
    if (!in_a_face || !seeded.contains(c)) append_utf8(missing, c);
  }
  return missing;
}

class FontCoverage : public ConfigDirTest {
 protected:
  std::unique_ptr<App> create(program::Settings settings) {
    settings.firewall_explained = false;  // never listen from a unit test
    shell::CreationContext context{std::make_shared<testing::CountingRepaint>(), 0, &frame};
    auto created = create_app(context, {std::move(settings), state, std::nullopt, testing::loopback_network()});
    EXPECT_TRUE(created);
    return std::unique_ptr<App>(static_cast<App*>(created->release()));
  }
  FakeFrame frame;
  program::SharedStateHandle state = std::make_shared<program::SharedState>();
};

TEST_F(FontCoverage, EveryLanguageEveryWayItArrives) {
  for (program::Language language : program::ALL_LANGUAGES) {
    for (Arrival way : {Arrival::Settings, Arrival::Locale, Arrival::QaCommand, Arrival::DropDown}) {
#ifdef _WIN32
      // Windows takes the language from the user's locale, not from LC_ALL (tests/windows/
      // runs the program under each locale).
      if (way == Arrival::Locale) continue;
#endif
      orvelle::testing::set_env("LC_ALL", way == Arrival::Locale ? LOCALES[static_cast<std::size_t>(language)] : "C");
      program::Settings settings;
      if (way == Arrival::Settings) settings.language = language;
      auto app = create(settings);
      bool list_opened = false;
      if (way == Arrival::QaCommand) app->set_language_code(frame, program::language_code(language));
      if (way == Arrival::DropDown) {
        // What the preferences do: the list's first opening, then the pick.
        auto installer = [this](program::Language l, bool all) { install_fonts(frame, l, all); };
        load_all_fonts_once({app->settings, app->language, app->all_fonts_loaded}, installer);
        set_language({app->settings, app->language, app->all_fonts_loaded}, language, installer);
        list_opened = true;
      }
      ASSERT_EQ(app->language, language);
      EXPECT_EQ(uncovered(frame.fonts(), drawn_in(language, list_opened)), "")
          << program::language_code(language) << " arriving by way " << static_cast<int>(way);
    }
  }
  orvelle::testing::unset_env("LC_ALL");
}

}  // namespace
}  // namespace orvelle::ui
