#pragma once
// The preferences, drawn inside the settings view's scrolling content area.
#include "orvelle/shell/shell.h"

namespace orvelle::gui {

struct App;

struct PrefsArea {
  shell::Rect content;   // the visible content rectangle
  bool two_columns = false;
  float column_width = 0;
  float scroll_offset = 0;  // points scrolled past the content's top
};

// Draws the rows shifted up by the scroll offset; returns the height of all rows.
// Stand-in until the preferences themselves land: draws nothing.
inline float prefs_screen(App&, shell::Frame&, const PrefsArea&) { return 0; }

}  // namespace orvelle::gui
