/*
 * Draws the kit's widgets: icons rasterised once per name and pixel size into app.icon_textures,
 * text and icon buttons that sense input through frame.interact, and tooltips on the foreground
 * layer. Widgets are told apart by widget_id, which joins a key with the rounded top-left corner,
 * so a widget keeps its interaction state only while its key and position stay the same.
 * button_size and paint_button both use button_font, so a measured button fits its label.
 */
#include "gui/kit.h"

#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "gui/mod.h"

namespace orvelle::gui::kit {

namespace {

constexpr float BUTTON_ROUNDING = 10;
constexpr float LARGE_BUTTON_HEIGHT = 48;
constexpr float ICON_GAP = 25;

// Buttons 48 points and taller use 15-point text; smaller ones use 14.
shell::FontId button_font(float height) { return {"ui-600", height >= LARGE_BUTTON_HEIGHT ? 15.f : 14.f}; }

// Clamps to the int32 range before the cast and maps NaN to 0. Within range it truncates toward
// zero, so x values of 12.2 and 12.9 give the same id.
std::int32_t coordinate(float v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<float>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (v <= static_cast<float>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

// Both palettes are built on first use and kept; the choice follows app.palette.is_dark, which the
// theme step sets.
const Palette& palette_of(const App& app) {
  static const Palette DARK = dark_palette();
  static const Palette LIGHT = light_palette();
  return app.palette.is_dark ? DARK : LIGHT;
}

std::string widget_id(std::string_view key, shell::Vec2 top_left) {
  return fmt::format("{}@{},{}", key, coordinate(top_left.x), coordinate(top_left.y));
}

void paint_icon(App& app, shell::Frame& frame, shell::Painter painter, Icon icon, shell::Rect rect,
                shell::Color tint) {
  auto place = icon_placement(rect.min.x, rect.min.y, rect.width(), rect.height(), frame.pixels_per_point());
  auto key = std::pair{std::string(icon_name(icon)), place.px};
  auto found = app.icon_textures.find(key);
  // A rasterisation with zero width draws nothing and caches nothing, so it is tried again on the
  // next call.
  if (found == app.icon_textures.end()) {
    shell::Image image = rasterise_icon(icon, place.px);
    if (image.width == 0) return;
    shell::ImageView view{image.width, image.height, image.rgba, false};
    auto texture = frame.load_texture(icon_texture_name(icon, place.px), view, shell::TextureFilter::Linear);
    found = app.icon_textures.emplace(std::move(key), std::move(texture)).first;
  }
  painter.image(found->second, shell::Rect::from_min_size({place.left, place.top}, {place.side, place.side}), tint);
}

shell::Vec2 button_size(const ButtonSpec& spec, shell::Frame& frame) {
  float label = frame.painter().text_size(spec.text, button_font(spec.height)).x;
  // For example, a 60-point label with an icon needs 60 + 32 + 25 = 117; this is raised to
  // min_width if that is larger, then rounded up.
  float width = label + 32 + (spec.icon ? ICON_GAP : 0);
  return {std::ceil(std::max(width, spec.min_width)), spec.height};
}

shell::Response paint_button(App& app, shell::Frame& frame, const ButtonSpec& spec, shell::Rect rect,
                             const Palette& palette) {
  shell::Response response;
  response.rect = rect;
  // A disabled button skips interact, so it registers no id and its response keeps only the rect.
  if (spec.enabled) response = frame.interact(widget_id(spec.text, rect.min), rect);

  Colour fill{}, label_colour{};
  std::optional<Colour> outline;
  if (!spec.enabled) {
    fill = palette.disabled_bg;
    label_colour = palette.disabled_text;
  } else {
    bool pressed = response.pressed, hovered = response.hovered;
    switch (spec.kind) {
      case ButtonKind::Primary:
        fill = pressed ? palette.accent_pressed : hovered ? palette.accent_hover : palette.accent;
        label_colour = palette.on_accent;
        break;
      case ButtonKind::Secondary:
        fill = pressed ? palette.pressed : hovered ? palette.hover : Colour{};
        outline = palette.line_strong;
        label_colour = palette.text;
        break;
      case ButtonKind::Quiet:
        fill = pressed ? palette.pressed : hovered ? palette.hover : Colour{};
        label_colour = palette.text_dim;
        break;
    }
  }
  auto painter = frame.painter();
  // A Colour{} fill has alpha 0, so resting Secondary and Quiet buttons draw no background.
  if (fill.a != 0) painter.rect_filled(rect, BUTTON_ROUNDING, color(fill));
  if (outline) painter.rect_stroke(rect, BUTTON_ROUNDING, {1, color(*outline)});

  auto font = button_font(spec.height);
  shell::Vec2 label = painter.text_size(spec.text, font);
  float gap = spec.icon ? ICON_GAP : 0;
  // Icon and label are centred as one block. With centre x 100, label 60 and gap 25, x0 is 57.5:
  // the 17-point icon starts at 57.5 and the text at 82.5.
  float x0 = rect.center().x - (label.x + gap) / 2;
  float cy = rect.center().y;
  if (spec.icon) paint_icon(app, frame, painter, *spec.icon, {{x0, cy - 8.5f}, {x0 + 17, cy + 8.5f}}, color(label_colour));
  if (!spec.text.empty()) painter.text({x0 + gap, cy - label.y / 2}, shell::Align::LeftTop, spec.text, font, color(label_colour));
  if (spec.enabled && response.hovered) frame.set_cursor(shell::Cursor::PointingHand);
  return response;
}

shell::Response icon_button(App& app, shell::Frame& frame, shell::Rect rect, const Palette& palette, Icon icon,
                            bool active, shell::Color icon_color) {
  // The key is the icon's number, so two buttons with the same icon are told apart only by
  // position.
  auto response = frame.interact(widget_id(fmt::format("icon{}", static_cast<int>(icon)), rect.min), rect);
  auto painter = frame.painter();
  if (active || response.pressed) {
    painter.rect_filled(rect, BUTTON_ROUNDING, color(palette.pressed));
  } else if (response.hovered) {
    painter.rect_filled(rect, BUTTON_ROUNDING, color(palette.hover));
  }
  paint_icon(app, frame, painter, icon, shell::Rect::from_center_size(rect.center(), {20, 20}), icon_color);
  if (response.hovered) frame.set_cursor(shell::Cursor::PointingHand);
  return response;
}

void tooltip(shell::Frame& frame, const Palette& palette, shell::Rect control, std::string_view text, bool below) {
  auto layer = frame.foreground();
  constexpr shell::FontId FONT{shell::PROPORTIONAL, 12};
  shell::Vec2 size = layer.text_size(text, FONT) + shell::Vec2{20, 12};
  float left = control.center().x - size.x / 2;
  float top = below ? control.max.y + 10 : control.min.y - 10 - size.y;
  shell::Rect content = frame.screen_rect();
  // Shifts the bubble right by how far it starts left of the 8-point margin, and left by how far
  // it ends past the right margin. For a window from 0 to 400, width 100 and centre 20, left is
  // -30 + 38 = 8. The vertical position is not clamped.
  left += std::max(0.f, (content.min.x + 8) - left) + std::min(0.f, (content.max.x - 8) - (left + size.x));
  auto bubble = shell::Rect::from_min_size({left, top}, size);
  layer.rect_filled(bubble, 8, color(palette.tooltip_bg));
  layer.text(bubble.min + shell::Vec2{10, 6}, shell::Align::LeftTop, text, FONT, color(palette.tooltip_text));
}

}  // namespace orvelle::gui::kit
