/*
 * Builds vector paths and fills or strokes them into an RGBA pixmap with anti-aliasing. A Path
 * records verbs and their points; flatten maps it through the transform into pixel-space
 * polylines. Filling treats each polyline as a polygon, while stroking builds a rectangle per
 * segment plus join wedges and round caps, all wound the same way. The polygons become
 * top-to-bottom edges, which paint scans row by row with sixteen sub-rows, exact horizontal
 * coverage, the non-zero rule and premultiplied source-over blending.
 */
#include "orvelle/drawing/raster.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvelle::drawing::raster {

void Path::move_to(Point p) {
  verbs_.push_back(Verb::Move);
  points_.push_back(p);
}
void Path::line_to(Point p) {
  verbs_.push_back(Verb::Line);
  points_.push_back(p);
}
void Path::quad_to(Point control, Point to) {
  verbs_.push_back(Verb::Quad);
  points_.push_back(control);
  points_.push_back(to);
}
void Path::cubic_to(Point control1, Point control2, Point to) {
  verbs_.push_back(Verb::Cubic);
  points_.push_back(control1);
  points_.push_back(control2);
  points_.push_back(to);
}
void Path::close() { verbs_.push_back(Verb::Close); }

// Four cubic quarter arcs starting at the rightmost point and passing through +y, −x and −y; K is
// the usual control-length ratio for approximating a quarter circle by one cubic.
Path Path::circle(Point c, float r) {
  constexpr float K = 0.5522848f;
  float k = r * K;
  Path path;
  path.move_to({c.x + r, c.y});
  path.cubic_to({c.x + r, c.y + k}, {c.x + k, c.y + r}, {c.x, c.y + r});
  path.cubic_to({c.x - k, c.y + r}, {c.x - r, c.y + k}, {c.x - r, c.y});
  path.cubic_to({c.x - r, c.y - k}, {c.x - k, c.y - r}, {c.x, c.y - r});
  path.cubic_to({c.x + k, c.y - r}, {c.x + r, c.y - k}, {c.x + r, c.y});
  path.close();
  return path;
}

