#pragma once
// The per-frame input: the event list the shell gathers from the window (and the QA
// driver may extend), key names, and the answers of hit testing.
#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvelle/shell/painter.h"

namespace orvelle::shell {

enum class Key : std::uint8_t {
  ArrowDown, ArrowLeft, ArrowRight, ArrowUp,
  Escape, Tab, Backspace, Enter, Space, Insert, Delete, Home, End, PageUp, PageDown,
  Minus, PlusEquals,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20,
  Count
};

// "Enter", "ArrowDown", "A", "0", "F11", ...; exact and case-sensitive.
std::optional<Key> key_from_name(std::string_view name);
std::string_view key_name(Key key);

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  bool command = false;  // ctrl on this system
  friend bool operator==(Modifiers, Modifiers) = default;
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };

struct TextEvent {
  std::string text;
};
struct KeyEvent {
  Key key;
  bool pressed = true;
  bool repeat = false;
  Modifiers modifiers;
};
struct ModifiersEvent {
  Modifiers modifiers;
};
struct PointerMovedEvent {
  Vec2 pos;
};
struct PointerButtonEvent {
  Vec2 pos;
  PointerButton button = PointerButton::Primary;
  bool pressed = true;
  Modifiers modifiers;
};
struct PointerGoneEvent {};
enum class WheelUnit : std::uint8_t { Point, Line, Page };
struct WheelEvent {
  WheelUnit unit = WheelUnit::Line;
  Vec2 delta;
  Modifiers modifiers;
};
// The picture asked for with Frame::screenshot, delivered the frame after.
struct ScreenshotEvent {
  std::uint32_t width = 0;  // pixels
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
  std::any user_data;
};

using InputEvent = std::variant<TextEvent, KeyEvent, ModifiersEvent, PointerMovedEvent, PointerButtonEvent,
                                PointerGoneEvent, WheelEvent, ScreenshotEvent>;

// What the shell gathered for the coming frame; the raw-input hook may change it.
struct RawInput {
  bool focused = false;
  std::vector<InputEvent> events;
};

// How an area answers the pointer this frame.
struct Response {
  Rect rect;
  bool hovered = false;         // the pointer is over it and no later-registered area covers it
  bool pressed = false;         // the primary button went down on it and is still held
  bool clicked = false;         // primary press and release both on it
  bool secondary_clicked = false;
  bool double_clicked = false;  // the second click of two within 0.3 s
};

enum class Cursor : std::uint8_t { Default, PointingHand, Text, ResizeHorizontal, ResizeVertical };

}  // namespace orvelle::shell
