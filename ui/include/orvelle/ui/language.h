#pragma once
// Switching the interface language, for the preferences' language drop-down and the QA
// driver. Main thread only.
#include <functional>

#include "orvelle/program/i18n.h"
#include "orvelle/program/settings.h"

namespace orvelle::ui {

// The window's font set-up (install_fonts with its UI context). With all_fonts the Chinese
// system face is offered to every language, so that the language list's own names can be drawn.
using InstallFonts = std::function<void(program::Language language, bool all_fonts)>;

// The application object's part of the language state.
struct LanguageState {
  program::Settings& settings;  // saved on every switch
  program::Language& applied;   // the language last applied; the list marks it
  bool& all_fonts_loaded;       // false until the drop-down first opens in this run
};

// Makes the choice explicit in the settings and saves them (a failed save leaves the language
// for this run only), sets the current language so that every later lookup, in this frame
// too, uses it, and hands the new language to the font set-up.
void set_language(LanguageState state, program::Language language, const InstallFonts& install_fonts);

// The first opening of the language drop-down in a run: installs every fallback face once,
// for the current language, whether or not a language is then picked.
void load_all_fonts_once(LanguageState state, const InstallFonts& install_fonts);

}  // namespace orvelle::ui
