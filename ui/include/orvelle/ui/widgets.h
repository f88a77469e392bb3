#pragma once
// The program's own widgets, drawn in the palette's colours at rectangles the screens
// compute. Each paints through a Canvas (so tests can record what was drawn), registers
// itself for interaction and returns the answer.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvelle/ui/icons.h"
#include "orvelle/ui/palette.h"
#include "orvelle/shell/shell.h"

namespace orvelle::ui {

using shell::Rect;
using shell::Vec2;

// What widgets draw with.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void rect_filled(Rect rect, float rounding, Colour fill) = 0;
  virtual void rect_stroke(Rect rect, float rounding, shell::Stroke stroke) = 0;
  virtual void circle_filled(Vec2 centre, float radius, Colour fill) = 0;
  // wrap_width 0: one line.
  virtual Vec2 text_size(std::string_view text, shell::FontId font, float wrap_width) = 0;
  virtual void text(Vec2 top_left, std::string_view text, shell::FontId font, float wrap_width, Colour colour) = 0;
  virtual void icon(Icon icon, Rect square, Colour tint) = 0;
};

// The canvas over the window's body layer.
class FrameCanvas final : public Canvas {
 public:
  FrameCanvas(shell::Frame& frame, IconTextures& icons) : FrameCanvas(frame, icons, frame.painter()) {}
  // Over another layer of the frame (the foreground, a clipped painter).
  FrameCanvas(shell::Frame& frame, IconTextures& icons, shell::Painter painter)
      : frame_(frame), painter_(painter), icons_(icons) {}
  void rect_filled(Rect rect, float rounding, Colour fill) override;
  void rect_stroke(Rect rect, float rounding, shell::Stroke stroke) override;
  void circle_filled(Vec2 centre, float radius, Colour fill) override;
  Vec2 text_size(std::string_view text, shell::FontId font, float wrap_width) override;
  void text(Vec2 top_left, std::string_view text, shell::FontId font, float wrap_width, Colour colour) override;
  void icon(Icon icon, Rect square, Colour tint) override;

 private:
  shell::Frame& frame_;
  shell::Painter painter_;
  IconTextures& icons_;
};

// Measures text through a painter and draws nothing: for sizes needed before the layout.
class MeasureCanvas final : public Canvas {
 public:
  explicit MeasureCanvas(shell::Painter painter) : painter_(painter) {}
  void rect_filled(Rect, float, Colour) override {}
  void rect_stroke(Rect, float, shell::Stroke) override {}
  void circle_filled(Vec2, float, Colour) override {}
  Vec2 text_size(std::string_view text, shell::FontId font, float wrap_width) override {
    return painter_.text_size(text, font, wrap_width);
  }
  void text(Vec2, std::string_view, shell::FontId, float, Colour) override {}
  void icon(Icon, Rect, Colour) override {}

 private:
  shell::Painter painter_;
};

// The one keyboard focus of the window: Tab moves to the next widget in drawing order
// (Shift+Tab back), a click focuses the clicked one, Space or Enter activates the focused
// one. Every screen, the header, the footer and the toolbar share it, so one key press
// reaches one widget.
class KeyboardFocus {
 public:
  // Call once per frame before the widgets.
  void begin_frame(shell::Frame& frame);
  // Forgets the focus and the order: another screen is drawn.
  void reset();
  // Registers a focusable widget; true while it has focus.
  bool take_part(const std::string& id, bool clicked, Rect rect = {});
  bool focused(const std::string& id) const { return focused_ && *focused_ == id; }
  // The focused widget's activation key went down this frame.
  bool activated(const std::string& id) const { return activation_ && focused(id); }
  // For widgets with focus of their own (the text editor).
  void set_focus(const std::string& id) { focused_ = id; }
  void clear() { focused_.reset(); }
  // Tab or Shift+Tab moved the focus in this frame; the focused widget's rectangle as drawn.
  bool moved_by_key() const { return tab_ != 0; }
  // The ring around the focused widget shows once the keyboard moved the focus, until the
  // pointer is pressed: a button clicked with the mouse keeps the focus but shows no ring.
  bool ring_shown() const { return by_keyboard_; }
  const std::optional<std::string>& focused_id() const { return focused_; }
  std::optional<Rect> focused_rect() const { return focused_rect_; }

 private:
  std::optional<std::string> focused_;
  std::optional<Rect> focused_rect_;
  std::vector<std::string> order_, last_order_;
  int tab_ = 0;  // +1 forward, -1 back
  bool activation_ = false;
  bool by_keyboard_ = false;
};

