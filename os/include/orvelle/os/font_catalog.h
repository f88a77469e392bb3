#pragma once
// The system's catalogue of installed font faces, read without opening a font file: on Linux
// fontconfig's cache, on Windows the registry's font list (HKLM and HKCU
// SOFTWARE\Microsoft\Windows NT\CurrentVersion\Fonts: a face name for each file).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::os {

struct CatalogFace {
  std::filesystem::path path;
  std::uint32_t index = 0;            // face index within the file
  // False where the catalogue named a collection's file without the face's place in it (one
  // entry per family, as Wine writes them): the face whose family is the first name is meant.
  bool index_known = true;
  std::vector<std::string> families;  // first = the face's first family name
  int weight = 400;                   // OpenType weight class
  bool italic = false;
  bool condensed = false;
};

// Every installed face (scalable outlines only), in the catalogue's order.
std::vector<CatalogFace> catalog_faces();
// True where the catalogue knows the characters of each face (fontconfig). Where it does not
// (Windows), a character's face can only be found by opening the font files.
bool catalog_knows_characters();
// The face the system prefers for drawing a character it has (a sans-serif first), or none;
// always none where the catalogue does not know the characters.
std::optional<CatalogFace> catalog_face_with_character(char32_t c);

// The faces that one entry of the Windows font list names: "Arial Bold Italic (TrueType)",
// "MS Gothic & MS UI Gothic & MS PGothic (TrueType)" (the faces of a collection in order) for
// `file`, with the family, weight, width and slant their names tell. None for a bitmap or
// vector font's file and for the vertical faces ("@MS Gothic"). Alike on every system.
std::vector<CatalogFace> font_list_entry_faces(std::string_view name, const std::filesystem::path& file);

}  // namespace orvelle::os
