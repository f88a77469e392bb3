#pragma once
// The showing screen: the phone's newest picture fitted and turned, the floating bar with
// the toolbar, and the toast drawn on every screen. Main thread only.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "orvelle/shell/shell.h"

namespace orvelle::ui {

struct App;

// Brings in a new picture, draws it, stores the preview shift and shows the bar. Without a
// texture after the upload step it draws the waiting screen instead.
void showing_screen(App& app, shell::Frame& frame, shell::Rect body, double now);

// The toast of the last save; cleared once `now` has passed its end.
void draw_toast(App& app, shell::Frame& frame, shell::Rect body, double now);

// Shows a saved file in the file manager, on a thread of its own; failures are logged only.
void reveal(const std::filesystem::path& path);

// The picture of decoded size (w, h) turned r quarter turns, fitted into `body`.
struct Fit {
  shell::Rect rect;
  float scale = 0;  // points per decoded pixel
};
Fit fit_picture(shell::Rect body, std::uint32_t width, std::uint32_t height, std::uint8_t rotation);

// The window's room for the picture in pixels, as SharedState::preview_room holds it.
std::uint64_t picture_room(const shell::Frame& frame);

// Where texture corner j (top-left, top-right, bottom-right, bottom-left) lands on the
// screen rectangle for `rotation` clockwise quarter turns.
std::array<shell::Vec2, 4> turned_corners(shell::Rect rect, std::uint8_t rotation);

// The toolbar's widths: its parts as measured, and what it keeps of them within `available`
// points. `shortened_name` gives the width of the phone's name cut to a room (0 when the room
// holds too little of it). The bar is as wide as what it draws.
struct ToolbarWidths {
  float name = 0, status = 0, disconnect = 0;  // the texts
  float record_slot = 0;                       // as wide as the widest state of the record control
};
struct ToolbarLayout {
  float width = 0;
  float name_width = 0;
  bool status = true;
  bool disconnect_label = true;
  float disconnect_width = 0;
  float record_slot = 0;
};
ToolbarLayout toolbar_layout(const ToolbarWidths& widths, float available,
                             const std::function<float(float)>& shortened_name);

// "■ 02:05": whole minutes, not capped at two digits, and seconds.
std::string recording_timer_text(std::uint64_t seconds);

}  // namespace orvelle::ui
