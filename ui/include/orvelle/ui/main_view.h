#pragma once
// The window body: exactly one screen per frame, by precedence firewall explanation,
// settings view, showing screen, waiting screen; then the toast over it. Main thread only.
#include <limits>
#include <optional>
#include <string>

#include "orvelle/ui/icons.h"
#include "orvelle/ui/widgets.h"
#include "orvelle/shell/shell.h"

namespace orvelle::ui {

struct App;

// Which screen the window body shows; the focus and the pop-up start afresh on a change.
enum class ScreenKind { None, Firewall, Settings, Showing, Waiting };

// The language list's state: the one pop-up of the window.
struct PopUp {
  bool open = false;
  int keyboard_row = -1;    // the row the arrow keys marked; -1 until the list opens
  bool opened_now = false;  // opened in this frame: the key that opened it picks nothing
};

// What the screens keep between frames beyond the App's own fields.
struct ScreenMemory {
  double pointer_moved_at = -std::numeric_limits<double>::infinity();
  float settings_scroll = 0;  // points scrolled in the settings content
  float settings_height = 0;  // the settings content's whole height, as last drawn
  std::optional<float> scroll_grab;  // the pointer's offset into the dragged scroll thumb
  IconTextures icons;
  KeyboardFocus focus;  // the one keyboard focus of the window
  PopUp pop_up;
  ScreenKind shown = ScreenKind::None;
  DrawnBoxes boxes;     // what this frame drew, for QA runs
  // Where the next pop-up over the screen (the floating card, then the toast) goes: below
  // the header, and below the one drawn before it, so that none covers another.
  float overlay_top = 0;
};

void main_view(App& app, shell::Frame& frame, bool showing, bool phone_connected, double now);

// "Orvelle 0.2.0 (156)", as the settings footer shows it.
std::string version_text();
// "Orvelle 0.2.0 (156) · Linux · direct", as "Copy version" puts it on the clipboard.
std::string copied_version_text(const std::optional<std::string>& store);

// Layout of the firewall explanation for a body `width` wide: column and text widths, and
// whether the mock dialog stands beside the texts.
struct FirewallLayout {
  float column = 0;
  float text = 0;
  bool wide = false;
};
FirewallLayout firewall_layout(float width);

// The settings content's columns for a content area `width` wide.
struct ContentColumns {
  bool two = false;
  float width = 0;
};
ContentColumns content_columns(float width);

}  // namespace orvelle::ui
