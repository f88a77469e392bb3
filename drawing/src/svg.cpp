/*
 * Renders a small SVG subset into a square pixmap and parses SVG path data into raster paths.
 * render_svg scans the markup as text split at each '<': the viewBox width sets the scale, a g
 * element's three-number transform sets an offset and scale held until the next closing g, and
 * each rect is filled and stroked through raster. svg_attribute and svg_colour do attribute and
 * #rrggbb lookups, unpremultiply turns premultiplied bytes into straight alpha, and
 * parse_path_data reads commands with PathDataReader, turning arcs into cubics through add_arc.
 */
#include "orvelle/drawing/svg.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace orvelle::drawing {

namespace {

constexpr float CIRCLE_CONSTANT = 0.5522848f;
// render_svg accepts sizes from 1 up to below this; others give an empty pixmap.
constexpr std::uint32_t MAX_SIZE = 1u << 29;
// The view width used when there is no readable third viewBox number.
constexpr float DEFAULT_VIEW_WIDTH = 64;

// The whole text must be a number: '12px' or '+1' give nullopt, as does an out-of-range value.
std::optional<float> parse_number(std::string_view text) {
  float value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A missing or unreadable attribute counts as 0.
float number_or_zero(std::optional<std::string_view> text) {
  if (!text) return 0;
  return parse_number(*text).value_or(0);
}

// Maps a point p to g·p + (tx, ty) in view units.
struct GroupTransform {
  float tx = 0, ty = 0, g = 1;
};

// Collects runs of digits, '-' and '.', so 'translate(4,8) scale(2)' gives 4, 8, 2. Only exactly
// three numbers replace the group; any other count leaves it as it was.
void read_group(std::string_view element, GroupTransform& group) {
  auto transform = svg_attribute(element, "transform");
  if (!transform) return;
  std::vector<float> numbers;
  std::size_t i = 0;
  auto in_run = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; };
  while (i < transform->size()) {
    if (!in_run((*transform)[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < transform->size() && in_run((*transform)[i])) ++i;
    if (auto n = parse_number(transform->substr(start, i - start))) numbers.push_back(*n);
  }
  if (numbers.size() == 3) group = {numbers[0], numbers[1], numbers[2]};
}

// The corner radius is rx limited to half the width and height; fmin ignores a NaN operand. A
// positive radius gives four edges and four quarter-circle cubics, checked with drawable;
// otherwise a plain rectangle is built.
std::optional<raster::Path> rect_path(float x, float y, float w, float h, float rx) {
  float r = std::fmin(rx, std::fmin(w * 0.5f, h * 0.5f));
  raster::Path path;
  if (r > 0) {
    float c = r * CIRCLE_CONSTANT;
    path.move_to({x + r, y});
    path.line_to({x + w - r, y});
    path.cubic_to({(x + w - r) + c, y}, {x + w, (y + r) - c}, {x + w, y + r});
    path.line_to({x + w, y + h - r});
    path.cubic_to({x + w, (y + h - r) + c}, {(x + w - r) + c, y + h}, {x + w - r, y + h});
    path.line_to({x + r, y + h});
    path.cubic_to({(x + r) - c, y + h}, {x, (y + h - r) + c}, {x, y + h - r});
    path.line_to({x, y + r});
    path.cubic_to({x, (y + r) - c}, {(x + r) - c, y}, {x + r, y});
    path.close();
    if (!path.drawable()) return std::nullopt;
    return path;
  }
  constexpr float BIGGEST = std::numeric_limits<float>::max();
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(x + w) || !std::isfinite(y + h)) return std::nullopt;
  // Rejects negative sizes and a width or height at the float maximum.
  if (x + w < x || y + h < y || !(w < BIGGEST) || !(h < BIGGEST)) return std::nullopt;
  path.move_to({x, y});
  path.line_to({x + w, y});
  path.line_to({x + w, y + h});
  path.line_to({x, y + h});
  path.close();
  return path;
}

raster::Colour to_colour(const std::array<float, 4>& c) { return {c[0], c[1], c[2], c[3]}; }

// The fill is painted before the stroke, so the stroke lies on top; values that are not #rrggbb,
// such as 'none', paint nothing.
void draw_rect(raster::Pixmap& pixmap, std::string_view element, const raster::Transform& transform) {
  float x = number_or_zero(svg_attribute(element, "x"));
  float y = number_or_zero(svg_attribute(element, "y"));
  float w = number_or_zero(svg_attribute(element, "width"));
  float h = number_or_zero(svg_attribute(element, "height"));
  float rx = number_or_zero(svg_attribute(element, "rx"));
  auto path = rect_path(x, y, w, h, rx);
  if (!path) return;
  if (auto fill = svg_attribute(element, "fill")) {
    if (auto colour = svg_colour(*fill)) raster::fill_path(pixmap, *path, to_colour(*colour), transform);
  }
  if (auto stroke = svg_attribute(element, "stroke")) {
    if (auto colour = svg_colour(*stroke)) {
      raster::Stroke style;
      // Without stroke-width the width is 0, for which stroke_path draws nothing.
      style.width = number_or_zero(svg_attribute(element, "stroke-width"));
      style.miter_limit = 4;
      style.cap = raster::Cap::Butt;
      style.join = raster::Join::Miter;
      raster::stroke_path(pixmap, *path, to_colour(*colour), style, transform);
    }
  }
}

// -1 marks a character that is not a hex digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Finds the first ` name="` anywhere in the element; the leading space keeps 'x' from matching
// inside 'rx'. Only double-quoted values are read, raw, up to the next quote; an unterminated
// value gives nullopt.
std::optional<std::string_view> svg_attribute(std::string_view element, std::string_view name) {
  std::string needle = " ";
  needle.append(name);
  needle.append("=\"");
  std::size_t at = element.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t start = at + needle.size();
  std::size_t end = element.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return element.substr(start, end - start);
}

std::optional<std::array<float, 4>> svg_colour(std::string_view text) {
  // Fewer than six digits is no colour: the built-in drawings never use the short form.
  if (text.size() < 7 || text[0] != '#') return std::nullopt;
  // Only the six hex digits after '#' are read; anything after them is ignored and alpha is always
  // 1.
  std::array<float, 4> colour{0, 0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    int hi = hex_digit(text[1 + 2 * i]), lo = hex_digit(text[2 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    colour[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  return colour;
}

raster::Pixmap render_svg(std::string_view svg, std::uint32_t size) {
  if (size == 0 || size >= MAX_SIZE) return {};
  raster::Pixmap pixmap(size, size);

  float view_width = DEFAULT_VIEW_WIDTH;
  // viewBox is looked up in the whole document and its third whitespace-separated item is the
  // width; commas do not separate items here.
  if (auto view_box = svg_attribute(svg, "viewBox")) {
    std::vector<std::string_view> items;
    std::size_t i = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < view_box->size()) {
      while (i < view_box->size() && space((*view_box)[i])) ++i;
      std::size_t start = i;
      while (i < view_box->size() && !space((*view_box)[i])) ++i;
      if (i > start) items.push_back(view_box->substr(start, i - start));
    }
    if (items.size() >= 3)
      if (auto n = parse_number(items[2])) view_width = *n;
  }
  // Pixels per view unit: a 128-pixel render of a 64-wide viewBox gives k = 2.
  float k = static_cast<float>(size) / view_width;

  GroupTransform group;
  std::size_t pos = 0;
  while (pos < svg.size()) {
    // Searching from pos + 1 skips the '<' the current piece starts with, so each piece runs up to
    // the next '<'.
    std::size_t next = svg.find('<', pos + 1);
    std::string_view piece = svg.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    pos = next == std::string_view::npos ? svg.size() : next;
    if (!piece.empty() && piece[0] == '<') piece.remove_prefix(1);
    if (piece.size() < 2) continue;
    if (piece.starts_with("g ")) {
      read_group(piece, group);
    } else if (piece.starts_with("/g")) {
      // Groups are not stacked: any closing g returns to the identity.
      group = {};
    } else if (piece.size() >= 4 && piece.starts_with("rect")) {
      // The group's scale and offset apply first, then k turns view units into pixels.
      raster::Transform t{k * group.g, 0, 0, k * group.g, k * group.tx, k * group.ty};
      draw_rect(pixmap, piece, t);
    }
  }
  return pixmap;
}

// Divides each colour by alpha with rounding: alpha 128 and red 64 give 64 / 0.502 + 0.5, so 128.
// Transparent pixels stay all zero, opaque ones are copied, and trailing bytes short of a whole
// pixel stay 0.
std::vector<std::uint8_t> unpremultiply(const std::vector<std::uint8_t>& in) {
  std::vector<std::uint8_t> out(in.size());
  for (std::size_t i = 0; i + 3 < in.size(); i += 4) {
    std::uint8_t a = in[i + 3];
    if (a == 255) {
      for (int c = 0; c < 4; ++c) out[i + c] = in[i + c];
      continue;
    }
    if (a == 0) continue;  // stays (0, 0, 0, 0)
    double f = a / 255.0;
    for (int c = 0; c < 3; ++c) out[i + c] = static_cast<std::uint8_t>(std::clamp(in[i + c] / f + 0.5, 0.0, 255.0));
    out[i + 3] = a;
  }
  return out;
}

namespace {

// Cursor over path data; each reading method first skips spaces, commas, tabs and line breaks.
class PathDataReader {
 public:
  explicit PathDataReader(std::string_view data) : data_(data) {}

  void skip_separators() {
    while (pos_ < data_.size() && (data_[pos_] == ' ' || data_[pos_] == ',' || data_[pos_] == '\t' ||
                                   data_[pos_] == '\n' || data_[pos_] == '\r'))
      ++pos_;
  }
  bool at_end() {
    skip_separators();
    return pos_ >= data_.size();
  }
  bool at_number() {
    skip_separators();
    if (pos_ >= data_.size()) return false;
    char c = data_[pos_];
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
  }
  // Precondition: not at the end; parse_path_data calls it only after at_end returned false.
  char command() { return data_[pos_++]; }
  // Optional sign, digits with at most one dot, and an exponent only when digits follow it, so
  // '1.5.5' reads as 1.5 then .5 and '2e' leaves the 'e' unread. A leading '+' is dropped because
  // parse_number rejects it.
  std::optional<float> number() {
    skip_separators();
    std::size_t start = pos_;
    if (pos_ < data_.size() && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
    bool dot = false, digits = false;
    while (pos_ < data_.size()) {
      char c = data_[pos_];
      if (c >= '0' && c <= '9') {
        digits = true;
      } else if (c == '.' && !dot) {
        dot = true;
      } else {
        break;
      }
      ++pos_;
    }
    if (digits && pos_ < data_.size() && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
      std::size_t save = pos_++;
      if (pos_ < data_.size() && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
      if (pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '9') {
        while (pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '9') ++pos_;
      } else {
        pos_ = save;
      }
    }
    if (!digits) return std::nullopt;
    std::string_view text = data_.substr(start, pos_ - start);
    if (text.starts_with('+')) text.remove_prefix(1);
    return parse_number(text);
  }
  // An arc flag is a single 0 or 1, which may touch the next number.
  std::optional<bool> flag() {
    skip_separators();
    // '10' here yields flag 1 and leaves '0' for the next read.
    if (pos_ < data_.size() && (data_[pos_] == '0' || data_[pos_] == '1')) return data_[pos_++] == '1';
    return std::nullopt;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

using raster::Point;

// Adds the elliptical arc from `from` to `to` as cubic curves (endpoint to centre conversion).
void add_arc(raster::Path& path, Point from, float rx, float ry, float rotation_degrees, bool large, bool sweep,
             Point to) {
  // Equal endpoints draw nothing; a zero radius becomes a straight line.
  if (from.x == to.x && from.y == to.y) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  if (rx == 0 || ry == 0) {
    path.line_to(to);
    return;
  }
  double phi = rotation_degrees * std::numbers::pi / 180.0;
  double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
  // Half the chord, rotated into the ellipse's own axes.
  double dx = (from.x - to.x) / 2.0, dy = (from.y - to.y) / 2.0;
  double x1 = cos_phi * dx + sin_phi * dy, y1 = -sin_phi * dx + cos_phi * dy;
  double rx2 = double(rx) * rx, ry2 = double(ry) * ry;
  // lambda > 1 means the radii cannot span the endpoints; both grow by sqrt(lambda), which makes
  // the arc exactly half of the ellipse.
  double lambda = x1 * x1 / rx2 + y1 * y1 / ry2;
  double rxd = rx, ryd = ry;
  if (lambda > 1) {
    double s = std::sqrt(lambda);
    rxd *= s;
    ryd *= s;
    rx2 = rxd * rxd;
    ry2 = ryd * ryd;
  }
  double num = rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1;
  double den = rx2 * y1 * y1 + ry2 * x1 * x1;
  double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  // The two flags pick which of the two possible centres is used.
  if (large == sweep) coef = -coef;
  double cx1 = coef * rxd * y1 / ryd, cy1 = -coef * ryd * x1 / rxd;
  double cx = cos_phi * cx1 - sin_phi * cy1 + (from.x + to.x) / 2.0;
  double cy = sin_phi * cx1 + cos_phi * cy1 + (from.y + to.y) / 2.0;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  double theta1 = angle(1, 0, (x1 - cx1) / rxd, (y1 - cy1) / ryd);
  double delta = angle((x1 - cx1) / rxd, (y1 - cy1) / ryd, (-x1 - cx1) / rxd, (-y1 - cy1) / ryd);
  // The sweep flag sets the direction: delta is made negative without it and positive with it.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  // Pieces of at most 90°; the 1e-9 keeps an exact quarter from rounding up to two pieces. A half
  // ellipse gives 2.
  int pieces = static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9));
  pieces = std::max(pieces, 1);
  double step = delta / pieces;
  // Control distance along the tangents: a 90° step gives 4/3·tan(π/8) ≈ 0.5523, the circle
  // constant.
  double t = 4.0 / 3.0 * std::tan(step / 4);
  auto on_ellipse = [&](double a) {
    double ex = rxd * std::cos(a), ey = ryd * std::sin(a);
    return Point{static_cast<float>(cos_phi * ex - sin_phi * ey + cx),
                 static_cast<float>(sin_phi * ex + cos_phi * ey + cy)};
  };
  auto derivative = [&](double a) {
    double ex = -rxd * std::sin(a), ey = ryd * std::cos(a);
    return std::pair{cos_phi * ex - sin_phi * ey, sin_phi * ex + cos_phi * ey};
  };
  double a = theta1;
  for (int i = 0; i < pieces; ++i) {
    double b = a + step;
    // The last piece ends exactly on `to`, so rounding leaves no gap before the next command.
    Point p0 = on_ellipse(a), p3 = i + 1 == pieces ? to : on_ellipse(b);
    auto [d0x, d0y] = derivative(a);
    auto [d1x, d1y] = derivative(b);
    path.cubic_to({static_cast<float>(p0.x + t * d0x), static_cast<float>(p0.y + t * d0y)},
                  {static_cast<float>(p3.x - t * d1x), static_cast<float>(p3.y - t * d1y)}, p3);
    a = b;
  }
}

}  // namespace

std::optional<raster::Path> parse_path_data(std::string_view data) {
  raster::Path path;
  PathDataReader reader(data);
  // last_control is the previous curve's last control point, which S and T reflect.
  Point current{}, start{}, last_control{};
  char previous = 0;
  bool last_was_move = false, last_was_close = false;
  int commands = 0;
  // A move right after a move replaces it: rebuild without the dangling one.
  std::vector<std::pair<raster::Verb, std::vector<Point>>> ops;
  // Buffers ops: a Move straight after a Move overwrites it, a repeated Close is dropped, and
  // commands counts what is kept.
  auto emit = [&](raster::Verb verb, std::vector<Point> pts) {
    if (verb == raster::Verb::Move && last_was_move) {
      ops.back().second = std::move(pts);
      return;
    }
    if (verb == raster::Verb::Close && last_was_close) return;
    last_was_move = verb == raster::Verb::Move;
    last_was_close = verb == raster::Verb::Close;
    ops.emplace_back(verb, std::move(pts));
    ++commands;
  };

  char cmd = 0;
  while (!reader.at_end()) {
    // A letter sets the command; numbers without a letter repeat the previous one.
    if (!reader.at_number()) {
      cmd = reader.command();
    } else if (cmd == 0 || cmd == 'z' || cmd == 'Z') {
      break;  // numbers without a command
    }
    bool relative = cmd >= 'a' && cmd <= 'z';
    // An ASCII lowercase letter minus 32 is its uppercase form.
    char upper = static_cast<char>(relative ? cmd - 32 : cmd);
    // Relative coordinates are offsets from the point where this command began.
    Point base = relative ? current : Point{};
    auto read_point = [&]() -> std::optional<Point> {
      auto x = reader.number();
      if (!x) return std::nullopt;
      auto y = reader.number();
      if (!y) return std::nullopt;
      return Point{base.x + *x, base.y + *y};
    };
    // An unreadable number or unknown letter stops parsing; what was read so far is kept.
    bool ok = true;
    switch (upper) {
      case 'M': {
        auto p = read_point();
        if (!(ok = p.has_value())) break;
        emit(raster::Verb::Move, {*p});
        current = start = *p;
        cmd = relative ? 'l' : 'L';  // further pairs are lines
        break;
      }
      case 'L': {
        auto p = read_point();
        if (!(ok = p.has_value())) break;
        emit(raster::Verb::Line, {*p});
        current = *p;
        break;
      }
      case 'H': {
        auto x = reader.number();
        if (!(ok = x.has_value())) break;
        current = {relative ? current.x + *x : *x, current.y};
        emit(raster::Verb::Line, {current});
        break;
      }
      case 'V': {
        auto y = reader.number();
        if (!(ok = y.has_value())) break;
        current = {current.x, relative ? current.y + *y : *y};
        emit(raster::Verb::Line, {current});
        break;
      }
      case 'C': {
        auto c1 = read_point(), c2 = c1 ? read_point() : std::nullopt, p = c2 ? read_point() : std::nullopt;
        if (!(ok = p.has_value())) break;
        emit(raster::Verb::Cubic, {*c1, *c2, *p});
        last_control = *c2;
        current = *p;
        break;
      }
      case 'S': {
        auto c2 = read_point(), p = c2 ? read_point() : std::nullopt;
        if (!(ok = p.has_value())) break;
        bool after_cubic = previous == 'C' || previous == 'S';
        // After C or S the first control point reflects the last one through the current point;
        // otherwise it is the current point.
        Point c1 = after_cubic ? Point{2 * current.x - last_control.x, 2 * current.y - last_control.y} : current;
        emit(raster::Verb::Cubic, {c1, *c2, *p});
        last_control = *c2;
        current = *p;
        break;
      }
      case 'Q': {
        auto c = read_point(), p = c ? read_point() : std::nullopt;
        if (!(ok = p.has_value())) break;
        emit(raster::Verb::Quad, {*c, *p});
        last_control = *c;
        current = *p;
        break;
      }
      case 'T': {
        auto p = read_point();
        if (!(ok = p.has_value())) break;
        bool after_quad = previous == 'Q' || previous == 'T';
        // The same reflection for quadratics after Q or T.
        Point c = after_quad ? Point{2 * current.x - last_control.x, 2 * current.y - last_control.y} : current;
        emit(raster::Verb::Quad, {c, *p});
        last_control = c;
        current = *p;
        break;
      }
      case 'A': {
        auto rx = reader.number(), ry = rx ? reader.number() : std::nullopt;
        auto rotation = ry ? reader.number() : std::nullopt;
        auto large = rotation ? reader.flag() : std::nullopt;
        auto sweep = large ? reader.flag() : std::nullopt;
        auto p = sweep ? read_point() : std::nullopt;
        if (!(ok = p.has_value())) break;
        raster::Path arc;
        // The arc goes into a scratch path whose Line or Cubic verbs are copied through emit one
        // by one.
        add_arc(arc, current, *rx, *ry, *rotation, *large, *sweep, *p);
        std::size_t i = 0;
        for (raster::Verb verb : arc.verbs()) {
          std::size_t n = verb == raster::Verb::Cubic ? 3 : 1;
          emit(verb, std::vector<Point>(arc.points().begin() + i, arc.points().begin() + i + n));
          i += n;
        }
        current = *p;
        break;
      }
      case 'Z':
        emit(raster::Verb::Close, {});
        // Close returns the current point to the subpath start for later relative commands.
        current = start;
        break;
      default:
        ok = false;
    }
    if (!ok) break;
    // S and T check this letter to decide whether to reflect.
    previous = upper;
  }

  // Fewer than two kept commands, such as a lone move, is no path.
  if (commands < 2) return std::nullopt;
  for (auto& [verb, pts] : ops) {
    switch (verb) {
      case raster::Verb::Move: path.move_to(pts[0]); break;
      case raster::Verb::Line: path.line_to(pts[0]); break;
      case raster::Verb::Quad: path.quad_to(pts[0], pts[1]); break;
      case raster::Verb::Cubic: path.cubic_to(pts[0], pts[1], pts[2]); break;
      case raster::Verb::Close: path.close(); break;
    }
  }
  if (!path.drawable()) return std::nullopt;
  return path;
}

}  // namespace orvelle::drawing
