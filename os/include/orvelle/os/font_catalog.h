#pragma once
// The system's catalogue of installed font faces, where the system keeps one (fontconfig on
// Linux, from its cache: no font file is opened). Where it keeps none (Windows), the lists
// are empty and the caller scans the font folders itself.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvelle::os {

struct CatalogFace {
  std::filesystem::path path;
  std::uint32_t index = 0;            // face index within the file
  std::vector<std::string> families;  // first = the face's first family name
  int weight = 400;                   // OpenType weight class
  bool italic = false;
  bool condensed = false;
};

// True where the system keeps a catalogue.
bool has_font_catalog();
// Every installed face (scalable outlines only), in the catalogue's order.
std::vector<CatalogFace> catalog_faces();
// The face the system prefers for drawing a character it has (a sans-serif first), or none.
std::optional<CatalogFace> catalog_face_with_character(char32_t c);

}  // namespace orvelle::os
