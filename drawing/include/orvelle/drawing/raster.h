#pragma once
// A small anti-aliased 2D rasteriser: paths of lines and curves, filled or stroked with
// one solid colour into a premultiplied RGBA8 pixmap (source-over). Portable, no system calls.
#include <cstdint>
#include <vector>

namespace orvelle::drawing::raster {

struct Point {
  float x = 0, y = 0;
};

// Affine map p -> (a*x + c*y + e, b*x + d*y + f).
struct Transform {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  static Transform scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
};

enum class Verb { Move, Line, Quad, Cubic, Close };

class Path {
 public:
  void move_to(Point p);
  void line_to(Point p);
  void quad_to(Point control, Point to);
  void cubic_to(Point control1, Point control2, Point to);
  void close();
  static Path circle(Point centre, float radius);

  // A path the rasteriser accepts: at least two points, all finite.
  bool drawable() const;
  const std::vector<Verb>& verbs() const { return verbs_; }
  const std::vector<Point>& points() const { return points_; }

 private:
  std::vector<Verb> verbs_;
  std::vector<Point> points_;
};

// Straight (not premultiplied) colour, channels 0 to 1.
struct Colour {
  float r = 0, g = 0, b = 0, a = 1;
};

// Premultiplied RGBA8, rows top to bottom; starts all zero.
struct Pixmap {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  Pixmap() = default;
  Pixmap(std::uint32_t w, std::uint32_t h) : width(w), height(h), rgba(std::size_t{w} * h * 4, 0) {}
};

enum class Cap { Butt, Round };
enum class Join { Miter, Round };

struct Stroke {
  float width = 1;
  float miter_limit = 4;
  Cap cap = Cap::Butt;
  Join join = Join::Miter;
};

// Non-zero fill. A path that is not drawable paints nothing.
void fill_path(Pixmap& pixmap, const Path& path, Colour colour, const Transform& transform);
// The stroke width is in path units and scales with the transform (uniform scales only).
void stroke_path(Pixmap& pixmap, const Path& path, Colour colour, const Stroke& stroke, const Transform& transform);

}  // namespace orvelle::drawing::raster
