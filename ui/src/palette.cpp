/*
 * Builds the dark and light colour sets that the interface draws with, picks one from the
 * appearance setting, and turns a palette into the smaller style handed to the shell's toolkit.
 * palette_for chooses between the two builders, and only the System case asks the system theme
 * whether the desktop is light. toolkit_style copies a few palette fields and derives a selection
 * colour from the accent. apply_palette_to_styles then installs that style on a frame, so it must
 * run again after the palette changes for the toolkit to follow.
 */
#include "orvelle/ui/palette.h"

#include <algorithm>

#include "orvelle/ui/system_theme.h"

namespace orvelle::ui {

// Sets every field of the palette to a fixed value; is_dark is read by toolkit_style to tell the
// toolkit which mode it is in.
Palette dark_palette() {
  Palette p;
  p.bg = premultiplied(0x0d0f12);
  p.surface = premultiplied(0x16191e);
  p.surface_raised = premultiplied(0x1e2228);
  p.line = premultiplied(0x2a2f37);
  p.line_strong = premultiplied(0x323843);
  p.text = premultiplied(0xf2f4f7);
  p.text_dim = premultiplied(0xa7afbb);
  p.text_faint = premultiplied(0x7f8895);
  p.accent = premultiplied(0xf5d547);
  p.accent_hover = premultiplied(0xf8de6a);
  p.accent_pressed = premultiplied(0xe3c43a);
  p.accent_text = premultiplied(0xf5d547);
  p.on_accent = premultiplied(0x17150a);
  p.code_digit = premultiplied(0xf5d547);
  p.code_tile = premultiplied(0x16191e);
  p.code_tile_line = premultiplied(0x323843);
  p.code_tile_bar = Colour{};  // no bar under the dark tiles
  p.info = premultiplied(0x86b4ff);
  p.success = premultiplied(0x4fd69c);
  p.danger = premultiplied(0xff8a7a);
  p.danger_bg = premultiplied(0xff8a7a, 26);
  p.danger_line = premultiplied(0xff8a7a, 89);
  p.recording = premultiplied(0xff8a7a);
  p.recording_bg = premultiplied(0xff8a7a, 36);
  p.focus = premultiplied(0x86b4ff);
  p.black = premultiplied(0x000000);
  p.toolbar = premultiplied(0x16191e, 240);
  p.toolbar_line = premultiplied(0xffffff, 26);
  p.hover = premultiplied(0xffffff, 18);
  p.pressed = premultiplied(0xffffff, 31);
  p.tooltip_bg = premultiplied(0xf2f4f7);
  p.tooltip_text = premultiplied(0x12151a);
  p.switch_off = premultiplied(0x2a2f37);
  p.knob_off = premultiplied(0xa7afbb);
  p.knob_on = premultiplied(0x17150a);
  p.disabled_bg = premultiplied(0x1e2228);
  p.disabled_text = premultiplied(0x7f8895);
  p.is_dark = true;
  return p;
}

// Shares the accent, on_accent and knob_on values with the dark set, but accent_text and
// code_digit differ from accent here, and code_tile_bar gets a real colour where the dark set
// leaves it default.
Palette light_palette() {
  Palette p;
  p.bg = premultiplied(0xf4f5f7);
  p.surface = premultiplied(0xffffff);
  p.surface_raised = premultiplied(0xffffff);
  p.line = premultiplied(0xd8dce2);
  p.line_strong = premultiplied(0xc9ced6);
  p.text = premultiplied(0x12151a);
  p.text_dim = premultiplied(0x4a5260);
  p.text_faint = premultiplied(0x616a78);
  p.accent = premultiplied(0xf5d547);
  p.accent_hover = premultiplied(0xf8de6a);
  p.accent_pressed = premultiplied(0xe3c43a);
  p.accent_text = premultiplied(0x7a5c00);
  p.on_accent = premultiplied(0x17150a);
  p.code_digit = premultiplied(0x12151a);
  p.code_tile = premultiplied(0xffffff);
  p.code_tile_line = premultiplied(0xc9ced6);
  p.code_tile_bar = premultiplied(0xf5d547);
  p.info = premultiplied(0x1f5fd1);
  p.success = premultiplied(0x0e8452);
  p.danger = premultiplied(0xc2352a);
  p.danger_bg = premultiplied(0xfcedeb);
  p.danger_line = premultiplied(0xf2c2bc);
  p.recording = premultiplied(0xc2352a);
  p.recording_bg = premultiplied(0xfcedeb);
  p.focus = premultiplied(0x1f5fd1);
  p.black = premultiplied(0x000000);
  p.toolbar = premultiplied(0xffffff, 245);
  p.toolbar_line = premultiplied(0x12151a, 26);
  p.hover = premultiplied(0x12151a, 13);
  p.pressed = premultiplied(0x12151a, 23);
  p.tooltip_bg = premultiplied(0x12151a);
  p.tooltip_text = premultiplied(0xf2f4f7);
  p.switch_off = premultiplied(0xd8dce2);
  p.knob_off = premultiplied(0xffffff);
  p.knob_on = premultiplied(0x17150a);
  p.disabled_bg = premultiplied(0xebedf0);
  p.disabled_text = premultiplied(0x616a78);
  p.is_dark = false;
  return p;
}

// Dark and Light ignore system_light; only System consults it.
Palette palette_for(program::Appearance appearance, std::optional<bool> system_light) {
  switch (appearance) {
    case program::Appearance::Dark: return dark_palette();
    case program::Appearance::Light: return light_palette();
    case program::Appearance::System: break;
  }
  // An unknown system theme (nullopt) falls back to the dark palette.
  return system_light.value_or(false) ? light_palette() : dark_palette();
}

Palette palette_for(program::Appearance appearance) {
  // Only System needs the watcher; it starts on first use.
  if (appearance != program::Appearance::System) return palette_for(appearance, std::nullopt);
  return palette_for(appearance, system_theme().light());
}

// Scales all four channels, alpha included, by the same factor, rounding to nearest: a channel of
// 245 becomes 245 * 0.45 + 0.5 = 110.75, stored as 110, and an alpha of 255 becomes 115.
Colour selection_fill(Colour accent) {
  auto scale = [](std::uint8_t c) { return static_cast<std::uint8_t>(std::clamp(c * 0.45 + 0.5, 0.0, 255.0)); };
  return {scale(accent.r), scale(accent.g), scale(accent.b), scale(accent.a)};
}

}  // namespace orvelle::ui

namespace orvelle::ui {

// Only is_dark, text, text_faint and a selection colour derived from accent reach the toolkit;
// other palette fields are not passed on.
shell::ToolkitStyle toolkit_style(const Palette& p) {
  shell::ToolkitStyle style;
  style.dark = p.is_dark;
  style.text = p.text;
  style.text_faint = p.text_faint;
  style.selection = selection_fill(p.accent);
  return style;
}

void apply_palette_to_styles(const Palette& palette, shell::Frame& frame) { frame.set_style(toolkit_style(palette)); }

}  // namespace orvelle::ui
