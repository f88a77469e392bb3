#pragma once
// The small widget set the main view, header bar and showing screen draw with: icons
// through the App's texture cache, text buttons and square icon buttons. Main thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "gui/icons.h"
#include "gui/palette.h"
#include "orvelle/shell/shell.h"

namespace orvelle::gui {

struct App;

namespace kit {

// Palette colours are premultiplied like the painter's.
constexpr shell::Color color(Colour c) { return shell::Color::premultiplied(c.r, c.g, c.b, c.a); }

// The full palette for the appearance the App applied last.
const Palette& palette_of(const App& app);

// The icon centred in `rect`, rasterised once per pixel size into the App's cache.
void paint_icon(App& app, shell::Frame& frame, shell::Painter painter, Icon icon, shell::Rect rect, shell::Color tint);

enum class ButtonKind : std::uint8_t { Primary = 0, Secondary = 1, Quiet = 2 };

struct ButtonSpec {
  std::string text;  // already translated
  float height = 40;
  float min_width = 0;
  std::optional<Icon> icon;
  ButtonKind kind = ButtonKind::Quiet;
  bool enabled = true;
};

// (width, height): label width + 32 (+ 25 with an icon), at least min_width, rounded up.
shell::Vec2 button_size(const ButtonSpec& spec, shell::Frame& frame);
// A disabled button senses nothing: its response is all false.
shell::Response paint_button(App& app, shell::Frame& frame, const ButtonSpec& spec, shell::Rect rect,
                             const Palette& palette);
// Square button; `active` keeps it highlighted.
shell::Response icon_button(App& app, shell::Frame& frame, shell::Rect rect, const Palette& palette, Icon icon,
                            bool active, shell::Color icon_color);

// A tooltip bubble for `control` on the layer above everything, kept 8 points inside the
// window sideways: above the control, or below it when `below`.
void tooltip(shell::Frame& frame, const Palette& palette, shell::Rect control, std::string_view text, bool below = false);

// Where two widgets of one kind at the same place are one widget.
std::string widget_id(std::string_view key, shell::Vec2 top_left);

}  // namespace kit
}  // namespace orvelle::gui
