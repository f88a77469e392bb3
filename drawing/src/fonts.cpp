/*
 * Finds font faces installed on the system and loads their bytes for drawing. A FontDatabase lists
 * faces with their path, collection index, families, weight, italic and condensed flags, either by
 * opening files through FreeType or from the OS catalogue without reading any file. query picks
 * the face of a family nearest to regular, upright and normal width, and load_face_data maps that
 * file and caches the result under family and index for the life of the process. Fixed choices for
 * UI, Chinese, Japanese and emoji text are each worked out once. A per-character lookup caches its
 * answers; when the catalogue cannot answer by character, it reads the faces in a fallback order,
 * each file once for every character still pending.
 */
#include "orvelle/drawing/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <span>

#include "orvelle/log.h"
#include "orvelle/os/env.h"
#include "orvelle/os/font_catalog.h"
#include "orvelle/os/mapped_file.h"
#include "orvelle/utf8.h"

namespace orvelle::drawing {

namespace {

// FreeType's library object is not safe for concurrent face creation.
std::mutex& freetype_lock() {
  // A function-local static, created on first use, so the one mutex is shared by every caller in
  // the file.
  static std::mutex lock;
  return lock;
}

FT_Library freetype() {
  // Initialised once through the static's thread-safe first use and never released; if FreeType
  // cannot start, the process aborts.
  static FT_Library library = [] {
    FT_Library made = nullptr;
    if (FT_Init_FreeType(&made) != 0) std::abort();
    return made;
  }();
  return library;
}

// FreeType opens a path with the narrow file API, which on Windows reads it in the ANSI code
// page; the file is read through the standard library instead, which takes the path whole.
unsigned long read_font_stream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
  // clear() resets the end-of-file and fail bits left by an earlier short read, which would
  // otherwise make seekg and every later read fail.
  auto& file = *static_cast<std::ifstream*>(stream->descriptor.pointer);
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset));
  // A count of zero is a seek: zero for success.
  if (count == 0) return file.good() ? 0 : 1;
  file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
  // Returns the bytes actually read, which is fewer than count near the end of the file.
  return static_cast<unsigned long>(file.gcount());
}

// FreeType calls this once it is done with the stream, also when opening the face failed.
void close_font_stream(FT_Stream stream) {
  // Both objects were allocated in open_face; this is where the stream and its file are freed.
  delete static_cast<std::ifstream*>(stream->descriptor.pointer);
  delete stream;
}

FT_Error open_face(const std::filesystem::path& path, FT_Long index, FT_Face* face) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  // Empty files are refused, and so is any file over 0xFFFFFFFF bytes, because the stream's size
  // field is an unsigned long, which is 32 bits on Windows.
  if (ec || size == 0 || size > 0xFFFFFFFFu) return FT_Err_Cannot_Open_Resource;
  auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (!*file) return FT_Err_Cannot_Open_Resource;
  // Once FT_Open_Face is called, the stream and the released file belong to FreeType, which frees
  // them through close_font_stream.
  auto* stream = new FT_StreamRec{};
  stream->size = static_cast<unsigned long>(size);
  stream->descriptor.pointer = file.release();
  stream->read = read_font_stream;
  stream->close = close_font_stream;
  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  args.stream = stream;
  return FT_Open_Face(freetype(), &args, index, face);
}

bool font_extension(const std::filesystem::path& path) {
  std::string ext = path_to_utf8(path.extension());
  // Lower-cases the extension byte by byte, so ".TTF" and ".Otc" match too.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".ttf" || ext == ".ttc" || ext == ".otf" || ext == ".otc";
}

bool same_family(std::string_view a, std::string_view b) {
  // ASCII case-insensitive comparison of equal-length names, e.g. "segoe ui" equals "Segoe UI",
  // while "Segoe UI Emoji" does not.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Splits on single spaces and compares whole words: for "Noto Sans CJK TC", "TC" is found and "T"
// is not. The condition start <= size also visits an empty last word, so an empty word matches
// empty text.
bool has_word(std::string_view text, std::string_view word) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (text.substr(start, end - start) == word) return true;
    start = end + 1;
  }
  return false;
}

