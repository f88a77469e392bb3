/*
 * Implements the send-test command, which acts as a phone. It parses HOST[:PORT] CODE [SECONDS],
 * connects, sends the Hello and waits for acceptance. It then encodes a moving NV12 test pattern
 * with the system H.264 encoder and sends each encoded sample as a Video message in real time,
 * ending with an End message.
 */
#include "orvelle/link/phone_sender.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <thread>

#include "orvelle/os/h264.h"
#include "orvelle/os/socket.h"
#include "orvelle/link/protocol.h"

namespace orvelle::link {

namespace {

constexpr std::string_view USAGE = "orvelle send-test HOST[:PORT] CODE [SECONDS]";
constexpr std::uint64_t DEFAULT_SECONDS = 5;

// An unsigned 32-bit decimal with an optional leading "+"; anything else is nullopt.
std::optional<std::uint32_t> parse_seconds(std::string_view text) {
  // One leading "+" is allowed: "+5" gives 5, while "++5", "-1", "5s" and values above 4294967295
  // give nullopt.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Hello sender_hello(const std::string& code) { return Hello{"Test sender", code, false}; }

}  // namespace

std::vector<std::uint8_t> test_pattern(std::uint64_t frame, std::uint32_t width, std::uint32_t height) {
  // NV12 layout: a full-size luma plane, followed by half as many rows of interleaved U and V
  // bytes.
  std::vector<std::uint8_t> picture(std::size_t{width} * height + std::size_t{width} * (height / 2));
  // Row y of the ramp is the ramp line from position y on; rows are copied, not computed,
  // so that the sender keeps pace even in a debug build.
  std::vector<std::uint8_t> ramp(std::size_t{width} + height);
  // The value steps up every ten positions from 16 and wraps past 255. Starting each row one
  // position later makes the bands run diagonally.
  for (std::size_t t = 0; t < ramp.size(); ++t) ramp[t] = static_cast<std::uint8_t>((t / 10 + 16) % 256);
  // The bright bar, 80 pixels wide, moves left 12 pixels a frame and wraps. At width 640, frame 0
  // starts it at 0 and frame 1 at 628, so it covers 628..639 and 0..67.
  const auto bar_start = static_cast<std::uint32_t>((width - frame * 12 % width) % width);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = picture.data() + std::size_t{y} * width;
    std::memcpy(row, ramp.data() + y, width);
    for (std::uint32_t k = 0; k < std::min<std::uint32_t>(80, width); ++k) row[(bar_start + k) % width] = 235;
  }
  std::uint8_t* chroma = picture.data() + std::size_t{width} * height;
  // Only the first chroma row is filled pair by pair; the remaining rows copy it.
  for (std::uint32_t x = 0; x + 1 < width; x += 2) {
    chroma[x] = TEST_PATTERN_U;
    chroma[x + 1] = TEST_PATTERN_V;
  }
  for (std::uint32_t k = 1; k < height / 2; ++k) std::memcpy(chroma + std::size_t{k} * width, chroma, width);
  return picture;
}

Result<SendTestPlan> plan_send_test(const std::vector<std::string>& args) {
  if (args.size() < 3) return fail(std::string(USAGE));
  SendTestPlan plan;
  const std::string& host = args[1];
  // A single colon and no bracket means a port was given, as in "host:9000". "::1" has two colons,
  // so it becomes "::1:PORT", which split_address still splits at the last colon.
  bool has_port = std::count(host.begin(), host.end(), ':') == 1 && host.find(']') == std::string::npos;
  // A bracketed IPv6 address with its port is taken as it stands too.
  bool bracketed_with_port = host.starts_with('[') && host.find("]:") != std::string::npos;
  plan.address = has_port || bracketed_with_port ? host : fmt::format("{}:{}", host, SERVER_PORT);
  plan.code = args[2];
  // A missing or unparsable SECONDS falls back to five seconds.
  std::optional<std::uint32_t> seconds = args.size() > 3 ? parse_seconds(args[3]) : std::nullopt;
  plan.frames = std::uint64_t{seconds.value_or(DEFAULT_SECONDS)} * TEST_FPS;
  // Fails before any connection is made when the code would make the Hello longer than the
  // handshake allows.
  if (hello_json(sender_hello(plan.code)).size() > MAX_HELLO_LEN) {
    return fail(fmt::format("code too long: the handshake holds at most {} bytes", MAX_HELLO_LEN));
  }
  return plan;
}

bool holds_sps(std::span<const std::uint8_t> bytes) {
  // Looks for a three-byte start code followed by a NAL header of type 7, a sequence parameter
  // set. A four-byte start code is found through its last three bytes.
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && (bytes[i + 3] & 0x1f) == 7) return true;
  }
  return false;
}

