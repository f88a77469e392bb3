/*
 * Implements the send-test command's planning. It turns the arguments into an address, a code and
 * a frame count, and makes the frame pictures and the JSON handshake. The planner builds the
 * handshake with hello_json only to check that it fits the 16-bit length field. holds_sps scans
 * H.264 byte streams for a sequence parameter set.
 */
#include "send_test.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace orvelle {

namespace {

constexpr std::string_view USAGE = "orvelle send-test HOST[:PORT] CODE [SECONDS]";
constexpr std::uint64_t DEFAULT_SECONDS = 5;
constexpr std::size_t MAX_HELLO_LEN = 65'535;  // the handshake's 16-bit length field
// Appended when the host carries no port of its own.
constexpr std::string_view DEFAULT_PORT = "7100";

// An unsigned 32-bit decimal with an optional leading "+"; anything else is nullopt.
std::optional<std::uint32_t> parse_seconds(std::string_view text) {
  // Only one "+" is removed, and a second sign is refused, so "++5" and "+-5" give nullopt. "+30"
  // gives 30, while "5s" and "4294967296" give nullopt.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::uint8_t> test_pattern(std::uint64_t frame, std::uint32_t width, std::uint32_t height) {
  // The first width * height bytes hold one byte per pixel. The next width * (height / 2) bytes
  // are filled with alternating U and V values.
  std::vector<std::uint8_t> picture(std::size_t{width} * height + std::size_t{width} * (height / 2));
  // The 80-pixel bright bar (value 235) moves 12 pixels per frame and wraps. At width 640 and
  // frame 60 the offset is 80, so pixels 560 to 639 are bright.
  const std::uint64_t offset = frame * 12 % width;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = picture.data() + std::size_t{y} * width;
    for (std::uint32_t x = 0; x < width; ++x) {
      // Outside the bar the value rises by 1 every 10 steps of x + y, starting at 16, giving
      // diagonal bands.
      row[x] = (x + offset) % width < 80 ? 235 : static_cast<std::uint8_t>(((x + y) / 10 + 16) % 256);
    }
  }
  // The i + 1 test writes whole pairs only, so an odd last byte stays 0.
  for (std::size_t i = std::size_t{width} * height; i + 1 < picture.size(); i += 2) {
    picture[i] = TEST_PATTERN_U;
    picture[i + 1] = TEST_PATTERN_V;
  }
  return picture;
}

Result<SendTestPlan> plan_send_test(const std::vector<std::string>& args) {
  if (args.size() < 3) return fail(std::string(USAGE));
  SendTestPlan plan;
  const std::string& host = args[1];
  bool has_port = std::count(host.begin(), host.end(), ':') == 1 && host.find(']') == std::string::npos;
  plan.address = has_port ? host : fmt::format("{}:{}", host, DEFAULT_PORT);
  plan.code = args[2];
  // A missing or unreadable fourth argument quietly falls back to 5 seconds.
  std::optional<std::uint32_t> seconds = args.size() > 3 ? parse_seconds(args[3]) : std::nullopt;
  // The count is taken in 64 bits from the 32-bit number of seconds.
  plan.frames = std::uint64_t{seconds.value_or(DEFAULT_SECONDS)} * TEST_FPS;
  if (hello_json(plan.code).size() > MAX_HELLO_LEN) {
    return fail(fmt::format("code too long: the handshake holds at most {} bytes", MAX_HELLO_LEN));
  }
  return plan;
}

std::string hello_json(std::string_view code) {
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
  // The code "a\"b" gives {"device":"Test sender","code":"a\"b"}.
  std::string out = "{\"device\":";
  quote(out, "Test sender");
  out += ",\"code\":";
  quote(out, code);
  out += '}';
  return out;
}

bool holds_sps(std::span<const std::uint8_t> bytes) {
  // Looks for the start code 00 00 01 followed by a NAL header whose low five bits are 7. A
  // four-byte start code 00 00 00 01 matches through its last three bytes.
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1f) == 7) return true;
  }
  return false;
}

Result<> send_test(const std::vector<std::string>& args) {
  auto plan = plan_send_test(args);
  // Usage and code-length errors reach the caller unchanged.
  if (!plan) return std::unexpected(std::move(plan.error()));
  return fail("the test sender is not built yet");
}

}  // namespace orvelle