// Never destroyed: FontData points into its family names until the process ends.
struct FaceCache {
  std::mutex lock;
  // Keyed by family name, "#" and face index, e.g. "Meiryo#0".
  std::map<std::string, FontData> entries;
  // A deque keeps the addresses of its strings when it grows at the back, which the FontData
  // entries rely on.
  std::deque<std::string> families;
};
FaceCache& face_cache() {
  static auto* cache = new FaceCache;
  return *cache;
}

// The Windows faces for Chinese and Japanese by their files in the Fonts folder, first choice
// first; then the same families wherever the catalogue has them; then Noto Sans CJK.
const char* const WINDOWS_TC[] = {"msjh.ttc", "mingliu.ttc"};
const char* const WINDOWS_SC[] = {"msyh.ttc", "simsun.ttc"};
const char* const WINDOWS_JA[] = {"YuGothR.ttc", "meiryo.ttc", "msgothic.ttc"};
const char* const MALGUN = "malgun.ttf";
const char* const TC_FAMILIES[] = {"Microsoft JhengHei", "MingLiU", "PMingLiU"};
const char* const SC_FAMILIES[] = {"Microsoft YaHei", "SimSun"};
const char* const JA_FAMILIES[] = {"Yu Gothic", "Meiryo", "MS Gothic"};
const char* const NOTO_TC_FAMILIES[] = {"Noto Sans CJK TC", "Noto Sans TC"};
const char* const NOTO_SC_FAMILIES[] = {"Noto Sans CJK SC", "Noto Sans SC"};
const char* const NOTO_JA_FAMILIES[] = {"Noto Sans CJK JP", "Noto Sans JP"};
// Tried in this order by ui_font_from before the database's generic sans-serif family.
const char* const UI_FAMILIES[] = {"Apple SD Gothic Neo", "Malgun Gothic", "Noto Sans CJK KR", "Noto Sans KR",
                                   "NanumGothic",         "Pretendard",    "Helvetica Neue",   "Segoe UI",
                                   "DejaVu Sans"};
// Matched by exact file name, case included, in cjk_collections.
const char* const CJK_COLLECTIONS[] = {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Regular.otc"};
// Where a character's face is searched by opening files: the families that Windows itself
// falls back to for the scripts they cover (its font link and fallback lists), in that order.
const char* const FALLBACK_FAMILIES[] = {
    "Segoe UI",           "Segoe UI Symbol",   "Segoe UI Emoji",        "Malgun Gothic",       "Yu Gothic UI",
    "Yu Gothic",          "Meiryo UI",         "Microsoft YaHei UI",    "Microsoft YaHei",     "Microsoft JhengHei UI",
    "Microsoft JhengHei", "MS Gothic",         "SimSun",                "MingLiU",             "Nirmala UI",
    "Leelawadee UI",      "Ebrima",            "Gadugi",                "Segoe UI Historic",   "Myanmar Text",
    "Javanese Text",      "Mongolian Baiti",   "Microsoft Himalaya",    "Microsoft Yi Baiti",  "Microsoft Tai Le",
    "Microsoft New Tai Lue", "Sylfaen",        "Arial",                 "Tahoma",              "Arial Unicode MS"};

// The Windows Fonts folder's files of those names.
std::vector<std::filesystem::path> in_windows_fonts(std::span<const char* const> names) {
  // Off Windows the list stays empty, so every Windows-file step falls through to the catalogue.
  std::vector<std::filesystem::path> paths;
#ifdef _WIN32
  // The first folder is the system Fonts folder, which system_font_folders always supplies on
  // Windows, falling back to a fixed path when needed.
  const std::filesystem::path folder = system_font_folders().front();
  for (const char* name : names) paths.push_back(folder / name);
#else
  (void)names;
#endif
  return paths;
}

std::optional<FontData> from_families(const FontDatabase& database, std::span<const char* const> families) {
  // The first family that both resolves and maps wins; a family that is found but fails to map
  // moves the search on to the next one.
  for (const char* family : families)
    if (auto id = database.query(family))
      if (auto data = load_face_data(database, *id)) return data;
  return std::nullopt;
}

std::optional<FontData> from_windows_or_cjk(std::span<const char* const> windows, std::span<const char* const> families,
                                            std::span<const char* const> noto_families,
                                            std::optional<std::string_view> windows_tag, std::string_view cjk_tag) {
  // windows_tag selects a face of a collection by a word of its family name; without a tag the
  // first face is taken.
  if (auto found = load_first_font_file(in_windows_fonts(windows), windows_tag)) return found;
  if (auto found = from_families(system_font_db(), families)) return found;
  // The catalogue names Noto's faces without a file opened; the collection is opened face by
  // face (ten of them) only when the catalogue does not know it.
  if (auto found = from_families(system_font_db(), noto_families)) return found;
  return load_first_font_file(cjk_collections(system_font_folders()), cjk_tag);
}

// The face of a collection whose family is `family`, for a catalogue that named the file only.
std::optional<std::uint32_t> collection_face_of_family(const std::filesystem::path& path, std::string_view family);

}  // namespace

