#pragma once
// The preferences, drawn inside the settings view's scrolling content area. Every change
// is saved to settings.json in the frame in which it is made. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "orvelle/error.h"
#include "orvelle/shell/shell.h"

namespace orvelle::ui {

struct App;

struct PrefsArea {
  shell::Rect content;   // the visible content rectangle
  bool two_columns = false;
  float column_width = 0;
  float scroll_offset = 0;  // points scrolled past the content's top
};

// Draws the rows shifted up by the scroll offset; returns the height of all rows (to 16
// below the lower column).
float prefs_screen(App& app, shell::Frame& frame, const PrefsArea& area);

// What leaving the "Name" field makes of the typed text: the setting (none for an empty
// name or the default one) and the text the field shows afterwards. The name is cleaned as
// every PC name is (clean_pc_name: what the field cannot hold or draw dropped, blanks at both
// ends gone, at most one DNS label long).
struct PcNameOutcome {
  std::optional<std::string> setting;
  std::string field;
};
PcNameOutcome pc_name_outcome(std::string_view typed, std::string_view default_name);

// Leaving the "Name" field: App.pc_name becomes the setting by the rules above, the settings
// are saved, and once listening has started `advertise_again` runs when the effective name
// differs from the one last advertised.
void apply_pc_name(App& app, const std::function<void(App&)>& advertise_again);

// Turns "Start with Windows" on or off for the running program. Fails with the text the
// row's hint shows.
Result<> apply_autostart(bool on);

}  // namespace orvelle::ui
