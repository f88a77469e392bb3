// The painter over the toolkit's draw list, textures and the font atlas.
#include "orvelle/shell/painter.h"

#include <GLFW/glfw3.h>

// Windows' system GL header stops at OpenGL 1.1.
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "internal.h"
#include "orvelle/drawing/bidi.h"
#include "orvelle/drawing/line_break.h"
#include "orvelle/utf8.h"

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

// A stroke's width in whole pixels, at least one.
float whole_pixels(float points, float pixels_per_point) {
  return std::max(1.f, std::round(points * pixels_per_point));
}

// Where a stroke `pixels` wide is centred, in points, to cover whole pixels nearest `points`:
// on a pixel's middle when its width is odd, between two pixels when it is even.
float stroke_centre(float points, float pixels, float pixels_per_point) {
  float at = points * pixels_per_point;
  bool odd = static_cast<int>(pixels) % 2 == 1;
  return (odd ? std::floor(at) + 0.5f : std::round(at)) / pixels_per_point;
}

// The toolkit floors a text's position to whole points, between pixels at a fractional scale.
void add_text(ImDrawList* list, const FontTable::Choice& f, Vec2 pos, ImU32 colour, std::string_view text,
              float pixels_per_point) {
  int first_vertex = list->VtxBuffer.Size;
  list->AddText(f.font, f.size, im(pos), colour, text.data(), text.data() + text.size());
  move_text_onto_pixels(list, first_vertex, pos, pixels_per_point);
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

// -- Painter --------------------------------------------------------------------------

void Painter::rect_filled(Rect r, float rounding, Color fill) const {
  if (!list_ || fill.a == 0) return;
  list_->AddRectFilled(im(r.min), im(r.max), to_im_color(fill), rounding);
}

void Painter::rect_stroke(Rect r, float rounding, Stroke s) const {
  if (!list_ || s.color.a == 0 || s.width <= 0) return;
  // The toolkit centres the stroke half a point inside the rectangle's edge. At one pixel per
  // point that is the look the screens were drawn for; elsewhere it would fall between pixels.
  float ppp = pixels_per_point_;
  if (ppp == 1) {
    list_->AddRect(im(r.min), im(r.max), to_im_color(s.color), rounding, 0, s.width);
    return;
  }
  float pixels = whole_pixels(s.width, ppp);
  auto near_edge = [&](float v) { return stroke_centre(v + 0.5f, pixels, ppp); };
  auto far_edge = [&](float v) { return stroke_centre(v - 0.5f, pixels, ppp); };
  list_->PathRect(ImVec2(near_edge(r.min.x), near_edge(r.min.y)), ImVec2(far_edge(r.max.x), far_edge(r.max.y)),
                  rounding);
  list_->PathStroke(to_im_color(s.color), ImDrawFlags_Closed, pixels / ppp);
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
  // A straight line fills whole pixel columns or rows from the one it starts in: between two
  // it would be two faint ones.
  float ppp = pixels_per_point_;
  if (a.x == b.x || a.y == b.y) {
    float pixels = whole_pixels(s.width, ppp);
    // Along the line its ends lie half a pixel in, on the pixels' middles, as the toolkit's do.
    auto on_grid = [ppp](float v) { return (pixel_at(v, ppp) + 0.5f) / ppp; };
    auto across = [&](float v) { return std::pair{pixel_at(v, ppp) / ppp, (pixel_at(v, ppp) + pixels) / ppp}; };
    Rect band;
    if (a.x == b.x) {
      auto [x0, x1] = across(a.x);
      band = {{x0, on_grid(std::min(a.y, b.y))}, {x1, on_grid(std::max(a.y, b.y))}};
    } else {
      auto [y0, y1] = across(a.y);
      band = {{on_grid(std::min(a.x, b.x)), y0}, {on_grid(std::max(a.x, b.x)), y1}};
    }
    list_->AddRectFilled(im(band.min), im(band.max), to_im_color(s.color));
    return;
  }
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
  // One texel per pixel, as rasterised for this scale: between pixels it would be resampled.
  float ppp = pixels_per_point_;
  Vec2 texels{static_cast<float>(texture.width_), static_cast<float>(texture.height_)};
  if (std::abs(r.width() * ppp - texels.x) < 0.5f && std::abs(r.height() * ppp - texels.y) < 0.5f) {
    r.min = {std::round(r.min.x * ppp) / ppp, std::round(r.min.y * ppp) / ppp};
    r.max = r.min + texels * (1 / ppp);
  }
  list_->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.id_)), im(r.min), im(r.max),
                  ImVec2(0, 0), ImVec2(1, 1), to_im_color(tint));
}