// Returns how many faces were added: zero when the file is no font, and faces that fail to open
// are skipped without stopping the rest.
std::size_t FontDatabase::load_file(const std::filesystem::path& path) {
  std::lock_guard guard(freetype_lock());
  FT_Face probe = nullptr;
  // A face index of -1 asks FreeType only for the number of faces in the file.
  if (open_face(path, -1, &probe) != 0) return 0;
  FT_Long count = probe->num_faces;
  FT_Done_Face(probe);
  std::size_t added = 0;
  for (FT_Long i = 0; i < count; ++i) {
    FT_Face face = nullptr;
    if (open_face(path, i, &face) != 0) continue;
    FaceInfo info;
    info.path = path;
    info.index = static_cast<std::uint32_t>(i);
    if (face->family_name) info.families.emplace_back(face->family_name);
    info.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    // Defaults to 700 for bold and 400 otherwise; an OS/2 weight class from 100 to 1000 replaces
    // that default.
    info.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
    // An OS/2 table whose version reads 0xFFFF is ignored, and the default weight is kept.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
      if (os2->usWeightClass >= 100 && os2->usWeightClass <= 1000) info.weight = os2->usWeightClass;
      // Any width class other than 0 and 5 (normal) counts as condensed, including expanded
      // widths.
      info.condensed = os2->usWidthClass != 0 && os2->usWidthClass != 5;
    }
    FT_Done_Face(face);
    faces_.push_back(std::move(info));
    ++added;
  }
  return added;
}

void FontDatabase::load_folders(const std::vector<std::filesystem::path>& folders) {
  // Canonical paths let symlinks, loops and overlapping folders be walked only once.
  std::set<std::filesystem::path> visited;
  std::vector<std::filesystem::path> files;
  for (const auto& folder : folders) {
    std::error_code ec;
    std::vector<std::filesystem::path> pending{folder};
    while (!pending.empty()) {
      // Walks depth-first through a stack of folders. Each folder's files are sorted, so faces
      // load in the same order on every run.
      std::filesystem::path dir = pending.back();
      pending.pop_back();
      auto canonical = std::filesystem::canonical(dir, ec);
      if (ec || !visited.insert(canonical).second) continue;
      std::filesystem::directory_iterator it(canonical, ec), end;
      std::vector<std::filesystem::path> here;
      for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec))
          pending.push_back(it->path());
        else if (font_extension(it->path()))
          here.push_back(it->path());
      }
      std::sort(here.begin(), here.end());
      files.insert(files.end(), here.begin(), here.end());
    }
  }
  // Files are opened only after the whole walk.
  for (const auto& file : files) load_file(file);
}