// The boxes one frame drew, each item with the card, bar or band that holds it, so that a
// QA run can check that no two items overlap and none leaves its holder or the window.
// Records nothing unless enabled.
class DrawnBoxes {
 public:
  struct Box {
    std::string name;
    std::string within;  // the holder's name; "window" at the top
    Rect rect;
    bool cut = false;     // a wrapped text broke inside a word
    bool clips = false;   // a holder that scrolls: its items may lie outside it
  };
  bool enabled = false;

  void clear();
  void item(std::string_view name, Rect rect, bool cut = false);
  // Items recorded until the matching end() belong to this holder.
  void begin(std::string_view name, Rect rect, bool clips = false);
  void end();
  const std::vector<Box>& items() const { return items_; }
  const std::vector<Box>& holders() const { return holders_; }
  // One line a box: "item|holder", name, holder, x0,y0,x1,y1, "cut" or "whole", "clips" or "".
  std::vector<std::string> lines() const;

 private:
  std::vector<Box> items_, holders_;
  std::vector<std::string> open_;
};

// The text cut at a character boundary so that it and a trailing "…" fit `width`; the text
// itself when it fits.
std::string ellipsize(Canvas& canvas, std::string_view text, shell::FontId font, float width);
// True when a text wrapped at `width` would break inside a word (a word in a spaced script
// wider than the line).
bool breaks_inside_word(Canvas& canvas, std::string_view text, shell::FontId font, float width);

// "{area}/{key}@{x},{y}", the corner's coordinates as 32-bit integers toward zero
// (not-a-number 0, beyond the range the nearest end).
std::string widget_id(std::string_view area, std::string_view key, Vec2 top_left);

// What every interactive widget needs.
struct WidgetContext {
  shell::Frame& frame;
  Canvas& canvas;
  KeyboardFocus& focus;
  std::string area;  // the parent area's identity
  DrawnBoxes* boxes = nullptr;
  // Added to a widget's corner for its identity: inside a scrolling area the corner within
  // the content, so that scrolling keeps the focus and the animations.
  Vec2 id_offset;
};

struct WidgetResponse {
  shell::Response response;
  std::string id;
  bool changed = false;
  bool has_focus = false;
  bool activated = false;  // clicked, or the activation key while focused
};

enum class ButtonKind : std::uint8_t { Primary = 0, Secondary = 1, Quiet = 2 };

struct ButtonSpec {
  std::string text;  // translated
  float height = 40;
  float min_width = 0;
  std::optional<Icon> icon;
  ButtonKind kind = ButtonKind::Primary;
  bool enabled = true;
};

struct ButtonLook {
  std::optional<Colour> fill;
  std::optional<Colour> outline;  // width 1
  Colour label;
};
ButtonLook button_look(ButtonKind kind, bool enabled, bool hovered, bool pressed, const Palette& palette);

// The label's font: "ui-600" at 15 points from a height of 48, else 14.
shell::FontId button_font(float height);
Vec2 button_size(const ButtonSpec& spec, Canvas& canvas);

// `control_left`: where the row's control begins; the texts wrap before it when the half
// of the row would reach it. Returns the box of the texts.
Rect row_label(Canvas& canvas, Colour title_colour, Colour hint_colour, Rect rect, std::string_view title,
               std::optional<std::string_view> hint, float control_left = std::numeric_limits<float>::infinity());
WidgetResponse paint_button(WidgetContext& context, const ButtonSpec& spec, Rect rect, const Palette& palette);
WidgetResponse icon_button(WidgetContext& context, Rect rect, const Palette& palette, Icon icon, bool active,
                           Colour icon_colour);
shell::TextEditResponse text_field(WidgetContext& context, Rect rect, std::string& text, std::string_view hint,
                                   bool monospace, const Palette& palette);
// A disabled switch is drawn greyed and senses nothing.
WidgetResponse toggle_switch(WidgetContext& context, Rect rect, bool& on, const Palette& palette, bool enabled = true);
// `reserved_height`: room kept under the texts for a button that does not fit beside them.
Rect notice_card(Canvas& canvas, float centre_x, float top, float width, std::string_view title,
                 std::string_view body, float reserved_width, const Palette& palette, float reserved_height = 0);
void focus_ring(Canvas& canvas, bool focused, Rect rect, std::uint8_t radius, Colour colour);

// Each channel on * t + off * (1 - t) + 0.5, clamped and truncated.
Colour mix(Colour off, Colour on, float t);
// The switch drawn at position t (0 off, 1 on).
void paint_switch(Canvas& canvas, Rect rect, float t, bool focused, const Palette& palette);

// The last two components of the file's folder joined with the system's separator (on
// Windows a backslash, the root as "\"; elsewhere "/", the root not doubled).
std::string short_folder_name(const std::filesystem::path& file);

}  // namespace orvelle::ui
