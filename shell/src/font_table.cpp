// The font atlas, baked glyph by glyph as the texts ask for them.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal.h"
#include "orvelle/utf8.h"

namespace orvelle::shell {

FontDefinitions default_font_definitions() {
  FontDefinitions d;
  d.faces["default"] = FontFace{};
  d.families[std::string(PROPORTIONAL)] = {"default"};
  d.families[std::string(MONOSPACE)] = {"default"};
  return d;
}

namespace {

// Sizes beyond this many per atlas share the nearest baked one; the screens use about thirty.
constexpr std::size_t MAX_BAKED_SIZES = 64;
constexpr int ATLAS_WIDTH = 2048;
// The atlas grows to this many rows of glyphs at most; a full one starts anew, larger.
constexpr int MAX_RESERVE_ROWS = 8192;
// Baked with every size, so that the toolkit's fallback mark and a typed name never wait.
constexpr char32_t PRINTABLE_ASCII_FIRST = 0x20, PRINTABLE_ASCII_LAST = 0x7E;

// Calls `each` with every character of a UTF-8 text, skipping control characters and
// ill-formed bytes.
template <typename Each>
void for_each_character(std::string_view text, Each&& each) {
  while (!text.empty()) {
    Utf8Char c = next_utf8_char(text);
    if (c.length == 0) {
      text.remove_prefix(1);
      continue;
    }
    text.remove_prefix(c.length);
    if (c.value < 0x20) continue;
    each(c.value);
  }
}

int half_pixels_of(float points, float pixels_per_point) {
  return std::max(2, static_cast<int>(std::lround(points * pixels_per_point * 2)));
}

FT_Pos ceil_26_6(FT_Pos v) { return (v + 63) & -64; }

// A glyph's pixels, straight alpha, and where they sit.
struct Bitmap {
  int width = 0, height = 0;
  std::vector<ImU32> pixels;
  bool coloured = false;
};

Bitmap from_freetype(const FT_Bitmap& b) {
  Bitmap out{static_cast<int>(b.width), static_cast<int>(b.rows), {}, false};
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
    for (int x = 0; x < out.width; ++x) {
      ImU32& px = out.pixels[static_cast<std::size_t>(y) * out.width + x];
      switch (b.pixel_mode) {
        case FT_PIXEL_MODE_MONO: px = IM_COL32(255, 255, 255, (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0); break;
        case FT_PIXEL_MODE_BGRA: {
          // FreeType's colour is premultiplied; kept so until any scaling is done.
          out.coloured = true;
          px = IM_COL32(row[x * 4 + 2], row[x * 4 + 1], row[x * 4], row[x * 4 + 3]);
          break;
        }
        default: px = IM_COL32(255, 255, 255, row[x]); break;
      }
    }
  }
  return out;
}

// A colour strike scaled to the text's size: each target pixel the mean of the source pixels
// it covers, in premultiplied colour.
Bitmap scaled(const Bitmap& in, float scale) {
  Bitmap out;
  out.coloured = in.coloured;
  out.width = std::max(1, static_cast<int>(std::ceil(in.width * scale)));
  out.height = std::max(1, static_cast<int>(std::ceil(in.height * scale)));
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    int y0 = static_cast<int>(y / scale), y1 = std::min(in.height, std::max(y0 + 1, static_cast<int>((y + 1) / scale)));
    for (int x = 0; x < out.width; ++x) {
      int x0 = static_cast<int>(x / scale), x1 = std::min(in.width, std::max(x0 + 1, static_cast<int>((x + 1) / scale)));
      unsigned sum[4] = {0, 0, 0, 0}, n = 0;
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx, ++n) {
          ImU32 p = in.pixels[static_cast<std::size_t>(sy) * in.width + sx];
          for (int k = 0; k < 4; ++k) sum[k] += (p >> (8 * k)) & 0xFF;
        }
      ImU32 p = 0;
      if (n)
        for (int k = 0; k < 4; ++k) p |= ((sum[k] + n / 2) / n) << (8 * k);
      out.pixels[static_cast<std::size_t>(y) * out.width + x] = p;
    }
  }
  return out;
}

void to_straight_alpha(Bitmap& b) {
  if (!b.coloured) return;
  for (ImU32& p : b.pixels) {
    unsigned r = p & 0xFF, g = (p >> 8) & 0xFF, bl = (p >> 16) & 0xFF, a = p >> 24;
    if (a == 0) {
      p = 0;
      continue;
    }
    auto un = [a](unsigned c) { return std::min(255u, (c * 255 + a / 2) / a); };
    p = IM_COL32(un(r), un(g), un(bl), a);
  }
}

}  // namespace

