#pragma once
// The test sender: plays the phone's part of the stream protocol with synthetic video.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvelle/error.h"
#include "orvelle/os/socket.h"

namespace orvelle::link {

constexpr std::uint32_t TEST_WIDTH = 1280;
constexpr std::uint32_t TEST_HEIGHT = 720;
constexpr std::uint32_t TEST_FPS = 30;
constexpr std::int64_t TEST_FRAME_DURATION = 333'333;  // 100-ns units
constexpr std::uint32_t TEST_BIT_RATE = 4'000'000;
constexpr std::uint8_t TEST_PATTERN_U = 100;
constexpr std::uint8_t TEST_PATTERN_V = 160;

// Frame i of the moving pattern as NV12 (rows without padding): a white bar 80 columns wide
// moving 12 columns per frame over a diagonal ramp, every chroma pair (100, 160).
std::vector<std::uint8_t> test_pattern(std::uint64_t frame, std::uint32_t width = TEST_WIDTH,
                                       std::uint32_t height = TEST_HEIGHT);

struct SendTestPlan {
  std::string address;  // host and port, as given to name resolution
  std::string code;
  std::uint64_t frames = 150;
};

// Reads "send-test" HOST CODE [SECONDS]; fails with the usage text when HOST or CODE is
// missing, and refuses a CODE that does not fit the handshake's length field.
Result<SendTestPlan> plan_send_test(const std::vector<std::string>& args);

// True when the Annex B bytes hold a sequence parameter set.
bool holds_sps(std::span<const std::uint8_t> bytes);

// "host:port" to connect_tcp's host and port (brackets around an IPv6 host removed); a port
// that is no 16-bit decimal fails with "invalid port value".
Result<std::pair<std::string, std::uint16_t>> split_address(std::string_view address);

// Runs the sender and prints its result line; errors go to the entry point.
Result<> send_test(const std::vector<std::string>& args);

}  // namespace orvelle::link
