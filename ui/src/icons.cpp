/*
 * Holds the icon set as SVG path data on the ICON_GRID square and turns an icon into a square RGBA
 * image of a given pixel size. Every pixel of that image is white, with coverage only in alpha.
 * IconTextures::paint ties this together. It snaps the target square to whole device pixels with
 * icon_placement, and looks up a texture keyed by icon and pixel size. On a miss it rasterises and
 * loads one, then draws it tinted. Each icon is therefore rasterised once per pixel size, and the
 * colour comes only from the tint.
 */
#include "orvelle/ui/icons.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "orvelle/drawing/raster.h"
#include "orvelle/drawing/svg.h"

namespace orvelle::ui {

namespace raster = drawing::raster;

namespace {

struct IconData {
  std::string_view name;
  IconPaths paths;
};

// Circle of radius 9 around the grid point (12, 12), drawn as two half arcs; Appearance and Record
// both use it.
constexpr std::string_view CIRCLE_9 = "M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z";

// Looked up by the Icon's numeric value, so the nth entry serves the nth enumerator and the order
// here must follow the enumeration.
const IconData ICONS[ICON_COUNT] = {
    {"App",
     {"M8 7V6a2 2 0 0 1 2-2h10a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2h-7 "
      "M4 9h5a1.5 1.5 0 0 1 1.5 1.5v8A1.5 1.5 0 0 1 9 20H4a1.5 1.5 0 0 1-1.5-1.5v-8A1.5 1.5 0 0 1 4 9z",
      ""}},
    {"Appearance", {CIRCLE_9, "M12 3a9 9 0 0 1 0 18z"}},
    {"Back", {"M15 5l-7 7l7 7", ""}},
    {"Check", {"M5 12.5l4.5 4.5L19 7.5", ""}},
    {"Chevron", {"M9 5l7 7l-7 7", ""}},
    {"Close", {"M6 6l12 12M18 6L6 18", ""}},
    {"Disconnect",
     {"M10.2 7.6l1.7-1.7a4 4 0 0 1 5.7 5.7l-1.7 1.7 M13.8 16.4l-1.7 1.7a4 4 0 0 1-5.7-5.7l1.7-1.7 "
      "M3.5 8h2.5 M8 3.5V6 M20.5 16H18 M16 20.5V18",
      ""}},
    {"Dropdown", {"M6 9l6 6l6-6", ""}},
    {"ExitFull", {"M9 4v5H4 M15 4v5h5 M9 20v-5H4 M15 20v-5h5", ""}},
    {"Feedback", {"M5 4h14a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2h-9l-5 4v-4a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z", ""}},
    {"Firewall",
     {"M3 5h18v14H3z M3 9.7h18 M3 14.3h18 M9 5v4.7 M15 5v4.7 M6 9.7v4.6 M12 9.7v4.6 M18 9.7v4.6 M9 14.3V19 "
      "M15 14.3V19",
      ""}},
    {"Folder", {"M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z", ""}},
    {"FullScreen", {"M4 9V4h5 M20 9V4h-5 M4 15v5h5 M20 15v5h-5", ""}},
    {"Info", {"M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z M12 11v5.5", "M13.2 7.8a1.2 1.2 0 1 1-2.4 0a1.2 1.2 0 1 1 2.4 0z"}},
    {"Iphone", {"M8 2.5h8a2 2 0 0 1 2 2v15a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2v-15a2 2 0 0 1 2-2z M10.5 5h3", ""}},
    {"Language", {"M12 3a9 9 0 1 0 0 18a9 9 0 1 0 0-18z M3 12h18 M12 3a14 14 0 0 1 0 18a14 14 0 0 1 0-18z", ""}},
    {"Lock",
     {"M6 11h12a1.5 1.5 0 0 1 1.5 1.5v7A1.5 1.5 0 0 1 18 21H6a1.5 1.5 0 0 1-1.5-1.5v-7A1.5 1.5 0 0 1 6 11z "
      "M8 11V7.5a4 4 0 0 1 8 0V11",
      ""}},
    {"More",
     {"", "M6.6 12a1.6 1.6 0 1 1-3.2 0a1.6 1.6 0 1 1 3.2 0z M13.6 12a1.6 1.6 0 1 1-3.2 0a1.6 1.6 0 1 1 3.2 0z "
          "M20.6 12a1.6 1.6 0 1 1-3.2 0a1.6 1.6 0 1 1 3.2 0z"}},
    {"NewCode", {"M19.5 12a7.5 7.5 0 1 1-2.2-5.3 M19.5 3.5v4h-4", ""}},
    {"OnTop", {"M8.5 3h7 M10 3v6l-3 4h10l-3-4V3 M12 13v8", ""}},
    {"OpenLink", {"M14 4h6v6 M20 4l-9 9 M18 14v4a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h4", ""}},
    {"Pc",
     {"M4 4h16a1.5 1.5 0 0 1 1.5 1.5v10A1.5 1.5 0 0 1 20 17H4a1.5 1.5 0 0 1-1.5-1.5v-10A1.5 1.5 0 0 1 4 4z "
      "M12 17v3.5 M8 20.5h8",
      ""}},
    {"Privacy",
     {"M12 2.8l7.5 3v5.7c0 4.6-3.1 8.1-7.5 9.7c-4.4-1.6-7.5-5.1-7.5-9.7V5.8z M8.8 12l2.3 2.3l4.3-4.6", ""}},
    {"Qr",
     {"M4 4h6v6H4z M14 4h6v6h-6z M4 14h6v6H4z M14 14h2.5v2.5H14z M18.5 18.5h1.5v1.5h-1.5z M19 14v1 M14 19.5h1", ""}},
    {"Quit", {"M14 4h4a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-4 M15 12H4 M8 8l-4 4l4 4", ""}},
    {"Record", {CIRCLE_9, "M16.5 12a4.5 4.5 0 1 1-9 0a4.5 4.5 0 1 1 9 0z"}},
    {"Screenshot",
     {"M4 8h3l1.5-2.5h7L17 8h3a1.5 1.5 0 0 1 1.5 1.5v9A1.5 1.5 0 0 1 20 20H4a1.5 1.5 0 0 1-1.5-1.5v-9A1.5 1.5 0 0 "
      "1 4 8z M15.5 13.5a3.5 3.5 0 1 1-7 0a3.5 3.5 0 1 1 7 0z",
      ""}},
    {"Settings",
     {"M4 8h2.5 M11.5 8H20 M4 16h8.5 M17.5 16H20 M11.5 8a2.5 2.5 0 1 1-5 0a2.5 2.5 0 1 1 5 0z "
      "M17.5 16a2.5 2.5 0 1 1-5 0a2.5 2.5 0 1 1 5 0z",
      ""}},
    {"Showing",
     {"M8.5 8.5a5 5 0 0 0 0 7 M15.5 8.5a5 5 0 0 1 0 7 M5.6 5.6a9 9 0 0 0 0 12.8 M18.4 5.6a9 9 0 0 1 0 12.8",
      "M14 12a2 2 0 1 1-4 0a2 2 0 1 1 4 0z"}},
    {"StartWPc", {"M12 3v8 M7.5 5.8a8 8 0 1 0 9 0", ""}},
    {"Terms",
     {"M6.5 3H14l5 5v11.5a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 5 19.5v-15A1.5 1.5 0 0 1 6.5 3z M14 3v5h5 "
      "M8.5 13h7 M8.5 17h7",
      ""}},
    {"Warning", {"M12 3.5l9.5 16.5H2.5z M12 9.5v5", "M13.1 17.3a1.1 1.1 0 1 1-2.2 0a1.1 1.1 0 1 1 2.2 0z"}},
    {"Wifi",
     {"M2.5 9a13.5 13.5 0 0 1 19 0 M5.5 12.3a9 9 0 0 1 13 0 M8.6 15.5a4.5 4.5 0 0 1 6.8 0",
      "M13.4 19a1.4 1.4 0 1 1-2.8 0a1.4 1.4 0 1 1 2.8 0z"}},
};

// Values below 1 and NaN (which fails every comparison) give 1, and values at or beyond the u32
// maximum give the maximum, so the pixel size is never zero.
std::uint32_t saturate_u32(float value) {
  if (!(value >= 1)) return 1;
  if (value >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string_view icon_name(Icon icon) { return ICONS[static_cast<int>(icon)].name; }
IconPaths icon_paths(Icon icon) { return ICONS[static_cast<int>(icon)].paths; }

// Gives one name per icon and size, e.g. "icon-Back-48", so textures at different sizes do not
// share a name.
std::string icon_texture_name(Icon icon, std::uint32_t px) { return fmt::format("icon-{}-{}", icon_name(icon), px); }

// Centres a square on the box, its side the shorter of width and height. The left and top edges
// are rounded to whole device pixels. Example: x=10, y=0, w=30, h=20 at ppp 1.5 gives side 20 and
// px 30. Then s = 30/1.5 = 20 and cx = 25. left = round(15·1.5)/1.5 = 23/1.5 ≈ 15.33, and top = 0.
IconPlacement icon_placement(float x, float y, float width, float height, float ppp) {
  float side = std::min(width, height);
  IconPlacement placement;
  placement.px = saturate_u32(std::round(ppp * side));
  // At least one device pixel, matching px from saturate_u32, so the drawn square and the texture
  // agree in size.
  float s = std::max(std::round(side * ppp), 1.0f) / ppp;
  float cx = x + width * 0.5f, cy = y + height * 0.5f;
  placement.left = std::round((cx - s / 2) * ppp) / ppp;
  placement.top = std::round((cy - s / 2) * ppp) / ppp;
  placement.side = s;
  return placement;
}

RgbaImage rasterise_icon(Icon icon, std::uint32_t px) {
  // Zero or oversized requests give an empty image, and paint skips the icon when it gets one.
  if (px == 0 || px >= (1u << 29)) return {};
  raster::Pixmap pixmap(px, px);
  // Maps grid units to pixels, so stroke widths and paths scale with the icon's size.
  float scale = static_cast<float>(px) / ICON_GRID;
  raster::Transform transform = raster::Transform::scale(scale, scale);
  constexpr raster::Colour WHITE{1, 1, 1, 1};
  IconPaths paths = icon_paths(icon);
  // The fill is drawn first and the stroke over it.
  if (auto fill = drawing::parse_path_data(paths.fill)) raster::fill_path(pixmap, *fill, WHITE, transform);
  if (auto stroke = drawing::parse_path_data(paths.stroke)) {
    // Width is in grid units and is scaled by the transform; round caps and joins keep the line
    // ends soft.
    raster::Stroke style{ICON_STROKE_WIDTH, 4, raster::Cap::Round, raster::Join::Round};
    raster::stroke_path(pixmap, *stroke, WHITE, style, transform);
  }
  // Forces every pixel's colour to white and leaves alpha as coverage, so the tint alone decides
  // the colour.
  for (std::size_t i = 0; i < pixmap.rgba.size(); i += 4)
    pixmap.rgba[i] = pixmap.rgba[i + 1] = pixmap.rgba[i + 2] = 255;
  return {px, px, std::move(pixmap.rgba)};
}

}  // namespace orvelle::ui

namespace orvelle::ui {

void IconTextures::paint(shell::Frame& frame, const shell::Painter& painter, Icon icon, shell::Rect rect,
                         shell::Color tint) {
  IconPlacement at = icon_placement(rect.min.x, rect.min.y, rect.width(), rect.height(), frame.pixels_per_point());
  auto key = std::pair{icon, at.px};
  auto it = textures_.find(key);
  if (it == textures_.end()) {
    RgbaImage image = rasterise_icon(icon, at.px);
    // An empty image is not cached, so the next frame tries again.
    if (image.width == 0) return;
    shell::ImageView view{image.width, image.height, image.rgba, false};
    // Whatever load_texture returns is cached under the key. A texture that tests false is then
    // skipped on each later paint without loading again.
    it = textures_.emplace(key, frame.load_texture(icon_texture_name(icon, at.px), view, shell::TextureFilter::Linear))
             .first;
  }
  if (!it->second) return;
  painter.image(it->second, shell::Rect::from_min_size({at.left, at.top}, {at.side, at.side}), tint);
}

}  // namespace orvelle::ui
