#include "orvelle/os/font_catalog.h"

namespace orvelle::os {

// Windows keeps no catalogue a program can read without opening the files; the font
// folders are scanned instead.
bool has_font_catalog() { return false; }
std::vector<CatalogFace> catalog_faces() { return {}; }
std::optional<CatalogFace> catalog_face_with_character(char32_t) { return std::nullopt; }

}  // namespace orvelle::os
