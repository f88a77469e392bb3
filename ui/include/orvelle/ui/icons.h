#pragma once
// The line icons: SVG path data on a 24-unit grid, rasterised white at the exact pixel
// size they are shown at and tinted when painted.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <string_view>

#include "orvelle/shell/shell.h"

namespace orvelle::ui {

enum class Icon {
  App, Appearance, Back, Check, Chevron, Close, Disconnect, Dropdown, ExitFull, Feedback, Firewall, Folder,
  FullScreen, Info, Iphone, Language, Lock, More, NewCode, OnTop, OpenLink, Pc, Privacy, Qr, Quit, Record,
  Screenshot, Settings, Showing, StartWPc, Terms, Warning, Wifi,
};
inline constexpr int ICON_COUNT = static_cast<int>(Icon::Wifi) + 1;

inline constexpr float ICON_GRID = 24;
inline constexpr float ICON_STROKE_WIDTH = 1.75f;

struct IconPaths {
  std::string_view stroke;  // drawn as an outline; may be empty
  std::string_view fill;    // drawn filled; may be empty
};

std::string_view icon_name(Icon icon);
IconPaths icon_paths(Icon icon);

// Where an icon lands for a rectangle in points: the texture's pixel size and the square
// (in points) it is painted over, centred and aligned to whole pixels.
struct IconPlacement {
  std::uint32_t px = 1;
  float left = 0, top = 0, side = 0;
};
IconPlacement icon_placement(float x, float y, float width, float height, float pixels_per_point);

// "icon-{name}-{px}".
std::string icon_texture_name(Icon icon, std::uint32_t px);

// px x px straight RGBA: white, alpha = coverage. Sizes of 0 or 2^29 and more give an
// empty image.
RgbaImage rasterise_icon(Icon icon, std::uint32_t px);

}  // namespace orvelle::ui

namespace orvelle::ui {

// The icon textures of the screens (ScreenMemory.icons): one per (icon, pixel size), made on
// first use and kept.
class IconTextures {
 public:
  // Paints the icon centred in `rect` (points), tinted.
  void paint(shell::Frame& frame, const shell::Painter& painter, Icon icon, shell::Rect rect, shell::Color tint);
  std::size_t size() const { return textures_.size(); }

 private:
  std::map<std::pair<Icon, std::uint32_t>, shell::Texture> textures_;
};

}  // namespace orvelle::ui
