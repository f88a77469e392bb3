#pragma once
// The tray icon's state, texts and menu requests. The icon itself is os::TrayIcon.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "orvelle/program/i18n.h"
#include "orvelle/os/tray_icon.h"
#include "orvelle/program/shared_state.h"
#include "orvelle/drawing/tray_state.h"

namespace orvelle::ui {

// Set by the menu (on the tray's thread), swapped back to false by the next frame.
struct TrayRequests {
  std::atomic<bool> disconnect{false};
  std::atomic<bool> quit{false};
  // "Open Orvelle" or a left click where the tray cannot raise the window itself (its own
  // thread on Linux): the next frame shows and raises it.
  std::atomic<bool> open{false};
  // The icon can never be shown again (the session bus closed): the next frame drops the tray.
  std::atomic<bool> lost{false};
};

drawing::TrayState tray_state(bool recording, bool phone_connected);
// The menu's first, disabled line, in the current language.
std::string tray_state_line(drawing::TrayState state, const std::string& device);

class TrayUi {
 public:
  // Menu positions.
  static constexpr std::size_t STATUS_ITEM = 0, OPEN_ITEM = 2, DISCONNECT_ITEM = 3, QUIT_ITEM = 5;

  // Builds the icon and its menu; nullopt (with the warning "tray: {}" when the icon could
  // not be created) leaves the program without a tray. The icon may wait for a notification
  // area to show it.
  static std::optional<TrayUi> set_up(program::SharedStateHandle state, std::shared_ptr<TrayRequests> requests);

  // Whether a notification area shows the icon now: only then can a hidden window come back.
  bool shown() const { return icon_->shown(); }

  // Every frame: applies the state icon and the texts when the state, the phone's name or
  // the language changed since the last call.
  void refresh(program::SharedState& state, bool phone_connected);

  // Over an icon made elsewhere (tests pass a fake one).
  explicit TrayUi(std::unique_ptr<os::TrayIcon> icon) : icon_(std::move(icon)) {}

 private:
  std::unique_ptr<os::TrayIcon> icon_;
  std::optional<std::tuple<std::string, drawing::TrayState, program::Language>> applied_;
};

}  // namespace orvelle::ui
