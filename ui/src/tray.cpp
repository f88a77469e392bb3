#include "orvelle/ui/tray.h"

#include "orvelle/drawing/appicon.h"
#include "orvelle/log.h"

namespace orvelle::ui {

using program::translate;
using program::translate_with;
using drawing::TrayState;

namespace {

std::optional<os::TrayImage> state_image(TrayState state) {
  RgbaImage image = drawing::tray_state_image(state);
  if (image.width == 0) return std::nullopt;
  return os::TrayImage{image.width, image.height, std::move(image.rgba)};
}

// Where the handlers run on the window's own thread (Windows) the window is raised at once,
// while the click still allows it to come to the front; elsewhere the window shell shows it
// before its next frame, since a hidden window draws no frames that could, and the frame the
// handler asks for next takes the request.
void open_window(program::SharedState& state, TrayRequests& requests) {
  if (program::raise_main_window(state)) return;
  requests.open.store(true);
}

}  // namespace

TrayState tray_state(bool recording, bool phone_connected) {
  if (recording) return TrayState::Recording;
  if (phone_connected) return TrayState::Showing;
  return TrayState::Waiting;
}

std::string tray_state_line(TrayState state, const std::string& device) {
  switch (state) {
    case TrayState::Recording:
      return translate_with("Recording {}", device);
    case TrayState::Showing:
      return translate_with("Showing {}", device);
    case TrayState::Waiting:
      break;
  }
  return std::string(translate("Waiting for your iPhone"));
}

std::optional<TrayUi> TrayUi::set_up(program::SharedStateHandle state, std::shared_ptr<TrayRequests> requests) {
  std::vector<os::TrayMenuItem> menu = {
      {std::string(translate("Waiting for your iPhone")), false, false},
      {"", false, true},
      {std::string(translate("Open Orvelle")), true, false},
      {std::string(translate("Disconnect")), false, false},
      {"", false, true},
      {std::string(translate("Quit Orvelle")), true, false},
  };
  auto image = state_image(TrayState::Waiting);
  if (!image) return std::nullopt;

  os::TrayHandlers handlers;
  handlers.menu_item = [state, requests](std::size_t item) {
    if (item == OPEN_ITEM) open_window(*state, *requests);
    if (item == DISCONNECT_ITEM) requests->disconnect.store(true);
    if (item == QUIT_ITEM) {
      requests->quit.store(true);
      open_window(*state, *requests);  // the next frame must run to close the window
    }
    program::request_repaint(*state);
  };
  handlers.activate = [state, requests] {
    open_window(*state, *requests);
    program::request_repaint(*state);
  };
  // Shown, so that the window can still be closed for good.
  handlers.lost = [state, requests] {
    requests->lost.store(true);
    open_window(*state, *requests);
    request_repaint(*state);
  };
  auto icon = os::TrayIcon::create("Orvelle", std::move(*image), std::move(menu), std::move(handlers));
  auto& logger = log::get("orvelle::tray");
  if (!icon) {
    logger.warn("tray: {}", icon.error().message());
    return std::nullopt;
  }
  if (!(*icon)->shown()) logger.info("tray: no notification area yet; the icon waits for one");
  return TrayUi(std::move(*icon));
}

void TrayUi::refresh(program::SharedState& state, bool phone_connected) {
  bool recording = state.recorder.with([](program::Recorder& recorder) { return recorder.writer.has_value(); });
  std::string device = state.device_name.with([](auto& name) { return name.value_or(""); });
  TrayState now = tray_state(recording, phone_connected);
  auto wanted = std::tuple{device, now, program::current_language()};
  if (applied_ == wanted) return;
  applied_ = std::move(wanted);

  icon_->set_image(state_image(now));
  icon_->set_item(STATUS_ITEM, tray_state_line(now, device), false);
  icon_->set_item(OPEN_ITEM, std::string(translate("Open Orvelle")), true);
  icon_->set_item(DISCONNECT_ITEM, std::string(translate("Disconnect")), now != TrayState::Waiting);
  icon_->set_item(QUIT_ITEM, std::string(translate("Quit Orvelle")), true);
}

}  // namespace orvelle::ui
