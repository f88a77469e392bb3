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
#include "orvelle/os/socket.h"
#include "orvelle/program/shared_state.h"

namespace orvelle::link {

inline constexpr std::chrono::milliseconds READ_TIMEOUT{10'000};
// From the first byte read to the whole Hello, however slowly the bytes trickle in.
inline constexpr std::chrono::milliseconds HANDSHAKE_DEADLINE{10'000};
inline constexpr std::chrono::milliseconds WRONG_CODE_DELAY{1'000};
inline constexpr std::uint32_t WRONG_CODE_LIMIT = 10;
inline constexpr int DECODE_RETRY_LIMIT = 5;  // failures in a row answered with a new decoder
inline constexpr std::chrono::duration<float> FPS_WINDOW{1.0f};  // shortest frame-rate window
inline constexpr std::size_t READ_BUFFER_SIZE = 1024 * 1024;


// A decoder for one session, owned by the connection thread.
class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;
  // Feeds one access unit (time in 100-nanosecond units) and drains every picture it yields.
  // True when at least one came out; the last one is kept for the calls below.
  virtual Result<bool> decode(std::span<const std::uint8_t> access_unit, std::int64_t time_100ns) = 0;
  // The decoded size of the last picture.
  virtual std::pair<std::uint32_t, std::uint32_t> picture_size() const = 0;
  // The last picture as RGBA, each side scaled down by 2^shift (at least 1 pixel), into `out`:
  // resized to it, every byte written, so a reused buffer costs no allocation. Returns the size.
  virtual std::pair<std::uint32_t, std::uint32_t> to_rgba(std::uint32_t shift, PixelBuffer& out) const = 0;
  // What the decoder that replaces this one after a failure must be given before the next
  // key frame (a phone sends its parameter sets once, not with every key frame); as bytes,
  // so that a decoder wrapped in another passes it along unread.
  virtual std::vector<std::uint8_t> parameter_sets() const { return {}; }
  virtual void adopt_parameter_sets(std::span<const std::uint8_t> sets) { (void)sets; }
};

// The video steps that other modules provide. Every member may be left empty:
// - new_decoder empty: video messages are read (they keep the session alive) and dropped;
// - record empty: no recording. Otherwise called for every video message before it is
//   decoded, with no lock held (the recording step takes the recorder lock itself);
// - screenshot empty: a screenshot request stays pending. Otherwise called after every decode
//   that yielded a picture, with no lock held (the screenshot step takes the request lock
//   itself), with the way to that picture at full size.
struct SessionMedia {
  std::function<Result<std::unique_ptr<VideoDecoder>>()> new_decoder;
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
