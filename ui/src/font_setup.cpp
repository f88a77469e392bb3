#include "orvelle/ui/font_setup.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "orvelle/drawing/embedded_fonts.h"
#include "orvelle/log.h"
#include "orvelle/repaint.h"

namespace orvelle::ui {

namespace {

shell::FontFace face_of(std::string_view bytes, std::uint32_t index, float y_offset = 0) {
  return {std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), static_cast<int>(index),
          y_offset};
}

// Drawn whatever the language: the language names in their own scripts, the punctuation
// the texts use and the signs the screens draw (the recording chip's square, the size's ×).
constexpr std::string_view ALWAYS_DRAWN =
    "한국어日本語简体中文繁體中文Deutsch Español Français Italiano Português "
    "–—‘’“”•…‰‹›←↑→↓−†‡′″·×■";

// Families of the Windows Japanese faces, whose metrics put the glyphs a quarter of the font
// size too high against the Latin faces; faces with Latin-like metrics (Noto Sans CJK JP)
// sit right unmoved.
constexpr std::string_view RAISED_JAPANESE_FAMILIES[] = {"Yu Gothic", "Meiryo", "MS Gothic", "MS UI Gothic",
                                                         "MS PGothic"};
constexpr float RAISED_JAPANESE_OFFSET = 0.25f;

float japanese_offset(const drawing::FontData& face) {
  for (std::string_view family : RAISED_JAPANESE_FAMILIES)
    if (face.family == family) return RAISED_JAPANESE_OFFSET;
  return 0;
}

// The search for characters that none of the faces has. Where it may read every installed
// font file (Windows: the catalogue does not know the faces' characters), it runs on a thread
// of its own, started once the first frame is shown, so that no frame waits for it: a
// character is drawn as missing until its search ends, and a search that found faces starts a
// new generation, after which the window installs its fonts again with the new generation's
// finder (a new one, so that the window asks again for what was missing). Elsewhere the
// catalogue answers at once, on the window's thread.
struct FaceSearch {
  std::mutex lock;
  std::map<char32_t, std::optional<drawing::FontData>> found;  // searched
  std::set<char32_t> pending;                                   // asked, not yet searched
  bool allowed = false;                                         // the first frame was shown
  bool searching = false;
  std::shared_ptr<Repaint> repaint;
  std::atomic<std::uint64_t> generation{0};
  std::shared_ptr<const shell::FaceFinder> finder;              // this generation's
};

FaceSearch& face_search() {
  static auto* search = new FaceSearch;  // never destroyed: its thread may outlive main
  return *search;
}

std::optional<shell::FontFace> as_face(const std::optional<drawing::FontData>& found) {
  if (!found) return std::nullopt;
  return face_of(found->bytes, found->index);
}

void search_in_background() {
  FaceSearch& search = face_search();
  bool any_found = false;
  while (true) {
    std::vector<char32_t> characters;
    {
      std::lock_guard guard(search.lock);
      if (search.pending.empty()) {
        search.searching = false;
        break;
      }
      characters.assign(search.pending.begin(), search.pending.end());
      search.pending.clear();
    }
    auto answers = drawing::faces_with_characters(characters);
    std::lock_guard guard(search.lock);
    for (std::size_t i = 0; i < characters.size(); ++i) {
      any_found = any_found || answers[i].has_value();
      search.found.insert_or_assign(characters[i], answers[i]);
    }
  }
  if (!any_found) return;
  std::shared_ptr<Repaint> repaint;
  {
    std::lock_guard guard(search.lock);
    search.finder.reset();
    repaint = search.repaint;
  }
  search.generation.fetch_add(1);
  if (repaint) repaint->request();
}

// With the lock held: the search thread for what is pending, unless one runs or it is too early.
void start_searching(FaceSearch& search) {
  if (!search.allowed || search.searching || search.pending.empty()) return;
  search.searching = true;
  try {
    std::thread(search_in_background).detach();
  } catch (const std::system_error& e) {
    search.searching = false;
    log::get("orvelle::fonts").warn("no thread for the font search: {}", e.what());
  }
}

std::optional<shell::FontFace> find_system_face(char32_t c) {
  if (!drawing::character_search_reads_files()) return as_face(drawing::face_with_character(c));
  FaceSearch& search = face_search();
  std::lock_guard guard(search.lock);
  if (auto it = search.found.find(c); it != search.found.end()) return as_face(it->second);
  search.pending.insert(c);
  start_searching(search);
  return std::nullopt;
}

// Process-wide, so that equal inputs give equal definitions; a new one for each generation.
std::shared_ptr<const shell::FaceFinder> system_face_finder() {
  FaceSearch& search = face_search();
  std::lock_guard guard(search.lock);
  if (!search.finder) search.finder = std::make_shared<const shell::FaceFinder>(find_system_face);
  return search.finder;
}

}  // namespace

