#pragma once
// The window body: exactly one screen per frame, by precedence firewall explanation,
// settings view, showing screen, waiting screen; then the toast over it. Main thread only.
#include <limits>
#include <string>

#include "orvelle/ui/icons.h"
#include "orvelle/ui/widgets.h"
#include "orvelle/shell/shell.h"

namespace orvelle::gui {

struct App;

// What the screens keep between frames beyond the App's own fields.
struct ScreenMemory {
  double pointer_moved_at = -std::numeric_limits<double>::infinity();
  float settings_scroll = 0;  // points scrolled in the settings content
  IconTextures icons;
  KeyboardFocus focus;
};

void main_view(App& app, shell::Frame& frame, bool showing, bool phone_connected, double now);

// "Orvelle 0.2.0 (156)", as the settings footer shows it.
std::string version_text();
// "Orvelle 0.2.0 (156) · Linux · direct", as "Copy version" puts it on the clipboard.
std::string copied_version_text(bool packaged);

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

}  // namespace orvelle::gui
