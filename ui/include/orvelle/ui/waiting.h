#pragma once
// The waiting screen: drawn over the whole window body while no phone picture is shown.
// Connecting (a phone passed the handshake, no picture yet) or waiting (code, steps, QR
// code, notices). Main thread only.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "orvelle/shell/shell.h"
#include "orvelle/program/shared_state.h"

namespace orvelle::ui {

struct App;

void waiting_screen(App& app, shell::Frame& frame, shell::Rect rect);

// How a stored notice is shown at `now`, if it still is.
struct NoticeView {
  enum class Place { Top, Floating } place = Place::Top;
  std::string title;
  std::string body;
};
std::optional<NoticeView> visible_notice(const program::Notice& notice, program::SharedState::Clock::time_point set_at,
                                         program::SharedState::Clock::time_point now,
                                         const std::optional<std::string>& ssid);

// The waiting state's size classes for a body of this size.
struct WaitingLayout {
  bool wide = false;
  float band_height = 40;  // from the bottom edge up to the band's top
  float tile_width = 0, tile_height = 0, gap = 0, digit = 0, radius = 0;
};
WaitingLayout waiting_layout(float width, float height);

// The connecting dot's brightness factor at input time t for a dot `delay` seconds behind.
float dot_brightness(double t, double delay);

// The QR image inside the box's 56-point inner square: whole-pixel modules, top-left on a pixel.
shell::Rect qr_image_rect(shell::Rect inner, int modules, float pixels_per_point);

// "On your iPhone, pick {} and enter" split at its first "{}" (all of it first when none).
std::pair<std::string_view, std::string_view> split_at_placeholder(std::string_view text);

}  // namespace orvelle::ui
