#pragma once
// System font discovery: a small font database over font files, the process-wide face
// cache, and the four lazily found system faces for Korean, Chinese and Japanese text.
// Nothing here reports an error: a face that cannot be found is simply absent. The installed
// faces are listed from the system's catalogue (os/font_catalog.h) without reading a font
// file; a file is opened only once one of its faces is needed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::drawing {

// A face's bytes stay mapped (or copied) until the process ends.
struct FontData {
  std::string_view family;  // the face's first family name; lives until the process ends
  std::string_view bytes;
  std::uint32_t index = 0;  // face index within the file
  bool operator==(const FontData&) const = default;
};

struct FaceInfo {
  std::filesystem::path path;
  std::uint32_t index = 0;
  std::vector<std::string> families;  // first = the face's first family name
  int weight = 400;
  bool italic = false;
  bool condensed = false;
  // False where the catalogue did not tell which face of a collection it named: the face whose
  // family is the first name is taken when it is loaded, `index` where none is.
  bool index_known = true;
};

class FontDatabase {
 public:
  // Adds every face of a font file; returns how many (0 for an unreadable file).
  std::size_t load_file(const std::filesystem::path& path);
  void add(FaceInfo face) { faces_.push_back(std::move(face)); }
  // Adds the font files (ttf, ttc, otf, otc in either case) under the folders and their
  // subfolders, each folder once; unreadable ones are skipped.
  void load_folders(const std::vector<std::filesystem::path>& folders);
  const std::vector<FaceInfo>& faces() const { return faces_; }
  // The face of that family closest to normal weight, normal width and upright.
  std::optional<std::size_t> query(std::string_view family) const;
  std::string generic_sans_serif = "Arial";

 private:
  std::vector<FaceInfo> faces_;
};

// The face's data through the process-wide cache (key "{family}#{index}").
std::optional<FontData> load_face_data(const FontDatabase& database, std::size_t face);

// The first of the files that is a plain file with a readable face: with a tag, its
// first face whose family name has the tag as a space-separated word, else its first face.
std::optional<FontData> load_first_font_file(const std::vector<std::filesystem::path>& paths,
                                             std::optional<std::string_view> tag);

// The font folders: on Windows the system's Fonts folder first, then the user's own; else the
// XDG data folders' "fonts", /usr/share/fonts and ~/.local/share/fonts.
std::vector<std::filesystem::path> system_font_folders();
// The process-wide database of every installed face, listed on first use from the system's
// font catalogue: no font file is read.
const FontDatabase& system_font_db();

// A system face that has the character, the one the system prefers for it; none when no
// installed face has it. Each character is looked up once per process.
std::optional<FontData> face_with_character(char32_t c);
// The same for several characters at once, the answers in their order. Where the catalogue
// does not know the faces' characters (Windows) the faces are opened one after another, each
// once for all the characters: the families that Windows falls back to first, then the rest in
// the catalogue's order, until every character has a face or every face was read.
std::vector<std::optional<FontData>> faces_with_characters(const std::vector<char32_t>& characters);
// True where finding a character's face may open every installed font file (Windows): too
// slow for a thread that draws frames.
bool character_search_reads_files();
// Whether the face has a glyph for the character.
bool face_has_character(const FontData& face, char32_t c);

// The Korean interface face from a database (the family list, then the generic sans-serif).
std::optional<FontData> ui_font_from(const FontDatabase& database);
// Noto Sans CJK collections under the folders, the fallback where Windows faces are missing.
std::vector<std::filesystem::path> cjk_collections(const std::vector<std::filesystem::path>& folders);

// Computed once per process; later calls return the stored result, also when none.
std::optional<FontData> ui_font();
std::optional<FontData> tc_font();
std::optional<FontData> sc_font();
std::optional<FontData> ja_font();
// The colour emoji face: Segoe UI Emoji on Windows, Noto Color Emoji elsewhere.
std::optional<FontData> emoji_font();

}  // namespace orvelle::drawing
