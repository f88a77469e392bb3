#pragma once
// The program's colours, dark and light. Colours are stored premultiplied by alpha, as the
// GUI toolkit keeps them; the painter turns them into straight alpha at the draw call.
#include <cstdint>
#include <optional>

#include "orvelle/shell/painter.h"
#include "orvelle/shell/shell.h"
#include "orvelle/program/settings.h"

namespace orvelle::ui {

using Colour = shell::Color;

// Straight RGB with alpha, multiplied per channel as c * a / 255 rounded.
constexpr Colour premultiplied(std::uint32_t rgb, std::uint8_t alpha = 255) {
  return Colour::from_unmultiplied(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                   static_cast<std::uint8_t>(rgb), alpha);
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
Palette palette_for(program::Appearance appearance, std::optional<bool> system_light);
// With the desktop's preference as last read by the system theme watcher.
Palette palette_for(program::Appearance appearance);

// The toolkit's selection fill: every channel of the accent, alpha included, as c * 0.45 + 0.5.
Colour selection_fill(Colour accent);

// The palette in the toolkit's own widgets (the text editor inside text fields).
shell::ToolkitStyle toolkit_style(const Palette& palette);
// Pushes the palette into the toolkit; the per-frame update calls it only on a change.
void apply_palette_to_styles(const Palette& palette, shell::Frame& frame);

}  // namespace orvelle::ui
