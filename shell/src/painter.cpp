// The painter over the toolkit's draw list, textures and the font atlas.
#include "orvelle/shell/painter.h"

#include <GLFW/glfw3.h>

// Windows' system GL header stops at OpenGL 1.1.
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

#include <cfloat>
#include <utility>
#include <vector>

#include "internal.h"

namespace orvelle::shell {

namespace {

ImVec2 anchor_offset(Align align, ImVec2 size) {
  float fx = 0, fy = 0;
  switch (align) {
    case Align::LeftTop: break;
    case Align::CenterTop: fx = 0.5f; break;
    case Align::RightTop: fx = 1; break;
    case Align::LeftCenter: fy = 0.5f; break;
    case Align::Center: fx = fy = 0.5f; break;
    case Align::RightCenter: fx = 1; fy = 0.5f; break;
    case Align::LeftBottom: fy = 1; break;
    case Align::CenterBottom: fx = 0.5f; fy = 1; break;
    case Align::RightBottom: fx = fy = 1; break;
  }
  return {-size.x * fx, -size.y * fy};
}

// The toolkit blends straight alpha; renderer output is unmultiplied at upload.
std::vector<std::uint8_t> straight_pixels(const ImageView& image) {
  std::vector<std::uint8_t> out(image.rgba.begin(), image.rgba.end());
  for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
    auto s = Color::premultiplied(out[i], out[i + 1], out[i + 2], out[i + 3]).to_unmultiplied();
    for (int k = 0; k < 4; ++k) out[i + k] = s[k];
  }
  return out;
}

}  // namespace

// -- Textures -------------------------------------------------------------------------

std::uint32_t TextureStore::create(const ImageView& image, TextureFilter filter) {
  if (!alive_) return 0;
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  GLint mode = filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mode);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mode);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  upload(id, image, false);
  return id;
}

// Straight pixels go to the driver from the caller's memory; a texture of the same size keeps
// its storage (glTexSubImage2D), where specifying it anew made the driver allocate per picture.
void TextureStore::upload(std::uint32_t id, const ImageView& image, bool same_size) {
  if (!alive_ || id == 0) return;
  if (image.rgba.size() < std::size_t{image.width} * image.height * 4) return;
  std::vector<std::uint8_t> converted;
  const std::uint8_t* pixels = image.rgba.data();
  if (image.premultiplied) {
    converted = straight_pixels(image);
    pixels = converted.data();
  }
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  auto width = static_cast<GLsizei>(image.width), height = static_cast<GLsizei>(image.height);
  if (same_size) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  }
}

void TextureStore::release(std::uint32_t id) {
  if (!alive_ || id == 0) return;
  GLuint gl_id = id;
  glDeleteTextures(1, &gl_id);
}

Texture::Texture(Texture&& other) noexcept { *this = std::move(other); }

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this == &other) return *this;
  if (store_) store_->release(id_);
  store_ = std::move(other.store_);
  id_ = std::exchange(other.id_, 0);
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  filter_ = other.filter_;
  return *this;
}

Texture::~Texture() {
  if (store_) store_->release(id_);
}

void Texture::update(const ImageView& image) {
  if (!store_ || id_ == 0) return;
  store_->upload(id_, image, image.width == width_ && image.height == height_);
  width_ = image.width;
  height_ = image.height;
}

// -- Fonts ----------------------------------------------------------------------------

FontDefinitions default_font_definitions() {
  FontDefinitions d;
  d.faces["default"] = FontFace{};
  d.families[std::string(PROPORTIONAL)] = {"default"};
  d.families[std::string(MONOSPACE)] = {"default"};
  return d;
}

bool FontTable::try_build(const FontDefinitions& definitions) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->Clear();
  families_.clear();

  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(atlas->GetGlyphRangesDefault());
  static const ImWchar LATIN_AND_SIGNS[] = {0x0100, 0x017F, 0x2010, 0x2027, 0x2030, 0x203A,
                                            0x2190, 0x2193, 0x2212, 0x2212, 0x2032, 0x2033, 0};
  builder.AddRanges(LATIN_AND_SIGNS);
  if (!definitions.extra_characters.empty()) builder.AddText(definitions.extra_characters.c_str());
  ranges_.clear();
  builder.BuildRanges(&ranges_);

  for (const auto& [family, face_names] : definitions.families) {
    ImFont* font = nullptr;
    for (const auto& face_name : face_names) {
      auto it = definitions.faces.find(face_name);
      if (it == definitions.faces.end()) continue;
      const FontFace& face = it->second;
      ImFontConfig config;
      config.MergeMode = font != nullptr;
      config.SizePixels = FONT_BAKE_PX;
      config.GlyphOffset.y = face.y_offset_factor * FONT_BAKE_PX;
      config.FontNo = face.index;
      config.OversampleH = 2;
      config.OversampleV = 1;
      config.GlyphRanges = ranges_.Data;
      ImFont* added;
      if (face.bytes.empty()) {
        added = atlas->AddFontDefault(&config);
      } else {
        // The toolkit copies bytes it does not own, once per family: with a 19 MB CJK
        // collection in five families that is about 100 MB. Hand it the caller's bytes as
        // owned, then take ownership back so that it never frees them.
        config.FontDataOwnedByAtlas = true;
        added = atlas->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(face.bytes.data()),
                                            static_cast<int>(face.bytes.size()), FONT_BAKE_PX, &config,
                                            ranges_.Data);
        atlas->ConfigData.back().FontDataOwnedByAtlas = false;
      }
      if (!font) font = added;
    }
    if (font) families_.emplace(family, font);
  }
  if (families_.empty()) {
    ImFontConfig config;
    config.SizePixels = FONT_BAKE_PX;
    families_.emplace(std::string(PROPORTIONAL), atlas->AddFontDefault(&config));
  }
  return atlas->Build();
}

