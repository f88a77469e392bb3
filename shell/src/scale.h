#pragma once
// The window's three units: GLFW's screen coordinates (window sizes, the pointer), the
// framebuffer's pixels, and the points the screens lay out in. Screen coordinates are pixels
// on X11 and Windows but already points on Wayland and macOS; the framebuffer/window ratio
// tells them apart, so the content scale is never applied twice.
#include <algorithm>
#include <cmath>

#include "orvelle/shell/painter.h"

namespace orvelle::shell {

struct WindowScale {
  float pixels_per_point = 1;  // the window's content scale
  float pixels_per_unit = 1;   // framebuffer size / window size

  float points_per_unit() const { return pixels_per_unit / pixels_per_point; }
  Vec2 points_of_units(Vec2 units) const { return units * points_per_unit(); }
  Vec2 points_of_pixels(Vec2 pixels) const { return pixels * (1 / pixels_per_point); }
  // A window size in screen coordinates for a size in points: whole units, at least one.
  int units_of_points(float points) const {
    return std::max(1, static_cast<int>(std::lround(points / points_per_unit())));
  }
};

// From what GLFW reports; a content scale that is not positive counts as one, and so does a
// window of no size (iconified), whose ratio says nothing.
inline WindowScale window_scale(float content_scale, int window_width, int framebuffer_width) {
  WindowScale s;
  if (content_scale > 0 && std::isfinite(content_scale)) s.pixels_per_point = content_scale;
  if (window_width > 0 && framebuffer_width > 0)
    s.pixels_per_unit = static_cast<float>(framebuffer_width) / static_cast<float>(window_width);
  return s;
}

}  // namespace orvelle::shell
