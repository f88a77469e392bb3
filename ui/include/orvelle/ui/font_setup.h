#pragma once
// The window's fonts: the five embedded faces first, then the system faces for Korean,
// Chinese and Japanese chosen by the language, then the toolkit's defaults.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvelle/program/i18n.h"
#include "orvelle/drawing/fonts.h"
#include "orvelle/shell/fonts.h"
#include "orvelle/shell/shell.h"

namespace orvelle::ui {

// Where the system faces come from; each is asked at most once per call.
struct SystemFaceLookup {
  std::function<std::optional<drawing::FontData>()> ui, tc, sc, ja;
  // Asked by the window for characters none of the faces above has.
  std::shared_ptr<const shell::FaceFinder> find = nullptr;
};
// The process-wide lazily found faces.
SystemFaceLookup system_faces();

// first, then the fallbacks, then the defaults.
std::vector<std::string> family_list(std::string_view first, const std::vector<std::string>& fallbacks,
                                     const std::vector<std::string>& defaults);

// The definitions for a language; `all_fonts` adds the Chinese face for the other languages
// (the language list shows every language's name in its own script). `characters` are the
// texts the window will draw beyond Latin (the language's translations).
shell::FontDefinitions font_definitions(program::Language language, bool all_fonts, const SystemFaceLookup& faces,
                                        std::string_view characters);

// The characters a language's screens draw beyond Latin: its translations, and every
// language's own name once all fonts are wanted.
std::string language_characters(program::Language language, bool all_fonts);

// Hands the definitions for the language, seeded with its characters, to the toolkit;
// equal definitions leave its fonts untouched.
void install_fonts(shell::Frame& frame, program::Language language, bool all_fonts);

}  // namespace orvelle::ui
