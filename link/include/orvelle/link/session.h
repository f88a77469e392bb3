#pragma once
// One phone connection from the accepted socket to its close: socket options, handshake,
// code check with its wrong-code throttle, takeover of an older session, the message loop
// and the session end with its notice. Runs on the connection's own thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "orvelle/error.h"
#include "orvelle/image.h"
#include "orvelle/pixel_pool.h"
#include "orvelle/link/pending_handshakes.h"
#include "orvelle/media/decoder.h"
#include "orvelle/os/socket.h"
#include "orvelle/program/shared_state.h"

namespace orvelle::link {

inline constexpr std::chrono::milliseconds READ_TIMEOUT{10'000};
// From the first byte read to the whole Hello, however slowly the bytes trickle in.
inline constexpr std::chrono::milliseconds HANDSHAKE_DEADLINE{10'000};
inline constexpr std::chrono::milliseconds WRONG_CODE_DELAY{1'000};
inline constexpr std::uint32_t WRONG_CODE_LIMIT = 10;
inline constexpr int DECODE_RETRY_LIMIT = 5;  // failures in a row that a session rides out
inline constexpr std::chrono::duration<float> FPS_WINDOW{1.0f};  // shortest frame-rate window
inline constexpr std::size_t READ_BUFFER_SIZE = 1024 * 1024;


// The video steps that other modules provide. Every member may be left empty:
// - new_decoder empty: video messages are read (they keep the session alive) and dropped.
//   Otherwise called once at the start, and again where a key frame must be decoded afresh
//   (media::AccessUnit::restarts_decoding);
// - record empty: no recording. Otherwise called for every access unit (media/access_units.h)
//   before it is decoded, with no lock held (the recording step takes the recorder lock itself);
// - start_screenshot empty: a screenshot request stays pending. Otherwise it starts the thread
//   that writes the full-size picture (rotation applied there) into the folder.
struct SessionMedia {
  std::function<Result<std::unique_ptr<media::VideoDecoder>>()> new_decoder;
  std::function<void(program::SharedState&, std::span<const std::uint8_t> access_unit, std::uint64_t timestamp_us)>
      record;
  std::function<void(RgbaImage, std::uint8_t rotation, std::filesystem::path folder, program::SharedStateHandle)>
      start_screenshot;
};

struct SessionConfig {
  std::chrono::milliseconds read_timeout = READ_TIMEOUT;
  std::chrono::milliseconds handshake_deadline = HANDSHAKE_DEADLINE;
  // Shared by every connection of the listeners that use this configuration.
  std::shared_ptr<PendingHandshakes> pending = std::make_shared<PendingHandshakes>();
  std::chrono::milliseconds wrong_code_delay = WRONG_CODE_DELAY;
  // Waits out the wrong-code delay, under the handshake lock; empty: the connection's thread
  // sleeps. Tests take the delay here to see it asked for and to hold it.
  std::function<void(std::chrono::milliseconds)> sleep;
  SessionMedia media;
  // Shows and raises the main window when a session starts (the window shell provides it);
  // empty: nothing is raised. Called on the connection thread with no lock held.
  std::function<void(program::SharedState&)> show_window;
};

// The whole life of one connection; closes the socket on every path. Success for a wrong code,
// a code check and every clean end; otherwise the error that ended the connection.
Result<> handle_connection(os::Socket socket, const program::SharedStateHandle& state, const SessionConfig& config);

}  // namespace orvelle::link
