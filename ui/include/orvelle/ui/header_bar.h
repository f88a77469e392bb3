#pragma once
// The 72-high band at the top of the waiting screen and the settings view, and the logo
// mark texture it shares with the firewall explanation. Main thread only.
#include <cstdint>

#include "orvelle/shell/shell.h"

namespace orvelle::ui {

struct App;

inline constexpr float HEADER_HEIGHT = 72;

// In settings: "Back" and the title. Otherwise: mark, name, update badge and "Settings".
void header_bar(App& app, shell::Frame& frame, shell::Rect rect, bool in_settings);

// The mark for the current palette, rendered again only when light and dark switch or the
// pixels per point change.
const shell::Texture& logo_mark(App& app, shell::Frame& frame);

// The mark's edge in pixels at a display scale: round(ppp x 24), never below 24.
std::uint32_t mark_pixels(float pixels_per_point);

}  // namespace orvelle::ui