// Needs at least two points, all finite; fill_path and stroke_path draw nothing otherwise.
bool Path::drawable() const {
  if (points_.size() < 2) return false;
  return std::all_of(points_.begin(), points_.end(),
                     [](Point p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

namespace {

// How far a flattened curve may stray from the true one, in pixels.
constexpr float FLATTEN_TOLERANCE = 0.05f;
// Vertical samples per pixel row; coverage across a row is exact.
constexpr int SUBSAMPLES = 16;

struct Polyline {
  std::vector<Point> points;
  bool closed = false;
};

Point lerp(Point a, Point b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
float length(Point v) { return std::hypot(v.x, v.y); }
Point sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point mul(Point a, float s) { return {a.x * s, a.y * s}; }

// The segment count grows with the square root of the estimated deviation: 5 px gives sqrt(5 /
// 0.05) = 10 segments. Results stay in 1..512, and a NaN deviation fails the n >= 1 test and gives
// 1.
int segments_for(float deviation) {
  float n = std::ceil(std::sqrt(deviation / FLATTEN_TOLERANCE));
  if (!(n >= 1)) return 1;
  return static_cast<int>(std::min(n, 512.0f));
}

// Flattens in pixel space, so the tolerance is in pixels.
std::vector<Polyline> flatten(const Path& path, const Transform& t) {
  std::vector<Polyline> out;
  const auto& pts = path.points();
  std::size_t i = 0;
  Point start{}, current{};
  bool open = false;
  // Drawing after a Close, or with no Move first, starts a new polyline at the current point.
  auto begin_if_needed = [&] {
    if (!open) {
      out.push_back({{current}, false});
      start = current;
      open = true;
    }
  };
  for (Verb verb : path.verbs()) {
    switch (verb) {
      // Each Move starts a new open polyline, even when the previous one was never closed.
      case Verb::Move:
        current = t.apply(pts[i++]);
        open = false;
        out.push_back({{current}, false});
        start = current;
        open = true;
        break;
      case Verb::Line: {
        begin_if_needed();
        current = t.apply(pts[i++]);
        out.back().points.push_back(current);
        break;
      }
      case Verb::Quad: {
        begin_if_needed();
        Point p0 = current, p1 = t.apply(pts[i]), p2 = t.apply(pts[i + 1]);
        i += 2;
        // |p0 − 2p1 + p2| / 4 is how far the quadratic bulges from its chord.
        int n = segments_for(length(add(sub(p0, mul(p1, 2)), p2)) * 0.25f);
        for (int s = 1; s <= n; ++s) {
          float u = static_cast<float>(s) / n;
          // De Casteljau evaluation at u; s starts at 1 so the start point, already in the
          // polyline, is not repeated.
          out.back().points.push_back(lerp(lerp(p0, p1, u), lerp(p1, p2, u), u));
        }
        current = p2;
        break;
      }
      case Verb::Cubic: {
        begin_if_needed();
        Point p0 = current, p1 = t.apply(pts[i]), p2 = t.apply(pts[i + 1]), p3 = t.apply(pts[i + 2]);
        i += 3;
        // The larger second difference of the control points, times 3/4, estimates how far the
        // cubic strays from straight pieces.
        float dd = std::max(length(add(sub(p0, mul(p1, 2)), p2)), length(add(sub(p1, mul(p2, 2)), p3)));
        int n = segments_for(dd * 0.75f);
        for (int s = 1; s <= n; ++s) {
          float u = static_cast<float>(s) / n;
          Point a = lerp(p0, p1, u), b = lerp(p1, p2, u), c = lerp(p2, p3, u);
          Point ab = lerp(a, b, u), bc = lerp(b, c, u);
          out.back().points.push_back(lerp(ab, bc, u));
        }
        current = p3;
        break;
      }
      case Verb::Close:
        if (open) {
          out.back().closed = true;
          open = false;
        }
        // The current point returns to the subpath start, so a following Line begins a new
        // polyline from there.
        current = start;
        break;
    }
  }
  // Drop repeated points so every segment has a direction.
  for (auto& line : out) {
    std::vector<Point> clean;
    for (Point p : line.points)
      if (clean.empty() || length(sub(p, clean.back())) > 1e-5f) clean.push_back(p);
    // A closed line whose last point repeats the first drops it, since closing joins them anyway.
    if (line.closed && clean.size() > 1 && length(sub(clean.front(), clean.back())) <= 1e-5f) clean.pop_back();
    line.points = std::move(clean);
  }
  return out;
}

// Stored with y0 < y1; direction is +1 when the original segment ran towards larger y and −1
// otherwise, for the winding count.
struct Edge {
  float x0, y0, x1, y1;
  int direction;
};

void add_polygon(std::vector<Edge>& edges, const std::vector<Point>& poly) {
  // A transform can push finite points out of range; such a shape is not drawn.
  for (Point p : poly)
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  // The polygon is treated as closed, the last point joining the first; horizontal edges give no
  // crossings and are skipped.
  for (std::size_t i = 0; i < poly.size(); ++i) {
    Point a = poly[i], b = poly[(i + 1) % poly.size()];
    if (a.y == b.y) continue;
    if (a.y < b.y)
      edges.push_back({a.x, a.y, b.x, b.y, 1});
    else
      edges.push_back({b.x, b.y, a.x, a.y, -1});
  }
}

// Stroke pieces must all turn the same way so that their non-zero union has no holes.
void add_positive_polygon(std::vector<Edge>& edges, std::vector<Point> poly) {
  // Shoelace sum, twice the signed area; pieces with negative area are reversed so every piece
  // winds the same way.
  double area = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    Point a = poly[i], b = poly[(i + 1) % poly.size()];
    area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  if (area < 0) std::reverse(poly.begin(), poly.end());
  add_polygon(edges, poly);
}

// Non-zero coverage of the edges, painted with the colour, source-over.
void paint(Pixmap& pixmap, const std::vector<Edge>& edges, Colour colour) {
  if (edges.empty() || pixmap.width == 0 || pixmap.height == 0) return;
  const int w = static_cast<int>(pixmap.width), h = static_cast<int>(pixmap.height);
  // The vertical extent of all edges, clamped to the pixmap, gives the rows worth scanning.
  float ymin = edges[0].y0, ymax = edges[0].y1;
  for (const Edge& e : edges) {
    ymin = std::min(ymin, e.y0);
    ymax = std::max(ymax, e.y1);
  }
  // Clamped as floats: a far-away coordinate must not overflow the conversion.
  int row_begin = static_cast<int>(std::clamp(std::floor(ymin), 0.0f, static_cast<float>(h)));
  int row_end = static_cast<int>(std::clamp(std::ceil(ymax), 0.0f, static_cast<float>(h)));
  // Per row, partial holds the fractional coverage of span end pixels and runs is a difference
  // array of full-pixel coverage, summed left to right when blending.
  std::vector<float> partial(w + 1), runs(w + 2);
  std::vector<const Edge*> sorted;
  for (const Edge& e : edges) sorted.push_back(&e);
  // Sorted by top, so edges are activated in order as rows advance.
  std::sort(sorted.begin(), sorted.end(), [](const Edge* a, const Edge* b) { return a->y0 < b->y0; });
  std::size_t next_edge = 0;
  std::vector<const Edge*> row_edges;
  std::vector<std::pair<float, int>> crossings;
  const float weight = 1.0f / SUBSAMPLES;
  // Colour channels are clamped to 0..1 and premultiplied by alpha.
  const float sa = std::clamp(colour.a, 0.0f, 1.0f);
  const float sr = std::clamp(colour.r, 0.0f, 1.0f) * sa, sg = std::clamp(colour.g, 0.0f, 1.0f) * sa,
              sb = std::clamp(colour.b, 0.0f, 1.0f) * sa;

  // Adds one sub-row's span [xa, xb) with weight 1/16. Example: 2.25 to 5.5 adds 0.75/16 to pixel
  // 2, 1/16 to pixels 3 and 4 through runs[3] and runs[5], and 0.5/16 to pixel 5.
  auto add_span = [&](float xa, float xb) {
    xa = std::clamp(xa, 0.0f, static_cast<float>(w));
    xb = std::clamp(xb, 0.0f, static_cast<float>(w));
    if (xb <= xa) return;
    int ia = static_cast<int>(xa), ib = static_cast<int>(xb);
    if (ia == ib) {
      partial[ia] += (xb - xa) * weight;
      return;
    }
    partial[ia] += (static_cast<float>(ia + 1) - xa) * weight;
    runs[ia + 1] += weight;
    runs[ib] -= weight;
    partial[ib] += (xb - static_cast<float>(ib)) * weight;
  };

  for (int row = row_begin; row < row_end; ++row) {
    // Edges stay active from the row they start in to the row they end in.
    std::erase_if(row_edges, [row](const Edge* e) { return e->y1 <= row; });
    // Takes every edge starting above the next row's top; those already ending by this row are
    // skipped.
    while (next_edge < sorted.size() && sorted[next_edge]->y0 < row + 1) {
      if (sorted[next_edge]->y1 > row) row_edges.push_back(sorted[next_edge]);
      ++next_edge;
    }
    if (row_edges.empty()) continue;
    std::fill(partial.begin(), partial.end(), 0.0f);
    std::fill(runs.begin(), runs.end(), 0.0f);
    for (int s = 0; s < SUBSAMPLES; ++s) {
      // Samples sit at the centres of the sixteen sub-rows.
      float y = static_cast<float>(row) + (static_cast<float>(s) + 0.5f) / SUBSAMPLES;
      crossings.clear();
      for (const Edge* e : row_edges) {
        // Half-open [y0, y1), so a vertex shared by two edges is counted once.
        if (y < e->y0 || y >= e->y1) continue;
        // In double, so that far-away edges give no infinities (and no NaN to sort).
        double t = (double(y) - e->y0) / (double(e->y1) - e->y0);
        double xd = double(e->x0) + t * (double(e->x1) - e->x0);
        // Clamped just beyond the pixmap, so spans still reach the border pixels while values stay
        // bounded.
        auto x = static_cast<float>(std::clamp(xd, -1.0, double(w) + 1));
        crossings.emplace_back(x, e->direction);
      }
      std::sort(crossings.begin(), crossings.end());
      int winding = 0;
      float span_start = 0;
      // Non-zero rule: a span opens where the winding leaves zero and closes where it returns to
      // zero.
      for (auto [x, dir] : crossings) {
        int before = winding;
        winding += dir;
        if (before == 0 && winding != 0) span_start = x;
        if (before != 0 && winding == 0) add_span(span_start, x);
      }
    }
    float run = 0;
    std::uint8_t* out = pixmap.rgba.data() + std::size_t(row) * w * 4;
    for (int x = 0; x < w; ++x, out += 4) {
      // The running sum of the difference array gives full coverage; partial adds the span ends.
      run += runs[x];
      float coverage = std::clamp(run + partial[x], 0.0f, 1.0f);
      if (coverage <= 0) continue;
      // Premultiplied source-over: source × coverage plus destination × (1 − alpha × coverage),
      // rounded and clamped to a byte.
      float a = sa * coverage, keep = 1.0f - a;
      auto blend = [keep](std::uint8_t dst, float src) {
        return static_cast<std::uint8_t>(std::clamp(src * 255.0f + dst * keep + 0.5f, 0.0f, 255.0f));
      };
      out[0] = blend(out[0], sr * coverage);
      out[1] = blend(out[1], sg * coverage);
      out[2] = blend(out[2], sb * coverage);
      out[3] = blend(out[3], a);
    }
  }
}

// The side count keeps the gap between chord and arc, r(1 − cos(π/n)), within the tolerance: for r
// = 10, acos(0.995) ≈ 0.1, so ceil(π / 0.1) = 32 sides, kept within 8..512.
std::vector<Point> circle_polygon(Point c, float r) {
  int n =
      std::clamp(static_cast<int>(std::ceil(std::numbers::pi_v<float> /
                                            std::acos(std::max(-1.0f, 1 - FLATTEN_TOLERANCE / std::max(r, 1e-3f))))),
                 8, 512);
  std::vector<Point> poly;
  for (int i = 0; i < n; ++i) {
    float angle = 2 * std::numbers::pi_v<float> * i / n;
    poly.push_back({c.x + r * std::cos(angle), c.y + r * std::sin(angle)});
  }
  return poly;
}

// Precondition: v is not zero length, else the result is NaN; flatten's removal of repeated points
// gives stroke segments a direction.
Point unit(Point v) {
  float len = length(v);
  return {v.x / len, v.y / len};
}

// Covers the outer side of the turn at p between two segment rectangles with unit directions d0
// and d1; a and b are the outer corners of those rectangles.
void add_join(std::vector<Edge>& edges, Point p, Point d0, Point d1, float hw, const Stroke& stroke) {
  float cross = d0.x * d1.y - d0.y * d1.x;
  float dot = d0.x * d1.x + d0.y * d1.y;
  // Going straight on, the rectangles already meet.
  if (std::fabs(cross) < 1e-7f && dot > 0) return;
  // Normals are put on the side away from the turn, its outer side.
  float side = cross > 0 ? -1.0f : 1.0f;
  Point n0{-d0.y * side * hw, d0.x * side * hw}, n1{-d1.y * side * hw, d1.x * side * hw};
  Point a = add(p, n0), b = add(p, n1);
  // The cosine of half the turn angle: a 90° turn gives √0.5 ≈ 0.707.
  float half_cos = std::sqrt(std::max(0.0f, (1 + dot) * 0.5f));
  if (stroke.join == Join::Round) {
    // Only the outer wedge needs covering; a flat one is close enough for small turns.
    float turn = std::atan2(std::fabs(cross), dot);
    // When the arc's gap from chord ab is within tolerance, the triangle is enough.
    if (hw * (1 - half_cos) <= FLATTEN_TOLERANCE) {
      add_positive_polygon(edges, {p, a, b});
      return;
    }
    // Each step spans at most 2·acos(1 − tolerance / hw), the angle whose chord stays within
    // tolerance of the arc.
    int steps = std::clamp(
        static_cast<int>(std::ceil(turn / (2 * std::acos(std::max(-1.0f, 1 - FLATTEN_TOLERANCE / hw))))), 1, 256);
    float start = std::atan2(n0.y, n0.x);
    // Sweeps from n0 towards n1.
    float direction = (n0.x * n1.y - n0.y * n1.x) >= 0 ? 1.0f : -1.0f;
    std::vector<Point> wedge{p};
    for (int i = 0; i <= steps; ++i) {
      float angle = start + direction * turn * static_cast<float>(i) / steps;
      wedge.push_back({p.x + hw * std::cos(angle), p.y + hw * std::sin(angle)});
    }
    add_positive_polygon(edges, std::move(wedge));
    return;
  }
  // Miter length over half width is 1 / cos(half turn): 1.414 for a 90° turn, within a limit of 4.
  // Sharper turns past the limit, or a full reversal, get a bevel triangle.
  if (half_cos > 1e-6f && 1 / half_cos <= stroke.miter_limit) {
    Point mid = unit(add(n0, n1));
    // The miter tip lies on the bisector of the two normals, hw / half_cos from p.
    Point m = add(p, mul(mid, hw / half_cos));
    add_positive_polygon(edges, {p, a, m, b});
  } else {
    add_positive_polygon(edges, {p, a, b});
  }
}

}  // namespace

void fill_path(Pixmap& pixmap, const Path& path, Colour colour, const Transform& transform) {
  if (!path.drawable()) return;
  std::vector<Edge> edges;
  // Each polyline is filled as if closed; a lone point adds nothing.
  for (const Polyline& line : flatten(path, transform))
    if (line.points.size() >= 2) add_polygon(edges, line.points);
  paint(pixmap, edges, colour);
}

void stroke_path(Pixmap& pixmap, const Path& path, Colour colour, const Stroke& stroke, const Transform& transform) {
  if (!path.drawable()) return;
  // The square root of the determinant is the geometric mean of the transform's axis scales, so
  // the width is exact under uniform scaling.
  float scale = std::sqrt(std::fabs(transform.a * transform.d - transform.b * transform.c));
  float hw = stroke.width * scale * 0.5f;
  // Zero, negative, NaN or infinite widths draw nothing.
  if (!(hw > 0) || !std::isfinite(hw)) return;
  std::vector<Edge> edges;
  for (const Polyline& line : flatten(path, transform)) {
    const auto& pts = line.points;
    if (pts.size() < 2) {
      // A lone point is drawn only with round caps, as a dot.
      if (pts.size() == 1 && stroke.cap == Cap::Round) add_positive_polygon(edges, circle_polygon(pts[0], hw));
      continue;
    }
    // Closed lines also get the segment from the last point back to the first.
    std::size_t segments = line.closed ? pts.size() : pts.size() - 1;
    for (std::size_t i = 0; i < segments; ++i) {
      Point a = pts[i], b = pts[(i + 1) % pts.size()];
      Point d = unit(sub(b, a));
      Point n{-d.y * hw, d.x * hw};
      // Each segment becomes a rectangle 2·hw wide; caps other than round end flush with the end
      // points.
      add_positive_polygon(edges, {add(a, n), add(b, n), sub(b, n), sub(a, n)});
    }
    // Open lines get joins only at interior points; closed ones at every point, including the
    // wrap-around.
    std::size_t first_join = line.closed ? 0 : 1, last_join = line.closed ? pts.size() : pts.size() - 1;
    for (std::size_t i = first_join; i < last_join; ++i) {
      Point prev = pts[(i + pts.size() - 1) % pts.size()], here = pts[i], next = pts[(i + 1) % pts.size()];
      add_join(edges, here, unit(sub(here, prev)), unit(sub(next, here)), hw, stroke);
    }
    if (!line.closed && stroke.cap == Cap::Round) {
      add_positive_polygon(edges, circle_polygon(pts.front(), hw));
      add_positive_polygon(edges, circle_polygon(pts.back(), hw));
    }
  }
  paint(pixmap, edges, colour);
}

}  // namespace orvelle::drawing::raster
