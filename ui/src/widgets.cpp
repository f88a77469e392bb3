/*
 * Draws and drives the basic widgets (buttons, icon buttons, text fields, switches, notice cards
 * and row labels) on an abstract Canvas, which FrameCanvas forwards to a painter and an icon set.
 * Most interactive widgets go through interact, which builds an id from area, key and position,
 * records the rect in DrawnBoxes when present, asks the frame for pointer response and registers
 * with KeyboardFocus. KeyboardFocus::begin_frame must run once per frame before any widget calls
 * take_part, because it turns this frame's drawing order into last_order_ and reads Tab, Space,
 * Enter and pointer presses. DrawnBoxes nests items inside open holders and prints them as
 * tab-separated lines.
 */
#include "orvelle/ui/widgets.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "orvelle/drawing/line_break.h"
#include "orvelle/utf8.h"

namespace orvelle::ui {

namespace {

constexpr float BUTTON_ROUNDING = 10, SWITCH_ROUNDING = 13, CARD_ROUNDING = 12;
constexpr float BUTTON_PADDING = 32, BUTTON_ICON_GAP = 25, BUTTON_ICON = 17, ICON_BUTTON_ICON = 20;
constexpr float SWITCH_KNOB_RADIUS = 10, SWITCH_KNOB_INSET = 13;
// Length of the switch slide, passed to animate_bool under the switch's id.
constexpr double SWITCH_SLIDE_SECONDS = 0.15;
constexpr float FIELD_INSET = 12;
constexpr float CARD_MIN_HEIGHT = 56;

// Converting a float outside the int32 range is undefined behaviour, so NaN becomes 0 and
// out-of-range values saturate. Anything else truncates toward zero: 12.9 gives 12 and -3.7 gives
// -3.
std::int32_t to_i32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<float>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (v <= static_cast<float>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// A zero height means text_size laid out no line, so callers skip drawing.
bool has_rows(Vec2 size) { return size.y > 0; }

// Interaction shared by the interactive widgets: hit testing, focus, activation, cursor.
WidgetResponse interact(WidgetContext& context, std::string_view key, Rect rect, bool enabled) {
  WidgetResponse out;
  // The position is part of the id, so the same key in two places gives two ids, and a widget that
  // moves gets a new one.
  out.id = widget_id(context.area, key, rect.min + context.id_offset);
  // A disabled widget is still recorded as a box, but it gets no pointer response and never joins
  // the focus order, so Tab passes over it.
  if (!enabled) {
    if (context.boxes) context.boxes->item(out.id, rect);
    out.response.rect = rect;
    return out;
  }
  if (context.boxes) context.boxes->item(out.id, rect);
  out.response = context.frame.interact(out.id, rect);
  // A click moves focus here; taking part also appends the id to this frame's Tab order.
  out.has_focus = context.focus.take_part(out.id, out.response.clicked, rect);
  // Space or Enter activates a focused widget as a click would.
  out.activated = out.response.clicked || context.focus.activated(out.id);
  if (out.response.hovered) context.frame.set_cursor(shell::Cursor::PointingHand);
  return out;
}

}  // namespace

void FrameCanvas::rect_filled(Rect rect, float rounding, Colour fill) { painter_.rect_filled(rect, rounding, fill); }
void FrameCanvas::rect_stroke(Rect rect, float rounding, shell::Stroke stroke) {
  painter_.rect_stroke(rect, rounding, stroke);
}
void FrameCanvas::circle_filled(Vec2 centre, float radius, Colour fill) {
  painter_.circle_filled(centre, radius, fill);
}
Vec2 FrameCanvas::text_size(std::string_view text, shell::FontId font, float wrap_width) {
  return painter_.text_size(text, font, wrap_width);
}
// A wrap width of zero or less draws a single unwrapped line anchored at its left-top corner.
void FrameCanvas::text(Vec2 top_left, std::string_view text, shell::FontId font, float wrap_width, Colour colour) {
  if (wrap_width > 0)
    painter_.text_wrapped(top_left, wrap_width, text, font, colour);
  else
    painter_.text(top_left, shell::Align::LeftTop, text, font, colour);
}
void FrameCanvas::icon(Icon icon, Rect square, Colour tint) { icons_.paint(frame_, painter_, icon, square, tint); }

void KeyboardFocus::begin_frame(shell::Frame& frame) {
  // A moved-from vector is valid but unspecified, so it is cleared to start this frame's order
  // empty.
  last_order_ = std::move(order_);
  order_.clear();
  tab_ = 0;
  activation_ = false;
  for (const shell::InputEvent& event : frame.events()) {
    // A pointer press leaves keyboard mode; any of the navigation keys below enters it again.
    if (const auto* button = std::get_if<shell::PointerButtonEvent>(&event); button && button->pressed)
      by_keyboard_ = false;
    const auto* key = std::get_if<shell::KeyEvent>(&event);
    if (!key || !key->pressed) continue;
    // Shift+Tab steps backward; a later Tab in the same frame overrides an earlier one.
    if (key->key == shell::Key::Tab) tab_ = key->modifiers.shift ? -1 : 1;
    using shell::Key;
    if (key->key == Key::Tab || key->key == Key::Space || key->key == Key::Enter || key->key == Key::ArrowUp ||
        key->key == Key::ArrowDown || key->key == Key::ArrowLeft || key->key == Key::ArrowRight)
      by_keyboard_ = true;
    if (key->key == shell::Key::Space || key->key == shell::Key::Enter) activation_ = true;
  }
  if (tab_ == 0 || last_order_.empty()) return;
  // Tab moves along last frame's drawing order, which this frame repeats.
  auto at = focused_ ? std::find(last_order_.begin(), last_order_.end(), *focused_) : last_order_.end();
  auto n = static_cast<std::ptrdiff_t>(last_order_.size());
  // With n = 4 and focus at index 3, Tab gives (3 + 1 + 4) % 4 = 0 and wraps to the first;
  // Shift+Tab from index 0 gives (0 - 1 + 4) % 4 = 3. If nothing is focused, or the focused id was
  // not drawn last frame, Tab starts at the first entry and Shift+Tab at the last.
  std::ptrdiff_t index = at == last_order_.end() ? (tab_ > 0 ? 0 : n - 1) : ((at - last_order_.begin()) + tab_ + n) % n;
  focused_ = last_order_[static_cast<std::size_t>(index)];
  // The new target's rect is unknown until it calls take_part this frame.
  focused_rect_.reset();
  activation_ = false;  // the key that moved focus activates nothing
}

void KeyboardFocus::reset() {
  focused_.reset();
  focused_rect_.reset();
  order_.clear();
  last_order_.clear();
  tab_ = 0;
  activation_ = false;
  by_keyboard_ = false;
}

// A widget that takes part twice in a frame appears twice in the order. The rect is refreshed on
// every frame in which the focused widget takes part.
bool KeyboardFocus::take_part(const std::string& id, bool clicked, Rect rect) {
  order_.push_back(id);
  if (clicked) focused_ = id;
  if (focused(id)) focused_rect_ = rect;
  return focused(id);
}

void DrawnBoxes::clear() {
  items_.clear();
  holders_.clear();
  open_.clear();
}

void DrawnBoxes::item(std::string_view name, Rect rect, bool cut) {
  if (!enabled) return;
  // An item belongs to the innermost open holder, or to "window" at top level; nothing is recorded
  // while enabled is false.
  items_.push_back({std::string(name), open_.empty() ? "window" : open_.back(), rect, cut, false});
}

void DrawnBoxes::begin(std::string_view name, Rect rect, bool clips) {
  if (!enabled) return;
  // Each begin must be matched by end, or later items stay attributed to this holder.
  holders_.push_back({std::string(name), open_.empty() ? "window" : open_.back(), rect, false, clips});
  open_.emplace_back(name);
}

void DrawnBoxes::end() {
  // A stray end with no open holder is ignored.
  if (enabled && !open_.empty()) open_.pop_back();
}

std::vector<std::string> DrawnBoxes::lines() const {
  std::vector<std::string> out;
  auto line = [&out](std::string_view kind, const Box& b) {
    // One row per box: kind, name, owner, min and max corners to one decimal, "cut" or "whole",
    // then "clips" or an empty field. Holders are printed before items.
    out.push_back(fmt::format("{}\t{}\t{}\t{:.1f},{:.1f},{:.1f},{:.1f}\t{}\t{}", kind, b.name, b.within, b.rect.min.x,
                              b.rect.min.y, b.rect.max.x, b.rect.max.y, b.cut ? "cut" : "whole",
                              b.clips ? "clips" : ""));
  };
  for (const Box& b : holders_) line("holder", b);
  for (const Box& b : items_) line("item", b);
  return out;
}

std::string ellipsize(Canvas& canvas, std::string_view text, shell::FontId font, float width) {
  // No line holds more characters than this; a name from outside may be far longer.
  constexpr std::size_t LONGEST_LINE = 256;
  std::vector<std::size_t> ends;  // byte offsets after each character
  // The scan stops after LONGEST_LINE + 1 characters, so ends.size() > LONGEST_LINE marks overlong
  // text without walking all of it.
  for (std::size_t at = 0; at < text.size() && ends.size() <= LONGEST_LINE;) {
    // Advancing by at least one byte keeps the loop moving if the decoder reports length 0; the
    // min clamps a last character that claims bytes past the end.
    at += std::max<std::size_t>(next_utf8_char(text.substr(at)).length, 1);
    ends.push_back(std::min(at, text.size()));
  }
  // Text that is short enough and fits is returned unchanged, with no mark.
  if (ends.size() <= LONGEST_LINE && canvas.text_size(text, font, 0).x <= width) return std::string(text);
  constexpr std::string_view MARK = "…";
  // The longest prefix that fits with the mark: binary search over the characters.
  std::size_t low = 0, high = std::min(ends.size(), LONGEST_LINE);
  while (low < high) {
    std::size_t mid = (low + high + 1) / 2;
    std::string candidate = fmt::format("{}{}", text.substr(0, ends[mid - 1]), MARK);
    if (canvas.text_size(candidate, font, 0).x <= width)
      low = mid;
    else
      high = mid - 1;
  }
  // When even one character with the mark is too wide, the result is the mark alone.
  std::string_view kept = low == 0 ? std::string_view{} : text.substr(0, ends[low - 1]);
  return fmt::format("{}{}", trim_unicode_space(kept), MARK);
}

// Returns true when some unbreakable piece is wider than width; the half-pixel allowance absorbs
// rounding in measured widths. Empty text yields no pieces and returns false.
bool breaks_inside_word(Canvas& canvas, std::string_view text, shell::FontId font, float width) {
  // The pieces that no line may split: between spaces, line feeds and the places where the
  // script breaks without a space.
  for (drawing::LineSpan piece : drawing::unbreakable_pieces(text))
    if (canvas.text_size(text.substr(piece.begin, piece.end - piece.begin), font, 0).x > width + 0.5f) return true;
  return false;
}

std::string widget_id(std::string_view area, std::string_view key, Vec2 top_left) {
  // For example area "settings", key "Save" and top-left (120.6, 40.2) give
  // "settings/Save@120,40". Sub-pixel moves keep the id, and equal keys at the same whole-pixel
  // position share one.
  return fmt::format("{}/{}@{},{}", area, key, to_i32(top_left.x), to_i32(top_left.y));
}

// Returns fill, outline and label colour. A disabled button ignores kind and pointer state, and
// pressed takes precedence over hovered.
ButtonLook button_look(ButtonKind kind, bool enabled, bool hovered, bool pressed, const Palette& p) {
  if (!enabled) return {p.disabled_bg, std::nullopt, p.disabled_text};
  switch (kind) {
    case ButtonKind::Primary:
      return {pressed ? p.accent_pressed : hovered ? p.accent_hover : p.accent, std::nullopt, p.on_accent};
    case ButtonKind::Secondary: {
      std::optional<Colour> fill;
      if (pressed) fill = p.pressed;
      else if (hovered) fill = p.hover;
      return {fill, p.line_strong, p.text};
    }
    case ButtonKind::Quiet: {
      std::optional<Colour> fill;
      if (pressed) fill = p.pressed;
      else if (hovered) fill = p.hover;
      return {fill, std::nullopt, p.text_dim};
    }
  }
  // Reached only for a kind value outside the listed enumerators.
  return {std::nullopt, std::nullopt, p.text};
}

// Rows 48 pixels or taller get the 15-point label; shorter ones get 14.
shell::FontId button_font(float height) { return {"ui-600", height >= 48 ? 15.0f : 14.0f}; }

// The width is label width plus padding, plus the icon gap when there is an icon, then at least
// min_width and rounded up. A 60.3-wide label with an icon gives 60.3 + 32 + 25 = 117.3, which
// becomes 118.
Vec2 button_size(const ButtonSpec& spec, Canvas& canvas) {
  float width = canvas.text_size(spec.text, button_font(spec.height), 0).x + BUTTON_PADDING;
  if (spec.icon) width += BUTTON_ICON_GAP;
  return {std::ceil(std::max(width, spec.min_width)), spec.height};
}

Rect row_label(Canvas& canvas, Colour title_colour, Colour hint_colour, Rect rect, std::string_view title,
               std::optional<std::string_view> hint, float control_left) {
  constexpr float CONTROL_GAP = 12, NARROWEST = 40;
  // Texts start 16 pixels in from the row's left edge and are centred vertically as one block.
  float x = rect.min.x + 16, centre = rect.center().y;
  // The texts reach up to the control: beside a switch, half the row made long
  // translations need more lines than a row holds.
  float wrap = std::max(std::min(rect.width() - 32, control_left - CONTROL_GAP - x), NARROWEST);
  const shell::FontId title_font{"ui-500", 13.5f}, hint_font{shell::PROPORTIONAL, 12};
  Vec2 title_size = canvas.text_size(title, title_font, wrap);
  Vec2 hint_size = hint ? canvas.text_size(*hint, hint_font, wrap) : Vec2{};
  float block = hint ? title_size.y + 2 + hint_size.y : title_size.y;
  float top = centre - block / 2;
  if (has_rows(title_size)) canvas.text({x, top}, title, title_font, wrap, title_colour);
  if (hint && has_rows(hint_size)) canvas.text({x, top + title_size.y + 2}, *hint, hint_font, wrap, hint_colour);
  // The returned rect bounds the drawn text block, not the whole row.
  return Rect::from_min_size({x, top}, {std::max(title_size.x, hint_size.x), block});
}

WidgetResponse paint_button(WidgetContext& context, const ButtonSpec& spec, Rect rect, const Palette& palette) {
  // The button's text is its id key, so two buttons with the same text at the same position share
  // an id.
  WidgetResponse out = interact(context, spec.text, rect, spec.enabled);
  ButtonLook look = button_look(spec.kind, spec.enabled, out.response.hovered, out.response.pressed, palette);
  Canvas& canvas = context.canvas;
  if (look.fill) canvas.rect_filled(rect, BUTTON_ROUNDING, *look.fill);
  if (look.outline) canvas.rect_stroke(rect, BUTTON_ROUNDING, {1, *look.outline});
  shell::FontId font = button_font(spec.height);
  Vec2 label = canvas.text_size(spec.text, font, 0);
  float gap = spec.icon ? BUTTON_ICON_GAP : 0;
  Vec2 centre = rect.center();
  // Icon and label are centred together: the icon starts at x0 and the label follows it after the
  // gap.
  float x0 = centre.x - (label.x + gap) / 2;
  if (spec.icon)
    canvas.icon(*spec.icon, {{x0, centre.y - BUTTON_ICON / 2}, {x0 + BUTTON_ICON, centre.y + BUTTON_ICON / 2}},
                look.label);
  if (has_rows(label)) canvas.text({x0 + gap, centre.y - label.y / 2}, spec.text, font, 0, look.label);
  // focus_ring takes its radius as a byte, hence the cast.
  focus_ring(canvas, out.has_focus && context.focus.ring_shown(), rect, static_cast<std::uint8_t>(BUTTON_ROUNDING),
             palette.focus);
  return out;
}

WidgetResponse icon_button(WidgetContext& context, Rect rect, const Palette& palette, Icon icon, bool active,
                           Colour icon_colour) {
  // The icon's enumerator number serves as the key, and the button is always enabled.
  WidgetResponse out = interact(context, std::to_string(static_cast<int>(icon)), rect, true);
  // An active button keeps the pressed fill even without a pointer on it.
  if (active || out.response.pressed)
    context.canvas.rect_filled(rect, BUTTON_ROUNDING, palette.pressed);
  else if (out.response.hovered)
    context.canvas.rect_filled(rect, BUTTON_ROUNDING, palette.hover);
  context.canvas.icon(icon, Rect::from_center_size(rect.center(), {ICON_BUTTON_ICON, ICON_BUTTON_ICON}), icon_colour);
  focus_ring(context.canvas, out.has_focus && context.focus.ring_shown(), rect,
             static_cast<std::uint8_t>(BUTTON_ROUNDING), palette.focus);
  return out;
}

shell::TextEditResponse text_field(WidgetContext& context, Rect rect, std::string& text, std::string_view hint,
                                   bool monospace, const Palette& palette) {
  // The field builds its own id rather than using interact, so it changes no cursor and its
  // activation is not read.
  std::string id = widget_id(context.area, "field", rect.min + context.id_offset);
  if (context.boxes) context.boxes->item(id, rect);
  // The editor answers after it is drawn; the frame shows the focus it had last frame.
  bool had_focus = context.focus.take_part(id, false, rect);
  context.canvas.rect_filled(rect, BUTTON_ROUNDING, palette.bg);
  context.canvas.rect_stroke(rect, BUTTON_ROUNDING, {1, had_focus ? palette.focus : palette.line_strong});
  Rect inner{{rect.min.x + FIELD_INSET, rect.min.y}, {rect.max.x - FIELD_INSET, rect.max.y}};
  // Monospace text uses a 14-point font, proportional text a 15-point one.
  shell::FontId font = monospace ? shell::FontId{shell::MONOSPACE, 14} : shell::FontId{shell::PROPORTIONAL, 15};
  shell::TextEditResponse response = context.frame.text_edit(id, inner, text, font, hint, had_focus);
  // The editor may take the keyboard a frame after it was asked to, when Tab has already
  // moved on: the focus stays where Tab put it, and the editor gives the keyboard up next frame.
  if (response.has_focus && !context.focus.moved_by_key())
    context.focus.set_focus(id);
  else if (response.lost_focus && context.focus.focused(id))
    context.focus.clear();  // Enter or Escape left the editor; Tab already moved the focus on
  return response;
}

Colour mix(Colour off, Colour on, float t) {
  auto channel = [t](std::uint8_t a, std::uint8_t b) {
    // Each channel, alpha included, is interpolated, rounded by adding 0.5, and clamped to a byte.
    // For example 0 to 255 at t = 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<std::uint8_t>(std::clamp(b * t + a * (1 - t) + 0.5f, 0.0f, 255.0f));
  };
  return {channel(off.r, on.r), channel(off.g, on.g), channel(off.b, on.b), channel(off.a, on.a)};
}

void paint_switch(Canvas& canvas, Rect rect, float t, bool focused, const Palette& palette) {
  canvas.rect_filled(rect, SWITCH_ROUNDING, mix(palette.switch_off, palette.accent, t));
  // The knob centre slides from SWITCH_KNOB_INSET inside the left end at t = 0 to the same
  // distance inside the right end at t = 1.
  float x = (rect.min.x + SWITCH_KNOB_INSET) * (1 - t) + (rect.max.x - SWITCH_KNOB_INSET) * t;
  canvas.circle_filled({x, rect.center().y}, SWITCH_KNOB_RADIUS, mix(palette.knob_off, palette.knob_on, t));
  focus_ring(canvas, focused, rect, static_cast<std::uint8_t>(SWITCH_ROUNDING), palette.focus);
}

WidgetResponse toggle_switch(WidgetContext& context, Rect rect, bool& on, const Palette& palette, bool enabled) {
  WidgetResponse out = interact(context, "toggle", rect, enabled);
  // Only activation flips the value, and interact never activates a disabled switch, so on stays
  // as it was.
  if (out.activated) {
    on = !on;
    out.changed = true;
  }
  // Keyed by the widget id, so the switch animates only while it keeps its position.
  float t = context.frame.animate_bool(out.id, on, SWITCH_SLIDE_SECONDS);
  if (enabled) {
    paint_switch(context.canvas, rect, t, out.has_focus && context.focus.ring_shown(), palette);
  } else {
    context.canvas.rect_filled(rect, SWITCH_ROUNDING, palette.disabled_bg);
    float x = (rect.min.x + SWITCH_KNOB_INSET) * (1 - t) + (rect.max.x - SWITCH_KNOB_INSET) * t;
    // The knob of the theme, faded into the greyed track: a dark knob would read as "on".
    context.canvas.circle_filled({x, rect.center().y}, SWITCH_KNOB_RADIUS, mix(palette.disabled_bg, palette.knob_off, 0.7f));
  }
  return out;
}

Rect notice_card(Canvas& canvas, float centre_x, float top, float width, std::string_view title,
                 std::string_view body, float reserved_width, const Palette& palette, float reserved_height) {
  // The text width leaves 16 pixels of margin on each side, the 20-pixel icon, a 12-pixel gap and
  // reserved_width; text therefore starts at left + 48.
  float tw = width - 32 - 20 - 12 - reserved_width;
  const shell::FontId title_font{"ui-600", 14}, body_font{shell::PROPORTIONAL, 13.5f};
  Vec2 title_size = canvas.text_size(title, title_font, tw);
  Vec2 body_size = canvas.text_size(body, body_font, tw);
  float left = centre_x - width / 2;
  // Height is 16 + title + 4 + body + 16 + reserved_height, at least 56. With an 18-pixel title, a
  // 36-pixel body and nothing reserved, that is 90.
  float height = std::max(CARD_MIN_HEIGHT, 16 + title_size.y + 4 + body_size.y + 16 + reserved_height);
  Rect card = Rect::from_min_size({left, top}, {width, height});
  canvas.rect_filled(card, CARD_ROUNDING, palette.danger_bg);
  canvas.rect_stroke(card, CARD_ROUNDING, {1, palette.danger_line});
  canvas.icon(Icon::Warning, Rect::from_min_size({left + 16, top + 16}, {20, 20}), palette.danger);
  if (has_rows(title_size)) canvas.text({left + 48, top + 16}, title, title_font, tw, palette.danger);
  if (has_rows(body_size))
    canvas.text({left + 48, top + 16 + title_size.y + 4}, body, body_font, tw, palette.text_dim);
  return card;
}

void focus_ring(Canvas& canvas, bool focused, Rect rect, std::uint8_t radius, Colour colour) {
  if (!focused) return;
  // The 2-pixel ring sits 2 pixels outside the rect, and its radius grows by the same 2 so the
  // corners stay parallel.
  canvas.rect_stroke(rect.expand(2), static_cast<float>(radius) + 2, {2, colour});
}

std::string short_folder_name(const std::filesystem::path& file) {
  // A bare file name has an empty parent, which has no components.
  constexpr char SEPARATOR = std::filesystem::path::preferred_separator;
  std::vector<std::string> parts;
  // A "/" root component is replaced by the platform separator.
  for (const auto& part : file.parent_path()) {
    std::string text = path_to_utf8(part);
    parts.push_back(text == "/" ? std::string(1, SEPARATOR) : text);
  }
  // Only the last two folders of the parent are kept: "/data/Captures/a.png" gives
  // "data/Captures", and "/Captures/a.png" gives "/Captures".
  std::size_t from = parts.size() >= 2 ? parts.size() - 2 : 0;
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    // A root written as "/" needs no second separator after it; Windows writes "\\Captures".
    bool after_slash_root = SEPARATOR == '/' && out == "/";
    if (i > from && !after_slash_root) out += SEPARATOR;
    out += parts[i];
  }
  return out;
}

}  // namespace orvelle::ui
