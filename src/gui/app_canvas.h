#pragma once
// The widgets' canvas over a painter, with icons from the App's texture cache, and the
// keyboard focus that the waiting screen and the preferences share (one of them is drawn
// per frame). Main thread only.
#include "gui/widgets.h"

namespace orvelle::gui {

struct App;

class AppCanvas final : public Canvas {
 public:
  AppCanvas(App& app, shell::Frame& frame, shell::Painter painter) : app_(app), frame_(frame), painter_(painter) {}
  void rect_filled(Rect rect, float rounding, Colour fill) override;
  void rect_stroke(Rect rect, float rounding, shell::Stroke stroke) override;
  void circle_filled(Vec2 centre, float radius, Colour fill) override;
  Vec2 text_size(std::string_view text, shell::FontId font, float wrap_width) override;
  void text(Vec2 top_left, std::string_view text, shell::FontId font, float wrap_width, Colour colour) override;
  void icon(Icon icon, Rect square, Colour tint) override;

 private:
  App& app_;
  shell::Frame& frame_;
  shell::Painter painter_;
};

// The focus of the screen being drawn, started for this frame.
KeyboardFocus& screen_focus(shell::Frame& frame);

}  // namespace orvelle::gui
