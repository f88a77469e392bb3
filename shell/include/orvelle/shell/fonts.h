#pragma once
// Font definitions handed to the shell: faces (font file bytes) and the families built
// from them. A family draws each character from its first face that has it.
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace orvelle::shell {

struct FontFace {
  // The font file's bytes; must stay alive as long as the definitions are in use. Empty
  // means the toolkit's own built-in face.
  std::span<const std::uint8_t> bytes;
  int index = 0;                 // face within a collection
  float y_offset_factor = 0;     // glyphs moved down by this share of the font size
  friend bool operator==(const FontFace& a, const FontFace& b) {
    return a.bytes.data() == b.bytes.data() && a.bytes.size() == b.bytes.size() && a.index == b.index &&
           a.y_offset_factor == b.y_offset_factor;
  }
};

struct FontDefinitions {
  std::map<std::string, FontFace> faces;
  // Family name -> face names, first choice first. "proportional" and "monospace" are the
  // toolkit's default families.
  std::map<std::string, std::vector<std::string>> families;
  // Characters beyond Latin that the atlas must hold (e.g. every translated text),
  // UTF-8. Keeps the atlas small where a face covers tens of thousands of glyphs.
  std::string extra_characters;
  friend bool operator==(const FontDefinitions&, const FontDefinitions&) = default;
};

// The toolkit's defaults: its built-in face "default" in both default families.
FontDefinitions default_font_definitions();

}  // namespace orvelle::shell