std::optional<std::size_t> FontDatabase::query(std::string_view family) const {
  std::optional<std::size_t> best;
  int best_score = 0;
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    const FaceInfo& face = faces_[i];
    if (std::none_of(face.families.begin(), face.families.end(),
                     [&](const std::string& name) { return same_family(name, family); }))
      continue;
    // Lower is better. Bold upright 700 scores 300, regular italic 400 scores 2000, and a
    // condensed regular face scores 1000. Strict < keeps the earliest face on a tie.
    int score = std::abs(face.weight - 400) + (face.italic ? 2000 : 0) + (face.condensed ? 1000 : 0);
    if (!best || score < best_score) best = i, best_score = score;
  }
  return best;
}

std::optional<FontData> load_face_data(const FontDatabase& database, std::size_t id) {
  // An id beyond the list yields nothing rather than an error.
  if (id >= database.faces().size()) return std::nullopt;
  const FaceInfo& face = database.faces()[id];
  std::string family = face.families.empty() ? std::string() : face.families.front();
  std::string key = family + "#" + std::to_string(face.index);
  FaceCache& cache = face_cache();
  {
    std::lock_guard guard(cache.lock);
    // A cache hit returns the entry already made, without mapping the file again.
    if (auto it = cache.entries.find(key); it != cache.entries.end()) return it->second;
  }
  std::uint32_t index = face.index;
  // For a catalogue entry whose index is not known, the collection is opened to find the face of
  // the family; if none matches, the recorded index is kept.
  if (!face.index_known) index = collection_face_of_family(face.path, family).value_or(face.index);
  // Mapped outside the lock: two callers may both map, the later entry wins, both stay valid.
  auto bytes = os::map_file_for_process(face.path);
  if (!bytes) return std::nullopt;
  std::lock_guard guard(cache.lock);
  // The family moves into the deque, so the name the FontData refers to lives as long as the
  // process.
  FontData data{cache.families.emplace_back(std::move(family)), *bytes, index};
  cache.entries.insert_or_assign(key, data);
  return data;
}

