#pragma once
// Font definitions handed to the shell: faces (font file bytes) and the families built
// from them. A family draws each character from its first face that has it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvelle::shell {

struct FontFace {
  // A TrueType or OpenType file's bytes (the toolkit aborts on anything else); they must
  // stay alive as long as the definitions are in use. Empty means the built-in face.
  std::span<const std::uint8_t> bytes;
  int index = 0;                 // face within a collection
  float y_offset_factor = 0;     // glyphs moved down by this share of the font size
  friend bool operator==(const FontFace& a, const FontFace& b) {
    return a.bytes.data() == b.bytes.data() && a.bytes.size() == b.bytes.size() && a.index == b.index &&
           a.y_offset_factor == b.y_offset_factor;
  }
};

// A face that has a character none of the families' faces has, or none. Asked on the main
// thread, at most once per character; the bytes must stay alive until the process ends.
using FaceFinder = std::function<std::optional<FontFace>(char32_t)>;

struct FontDefinitions {
  std::map<std::string, FontFace> faces;
  // Family name -> face names, first choice first. "proportional" and "monospace" are the
  // toolkit's default families.
  std::map<std::string, std::vector<std::string>> families;
  // Characters the window will draw (every translated text, the signs the screens use),
  // UTF-8: their faces are found when the definitions are taken into use. Glyphs are baked
  // as texts ask for them.
  std::string extra_characters;
  // Where a character no face of a family has is looked for; the faces it finds are added
  // after every family's own faces. Compared by identity.
  std::shared_ptr<const FaceFinder> find_face;
  friend bool operator==(const FontDefinitions&, const FontDefinitions&) = default;
};

// The toolkit's defaults: its built-in face "default" in both default families.
FontDefinitions default_font_definitions();

}  // namespace orvelle::shell
