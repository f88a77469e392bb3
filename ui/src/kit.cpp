#include "orvelle/ui/kit.h"

#include "orvelle/ui/app.h"

namespace orvelle::gui::kit {

const Palette& palette_of(const App& app) {
  static const Palette DARK = dark_palette();
  static const Palette LIGHT = light_palette();
  return app.palette.is_dark ? DARK : LIGHT;
}

void paint_icon(App& app, shell::Frame& frame, const shell::Painter& painter, Icon icon, shell::Rect rect, Colour tint) {
  app.screens.icons.paint(frame, painter, icon, rect, tint);
}

Vec2 button_size(App& app, shell::Frame& frame, const ButtonSpec& spec) {
  FrameCanvas canvas(frame, app.screens.icons);
  return gui::button_size(spec, canvas);
}

WidgetResponse paint_button(App& app, shell::Frame& frame, std::string_view area, const ButtonSpec& spec,
                            shell::Rect rect, const Palette& palette) {
  FrameCanvas canvas(frame, app.screens.icons);
  WidgetContext context{frame, canvas, app.screens.focus, std::string(area)};
  return gui::paint_button(context, spec, rect, palette);
}

WidgetResponse icon_button(App& app, shell::Frame& frame, std::string_view area, shell::Rect rect,
                           const Palette& palette, Icon icon, bool active, Colour icon_colour) {
  FrameCanvas canvas(frame, app.screens.icons);
  WidgetContext context{frame, canvas, app.screens.focus, std::string(area)};
  return gui::icon_button(context, rect, palette, icon, active, icon_colour);
}

void tooltip(shell::Frame& frame, const Palette& palette, shell::Rect control, std::string_view text, bool below) {
  auto layer = frame.foreground();
  constexpr shell::FontId FONT{shell::PROPORTIONAL, 12};
  Vec2 size = layer.text_size(text, FONT) + Vec2{20, 12};
  float left = control.center().x - size.x / 2;
  float top = below ? control.max.y + 10 : control.min.y - 10 - size.y;
  shell::Rect content = frame.screen_rect();
  left += std::max(0.f, (content.min.x + 8) - left) + std::min(0.f, (content.max.x - 8) - (left + size.x));
  auto bubble = shell::Rect::from_min_size({left, top}, size);
  layer.rect_filled(bubble, 8, palette.tooltip_bg);
  layer.text(bubble.min + Vec2{10, 6}, shell::Align::LeftTop, text, FONT, palette.tooltip_text);
}

}  // namespace orvelle::gui::kit