SystemFaceLookup system_faces() {
  return {drawing::ui_font, drawing::tc_font, drawing::sc_font, drawing::ja_font, drawing::emoji_font,
          system_face_finder()};
}

void wake_when_faces_found(std::shared_ptr<Repaint> repaint) {
  FaceSearch& search = face_search();
  std::lock_guard guard(search.lock);
  search.repaint = std::move(repaint);
}

std::uint64_t found_faces_generation() { return face_search().generation.load(); }

void allow_face_search() {
  FaceSearch& search = face_search();
  std::lock_guard guard(search.lock);
  search.allowed = true;
  start_searching(search);
}

std::vector<std::string> family_list(std::string_view first, const std::vector<std::string>& fallbacks,
                                     const std::vector<std::string>& defaults) {
  std::vector<std::string> list{std::string(first)};
  list.insert(list.end(), fallbacks.begin(), fallbacks.end());
  list.insert(list.end(), defaults.begin(), defaults.end());
  return list;
}

shell::FontDefinitions font_definitions(program::Language language, bool all_fonts, const SystemFaceLookup& faces,
                                        std::string_view characters) {
  shell::FontDefinitions definitions = shell::default_font_definitions();
  const drawing::EmbeddedFace* embedded = drawing::embedded_faces();
  for (int i = 0; i < drawing::EMBEDDED_FACE_COUNT; ++i)
    definitions.faces[std::string(embedded[i].name)] = face_of(embedded[i].bytes, 0);

  // The simplified Chinese face is asked for first, whatever the language.
  std::optional<drawing::FontData> sc = faces.sc ? faces.sc() : std::nullopt;
  std::vector<std::string> fallbacks;
  auto offer = [&](const std::optional<drawing::FontData>& data, const std::string& name, float y_offset = 0) {
    if (!data) return;
    definitions.faces[name] = face_of(data->bytes, data->index, y_offset);
    fallbacks.push_back(name);
  };
  switch (language) {
    case program::Language::ZhHant: offer(faces.tc ? faces.tc() : std::nullopt, "system-zh"); break;
    case program::Language::ZhHans: offer(sc, "system-zh"); break;
    case program::Language::Ja: {
      auto ja = faces.ja ? faces.ja() : std::nullopt;
      offer(ja, "system-ja", ja ? japanese_offset(*ja) : 0.f);
      break;
    }
    default: break;
  }
  offer(faces.ui ? faces.ui() : std::nullopt, "system-ui");
  if (all_fonts && language != program::Language::ZhHans && language != program::Language::ZhHant) {
    offer(sc, "system-zh");
  }
  // Emoji in names, in colour, where no face before it has the character.
  offer(faces.emoji ? faces.emoji() : std::nullopt, "system-emoji");

  const std::vector<std::string> defaults = definitions.families[std::string(shell::PROPORTIONAL)];
  definitions.families[std::string(shell::PROPORTIONAL)] = family_list("ui-400", fallbacks, defaults);
  definitions.families["ui-500"] = family_list("ui-500", fallbacks, defaults);
  definitions.families["ui-600"] = family_list("ui-600", fallbacks, defaults);
  definitions.families[std::string(shell::MONOSPACE)] = family_list("mono-500", fallbacks, defaults);
  definitions.families["mono-600"] = family_list("mono-600", fallbacks, defaults);
  definitions.extra_characters = std::string(ALWAYS_DRAWN);
  definitions.extra_characters += characters;
  definitions.find_face = faces.find;
  return definitions;
}

std::string language_characters(program::Language language, bool all_fonts) {
  std::string out;
  auto column = static_cast<std::size_t>(language);
  if (column > 0)
    for (const program::TranslationRow& row : program::translation_table()) out += row[column];
  if (all_fonts)
    for (program::Language l : program::ALL_LANGUAGES) out += program::language_native_name(l);
  return out;
}

void install_fonts(shell::Frame& frame, program::Language language, bool all_fonts) {
  frame.set_fonts(font_definitions(language, all_fonts, system_faces(), language_characters(language, all_fonts)));
}

}  // namespace orvelle::ui
