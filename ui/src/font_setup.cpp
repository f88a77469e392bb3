#include "orvelle/ui/font_setup.h"

#include "orvelle/drawing/embedded_fonts.h"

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

// Process-wide, so that equal inputs give equal definitions.
const std::shared_ptr<const shell::FaceFinder>& system_face_finder() {
  static const auto finder =
      std::make_shared<const shell::FaceFinder>([](char32_t c) -> std::optional<shell::FontFace> {
        auto found = drawing::face_with_character(c);
        if (!found) return std::nullopt;
        return face_of(found->bytes, found->index);
      });
  return finder;
}

}  // namespace

SystemFaceLookup system_faces() {
  return {drawing::ui_font, drawing::tc_font, drawing::sc_font, drawing::ja_font, system_face_finder()};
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