std::optional<FontData> load_first_font_file(const std::vector<std::filesystem::path>& paths,
                                             std::optional<std::string_view> tag) {
  for (const auto& path : paths) {
    // Paths that are missing or are not plain files are skipped without being opened.
    if (!os::is_plain_file(path)) continue;
    FontDatabase database;
    if (database.load_file(path) == 0) continue;
    // Takes face zero unless a tag is given and some face's first family holds the tag as a word;
    // the first such face is chosen.
    std::size_t chosen = 0;
    if (tag) {
      for (std::size_t i = 0; i < database.faces().size(); ++i) {
        const auto& families = database.faces()[i].families;
        if (!families.empty() && has_word(families.front(), *tag)) {
          chosen = i;
          break;
        }
      }
    }
    // A file whose mapping fails passes the search on to the next path.
    if (auto data = load_face_data(database, chosen)) return data;
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> system_font_folders() {
  std::vector<std::filesystem::path> folders;
#ifdef _WIN32
  // The environment's text is UTF-8 here (os/env.h): the ANSI code page of a path built from it
  // directly would lose a profile such as C:\\Users\\José.
  auto root = os::get_env("SYSTEMROOT");
  // Without a usable SYSTEMROOT, the fixed C:\Windows\Fonts folder stands in.
  folders.push_back(root && !root->empty() ? path_from_utf8(*root) / "Fonts"
                                           : std::filesystem::path("C:\\Windows\\Fonts"));
  if (auto profile = os::get_env("USERPROFILE"); profile && !profile->empty()) {
    folders.push_back(path_from_utf8(*profile) / "AppData\\Local\\Microsoft\\Windows\\Fonts");
    folders.push_back(path_from_utf8(*profile) / "AppData\\Roaming\\Microsoft\\Windows\\Fonts");
  }
#else
  auto home = os::get_env("HOME");
  auto data_home = os::get_env("XDG_DATA_HOME");
  // XDG_DATA_HOME's fonts folder when it is set and not empty, otherwise ~/.local/share/fonts.
  if (data_home && !data_home->empty())
    folders.push_back(path_from_utf8(*data_home) / "fonts");
  else if (home)
    folders.push_back(path_from_utf8(*home) / ".local/share/fonts");
  auto data_dirs = os::get_env("XDG_DATA_DIRS");
  // Splits on ':' and skips empty segments: "/a::/b" gives /a/fonts and /b/fonts.
  std::string dirs = data_dirs && !data_dirs->empty() ? *data_dirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (end > start) folders.push_back(path_from_utf8(dirs.substr(start, end - start)) / "fonts");
    start = end + 1;
  }
  folders.emplace_back("/usr/share/fonts");
  // May name a folder already listed; load_folders' visited set walks each canonical folder only
  // once.
  if (home) folders.push_back(path_from_utf8(*home) / ".local/share/fonts");
#endif
  return folders;
}

const FontDatabase& system_font_db() {
  // Built once from the OS catalogue and never freed.
  static const FontDatabase* database = [] {
    auto started = std::chrono::steady_clock::now();
    auto* made = new FontDatabase;
    for (auto& face : os::catalog_faces())
      made->add({std::move(face.path), face.index, std::move(face.families), face.weight, face.italic, face.condensed,
                 face.index_known});
    auto& logger = log::get("orvelle::fonts");
    // The elapsed time is formatted and logged only when info logging is on.
    if (logger.should_log(spdlog::level::info)) {
      std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
      logger.info("listed {} system font faces in {:.1f}ms, no font file read", made->faces().size(), took.count());
    }
    return made;
  }();
  return *database;
}

bool face_has_character(const FontData& data, char32_t c) {
  std::lock_guard guard(freetype_lock());
  FT_Face face = nullptr;
  // A face is opened over the mapped bytes on each call and released before returning.
  if (FT_New_Memory_Face(freetype(), reinterpret_cast<const FT_Byte*>(data.bytes.data()),
                         static_cast<FT_Long>(data.bytes.size()), static_cast<FT_Long>(data.index), &face) != 0)
    return false;
  // Glyph index zero is the missing glyph, so any other index means the face covers c.
  bool has = FT_Get_Char_Index(face, static_cast<FT_ULong>(c)) != 0;
  FT_Done_Face(face);
  return has;
}

namespace {

std::optional<FontData> catalog_face_data(char32_t c) {
  // The catalogue names one face for c; a one-entry database lets load_face_data map it as id
  // zero.
  auto found = os::catalog_face_with_character(c);
  if (!found) return std::nullopt;
  FontDatabase single;
  single.add({std::move(found->path), found->index, std::move(found->families), found->weight, found->italic,
              found->condensed, found->index_known});
  return load_face_data(single, 0);
}

std::optional<std::uint32_t> collection_face_of_family(const std::filesystem::path& path, std::string_view family) {
  std::lock_guard guard(freetype_lock());
  FT_Face probe = nullptr;
  // The -1 probe gives the face count, after which each face's FreeType family name is compared
  // until the first match.
  if (open_face(path, -1, &probe) != 0) return std::nullopt;
  FT_Long count = probe->num_faces;
  FT_Done_Face(probe);
  for (FT_Long i = 0; i < count; ++i) {
    FT_Face face = nullptr;
    if (open_face(path, i, &face) != 0) continue;
    bool same = face->family_name && same_family(face->family_name, family);
    FT_Done_Face(face);
    if (same) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

// The faces in the order a character's search reads them: the fallback families (their
// regular faces first), then every other face in the catalogue's order.
std::vector<std::size_t> search_order(const FontDatabase& database) {
  std::vector<std::size_t> order;
  std::vector<bool> taken(database.faces().size(), false);
  for (const char* family : FALLBACK_FAMILIES) {
    // Each fallback family adds its best face; families the database lacks are skipped, and taken
    // keeps a face from being listed twice.
    if (auto id = database.query(family); id && !taken[*id]) {
      taken[*id] = true;
      order.push_back(*id);
    }
  }
  for (std::size_t i = 0; i < database.faces().size(); ++i)
    if (!taken[i]) order.push_back(i);
  return order;
}

// One pass over the installed faces, each file read once, for every character still without one.
std::vector<std::optional<FontData>> search_faces(const std::vector<char32_t>& characters) {
  std::vector<std::optional<FontData>> found(characters.size());
  auto started = std::chrono::steady_clock::now();
  const FontDatabase& database = system_font_db();
  std::size_t left = characters.size(), read = 0;
  for (std::size_t id : search_order(database)) {
    // Stops reading files as soon as every character has a face.
    if (left == 0) break;
    const FaceInfo& info = database.faces()[id];
    const std::string family = info.families.empty() ? std::string() : info.families.front();
    // A collection named by one family only: the face of that family is the one asked.
    std::uint32_t index =
        info.index_known ? info.index : collection_face_of_family(info.path, family).value_or(info.index);
    std::vector<std::size_t> has;
    {
      std::lock_guard guard(freetype_lock());
      FT_Face face = nullptr;
      // Counts every face tried, including those that then fail to open.
      ++read;
      if (open_face(info.path, static_cast<FT_Long>(index), &face) != 0) continue;
      for (std::size_t i = 0; i < characters.size(); ++i)
        if (!found[i] && FT_Get_Char_Index(face, static_cast<FT_ULong>(characters[i])) != 0) has.push_back(i);
      FT_Done_Face(face);
    }
    if (has.empty()) continue;
    // Mapped after the FreeType lock is released. If mapping fails, those characters stay open for
    // later faces.
    auto data = load_face_data(database, id);
    if (!data) continue;
    for (std::size_t i : has) {
      found[i] = data;
      --left;
    }
  }
  auto& logger = log::get("orvelle::fonts");
  if (logger.should_log(spdlog::level::info)) {
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    logger.info("searched {} of {} system font faces for {} characters in {:.1f}ms: {} without a face", read,
                database.faces().size(), characters.size(), took.count(), left);
  }
  return found;
}

struct CharacterFaces {
  std::mutex lock;
  // Also records characters without a face, so a character is searched at most once unless two
  // callers race on it.
  std::map<char32_t, std::optional<FontData>> known;
};
CharacterFaces& character_faces() {
  static auto* faces = new CharacterFaces;
  return *faces;
}

}  // namespace

bool character_search_reads_files() { return !os::catalog_knows_characters(); }

// For {a, b, a} with only b known, a is searched once. The search runs without the cache lock, and
// every answer is then read back from the map.
std::vector<std::optional<FontData>> faces_with_characters(const std::vector<char32_t>& characters) {
  CharacterFaces& faces = character_faces();
  std::vector<std::optional<FontData>> answers(characters.size());
  std::vector<char32_t> unknown;
  {
    std::lock_guard guard(faces.lock);
    for (std::size_t i = 0; i < characters.size(); ++i) {
      if (auto it = faces.known.find(characters[i]); it != faces.known.end())
        answers[i] = it->second;
      else if (std::find(unknown.begin(), unknown.end(), characters[i]) == unknown.end())
        unknown.push_back(characters[i]);
    }
  }
  if (unknown.empty()) return answers;
  std::vector<std::optional<FontData>> found;
  // When the catalogue cannot name a face by character, installed files are read; otherwise the
  // catalogue is asked once per character.
  if (character_search_reads_files()) {
    found = search_faces(unknown);
  } else {
    for (char32_t c : unknown) found.push_back(catalog_face_data(c));
  }
  std::lock_guard guard(faces.lock);
  // A concurrent caller may have stored the same character; the later write wins.
  for (std::size_t i = 0; i < unknown.size(); ++i) faces.known.insert_or_assign(unknown[i], found[i]);
  // at() finds every character, since each one was either already known or has just been stored.
  for (std::size_t i = 0; i < characters.size(); ++i) answers[i] = faces.known.at(characters[i]);
  return answers;
}

std::vector<std::filesystem::path> cjk_collections(const std::vector<std::filesystem::path>& folders) {
  std::vector<std::filesystem::path> found;
  std::set<std::filesystem::path> visited;
  for (const auto& folder : folders) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, ec), end;
    // An error from the iterator ends the walk of that folder.
    for (; !ec && it != end; it.increment(ec)) {
      std::string name = path_to_utf8(it->path().filename());
      if (std::find(std::begin(CJK_COLLECTIONS), std::end(CJK_COLLECTIONS), name) == std::end(CJK_COLLECTIONS))
        continue;
      auto canonical = std::filesystem::canonical(it->path(), ec);
      if (!ec && visited.insert(canonical).second) found.push_back(canonical);
      // A canonical() error is cleared so it does not end the directory walk.
      ec.clear();
    }
  }
  return found;
}

// Shares the cache and search of faces_with_characters for a single character.
std::optional<FontData> face_with_character(char32_t c) { return faces_with_characters({c}).front(); }

std::optional<FontData> ui_font_from(const FontDatabase& database) {
  for (const char* family : UI_FAMILIES)
    if (auto id = database.query(family))
      if (auto data = load_face_data(database, *id)) return data;
  if (auto id = database.query(database.generic_sans_serif))
    if (auto data = load_face_data(database, *id)) return data;
  return std::nullopt;
}

std::optional<FontData> ui_font() {
  static const std::optional<FontData> found = []() -> std::optional<FontData> {
    // On Windows the Malgun file comes first, and its best face of the first family is taken;
    // elsewhere the list is empty.
    for (const auto& malgun : in_windows_fonts(std::span(&MALGUN, 1))) {
      if (!os::is_plain_file(malgun)) continue;
      FontDatabase single;
      if (single.load_file(malgun) > 0 && !single.faces()[0].families.empty())
        if (auto id = single.query(single.faces()[0].families.front()))
          if (auto data = load_face_data(single, *id)) return data;
    }
    return ui_font_from(system_font_db());
  }();
  return found;
}

std::optional<FontData> tc_font() {
  // Worked out once per process; "TC" picks the face in both the Windows and the Noto collections.
  static const std::optional<FontData> found =
      from_windows_or_cjk(WINDOWS_TC, TC_FAMILIES, NOTO_TC_FAMILIES, "TC", "TC");
  return found;
}

std::optional<FontData> sc_font() {
  static const std::optional<FontData> found =
      from_windows_or_cjk(WINDOWS_SC, SC_FAMILIES, NOTO_SC_FAMILIES, "SC", "SC");
  return found;
}

std::optional<FontData> ja_font() {
  static const std::optional<FontData> found =
      from_windows_or_cjk(WINDOWS_JA, JA_FAMILIES, NOTO_JA_FAMILIES, std::nullopt, "JP");
  return found;
}

std::optional<FontData> emoji_font() {
  static const char* const WINDOWS_EMOJI[] = {"seguiemj.ttf"};
  static const char* const EMOJI_FAMILIES[] = {"Segoe UI Emoji", "Noto Color Emoji"};
  // The Windows emoji file comes first, then the emoji families in the catalogue, worked out once.
  static const std::optional<FontData> found = []() -> std::optional<FontData> {
    if (auto data = load_first_font_file(in_windows_fonts(WINDOWS_EMOJI), std::nullopt)) return data;
    return from_families(system_font_db(), EMOJI_FAMILIES);
  }();
  return found;
}

}  // namespace orvelle::drawing