bool FontTable::build(const FontDefinitions& definitions) {
  if (try_build(definitions)) return true;
  try_build(default_font_definitions());
  return false;
}

ImFont* FontTable::find(std::string_view family) const {
  auto it = families_.find(family);
  if (it != families_.end()) return it->second;
  it = families_.find(PROPORTIONAL);
  if (it != families_.end()) return it->second;
  return families_.empty() ? ImGui::GetFont() : families_.begin()->second;
}

// -- Painter --------------------------------------------------------------------------

void Painter::rect_filled(Rect r, float rounding, Color fill) const {
  if (!list_ || fill.a == 0) return;
  list_->AddRectFilled(im(r.min), im(r.max), to_im_color(fill), rounding);
}

void Painter::rect_stroke(Rect r, float rounding, Stroke s) const {
  if (!list_ || s.color.a == 0 || s.width <= 0) return;
  // The stroke is centred on the rectangle's edge.
  list_->AddRect(im(r.min), im(r.max), to_im_color(s.color), rounding, 0, s.width);
}

void Painter::circle_filled(Vec2 c, float radius, Color fill) const {
  if (!list_ || fill.a == 0) return;
  list_->AddCircleFilled(im(c), radius, to_im_color(fill), 0);
}

void Painter::circle_stroke(Vec2 c, float radius, Stroke s) const {
  if (!list_ || s.color.a == 0 || s.width <= 0) return;
  list_->AddCircle(im(c), radius, to_im_color(s.color), 0, s.width);
}

void Painter::line(Vec2 a, Vec2 b, Stroke s) const {
  if (!list_ || s.color.a == 0 || s.width <= 0) return;
  list_->AddLine(im(a), im(b), to_im_color(s.color), s.width);
}

void Painter::path_stroke(std::span<const Vec2> points, bool closed, Stroke s) const {
  if (!list_ || points.size() < 2 || s.color.a == 0 || s.width <= 0) return;
  std::vector<ImVec2> pts;
  pts.reserve(points.size());
  for (auto p : points) pts.push_back(im(p));
  list_->AddPolyline(pts.data(), static_cast<int>(pts.size()), to_im_color(s.color),
                     closed ? ImDrawFlags_Closed : ImDrawFlags_None, s.width);
}

void Painter::convex_filled(std::span<const Vec2> points, Color fill) const {
  if (!list_ || points.size() < 3 || fill.a == 0) return;
  std::vector<ImVec2> pts;
  pts.reserve(points.size());
  for (auto p : points) pts.push_back(im(p));
  list_->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()), to_im_color(fill));
}

void Painter::image(const Texture& texture, Rect r, Color tint) const {
  if (!list_ || !texture) return;
  list_->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.id_)), im(r.min), im(r.max),
                  ImVec2(0, 0), ImVec2(1, 1), to_im_color(tint));
}

void Painter::image_quad(const Texture& texture, const std::array<Vec2, 4>& c, Color tint) const {
  if (!list_ || !texture) return;
  list_->AddImageQuad(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.id_)), im(c[0]), im(c[1]),
                      im(c[2]), im(c[3]), ImVec2(0, 0), ImVec2(1, 0), ImVec2(1, 1), ImVec2(0, 1),
                      to_im_color(tint));
}

Vec2 Painter::text_size(std::string_view text, FontId font, float wrap_width) const {
  if (!fonts_) return {};
  ImFont* f = fonts_->find(font.family);
  ImVec2 s = f->CalcTextSizeA(font.size, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
  return {s.x, s.y};
}

float Painter::row_height(FontId font) const { return font.size; }

Rect Painter::text(Vec2 anchor, Align align, std::string_view text, FontId font, Color color) const {
  if (!list_ || !fonts_) return {anchor, anchor};
  ImFont* f = fonts_->find(font.family);
  ImVec2 size = f->CalcTextSizeA(font.size, FLT_MAX, 0, text.data(), text.data() + text.size());
  ImVec2 off = anchor_offset(align, size);
  ImVec2 pos(anchor.x + off.x, anchor.y + off.y);
  if (color.a != 0) list_->AddText(f, font.size, pos, to_im_color(color), text.data(), text.data() + text.size());
  return Rect::from_min_size({pos.x, pos.y}, {size.x, size.y});
}

Rect Painter::text_wrapped(Vec2 pos, float wrap_width, std::string_view text, FontId font, Color color) const {
  if (!list_ || !fonts_) return {pos, pos};
  ImFont* f = fonts_->find(font.family);
  ImVec2 size = f->CalcTextSizeA(font.size, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
  if (color.a != 0)
    list_->AddText(f, font.size, im(pos), to_im_color(color), text.data(), text.data() + text.size(), wrap_width);
  return Rect::from_min_size(pos, {size.x, size.y});
}

Painter::ClipScope Painter::clip(Rect r) const {
  if (!list_) return ClipScope(nullptr);
  list_->PushClipRect(im(r.min), im(r.max), true);
  return ClipScope(list_);
}

Painter::ClipScope::~ClipScope() {
  if (list_) list_->PopClipRect();
}

Rect Painter::clip_rect() const {
  if (!list_) return {};
  ImVec2 a = list_->GetClipRectMin(), b = list_->GetClipRectMax();
  return {{a.x, a.y}, {b.x, b.y}};
}

}  // namespace orvelle::shell
