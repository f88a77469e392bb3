/*
 * Stands in for a shell::Frame with no window. A test fills the public fields (events, pressed
 * keys, clock, close request) before a frame, then reads back what the code under test asked for:
 * fullscreen switches, inner sizes, screenshots, repaint count, close and visibility. Other
 * queries give fixed answers: a 900 by 640 screen at one pixel per point, always focused, no
 * pointer, nothing hovered, frame number 0. Painters are null, and text editing and textures
 * return empty results.
 */
#pragma once
// A frame without a window: records the viewport commands, hands out the given events.
#include <set>

#include "orvelle/shell/shell.h"

namespace orvelle::testing {

class FakeFrame final : public shell::Frame {
 public:
  std::vector<shell::InputEvent> frame_events;
  std::vector<std::any> screenshots;
  std::vector<shell::Vec2> inner_sizes;
  std::vector<bool> fullscreen;
  bool closed = false;
  bool close_asked = false;
  bool is_visible = true;
  int repaints = 0;  // frames asked for
  bool fixed_clock = false;
  double now = 0;
  std::set<shell::Key> pressed;  // key presses among this frame's events

  double time() const override { return now; }
  void set_fixed_clock(bool fixed) override { fixed_clock = fixed; }
  std::uint64_t frame_number() const override { return 0; }
  // Jumps straight to the target, 1 or 0, with no values in between.
  float animate_bool(std::string_view, bool target, double) override { return target ? 1.f : 0.f; }
  shell::Rect screen_rect() const override { return {{0, 0}, {900, 640}}; }
  float pixels_per_point() const override { return 1; }
  const std::vector<shell::InputEvent>& events() const override { return frame_events; }
  std::optional<shell::Vec2> pointer() const override { return std::nullopt; }
  bool focused() const override { return true; }
  bool key_pressed(shell::Key key) const override { return pressed.contains(key); }
  // The response carries only the rect, so nothing here is ever clicked.
  shell::Response interact(std::string_view, shell::Rect rect) override { return {rect}; }
  bool hovered(shell::Rect) const override { return false; }
  void set_cursor(shell::Cursor) override {}
  shell::Painter painter() override { return {nullptr, nullptr}; }
  shell::Painter foreground() override { return {nullptr, nullptr}; }
  shell::TextEditResponse text_edit(std::string_view, shell::Rect, std::string&, shell::FontId,
                                    std::string_view, bool) override {
    return {};
  }
  void set_style(const shell::ToolkitStyle&) override {}
  // Kept so that fonts() returns whatever was last set.
  void set_fonts(const shell::FontDefinitions& d) override { fonts_ = d; }
  const shell::FontDefinitions& fonts() const override { return fonts_; }
  shell::Texture load_texture(std::string_view, const shell::ImageView&, shell::TextureFilter) override { return {}; }
  void request_repaint() override { ++repaints; }
  // Delayed repaints are not counted in repaints.
  void request_repaint_after(std::chrono::milliseconds) override {}
  bool close_requested() const override { return close_asked; }
  // Clears close_asked, so close_requested() turns false again.
  void cancel_close() override { close_asked = false; }
  void close() override { closed = true; }
  void show() override { is_visible = true; }
  void hide() override { is_visible = false; }
  bool visible() const override { return is_visible; }
  void focus() override {}
  // Each call is appended, so a test sees every switch in order, not only the last.
  void set_fullscreen(bool on) override { fullscreen.push_back(on); }
  void set_always_on_top(bool) override {}
  void set_inner_size(shell::Vec2 size) override { inner_sizes.push_back(size); }
  void set_min_inner_size(shell::Vec2) override {}
  void screenshot(std::any user_data) override { screenshots.push_back(std::move(user_data)); }
  void copy_text(std::string) override {}

 private:
  shell::FontDefinitions fonts_;
};

}  // namespace orvelle::testing
