// The names of the Windows font list, read the same way on every system: the registry gives
// only text, and what a face name says of its face needs no system call.
#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "orvelle/os/font_catalog.h"
#include "orvelle/utf8.h"

namespace orvelle::os {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool scalable_file(const std::filesystem::path& file) {
  std::string ext = lower(path_to_utf8(file.extension()));
  return ext == ".ttf" || ext == ".ttc" || ext == ".otf" || ext == ".otc";
}

bool collection_file(const std::filesystem::path& file) {
  std::string ext = lower(path_to_utf8(file.extension()));
  return ext == ".ttc" || ext == ".otc";
}

// The words a Windows face name ends with that are no part of its family.
constexpr std::array<std::pair<std::string_view, int>, 22> WEIGHT_WORDS{{
    {"thin", 100},       {"hairline", 100},  {"extralight", 200}, {"ultralight", 200}, {"light", 300},
    {"semilight", 350},  {"demilight", 350}, {"regular", 400},    {"normal", 400},     {"book", 400},
    {"roman", 400},      {"medium", 500},    {"semibold", 600},   {"demibold", 600},   {"demi", 600},
    {"bold", 700},       {"extrabold", 800}, {"ultrabold", 800},  {"black", 900},      {"heavy", 900},
    {"extrablack", 950}, {"ultrablack", 950},
}};
constexpr std::array<std::string_view, 2> SLANT_WORDS{"italic", "oblique"};
constexpr std::array<std::string_view, 7> WIDTH_WORDS{"condensed",      "cond",       "narrow", "semicondensed",
                                                      "extracondensed", "compressed", "semicond"};

// One face's name: its family and what its last words say.
CatalogFace face_named(std::string_view name) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0; start < name.size();) {
    std::size_t end = name.find(' ', start);
    if (end == std::string_view::npos) end = name.size();
    if (end > start) words.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  CatalogFace face;
  std::optional<int> weight;
  // The family keeps at least its first word: "Bold" alone is a family's name.
  while (words.size() > 1) {
    std::string word = lower(words.back());
    auto weight_word = std::find_if(WEIGHT_WORDS.begin(), WEIGHT_WORDS.end(),
                                    [&](const auto& entry) { return entry.first == word; });
    if (weight_word != WEIGHT_WORDS.end()) {
      if (!weight) weight = weight_word->second;
    } else if (std::find(SLANT_WORDS.begin(), SLANT_WORDS.end(), word) != SLANT_WORDS.end()) {
      face.italic = true;
    } else if (std::find(WIDTH_WORDS.begin(), WIDTH_WORDS.end(), word) != WIDTH_WORDS.end()) {
      face.condensed = true;
    } else {
      break;
    }
    words.pop_back();
  }
  face.weight = weight.value_or(400);
  std::string family;
  for (std::string_view word : words) {
    if (!family.empty()) family += ' ';
    family += word;
  }
  face.families.push_back(family);
  // The whole name too, which is the family's own name for some ("Arial Black").
  if (family != name) face.families.emplace_back(name);
  return face;
}

}  // namespace

std::vector<CatalogFace> font_list_entry_faces(std::string_view name, const std::filesystem::path& file) {
  std::vector<CatalogFace> faces;
  if (!scalable_file(file)) return faces;
  name = trim(name);
  // The kind of outlines in parentheses at the end: "(TrueType)", "(OpenType)".
  if (name.ends_with(')')) {
    if (std::size_t open = name.rfind(" ("); open != std::string_view::npos) name = trim(name.substr(0, open));
  }
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = name.find(" & ", start);
    if (end == std::string_view::npos) end = name.size();
    parts.push_back(trim(name.substr(start, end - start)));
    start = end + 3;
  }
  const bool collection = collection_file(file);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // A vertical face ("@MS Gothic") is its horizontal face turned, for vertical writing.
    if (parts[i].empty() || parts[i].front() == '@') continue;
    CatalogFace face = face_named(parts[i]);
    face.path = file;
    face.index = static_cast<std::uint32_t>(i);
    // A collection named by one face only: which of its faces that is, the file tells.
    face.index_known = !collection || parts.size() > 1;
    faces.push_back(std::move(face));
  }
  return faces;
}

}  // namespace orvelle::os
