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
#include "orvelle/repaint.h"
#include "orvelle/shell/fonts.h"
#include "orvelle/shell/shell.h"

namespace orvelle::ui {

// Where the system faces come from; each is asked at most once per call.
struct SystemFaceLookup {
  std::function<std::optional<drawing::FontData>()> ui, tc, sc, ja, emoji;
  // Asked by the window for characters none of the faces above has.
  std::shared_ptr<const shell::FaceFinder> find = nullptr;
};
// The process-wide lazily found faces. Where the search for a character's face reads the font
// files (drawing::character_search_reads_files), the finder answers only what was searched
// already and searches the rest on a thread of its own, from the first frame on.
SystemFaceLookup system_faces();
// Asked for a frame once a search in the background found faces.
void wake_when_faces_found(std::shared_ptr<Repaint> repaint);
// Moves on each time a search in the background found faces: the fonts are then installed
// again, and the window asks the new finder for the characters it lacked.
std::uint64_t found_faces_generation();
// The search in the background starts only once this was called, when the first frame is
// shown: the start-up draws without it.
void allow_face_search();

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