void Painter::image_quad(const Texture& texture, const std::array<Vec2, 4>& c, Color tint) const {
  if (!list_ || !texture) return;
  list_->AddImageQuad(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.id_)), im(c[0]), im(c[1]),
                      im(c[2]), im(c[3]), ImVec2(0, 0), ImVec2(1, 0), ImVec2(1, 1), ImVec2(0, 1),
                      to_im_color(tint));
}

namespace {

// A line as shown: right-to-left runs reversed, Arabic joined (drawing/bidi.h).
struct WrappedLine {
  std::string text;
  float width;
};

std::string shown(std::string_view text) {
  return drawing::has_right_to_left(text) ? drawing::visual_order(text) : std::string(text);
}

// The lines break in the text's own order; each is then put in the order it is shown.
std::vector<WrappedLine> wrapped_lines(const FontTable& fonts, const FontTable::Choice& f, FontId font,
                                       std::string_view text, float wrap_width) {
  float scale = f.size / f.font->FontSize;
  auto advance = [&](char32_t c) { return f.font->GetCharAdvance(static_cast<ImWchar>(c)) * scale; };
  std::vector<WrappedLine> lines;
  for (const auto& span : drawing::break_lines(text, wrap_width, advance)) {
    std::string line = shown(text.substr(span.begin, span.end - span.begin));
    if (line.size() != span.end - span.begin) fonts.choose(font.family, font.size, line);
    float w = f.font->CalcTextSizeA(f.size, FLT_MAX, 0, line.data(), line.data() + line.size()).x;
    lines.push_back({std::move(line), w});
  }
  return lines;
}

}  // namespace

Vec2 Painter::text_size(std::string_view text, FontId font, float wrap_width) const {
  if (!fonts_) return {};
  std::string visual = shown(text);
  auto f = fonts_->choose(font.family, font.size, visual);
  if (wrap_width <= 0) {
    ImVec2 s = f.font->CalcTextSizeA(f.size, FLT_MAX, 0, visual.data(), visual.data() + visual.size());
    return {s.x, s.y};
  }
  fonts_->choose(font.family, font.size, text);
  auto lines = wrapped_lines(*fonts_, f, font, text, wrap_width);
  float w = 0;
  for (const auto& line : lines) w = std::max(w, line.width);
  return {w, f.size * static_cast<float>(lines.size())};
}

float Painter::row_height(FontId font) const { return font.size; }

Rect Painter::text(Vec2 anchor, Align align, std::string_view text, FontId font, Color color) const {
  if (!list_ || !fonts_) return {anchor, anchor};
  std::string visual = shown(text);
  auto f = fonts_->choose(font.family, font.size, visual);
  ImVec2 size = f.font->CalcTextSizeA(f.size, FLT_MAX, 0, visual.data(), visual.data() + visual.size());
  ImVec2 off = anchor_offset(align, size);
  ImVec2 pos(anchor.x + off.x, anchor.y + off.y);
  if (color.a != 0) add_text(list_, f, {pos.x, pos.y}, to_im_color(color), visual, pixels_per_point_);
  return Rect::from_min_size({pos.x, pos.y}, {size.x, size.y});
}

Rect Painter::text_wrapped(Vec2 pos, float wrap_width, std::string_view text, FontId font, Color color) const {
  if (!list_ || !fonts_) return {pos, pos};
  if (wrap_width <= 0) return this->text(pos, Align::LeftTop, text, font, color);
  auto f = fonts_->choose(font.family, font.size, text);
  auto lines = wrapped_lines(*fonts_, f, font, text, wrap_width);
  float w = 0, y = pos.y;
  for (const auto& line : lines) {
    w = std::max(w, line.width);
    if (color.a != 0 && !line.text.empty())
      add_text(list_, f, {pos.x, y}, to_im_color(color), line.text, pixels_per_point_);
    y += f.size;
  }
  return Rect::from_min_size(pos, {w, f.size * static_cast<float>(lines.size())});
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
