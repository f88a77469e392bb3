#include "orvelle/program/shared_state.h"

#include <thread>
#include <utility>

#include "orvelle/os/window.h"

namespace orvelle::program {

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

bool raise_main_window(SharedState& state) {
  if (os::raise_window(state.main_hwnd.load())) return true;
  state.ui_context.with([](auto& repaint) {
    if (repaint) repaint->show_and_raise();
  });
  return false;
}

void stop_recording(SharedState& state) {
  std::optional<media::Mp4Writer> writer = state.recorder.with([](Recorder& r) {
    if (r.writer) ++r.finishing;
    return std::exchange(r.writer, std::nullopt);
  });
  if (!writer) return;
  auto finished = std::move(*writer).finish();
  writer.reset();
  state.recorder.with([](Recorder& r) { --r.finishing; });
  if (finished) {
    set_save_status(state, SaveStatus{SaveStatus::Kind::RecordingSaved, std::move(*finished), {}});
  } else {
    set_save_status(state, SaveStatus{SaveStatus::Kind::Failed, {}, finished.error().message()});
  }
}

bool wait_for_finished_recordings(SharedState& state, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (state.recorder.with([](Recorder& r) { return r.finishing; }) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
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

}  // namespace orvelle::program