Result<std::pair<std::string, std::uint16_t>> split_address(std::string_view address) {
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return fail("invalid port value");
  std::string_view host = address.substr(0, colon), port_text = address.substr(colon + 1);
  std::uint16_t port = 0;
  auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The port must be all digits and fit 16 bits, so "host:" and "host:70000" fail. Brackets are
  // then stripped only as a pair: "[::1]:9000" gives "::1" and 9000.
  if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size()) {
    return fail("invalid port value");
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::pair{std::string(host), port};
}

Result<> send_test(const std::vector<std::string>& args) {
  auto plan = plan_send_test(args);
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto target = split_address(plan->address);
  if (!target) return std::unexpected(std::move(target.error()));
  auto socket = os::connect_tcp(target->first, target->second);
  if (!socket) return std::unexpected(std::move(socket.error()));
  if (auto set = socket->set_no_delay(true); !set) return set;
  if (auto shaken = send_hello(*socket, sender_hello(plan->code)); !shaken) return shaken;
  if (auto started = os::start_media(); !started) return started;

  os::H264EncoderSettings settings;
  settings.width = TEST_WIDTH;
  settings.height = TEST_HEIGHT;
  settings.frame_rate = TEST_FPS;
  settings.bit_rate = TEST_BIT_RATE;
  settings.key_frame_interval = TEST_FPS;  // one IDR a second, where a recording can start
  auto encoder = os::H264EncoderTransform::create(settings);
  if (!encoder) return std::unexpected(std::move(encoder.error()));
  const std::vector<std::uint8_t> header = (*encoder)->sequence_header();

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  std::uint32_t sent = 0;
  // Frame i is due at start + (i+1)/TEST_FPS. At 30 frames a second, the third frame (i = 2)
  // sleeps until start + 0.1 s.
  for (std::uint64_t i = 0; i < plan->frames; ++i) {
    const auto time = static_cast<std::int64_t>(i) * TEST_FRAME_DURATION;
    if (auto given = (*encoder)->process_input(test_pattern(i), time, TEST_FRAME_DURATION); !given) return given;
    std::vector<Message> ready;
    while (true) {
      auto sample = (*encoder)->process_output();
      if (!sample) return std::unexpected(std::move(sample.error()));
      if (!*sample) break;
      Message::Video video;
      // Falls back to the input time when the sample has none. Dividing by 10 turns the encoder's
      // time units into the microseconds of timestamp_us.
      video.timestamp_us = static_cast<std::uint64_t>((*sample)->time.value_or(time) / 10);
      // A key frame without its own parameter sets gets the encoder's sequence header in front, so
      // a receiver can start decoding at any key frame.
      if ((*sample)->key_frame && !header.empty() && !holds_sps((*sample)->bytes)) {
        video.access_unit = header;
      }
      video.access_unit.insert(video.access_unit.end(), (*sample)->bytes.begin(), (*sample)->bytes.end());
      ready.push_back(Message{std::move(video)});
    }
    for (const Message& message : ready) {
      if (auto written = write_message(*socket, message); !written) return written;
      ++sent;
    }
    // Against one start time, so that a slow frame is made up by the next one and no drift adds up.
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(static_cast<double>(i + 1) / TEST_FPS)));
  }
  if (auto written = write_message(*socket, Message{Message::End{}}); !written) return written;
  float elapsed = std::chrono::duration<float>(Clock::now() - start).count();
  std::fputs(fmt::format("sent {} frames in {:.1f} s\n", sent, elapsed).c_str(), stdout);
  std::fflush(stdout);
  return {};
}

}  // namespace orvelle::link
