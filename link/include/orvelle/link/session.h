#pragma once
// One phone connection from the accepted socket to its close: socket options, handshake,
// code check with its wrong-code throttle, takeover of an older session, the message loop
// and the session end with its notice. Runs on the connection's own thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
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
// - screenshot empty: a screenshot request stays pending. Otherwise called after every decode
//   that yielded a picture, with no lock held (the screenshot step takes the request lock
//   itself), with the way to that picture at full size.
struct SessionMedia {
  std::function<Result<std::unique_ptr<media::VideoDecoder>>()> new_decoder;
  std::function<void(program::SharedState&, std::span<const std::uint8_t> access_unit, std::uint64_t timestamp_us)>
      record;
  std::function<void(const program::SharedStateHandle&, const std::function<RgbaImage()>& full_size_picture)>
      screenshot;
};

struct SessionConfig {
  std::chrono::milliseconds read_timeout = READ_TIMEOUT;
  std::chrono::milliseconds handshake_deadline = HANDSHAKE_DEADLINE;
  // Shared by every connection of the listeners that use this configuration.
  std::shared_ptr<PendingHandshakes> pending = std::make_shared<PendingHandshakes>();
  std::chrono::milliseconds wrong_code_delay = WRONG_CODE_DELAY;
  SessionMedia media;
};

// The whole life of one connection; closes the socket on every path. Success for a wrong code,
// a code check and every clean end; otherwise the error that ended the connection.
Result<> handle_connection(os::Socket socket, const program::SharedStateHandle& state, const SessionConfig& config);

}  // namespace orvelle::link