// FreeType faces over the definitions' bytes, each opened once, with a size object for
// each size it is drawn at.
struct FontTable::OpenFaces {
  FT_Library library = nullptr;
  std::map<std::pair<const std::uint8_t*, int>, FT_Face> faces;
  std::map<std::tuple<const std::uint8_t*, int, int>, FT_Size> sizes;
  OpenFaces() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  ~OpenFaces() {
    for (auto& [_, face] : faces)
      if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  FT_Face open(const FontFace& face) {
    if (!library || face.bytes.empty()) return nullptr;
    auto [it, fresh] = faces.try_emplace({face.bytes.data(), face.index}, nullptr);
    if (fresh) {
      if (FT_New_Memory_Face(library, face.bytes.data(), static_cast<FT_Long>(face.bytes.size()), face.index,
                             &it->second) != 0 ||
          FT_Select_Charmap(it->second, FT_ENCODING_UNICODE) != 0) {
        if (it->second) FT_Done_Face(it->second);
        it->second = nullptr;
      }
    }
    return it->second;
  }
  // The face at the size made current; a face of fixed sizes (a colour emoji strike) at its
  // nearest strike, to be scaled.
  FT_Face at_size(const FontFace& face, int half_pixels) {
    FT_Face ft = open(face);
    if (!ft) return nullptr;
    auto [it, fresh] = sizes.try_emplace({face.bytes.data(), face.index, half_pixels}, nullptr);
    if (fresh) {
      if (FT_New_Size(ft, &it->second) != 0) {
        it->second = nullptr;
        return nullptr;
      }
      FT_Activate_Size(it->second);
      if (FT_IS_SCALABLE(ft)) {
        // The toolkit's own sizing: the face's ascent and descent together fill the size.
        FT_Size_RequestRec request{FT_SIZE_REQUEST_TYPE_REAL_DIM, 0, half_pixels * 32, 0, 0};
        FT_Request_Size(ft, &request);
      } else if (ft->num_fixed_sizes > 0) {
        int best = 0;
        for (int i = 1; i < ft->num_fixed_sizes; ++i)
          if (std::abs(ft->available_sizes[i].y_ppem - half_pixels * 32) <
              std::abs(ft->available_sizes[best].y_ppem - half_pixels * 32))
            best = i;
        FT_Select_Size(ft, best);
      }
    }
    if (!it->second) return nullptr;
    FT_Activate_Size(it->second);
    return ft;
  }
};

FontTable::FontTable() = default;
FontTable::~FontTable() = default;

void FontTable::set_definitions(const FontDefinitions& definitions) {
  definitions_ = definitions;
  definitions_changed_ = true;
}

bool FontTable::prepare(float pixels_per_point) {
  if (pixels_per_point <= 0) pixels_per_point = 1;
  if (pixels_per_point == pixels_per_point_ && !definitions_changed_ && !full_) return false;
  if (full_) reserve_rows_ = std::min(reserve_rows_ * 2, MAX_RESERVE_ROWS);
  pixels_per_point_ = pixels_per_point;
  definitions_changed_ = false;
  full_ = false;
  start_atlas();
  // The faces of the characters the window will draw are found now, so that the frames that
  // draw them only rasterise (and a search in the background starts early).
  std::string family(families_.contains(PROPORTIONAL) ? PROPORTIONAL : families_.empty() ? "" : families_.begin()->first);
  if (!family.empty()) for_each_character(definitions_.extra_characters, [&](char32_t c) { face_for(family, c); });
  return true;
}

// An atlas of no glyphs but the toolkit's own shapes and the room the glyphs will take.
void FontTable::start_atlas() {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  baked_.clear();
  missing_.clear();
  shelves_.clear();
  next_shelf_y_ = 0;
  glyph_count_ = 0;
  atlas->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  atlas->TexDesiredWidth = ATLAS_WIDTH;
  static const ImWchar SPACE[] = {0x20, 0x20, 0};
  ImFontConfig config;
  config.GlyphRanges = SPACE;
  atlas->AddFontDefault(&config);
  if (builtin_face_.empty() && atlas->ConfigData.Size > 0) {
    const auto* bytes = static_cast<const std::uint8_t*>(atlas->ConfigData[0].FontData);
    builtin_face_.assign(bytes, bytes + atlas->ConfigData[0].FontDataSize);
  }
  int room = atlas->AddCustomRectRegular(ATLAS_WIDTH - 2 * atlas->TexGlyphPadding - 2, reserve_rows_);
  atlas->Build();
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
  const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(room);
  area_ = {r->X, r->Y, r->Width, r->Height};
  written_first_ = written_last_ = -1;

  families_.clear();
  for (const auto& [family, face_names] : definitions_.families) {
    auto& list = families_[family];
    list = face_names;
    for (const auto& [name, _] : found_faces_) list.push_back(name);
  }
}

const FontFace* FontTable::face_named(const std::string& name) const {
  if (auto it = definitions_.faces.find(name); it != definitions_.faces.end()) return &it->second;
  if (auto it = found_faces_.find(name); it != found_faces_.end()) return &it->second;
  return nullptr;
}

// The family's first face that has the character; else a face the definitions' finder knows,
// added after every family's own faces; else none, and the character is missing until the
// definitions change.
const FontFace* FontTable::face_for(const std::string& family, char32_t c) const {
  if (!open_faces_) open_faces_ = std::make_unique<OpenFaces>();
  auto has = [&](const FontFace& face) {
    FontFace real = face;
    if (real.bytes.empty()) real.bytes = builtin_face_;
    FT_Face ft = open_faces_->open(real);
    return ft && FT_Get_Char_Index(ft, c) != 0;
  };
  auto list = families_.find(family);
  if (list == families_.end()) return nullptr;
  for (const auto& name : list->second)
    if (const FontFace* face = face_named(name); face && has(*face)) return face;
  if (missing_.contains(c)) return nullptr;
  std::optional<FontFace> found;
  if (definitions_.find_face && *definitions_.find_face) found = (*definitions_.find_face)(c);
  bool known = found && std::any_of(found_faces_.begin(), found_faces_.end(),
                                    [&](const auto& entry) { return entry.second == *found; });
  if (!found || found->bytes.empty() || known || !has(*found)) {
    missing_.insert(c);
    return nullptr;
  }
  std::string name = "found-" + std::to_string(found_faces_.size() + 1);
  const FontFace* face = &found_faces_.emplace(name, *found).first->second;
  for (auto& [_, names] : families_) names.push_back(name);
  return face;
}

FontTable::Key FontTable::key_for(std::string_view family, float points) const {
  std::string name(families_.contains(family) ? family : PROPORTIONAL);
  Key key{std::move(name), half_pixels_of(points, pixels_per_point_ > 0 ? pixels_per_point_ : 1.f)};
  if (baked_.contains(key) || baked_.size() < MAX_BAKED_SIZES) return key;
  const Key* nearest = nullptr;
  for (const auto& [known, _] : baked_)
    if (known.family == key.family &&
        (!nearest || std::abs(known.half_pixels - key.half_pixels) < std::abs(nearest->half_pixels - key.half_pixels)))
      nearest = &known;
  return nearest ? *nearest : key;
}

// A new size: its metrics from the family's first face, and the printable ASCII characters.
ImFont* FontTable::font_for(const Key& key) const {
  if (auto it = baked_.find(key); it != baked_.end()) return it->second;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  auto* font = IM_NEW(ImFont);
  atlas->Fonts.push_back(font);
  font->FontSize = static_cast<float>(key.half_pixels) / 2.f;
  font->ContainerAtlas = atlas;
  if (!open_faces_) open_faces_ = std::make_unique<OpenFaces>();
  if (auto list = families_.find(key.family); list != families_.end()) {
    for (const auto& name : list->second) {
      const FontFace* face = face_named(name);
      if (!face) continue;
      FontFace real = *face;
      if (real.bytes.empty()) real.bytes = builtin_face_;
      if (FT_Face ft = open_faces_->at_size(real, key.half_pixels); ft && FT_IS_SCALABLE(ft)) {
        font->Ascent = static_cast<float>(ceil_26_6(ft->size->metrics.ascender) / 64);
        font->Descent = static_cast<float>(ceil_26_6(ft->size->metrics.descender) / 64);
        break;
      }
    }
  }
  baked_.emplace(key, font);
  std::string ascii;
  for (char32_t c = PRINTABLE_ASCII_FIRST; c <= PRINTABLE_ASCII_LAST; ++c) ascii += static_cast<char>(c);
  bake(font, key, ascii);
  return font;
}

std::optional<std::pair<int, int>> FontTable::place(int width, int height) const {
  width += 1;
  height += 1;
  if (width > area_.width) return std::nullopt;
  // The lowest shelf the glyph fits that wastes at most a third of its height.
  Shelf* best = nullptr;
  for (Shelf& shelf : shelves_)
    if (shelf.height >= height && shelf.height <= height + height / 3 + 1 && shelf.x + width <= area_.width &&
        (!best || shelf.height < best->height))
      best = &shelf;
  if (!best) {
    if (next_shelf_y_ + height > area_.height) return std::nullopt;
    shelves_.push_back({next_shelf_y_, height, 0});
    next_shelf_y_ += height;
    best = &shelves_.back();
  }
  std::pair<int, int> at{area_.x + best->x, area_.y + best->y};
  best->x += width;
  return at;
}

bool FontTable::bake_glyph(ImFont* font, const Key& key, char32_t c) const {
  const FontFace* face = face_for(key.family, c);
  if (!face) return false;
  FontFace real = *face;
  if (real.bytes.empty()) real.bytes = builtin_face_;
  FT_Face ft = open_faces_->at_size(real, key.half_pixels);
  if (!ft) return false;
  bool scalable = FT_IS_SCALABLE(ft);
  FT_Int32 flags = FT_LOAD_TARGET_LIGHT | FT_LOAD_COLOR | (scalable ? FT_LOAD_NO_BITMAP : 0);
  if (FT_Load_Glyph(ft, FT_Get_Char_Index(ft, c), flags) != 0) return false;
  FT_GlyphSlot slot = ft->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  float pixels = static_cast<float>(key.half_pixels) / 2.f;
  float scale = 1;
  if (!scalable && ft->size->metrics.y_ppem > 0) scale = pixels / ft->size->metrics.y_ppem;
  Bitmap bitmap = from_freetype(slot->bitmap);
  float left = static_cast<float>(slot->bitmap_left), top = static_cast<float>(slot->bitmap_top);
  float advance = static_cast<float>(ceil_26_6(slot->advance.x) / 64);
  if (scale != 1) {
    if (bitmap.width > 0 && bitmap.height > 0) bitmap = scaled(bitmap, scale);
    left = std::round(left * scale);
    top = std::round(top * scale);
    advance = std::round(static_cast<float>(slot->advance.x) / 64.f * scale);
    // A strike's glyph stands on the baseline a little low; its middle on the text's middle.
    float middle = (font->Ascent + font->Descent) / 2;
    top = std::round(middle + static_cast<float>(bitmap.height) / 2);
  }
  to_straight_alpha(bitmap);

  ImFontAtlas* atlas = font->ContainerAtlas;
  float x0 = left, y0 = -top + std::round(font->Ascent) + face->y_offset_factor * pixels;
  float x1 = x0, y1 = y0, u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  if (bitmap.width > 0 && bitmap.height > 0) {
    auto at = place(bitmap.width, bitmap.height);
    if (!at) {
      full_ = true;
      return false;
    }
    auto* texture = reinterpret_cast<ImU32*>(atlas->TexPixelsRGBA32);
    for (int y = 0; y < bitmap.height; ++y)
      std::memcpy(texture + static_cast<std::size_t>(at->second + y) * atlas->TexWidth + at->first,
                  bitmap.pixels.data() + static_cast<std::size_t>(y) * bitmap.width, bitmap.width * sizeof(ImU32));
    written_first_ = written_first_ < 0 ? at->second : std::min(written_first_, at->second);
    written_last_ = std::max(written_last_, at->second + bitmap.height);
    x1 = x0 + static_cast<float>(bitmap.width);
    y1 = y0 + static_cast<float>(bitmap.height);
    u0 = static_cast<float>(at->first) / static_cast<float>(atlas->TexWidth);
    v0 = static_cast<float>(at->second) / static_cast<float>(atlas->TexHeight);
    u1 = static_cast<float>(at->first + bitmap.width) / static_cast<float>(atlas->TexWidth);
    v1 = static_cast<float>(at->second + bitmap.height) / static_cast<float>(atlas->TexHeight);
  }
  font->AddGlyph(nullptr, static_cast<ImWchar>(c), x0, y0, x1, y1, u0, v0, u1, v1, advance);
  font->Glyphs.back().Colored = bitmap.coloured;
  ++glyph_count_;
  return true;
}

bool FontTable::bake(ImFont* font, const Key& key, std::string_view text) const {
  if (!font->ContainerAtlas || !font->ContainerAtlas->TexPixelsRGBA32) return false;
  bool added = false;
  for_each_character(text, [&](char32_t c) {
    if (full_ || font->FindGlyphNoFallback(static_cast<ImWchar>(c)) || missing_.contains(c)) return;
    // The toolkit's tab glyph stays last, where its lookup table looks for it.
    if (!added && !font->Glyphs.empty() && font->Glyphs.back().Codepoint == '\t') font->Glyphs.pop_back();
    if (bake_glyph(font, key, c)) added = true;
  });
  if (!font->Glyphs.empty() && (added || font->IndexLookup.empty())) font->BuildLookupTable();
  return added;
}

FontTable::Choice FontTable::choose(std::string_view family, float points, std::string_view text) const {
  if (families_.empty()) return {ImGui::GetFont(), points};
  Key key = key_for(family, points);
  ImFont* font = font_for(key);
  bake(font, key, text);
  float ppp = pixels_per_point_ > 0 ? pixels_per_point_ : 1.f;
  // The baked size drawn at one texel per pixel: what keeps the glyphs sharp.
  return {font, static_cast<float>(key.half_pixels) / 2.f / ppp};
}

std::optional<std::pair<int, int>> FontTable::take_written_rows() const {
  if (written_first_ < 0) return std::nullopt;
  std::pair<int, int> rows{written_first_, written_last_};
  written_first_ = written_last_ = -1;
  return rows;
}

}  // namespace orvelle::shell
