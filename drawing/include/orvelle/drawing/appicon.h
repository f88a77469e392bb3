#pragma once
// The application's logo drawings, the pictures made from them, and the icon export.
#include <array>
#include <cstdint>
#include <string_view>

#include "orvelle/error.h"
#include "orvelle/image.h"
#include "orvelle/drawing/svg.h"
#include "orvelle/drawing/tray_state.h"

namespace orvelle::drawing {

extern const std::string_view APP_ICON_SVG_16;    // icon sizes up to 20 px
extern const std::string_view APP_ICON_SVG_32;    // 21 to 40 px; the tray icon
extern const std::string_view APP_ICON_SVG_48;    // 41 to 96 px; the window icon
extern const std::string_view APP_ICON_SVG_64;    // above 96 px
extern const std::string_view APP_ICON_SVG_1024;  // the 1024-px phone-store icon
extern const std::string_view MARK_SVG_LIGHT;     // header mark, light theme
extern const std::string_view MARK_SVG_DARK;      // header mark, dark theme

inline constexpr std::array<std::uint32_t, 8> ICON_SIZES{16, 20, 24, 32, 40, 48, 64, 256};

// The drawing that an icon of `size` pixels is made from.
std::string_view app_icon_drawing(std::uint32_t size);

// `svg` rendered at size x size and unpremultiplied.
RgbaImage straight_picture(std::string_view svg, std::uint32_t size);

// The 64 x 64 window icon.
RgbaImage window_icon();

// The 32 x 32 tray picture (straight RGBA) with the state's badge; the tray turns it into
// its own icon object.
RgbaImage tray_state_image(TrayState state);

// The bytes of an ICO file holding the PNG images, in order (sizes up to 256).
struct IcoEntry {
  std::uint32_t size = 0;
  std::string png;
};
std::string build_ico(const std::vector<IcoEntry>& entries);

// Writes orvelle-{size}.png for each of ICON_SIZES, orvelle.ico and ios-1024.png into
// `folder` (created with its parents) and prints "icons in {folder}".
Result<> make_icons(std::string_view folder);

}  // namespace orvelle::drawing
