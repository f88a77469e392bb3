#pragma once
// The bytes between a phone and the PC on one TCP connection: the handshake (magic, length,
// Hello JSON), the PC's single reply byte, then a one-way stream of framed messages
// (type byte, big-endian 32-bit length, payload).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvelle/error.h"
#include "orvelle/os/socket.h"

namespace orvelle::link {

inline constexpr std::uint16_t SERVER_PORT = 7100;
inline constexpr std::array<std::uint8_t, 4> HANDSHAKE_MAGIC = {'Q', 'X', 'M', '1'};
inline constexpr std::uint32_t MAX_MESSAGE_LEN = 16 * 1024 * 1024;

struct Hello {
  std::string device;  // kept exactly as sent
  std::string code;    // as typed; the session trims it before comparing
  bool check = false;  // only verify the code, no session
  bool operator==(const Hello&) const = default;
};

enum class HandshakeReply : std::uint8_t { Accepted = 0, WrongCode = 1 };

struct Message {
  struct Video {
    std::uint64_t timestamp_us = 0;
    std::vector<std::uint8_t> access_unit;  // Annex-B NAL units of one picture
    bool operator==(const Video&) const = default;
  };
  struct Orientation {
    std::uint8_t quarter_turns = 0;  // clockwise; may exceed 3 here
    bool operator==(const Orientation&) const = default;
  };
  struct KeepAlive {
    bool operator==(const KeepAlive&) const = default;
  };
  struct End {
    bool operator==(const End&) const = default;
  };
  struct Unknown {
    std::uint8_t type = 0;
    bool operator==(const Unknown&) const = default;
  };
  std::variant<Video, Orientation, KeepAlive, End, Unknown> value;
  bool operator==(const Message&) const = default;
};

// A source of bytes: a socket, a buffer over one, or memory (tests, fuzzing).
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Up to buffer.size() bytes; 0 only at the end of the stream.
  virtual Result<std::size_t> read_some(std::span<std::uint8_t> buffer) = 0;
  // Exactly buffer.size() bytes; ErrorKind::EndOfStream when the stream ends first.
  Result<> read_exact(std::span<std::uint8_t> buffer);
};

// Reads straight from a socket that the caller keeps alive.
class SocketReader final : public ByteReader {
 public:
  explicit SocketReader(os::Socket& socket) : socket_(socket) {}
  Result<std::size_t> read_some(std::span<std::uint8_t> buffer) override { return socket_.read_some(buffer); }

 private:
  os::Socket& socket_;
};

// Buffers another reader so that small headers do not cost one system call each.
class BufferedReader final : public ByteReader {
 public:
  BufferedReader(ByteReader& inner, std::size_t capacity) : inner_(inner), buffer_(capacity) {}
  Result<std::size_t> read_some(std::span<std::uint8_t> buffer) override;
  // The bytes read from the inner reader and not handed out yet.
  std::span<const std::uint8_t> buffered() const { return std::span(buffer_).subspan(begin_, end_ - begin_); }

 private:
  ByteReader& inner_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0, end_ = 0;
};

// Reads from memory; a `chunk` limit makes it hand out few bytes per call, as a network does.
class MemoryReader final : public ByteReader {
 public:
  explicit MemoryReader(std::span<const std::uint8_t> bytes, std::size_t chunk = SIZE_MAX)
      : bytes_(bytes), chunk_(chunk) {}
  Result<std::size_t> read_some(std::span<std::uint8_t> buffer) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t chunk_;
};

// Parses the Hello text: an object {device, code, check?} or an array [device, code, check?].
Result<Hello> parse_hello(std::string_view text);

// Magic, length and Hello. A wrong magic fails with "not an Orvelle client" and reads no more.
Result<Hello> read_hello(ByteReader& reader);

// The phone's side of the handshake.
inline constexpr std::size_t MAX_HELLO_LEN = 65'535;  // the 16-bit length field
// The Hello's text as a phone writes it: {"device":DEVICE,"code":CODE}, with "check":true
// added for a check; bytes are passed on as they stand, control characters escaped.
std::string hello_json(const Hello& hello);
// Magic, length and Hello, then the PC's reply byte: success when accepted, else
// "refused: wrong code" or "refused: busy". A Hello past MAX_HELLO_LEN is refused unsent.
Result<> send_hello(os::Socket& socket, const Hello& hello);

// True when a whole message already waits in the reader's buffer, to be read without waiting.
bool message_waiting(const BufferedReader& reader);

// One message, or Closed when the stream ended before a whole header arrived (a normal end).
struct Closed {};
using ReadOutcome = std::variant<Message, Closed>;
Result<ReadOutcome> read_message(ByteReader& reader);

// Type byte, length and payload as three complete writes. The caller keeps payloads within
// MAX_MESSAGE_LEN.
Result<> write_message(os::Socket& socket, const Message& message);

}  // namespace orvelle::link
