#pragma once
// The program's colours, dark and light. Colours are stored premultiplied by alpha, as the
// GUI toolkit keeps them; the painter turns them into straight alpha at the draw call.
#include <cstdint>
#include <optional>

#include "settings.h"

namespace orvelle::gui {

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;  // premultiplied
  bool operator==(const Colour&) const = default;
};

// Straight RGB with alpha, multiplied per channel as c * a / 255 rounded.
constexpr Colour premultiplied(std::uint32_t rgb, std::uint8_t alpha = 255) {
  auto mul = [alpha](std::uint32_t c) { return static_cast<std::uint8_t>((c * alpha + 127) / 255); };
  return {mul((rgb >> 16) & 0xff), mul((rgb >> 8) & 0xff), mul(rgb & 0xff), alpha};
}

struct Palette {
  Colour bg, surface, surface_raised, line, line_strong, text, text_dim, text_faint, accent, accent_hover,
      accent_pressed, accent_text, on_accent, code_digit, code_tile, code_tile_line, code_tile_bar, info, success,
      danger, danger_bg, danger_line, recording, recording_bg, focus, black, toolbar, toolbar_line, hover, pressed,
      tooltip_bg, tooltip_text, switch_off, knob_off, knob_on, disabled_bg, disabled_text;
  bool is_dark = true;
  bool operator==(const Palette&) const = default;
};

Palette dark_palette();
Palette light_palette();

// `system_light`: whether the system reports a light theme; none while it is not known.
Palette palette_for(Appearance appearance, std::optional<bool> system_light);

// The toolkit's selection fill: every channel of the accent, alpha included, as c * 0.45 + 0.5.
Colour selection_fill(Colour accent);

}  // namespace orvelle::gui
