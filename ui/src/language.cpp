/*
 * Switches the UI language: it stores and saves the choice, makes it current, marks it applied and
 * reinstalls fonts. load_all_fonts_once reinstalls fonts for the current language with all fonts,
 * at most once.
 */
#include "orvelle/ui/language.h"

namespace orvelle::ui {

void set_language(LanguageState state, program::Language language, const InstallFonts& install_fonts) {
  state.settings.language = language;
  program::save_settings(state.settings);
  program::set_current_language(language);
  state.applied = language;
  if (install_fonts) install_fonts(language, state.all_fonts_loaded);
}

void load_all_fonts_once(LanguageState state, const InstallFonts& install_fonts) {
  if (state.all_fonts_loaded) return;
  state.all_fonts_loaded = true;
  if (install_fonts) install_fonts(program::current_language(), true);
}

}  // namespace orvelle::ui
