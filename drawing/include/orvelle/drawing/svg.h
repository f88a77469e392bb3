#pragma once
// The tiny SVG reader for the built-in drawings: a view box, groups with one
// translate-and-scale transform, and rectangles with rounded corners, filled and stroked.
// Also the SVG path-data reader that the line icons are drawn from.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "orvelle/drawing/raster.h"

namespace orvelle::drawing {

// A square premultiplied RGBA pixmap of side `size`. Sizes of 0 or of 2^29 and more
// give an empty pixmap (width and height 0).
raster::Pixmap render_svg(std::string_view svg, std::uint32_t size);

// Premultiplied RGBA bytes (a multiple of 4) to straight RGBA of the same length.
std::vector<std::uint8_t> unpremultiply(const std::vector<std::uint8_t>& premultiplied);

// The value of ` name="..."` in the element text, or none.
std::optional<std::string_view> svg_attribute(std::string_view element, std::string_view name);

// "#rrggbb" (either case) as (r, g, b, 1) in 0 to 1; anything else is none.
std::optional<std::array<float, 4>> svg_colour(std::string_view text);

// SVG path data (all commands, relative ones and arcs included) as a path; none when the
// data holds fewer than two commands. Reading stops at the first malformed command.
std::optional<raster::Path> parse_path_data(std::string_view data);

}  // namespace orvelle::drawing
