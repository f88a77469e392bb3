/*
 * Reads and writes the link's wire format. A connection opens with the handshake: HANDSHAKE_MAGIC,
 * a two-byte big-endian length and a JSON Hello, answered by one reply byte. After it come
 * messages, each made of a type byte, a four-byte big-endian payload length and the payload; a
 * Video payload starts with an eight-byte big-endian timestamp. read_message works over any
 * ByteReader, such as BufferedReader or MemoryReader, while the writers go straight to an
 * os::Socket.
 */
#include "orvelle/link/protocol.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

#include "orvelle/json.h"
#include "orvelle/read_exact.h"

namespace orvelle::link {

namespace {

enum MessageType : std::uint8_t { VIDEO = 1, ORIENTATION = 2, KEEP_ALIVE = 3, END = 9 };

constexpr std::size_t HEADER_LEN = 5;
constexpr std::size_t TIMESTAMP_LEN = 8;
// The payload buffer starts at this size and at most doubles with the bytes that arrived, so a
// length field alone cannot make us reserve (and zero) memory before the bytes exist.
constexpr std::size_t PAYLOAD_FIRST_STEP = 16 * 1024;

// Most significant byte first: {0x01, 0x02} gives 258.
std::uint64_t big_endian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (std::uint8_t b : bytes) value = (value << 8) | b;
  return value;
}

Result<Hello> hello_from_array(const json::Value& array) {
  // The short form ["phone", "1234"] or ["phone", "1234", true]: device, then code, then the
  // optional check flag.
  if (array.size() < 2 || array.size() > 3) return fail("a Hello array holds two or three elements");
  if (!array[0].is_string()) return fail("\"device\" must be a string");
  if (!array[1].is_string()) return fail("\"code\" must be a string");
  Hello hello{array[0].get<std::string>(), array[1].get<std::string>(), false};
  if (array.size() == 3) {
    if (!array[2].is_boolean()) return fail("\"check\" must be true or false");
    hello.check = array[2].get<bool>();
  }
  return hello;
}

Result<Hello> hello_from_object(const json::Value& object) {
  auto reader = json::ObjectReader::of(object);
  if (!reader) return std::unexpected(reader.error());
  auto device = reader->string("device", false);
  if (!device) return std::unexpected(device.error());
  // Both device and code are required strings.
  if (!*device) return fail("missing \"device\"");
  auto code = reader->string("code", false);
  if (!code) return std::unexpected(code.error());
  if (!*code) return fail("missing \"code\"");
  auto check = reader->boolean("check", false);
  if (!check) return std::unexpected(check.error());
  return Hello{std::move(**device), std::move(**code), *check};
}

Message decode_message(std::uint8_t type, std::vector<std::uint8_t> payload) {
  switch (type) {
    case VIDEO:
      // A Video payload too short for its timestamp, or an Orientation with no byte, comes back as
      // Unknown with its type rather than as an error. Bytes after an Orientation's first one are
      // ignored.
      if (payload.size() < TIMESTAMP_LEN) break;
      {
        std::uint64_t timestamp = big_endian(std::span(payload).first(TIMESTAMP_LEN));
        payload.erase(payload.begin(), payload.begin() + TIMESTAMP_LEN);
        return {Message::Video{timestamp, std::move(payload)}};
      }
    case ORIENTATION:
      if (payload.empty()) break;
      return {Message::Orientation{payload[0]}};
    case KEEP_ALIVE:
      return {Message::KeepAlive{}};
    case END:
      return {Message::End{}};
    // Any other type byte also becomes Unknown, carrying that byte.
    default:
      break;
  }
  return {Message::Unknown{type}};
}

}  // namespace

Result<> ByteReader::read_exact(std::span<std::uint8_t> buffer) { return orvelle::read_exact(*this, buffer); }

Result<std::size_t> BufferedReader::read_some(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return 0;
  // Buffered bytes are handed out first, and the buffer is refilled only once it is empty. So one
  // call returns either buffered bytes or freshly read ones, never both, and may return fewer than
  // asked.
  if (begin_ == end_) {
    // A large request skips the buffer: copying it twice would only cost time.
    if (buffer.size() >= buffer_.size()) return inner_.read_some(buffer);
    auto got = inner_.read_some(buffer_);
    if (!got) return std::unexpected(std::move(got.error()));
    begin_ = 0;
    end_ = *got;
    // The inner reader reported end of stream, and it is passed on as 0.
    if (end_ == 0) return 0;
  }
  std::size_t n = std::min(buffer.size(), end_ - begin_);
  std::memcpy(buffer.data(), buffer_.data() + begin_, n);
  begin_ += n;
  return n;
}

Result<std::size_t> MemoryReader::read_some(std::span<std::uint8_t> buffer) {
  // Hands out at most chunk_ bytes per call, so a reader above it sees the data arrive in pieces.
  // Returns 0 once all bytes are used.
  std::size_t n = std::min({buffer.size(), bytes_.size(), chunk_});
  if (n > 0) std::memcpy(buffer.data(), bytes_.data(), n);
  bytes_ = bytes_.subspan(n);
  return n;
}

Result<Hello> parse_hello(std::string_view text) {
  // Unknown keys are skipped whatever they hold, repeated ones too.
  static constexpr json::KnownKey HELLO_KEYS[] = {{"device"}, {"code"}, {"check"}};
  auto value = json::parse_strict(text, HELLO_KEYS);
  if (!value) return std::unexpected(value.error());
  // An array takes the short form; any other value goes to the object form.
  return value->is_array() ? hello_from_array(*value) : hello_from_object(*value);
}

