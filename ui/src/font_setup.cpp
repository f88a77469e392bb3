#include "orvelle/ui/font_setup.h"

#include "orvelle/drawing/embedded_fonts.h"

namespace orvelle::gui {

namespace {

// Drawn whatever the language: the language names in their own scripts and the
// punctuation the texts use.
constexpr std::string_view ALWAYS_DRAWN =
    "한국어日本語简体中文繁體中文Deutsch Español Français Italiano Português "
    "–—‘’“”•…‰‹›←↑→↓−†‡′″·";

shell::FontFace face_of(std::string_view bytes, std::uint32_t index, float y_offset = 0) {
  return {std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), static_cast<int>(index),
          y_offset};
}

}  // namespace

SystemFaceLookup system_faces() { return {drawing::ui_font, drawing::tc_font, drawing::sc_font, drawing::ja_font}; }

std::vector<std::string> family_list(std::string_view first, const std::vector<std::string>& fallbacks,
                                     const std::vector<std::string>& defaults) {
  std::vector<std::string> list{std::string(first)};
  list.insert(list.end(), fallbacks.begin(), fallbacks.end());
  list.insert(list.end(), defaults.begin(), defaults.end());
  return list;
}

shell::FontDefinitions font_definitions(Language language, bool all_fonts, const SystemFaceLookup& faces,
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
    case Language::ZhHant: offer(faces.tc ? faces.tc() : std::nullopt, "system-zh"); break;
    case Language::ZhHans: offer(sc, "system-zh"); break;
    case Language::Ja: offer(faces.ja ? faces.ja() : std::nullopt, "system-ja", 0.25f); break;
    default: break;
  }
  offer(faces.ui ? faces.ui() : std::nullopt, "system-ui");
  if (all_fonts && language != Language::ZhHans && language != Language::ZhHant) offer(sc, "system-zh");

  const std::vector<std::string> defaults = definitions.families[std::string(shell::PROPORTIONAL)];
  definitions.families[std::string(shell::PROPORTIONAL)] = family_list("ui-400", fallbacks, defaults);
  definitions.families["ui-500"] = family_list("ui-500", fallbacks, defaults);
  definitions.families["ui-600"] = family_list("ui-600", fallbacks, defaults);
  definitions.families[std::string(shell::MONOSPACE)] = family_list("mono-500", fallbacks, defaults);
  definitions.families["mono-600"] = family_list("mono-600", fallbacks, defaults);
  definitions.extra_characters = std::string(ALWAYS_DRAWN);
  definitions.extra_characters += characters;
  return definitions;
}

void install_fonts(shell::Frame& frame, Language language, bool all_fonts, std::string_view characters) {
  frame.set_fonts(font_definitions(language, all_fonts, system_faces(), characters));
}

}  // namespace orvelle::gui
