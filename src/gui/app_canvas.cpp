/*
 * Adapts the widget Canvas to the shell painter. Each call is forwarded, text is wrapped only for
 * a positive wrap_width, and icons go through kit::paint_icon with the App's texture cache.
 */
#include "gui/app_canvas.h"

#include "gui/kit.h"

namespace orvelle::gui {

void AppCanvas::rect_filled(Rect rect, float rounding, Colour fill) { painter_.rect_filled(rect, rounding, fill); }
void AppCanvas::rect_stroke(Rect rect, float rounding, shell::Stroke stroke) {
  painter_.rect_stroke(rect, rounding, stroke);
}
void AppCanvas::circle_filled(Vec2 centre, float radius, Colour fill) { painter_.circle_filled(centre, radius, fill); }
Vec2 AppCanvas::text_size(std::string_view text, shell::FontId font, float wrap_width) {
  return painter_.text_size(text, font, wrap_width);
}
void AppCanvas::text(Vec2 top_left, std::string_view text, shell::FontId font, float wrap_width, Colour colour) {
  if (wrap_width > 0)
    painter_.text_wrapped(top_left, wrap_width, text, font, colour);
  else
    painter_.text(top_left, shell::Align::LeftTop, text, font, colour);
}
void AppCanvas::icon(Icon icon, Rect square, Colour tint) { kit::paint_icon(app_, frame_, painter_, icon, square, tint); }

KeyboardFocus& screen_focus(shell::Frame& frame) {
  static KeyboardFocus focus;
  // All-ones never matches a real frame number, so the first call begins the focus; later calls in
  // the same frame return it untouched.
  static std::uint64_t started = ~std::uint64_t{0};
  if (frame.frame_number() != started) {
    started = frame.frame_number();
    focus.begin_frame(frame);
  }
  return focus;
}

}  // namespace orvelle::gui
