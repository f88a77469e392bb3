#include "shared_state.h"

namespace orvelle {

void set_save_status(SharedState& state, SaveStatus status) {
  state.save_status.set(std::move(status));
  request_repaint(state);
}

void set_notice(SharedState& state, Notice notice) {
  auto now = SharedState::Clock::now();
  state.notice.set(std::pair{std::move(notice), now});
  request_repaint(state);
}

void request_repaint(SharedState& state) {
  state.ui_context.with([](auto& repaint) {
    if (repaint) repaint->request();
  });
}

bool phone_connected(SharedState& state) {
  return state.device_name.with([](auto& name) { return name.has_value(); });
}

void disconnect_phone(SharedState& state) {
  state.phone_socket.with([](std::optional<os::Socket>& stored) {
    if (!stored) return;
    stored->shutdown_both();
    stored.reset();
  });
}

void stop_recording(SharedState&) {
  // The MP4 writer joins the Recorder later; until then there is never an open file.
}

}  // namespace orvelle
