#pragma once
// Drawing for the screens: geometry, premultiplied colours, textures, fonts and the
// painter over the window's draw list. All positions are logical points; all calls are
// main-thread only and valid during the frame that handed out the painter.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct ImDrawList;

namespace orvelle::shell {

struct Vec2 {
  float x = 0;
  float y = 0;
  friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  friend constexpr bool operator==(Vec2, Vec2) = default;
};

struct Rect {
  Vec2 min;
  Vec2 max;
  static constexpr Rect from_min_size(Vec2 min, Vec2 size) { return {min, min + size}; }
  static constexpr Rect from_center_size(Vec2 c, Vec2 size) { return {c - size * 0.5f, c + size * 0.5f}; }
  constexpr float width() const { return max.x - min.x; }
  constexpr float height() const { return max.y - min.y; }
  constexpr Vec2 size() const { return max - min; }
  constexpr Vec2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
  // Half-open on the far edges, so two touching areas never both contain a point.
  constexpr bool contains(Vec2 p) const { return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y; }
  constexpr Rect expand(float by) const { return {{min.x - by, min.y - by}, {max.x + by, max.y + by}}; }
  constexpr Rect shrink(float by) const { return expand(-by); }
  constexpr Rect intersect(Rect o) const {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)}, {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
  friend constexpr bool operator==(Rect, Rect) = default;
};

// RGBA, 8 bits a channel, premultiplied by alpha: the one colour form the screens use.
// The painter converts to the toolkit's straight alpha at the draw call.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;

  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }
  static constexpr Color premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {r, g, b, a};
  }
  // From a straight-alpha colour; each channel c becomes round(c * a / 255).
  static constexpr Color from_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    auto mul = [a](std::uint8_t c) { return static_cast<std::uint8_t>((c * a + 127) / 255); };
    return {mul(r), mul(g), mul(b), a};
  }
  // The straight-alpha channels (r, g, b, a); fully transparent gives zeros.
  constexpr std::array<std::uint8_t, 4> to_unmultiplied() const {
    if (a == 0) return {0, 0, 0, 0};
    auto div = [this](std::uint8_t c) {
      return static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
    };
    return {div(r), div(g), div(b), a};
  }
  // Every channel scaled by `factor` (0..1): the same colour, more transparent.
  constexpr Color multiply(float factor) const {
    auto mul = [factor](std::uint8_t c) {
      return static_cast<std::uint8_t>(std::clamp(c * factor + 0.5f, 0.f, 255.f));
    };
    return {mul(r), mul(g), mul(b), mul(a)};
  }
  friend constexpr bool operator==(Color, Color) = default;
};

inline constexpr Color TRANSPARENT{};
inline constexpr Color BLACK = Color::rgb(0, 0, 0);
inline constexpr Color WHITE = Color::rgb(255, 255, 255);

struct Stroke {
  float width = 1;
  Color color;
};

// A font family at a size in points. Families are installed with Frame::set_fonts;
// PROPORTIONAL and MONOSPACE always exist, other names once installed (an unknown name
// falls back to PROPORTIONAL).
inline constexpr std::string_view PROPORTIONAL = "proportional";
inline constexpr std::string_view MONOSPACE = "monospace";
struct FontId {
  std::string_view family = PROPORTIONAL;
  float size = 14;
};

// Where a text's anchor point sits on its box.
enum class Align {
  LeftTop, CenterTop, RightTop, LeftCenter, Center, RightCenter, LeftBottom, CenterBottom, RightBottom
};

enum class TextureFilter { Linear, Nearest };

// Pixels handed to a texture: rows top to bottom, no padding.
struct ImageView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes
  bool premultiplied = false;          // true for renderer output that was not unmultiplied
};

class TextureStore;

// A GPU texture named for the logs ("phone", "qr", "mark", an icon). Move-only; released
// with the handle. Made with Frame::load_texture.
class Texture {
 public:
  Texture() = default;
  Texture(Texture&&) noexcept;
  Texture& operator=(Texture&&) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();

  explicit operator bool() const { return id_ != 0; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // Replaces the pixels (the size may change); the filter stays.
  void update(const ImageView& image);

 private:
  friend class TextureStore;
  friend class Painter;
  std::shared_ptr<TextureStore> store_;
  std::uint32_t id_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  TextureFilter filter_ = TextureFilter::Linear;
};

class FontTable;

// Draws on one layer of the window. Cheap to copy. A painter over no list (nullptr)
// draws nothing and measures zero, for frames without a window. Texts start on whole pixels;
// straight lines and rectangle outlines cover whole pixels (at least one), so a hairline stays
// sharp at any pixels per point.
class Painter {
 public:
  Painter(ImDrawList* list, const FontTable* fonts, float pixels_per_point = 1)
      : list_(list), fonts_(fonts), pixels_per_point_(pixels_per_point > 0 ? pixels_per_point : 1) {}

  void rect_filled(Rect rect, float rounding, Color fill) const;
  void rect_stroke(Rect rect, float rounding, Stroke stroke) const;
  void circle_filled(Vec2 center, float radius, Color fill) const;
  void circle_stroke(Vec2 center, float radius, Stroke stroke) const;
  void line(Vec2 from, Vec2 to, Stroke stroke) const;
  // An open or closed polyline.
  void path_stroke(std::span<const Vec2> points, bool closed, Stroke stroke) const;
  // A convex polygon (counter-clockwise or clockwise).
  void convex_filled(std::span<const Vec2> points, Color fill) const;

  // The whole texture stretched over `rect`, multiplied by `tint` (WHITE keeps it). A texture
  // as many pixels wide and high as `rect` covers is placed on whole pixels.
  void image(const Texture& texture, Rect rect, Color tint = WHITE) const;
  // The texture's corners (top-left, top-right, bottom-right, bottom-left of the picture)
  // placed at four points: turns and mirrors without resampling.
  void image_quad(const Texture& texture, const std::array<Vec2, 4>& corners, Color tint = WHITE) const;

  // Text on one line (no wrapping; line feeds start new lines). Returns its box.
  Rect text(Vec2 anchor, Align align, std::string_view text, FontId font, Color color) const;
  // Text wrapped at `wrap_width`, its top-left at `pos`. Returns its box.
  Rect text_wrapped(Vec2 pos, float wrap_width, std::string_view text, FontId font, Color color) const;
  // Size of what text() / text_wrapped() would draw (wrap_width 0: no wrapping).
  Vec2 text_size(std::string_view text, FontId font, float wrap_width = 0) const;
  // Height of one line of the font.
  float row_height(FontId font) const;

  // Everything drawn while the returned scope lives is clipped to `rect` (within the
  // current clip).
  class ClipScope {
   public:
    explicit ClipScope(ImDrawList* list) : list_(list) {}
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;
    ~ClipScope();

   private:
    ImDrawList* list_;
  };
  [[nodiscard]] ClipScope clip(Rect rect) const;
  Rect clip_rect() const;

 private:
  ImDrawList* list_;
  const FontTable* fonts_;
  float pixels_per_point_;
};

}  // namespace orvelle::shell
