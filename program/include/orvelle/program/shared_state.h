#pragma once
// The record through which the window and the worker threads talk. Each field has its
// own lock, or is an atomic. Lock order (the only pairs ever held together, first taken
// first): handshake (wrong_code_count) -> code; handshake -> notice; handshake -> ui_context;
// recorder -> frame; recorder -> rotation; screenshot_request -> rotation;
// phone_socket -> device_name; phone_socket -> frame (a session end clears them only while it is
// still the current session, which a takeover changes under the phone_socket lock).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvelle/guarded.h"
#include "orvelle/pixel_pool.h"
#include "orvelle/media/mp4.h"
#include "orvelle/os/socket.h"
#include "orvelle/repaint.h"

namespace orvelle::program {

struct PreviewFrame {
  // image_width x image_height, RGBA, alpha 255, no row padding. Shared, never rewritten while
  // held: the window takes a reference under the frame lock and uploads after releasing it.
  SharedPixels rgba;
  std::uint64_t seq = 0;           // 1 for the first picture of a session
  std::uint32_t width = 0;         // decoded size
  std::uint32_t height = 0;
  std::uint32_t image_width = 0;   // max(1, width >> shift)
  std::uint32_t image_height = 0;
};

inline constexpr std::uint32_t NO_PREVIEW_SHIFT = ~0u;

// How many halvings per side the connection thread may apply for a picture shown at
// `pixels_per_decoded_pixel`: 0 from 0.5 up, at most 4.
std::uint32_t preview_shift_for(float pixels_per_decoded_pixel);
// The shift of a picture of w x h turned `rotation` quarter turns and fitted into `room` (as
// SharedState::preview_room holds it); 0 without a room.
std::uint32_t preview_shift_in_room(std::uint64_t room, std::uint32_t w, std::uint32_t h, std::uint8_t rotation);
inline std::uint64_t preview_room(std::uint32_t width, std::uint32_t height) {
  return std::uint64_t{width} << 32 | height;
}

struct Notice {
  enum class Kind { WrongCode, NewCode, LeftWifi, Lost, ListenFailed, AdvertiseFailed };
  Kind kind;
  std::string phone;  // the phone's name for WrongCode, LeftWifi and Lost
  bool operator==(const Notice&) const = default;
};

struct SaveStatus {
  enum class Kind { ScreenshotSaved, RecordingSaved, Failed };
  Kind kind;
  std::filesystem::path path;  // the saved file
  std::string error;           // Failed: the error's outermost message
  bool operator==(const SaveStatus&) const = default;
};

struct Recorder {
  std::filesystem::path dir;
  std::optional<media::Mp4Writer> writer;  // the open recording
  bool record_requested = false;
  std::uint32_t finishing = 0;  // writers taken out and being finished outside the lock
};

struct SharedState {
  using Clock = std::chrono::steady_clock;

  Guarded<std::optional<PreviewFrame>> frame;
  Guarded<float> fps{0.0f};
  Guarded<std::optional<std::string>> device_name;
  Guarded<std::string> code;
  Guarded<std::shared_ptr<Repaint>> ui_context;
  Guarded<std::optional<std::pair<Notice, Clock::time_point>>> notice;
  Guarded<std::optional<SaveStatus>> save_status;
  Guarded<Recorder> recorder;
  Guarded<std::optional<std::filesystem::path>> screenshot_request;
  Guarded<std::optional<std::string>> ssid;
  // A duplicate of the current phone connection's socket; shutting it down ends that connection.
  Guarded<std::optional<os::Socket>> phone_socket;
  std::atomic<std::uintptr_t> main_hwnd{0};
  std::atomic<std::uint64_t> session_counter{0};
  Guarded<std::uint32_t> wrong_code_count{0};  // its lock is the handshake lock
  // Stored by the window for the picture it shows; NO_PREVIEW_SHIFT until it has shown one.
  std::atomic<std::uint32_t> preview_shift{NO_PREVIEW_SHIFT};
  // The window's picture area in pixels (width << 32 | height), 0 before its first frame: the
  // first pictures are converted at the shift they will get there, not at full size.
  std::atomic<std::uint64_t> preview_room{0};
  Guarded<std::uint8_t> rotation{0};
  std::atomic<bool> firewall_blocked{false};
  std::atomic<std::uint32_t> screenshots_writing{0};  // screenshot threads not yet done
  // A termination request asks the window to quit for good; the window's exit hook answers
  // with exit_done once the saves are finished.
  std::atomic<bool> exit_requested{false};
  std::atomic<bool> exit_done{false};
  // Set once a termination signal is being served: the process ends by that signal, so the
  // main thread must not end it first with an ordinary exit.
  std::atomic<bool> terminating{false};
  // Set while the PC is advertised: sends the DNS-SD goodbye from any thread and waits for it
  // briefly. A termination request that the window does not answer in time calls it itself.
  Guarded<std::function<void()>> goodbye;
};

using SharedStateHandle = std::shared_ptr<SharedState>;

// Worker-to-window operations; each takes one lock at a time and never fails.
void set_save_status(SharedState& state, SaveStatus status);
void set_notice(SharedState& state, Notice notice);
void request_repaint(SharedState& state);
// Brings the main window to the user (a phone connected, the tray's "Open"): at once through
// its native handle where the system lets any thread do that (Windows), else the window
// shell shows and raises it before its next frame. True when it was raised at once.
bool raise_main_window(SharedState& state);
bool phone_connected(SharedState& state);
// Finishes an open recording (outside the recorder lock) and reports RecordingSaved or
// Failed; record_requested is left as it is. Without a writer it does nothing.
void stop_recording(SharedState& state);
// Waits until no thread is finishing a recording (Recorder.finishing is 0), at most `limit`;
// true when none is left.
bool wait_for_finished_recordings(SharedState& state, std::chrono::milliseconds limit);
inline constexpr std::chrono::milliseconds EXIT_FINISH_WAIT{30'000};

// Ends the current phone connection from outside its thread, without a notice: shuts down
// and closes the stored socket duplicate. Nothing connected: does nothing.
void disconnect_phone(SharedState& state);
}  // namespace orvelle::program