Result<Hello> read_hello(ByteReader& reader) {
  std::array<std::uint8_t, 4> magic{};
  if (auto read = reader.read_exact(magic); !read) return std::unexpected(read.error());
  // The magic is checked before the length, so a peer speaking another protocol is turned away
  // after four bytes.
  if (magic != HANDSHAKE_MAGIC) return fail("not an Orvelle client");
  std::array<std::uint8_t, 2> length{};
  if (auto read = reader.read_exact(length); !read) return std::unexpected(read.error());
  // The two-byte length caps the text at 65,535 bytes, and the text is read whole before it is
  // parsed.
  std::string text(static_cast<std::size_t>(big_endian(length)), '\0');
  auto bytes = std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  if (auto read = reader.read_exact(bytes); !read) return std::unexpected(read.error());
  return parse_hello(text);
}

std::string hello_json(const Hello& hello) {
  auto quote = [](std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
          if (static_cast<unsigned char>(c) < 0x20) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
          } else {
            out += c;
          }
      }
    }
    out += '"';
  };
  std::string out = "{\"device\":";
  quote(out, hello.device);
  out += ",\"code\":";
  quote(out, hello.code);
  // check is written only when true, and the keys always come in the order device, code, check.
  if (hello.check) out += ",\"check\":true";
  out += '}';
  return out;
}

Result<> send_hello(os::Socket& socket, const Hello& hello) {
  std::string text = hello_json(hello);
  if (text.size() > MAX_HELLO_LEN) return fail(fmt::format("the Hello is longer than {} bytes", MAX_HELLO_LEN));
  auto length = static_cast<std::uint16_t>(text.size());
  const std::uint8_t length_bytes[2] = {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  if (auto sent = socket.write_all(HANDSHAKE_MAGIC); !sent) return sent;
  if (auto sent = socket.write_all(length_bytes); !sent) return sent;
  if (auto sent = socket.write_all(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())); !sent) {
    return sent;
  }
  // Accepted means success. WrongCode and any other byte are failures, and any other byte is
  // reported as busy.
  std::uint8_t reply = 0;
  if (auto read = socket.read_exact(std::span(&reply, 1)); !read) return read;
  if (reply == static_cast<std::uint8_t>(HandshakeReply::Accepted)) return {};
  return fail(fmt::format("refused: {}",
                          reply == static_cast<std::uint8_t>(HandshakeReply::WrongCode) ? "wrong code" : "busy"));
}

bool message_waiting(const BufferedReader& reader) {
  std::span<const std::uint8_t> waiting = reader.buffered();
  if (waiting.size() < HEADER_LEN) return false;
  // True when the buffer already holds a whole message, so read_message would not touch the
  // socket. For example, 5 header bytes announcing 3 payload bytes need 8 buffered bytes.
  return waiting.size() - HEADER_LEN >= big_endian(waiting.subspan(1, 4));
}

Result<ReadOutcome> read_message(ByteReader& reader) {
  std::array<std::uint8_t, HEADER_LEN> header{};
  if (auto read = reader.read_exact(header); !read) {
    // End of stream while reading the header means the peer closed between messages. Inside a
    // payload, it is an error.
    if (read.error().kind() == ErrorKind::EndOfStream) return Closed{};
    return std::unexpected(read.error());
  }
  auto length = static_cast<std::uint32_t>(big_endian(std::span(header).subspan(1)));
  if (length > MAX_MESSAGE_LEN) return fail(fmt::format("message too large ({} bytes)", length));
  std::vector<std::uint8_t> payload;
  std::size_t have = 0;
  while (have < length) {
    // The buffer grows only once it is full. A 100,000-byte payload is read into 16,384 bytes,
    // then 32,768, then 65,536, and finally 100,000.
    if (have == payload.size()) payload.resize(std::min<std::size_t>(length, std::max(PAYLOAD_FIRST_STEP, 2 * have)));
    auto got = reader.read_some(std::span(payload).subspan(have));
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) return fail("unexpected end of stream", ErrorKind::EndOfStream);
    have += *got;
  }
  return decode_message(header[0], std::move(payload));
}

Result<> write_message(os::Socket& socket, const Message& message) {
  std::uint8_t type = 0;
  std::vector<std::uint8_t> payload;
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, Message::Video>) {
          type = VIDEO;
          for (int shift = 56; shift >= 0; shift -= 8)
            payload.push_back(static_cast<std::uint8_t>(m.timestamp_us >> shift));
          payload.insert(payload.end(), m.access_unit.begin(), m.access_unit.end());
        } else if constexpr (std::is_same_v<T, Message::Orientation>) {
          type = ORIENTATION;
          payload.push_back(m.quarter_turns);
        } else if constexpr (std::is_same_v<T, Message::KeepAlive>) {
          type = KEEP_ALIVE;
        } else if constexpr (std::is_same_v<T, Message::End>) {
          type = END;
        } else {
          // An Unknown message is written with its own type and an empty payload.
          type = m.type;
        }
      },
      message.value);
  auto length = static_cast<std::uint32_t>(payload.size());
  std::array<std::uint8_t, 4> length_bytes = {
      static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
      static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  if (auto sent = socket.write_all(std::span(&type, 1)); !sent) return sent;
  if (auto sent = socket.write_all(length_bytes); !sent) return sent;
  // A message with no payload is just the five header bytes.
  if (!payload.empty()) return socket.write_all(payload);
  return {};
}

}  // namespace orvelle::link
