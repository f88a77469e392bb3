/*
 * Adapts App and Frame to the widget layer. Each helper builds a FrameCanvas over the frame and
 * the app's shared icon cache, or a WidgetContext carrying the keyboard focus and the drawn-box
 * list. It then calls the matching ui:: widget function. It also draws tooltips on the foreground
 * layer and layered soft shadows. Its text helpers draw single or wrapped text and record each
 * text's box under a name in the DrawnBoxes list.
 */
#include "orvelle/ui/kit.h"

#include "orvelle/ui/app.h"

#include <algorithm>
#include <cmath>

namespace orvelle::ui::kit {

// Both palettes are built once on first use; the reference returned has static lifetime.
const Palette& palette_of(const App& app) {
  static const Palette DARK = dark_palette();
  static const Palette LIGHT = light_palette();
  return app.palette.is_dark ? DARK : LIGHT;
}

void paint_icon(App& app, shell::Frame& frame, const shell::Painter& painter, Icon icon, shell::Rect rect,
                Colour tint) {
  app.screens.icons.paint(frame, painter, icon, rect, tint);
}

Vec2 button_size(App& app, shell::Frame& frame, const ButtonSpec& spec) {
  FrameCanvas canvas(frame, app.screens.icons);
  return ui::button_size(spec, canvas);
}

WidgetResponse paint_button(App& app, shell::Frame& frame, std::string_view area, const ButtonSpec& spec,
                            shell::Rect rect, const Palette& palette) {
  FrameCanvas canvas(frame, app.screens.icons);
  WidgetContext context = widgets(app, frame, canvas, area);
  return ui::paint_button(context, spec, rect, palette);
}

WidgetResponse icon_button(App& app, shell::Frame& frame, std::string_view area, shell::Rect rect,
                           const Palette& palette, Icon icon, bool active, Colour icon_colour) {
  FrameCanvas canvas(frame, app.screens.icons);
  WidgetContext context = widgets(app, frame, canvas, area);
  return ui::icon_button(context, rect, palette, icon, active, icon_colour);
}

// The tooltip goes on the requested side, below or above, unless only the other side fits inside
// 8-point margins. It is then clamped onto the screen.
void tooltip(shell::Frame& frame, const Palette& palette, shell::Rect control, std::string_view text, bool below) {
  auto layer = frame.foreground();
  constexpr shell::FontId FONT{shell::PROPORTIONAL, 12};
  Vec2 size = layer.text_size(text, FONT) + Vec2{20, 12};
  float left = control.center().x - size.x / 2;
  shell::Rect content = frame.screen_rect();
  float above = control.min.y - 10 - size.y, under = control.max.y + 10;
  bool fits_above = above >= content.min.y + 8, fits_under = under + size.y <= content.max.y - 8;
  // With below requested: if under fits, or neither side fits, it goes under; if only above fits,
  // it goes above.
  float top = below ? (fits_under || !fits_above ? under : above) : (fits_above || !fits_under ? above : under);
  // The max keeps the clamp's upper bound at or above its lower one, so a tooltip taller than the
  // screen pins to the top margin.
  top = std::clamp(top, content.min.y + 8, std::max(content.min.y + 8, content.max.y - 8 - size.y));
  // Pushes right by any overflow past the left margin, and left by any overflow past the right
  // margin.
  left += std::max(0.f, (content.min.x + 8) - left) + std::min(0.f, (content.max.x - 8) - (left + size.x));
  auto bubble = shell::Rect::from_min_size({left, top}, size);
  layer.rect_filled(bubble, 8, palette.tooltip_bg);
  layer.text(bubble.min + Vec2{10, 6}, shell::Align::LeftTop, text, FONT, palette.tooltip_text);
}

void soft_shadow(const shell::Painter& painter, shell::Rect rect, float rounding, float alpha, bool dark_background) {
  constexpr float BLUR = 24;
  constexpr int LAYERS = 16;
  // A light background gets 40% of the alpha. The cap at 0.99 keeps the pow base above zero.
  float darkest = std::clamp((dark_background ? alpha : alpha * 0.4f) / 255.f, 0.f, 0.99f);
  // Layers over one another add up to the darkest alpha where all of them cover.
  float layer = 1 - std::pow(1 - darkest, 1.f / LAYERS);
  // Example: alpha 60 on dark gives darkest ≈ 0.235. Then layer = 1 − 0.765^(1/16) ≈ 0.0166, which
  // is 4 of 255 per layer.
  auto colour = shell::Color::premultiplied(0, 0, 0, static_cast<std::uint8_t>(std::lround(layer * 255)));
  for (int i = LAYERS; i >= 1; --i) {
    // Growth runs from 12 points outside the rect (i = 16) to 4.875 inside it (i = 1). The largest
    // layer is drawn first, so the inner area is covered by all 16 layers and is darkest.
    float grow = -BLUR / 4 + BLUR * 3 / 4 * static_cast<float>(i) / LAYERS;
    painter.rect_filled(rect.expand(grow), std::max(rounding + grow, 0.f), colour);
  }
}

WidgetContext widgets(App& app, shell::Frame& frame, Canvas& canvas, std::string_view area) {
  return WidgetContext{frame, canvas, app.screens.focus, std::string(area), &app.screens.boxes};
}

DrawnBoxes& boxes(App& app) { return app.screens.boxes; }

// canvas is built on painter and widgets on canvas. C++ initialises members in declaration order,
// so these members must be declared in this order for each to exist before its use.
ScreenContext::ScreenContext(App& a, shell::Frame& f, std::string_view area)
    : app(a),
      frame(f),
      painter(f.painter()),
      canvas(f, a.screens.icons, painter),
      widgets(kit::widgets(a, f, canvas, area)),
      palette(palette_of(a)) {}

std::string shown_name(shell::Painter painter, std::string_view name, shell::FontId font, float width) {
  MeasureCanvas measure(painter);
  return ellipsize(measure, name, font, width);
}

shell::Rect wrapped_text(App& app, shell::Painter painter, std::string_view name, Vec2 top_left, float width,
                         std::string_view text, shell::FontId font, Colour colour) {
  shell::Rect box = painter.text_wrapped(top_left, width, text, font, colour);
  // The word-break check measures the text again, and it runs only while boxes are being recorded.
  if (app.screens.boxes.enabled) {
    MeasureCanvas measure(painter);
    app.screens.boxes.item(name, box, breaks_inside_word(measure, text, font, width));
  }
  return box;
}

shell::Rect line_text(App& app, shell::Painter painter, std::string_view name, Vec2 anchor, shell::Align align,
                      std::string_view text, shell::FontId font, Colour colour) {
  shell::Rect box = painter.text(anchor, align, text, font, colour);
  app.screens.boxes.item(name, box);
  return box;
}

}  // namespace orvelle::ui::kit
