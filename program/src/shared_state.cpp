/*
 * Helpers around the state shared by the window, the recorder and the network threads. Status and
 * notice changes are stored and then followed by a repaint request, which does nothing while no
 * window context is set. Taking the writer out of the recorder raises `finishing` under the lock,
 * the slow finish runs outside it, and then `finishing` is lowered; `wait_for_finished_recordings`
 * polls that counter.
 */
#include "orvelle/program/shared_state.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "orvelle/os/window.h"

namespace orvelle::program {

// Picks a shift from scale `p`: `floor(log2(1/p))`, capped at 4, and 0 unless 0 < p < 0.5, NaN
// included. `p = 0.3` gives 1, `p = 0.05` gives 4.
std::uint32_t preview_shift_for(float p) {
  if (!(p > 0 && p < 0.5f)) return 0;
  return static_cast<std::uint32_t>(std::min(4.f, std::floor(std::log2(1 / p))));
}

std::uint32_t preview_shift_in_room(std::uint64_t room, std::uint32_t w, std::uint32_t h, std::uint8_t rotation) {
  // `room` packs the width in the high 32 bits and the height in the low 32.
  const float room_w = static_cast<float>(room >> 32), room_h = static_cast<float>(room & 0xFFFFFFFFu);
  if (room_w == 0 || room_h == 0 || w == 0 || h == 0) return 0;
  // An odd rotation shows the picture on its side, so its sides swap. A room of 800×600 and a
  // 1920×1080 picture at rotation 0 give min(0.417, 0.556), so a shift of 1.
  const float dw = static_cast<float>(rotation % 2 ? h : w), dh = static_cast<float>(rotation % 2 ? w : h);
  return preview_shift_for(std::min(room_w / dw, room_h / dh));
}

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

// Returns true only when the OS raised the window by its handle; otherwise it asks the window
// context to show and raise itself and returns false.
bool raise_main_window(SharedState& state) {
  if (os::raise_window(state.main_hwnd.load())) return true;
  state.ui_context.with([](auto& repaint) {
    if (repaint) repaint->show_and_raise();
  });
  return false;
}

void stop_recording(SharedState& state) {
  // The writer is taken and counted in one locked step, so a waiter never sees zero while a file
  // is still unfinished.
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
    // Both directions are shut down before the socket is dropped, so a thread blocked on it is
    // woken.
    stored->shutdown_both();
    stored.reset();
  });
}

}  // namespace orvelle::program
