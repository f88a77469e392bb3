/*
 * Tests link::start_listening, which binds the PC's listener on an IPv4 and an IPv6 address and
 * serves connections against the shared code and state. ServerTest gives each test a fresh
 * SharedState with the code 1234 on top of a config directory. check_code makes one check
 * handshake and returns the reply byte, and log captures let the tests read the lines the server
 * writes. The started flag makes start_listening act only on its first call, whether that bind
 * succeeded or failed. A failure leaves port 0 and a ListenFailed notice.
 */
#include "orvelle/link/server.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_phone.h"
#include "orvelle/utf8.h"

namespace orvelle::testing {
namespace {

// Adds a capturing sink to the named log target so the test can read what is logged there.
std::shared_ptr<CapturedLog> capture(std::string_view target) {
  auto sink = std::make_shared<CapturedLog>();
  log::get(target).sinks().push_back(sink);
  return sink;
}

// Exact whole-line match, not a substring.
bool contains(const std::vector<std::string>& lines, std::string_view text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

class ServerTest : public ConfigDirTest {
 protected:
  // The code 1234 is set before any listener starts, so every check_code with that code expects
  // reply 0.
  void SetUp() override {
    ConfigDirTest::SetUp();
    state = std::make_shared<program::SharedState>();
    state->code.set("1234");
  }
  program::SharedStateHandle state;
};

// One check handshake through the listener at host:port; the reply byte or nullopt.
std::optional<std::uint8_t> check_code(const char* host, std::uint16_t port, std::string_view code) {
  // A failed connect returns nullopt, the same as a missing reply.
  auto socket = os::connect_tcp(host, port);
  if (!socket) return std::nullopt;
  Phone phone{std::move(*socket)};
  (void)phone.socket.set_receive_timeout(5s);  // only a guard against a hang
  phone.hello("Anna", code, /*check=*/true);
  return phone.reply();
}

// Port 0 lets the system pick a free port, and both families share it, so each check uses
// first.port. A raw HTTP request must get its socket closed with no reply byte and a log line
// naming the peer. It must set no notice, and the listener must keep serving.
TEST_F(ServerTest, ListensOnBothFamiliesOnceAndSurvivesGarbage) {
  auto server_lines = server_log_capture();
  server_lines->clear();
  link::ListenConfig config;
  config.ipv4_address = "127.0.0.1";
  config.ipv6_address = "::1";
  config.port = 0;
  config.session.read_timeout = 1s;
  bool started = false;
  link::ListenStart first = link::start_listening(started, state, config);
  EXPECT_TRUE(first.first_call);
  EXPECT_TRUE(started);
  ASSERT_NE(first.port, 0);
  EXPECT_FALSE(link::start_listening(started, state, config).first_call) << "a second call binds nothing";
  EXPECT_TRUE(contains(server_lines->lines(), fmt::format("listening on {}", first.port)));

  EXPECT_EQ(check_code("127.0.0.1", first.port, "1234"), 0);
  EXPECT_EQ(check_code("::1", first.port, "1234"), 0);

  auto garbage = os::connect_tcp("127.0.0.1", first.port);
  ASSERT_TRUE(garbage);
  std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_TRUE(garbage->write_all(std::span(reinterpret_cast<const std::uint8_t*>(request.data()), request.size())));
  Phone refused{std::move(*garbage)};
  EXPECT_TRUE(refused.closed_by_pc()) << "closed without a reply byte";
  std::string peer = fmt::format("127.0.0.1:{}", refused.socket.local_port());
  EXPECT_TRUE(eventually([&] { return contains(server_lines->lines(), peer + ": not an Orvelle client"); }));

  EXPECT_EQ(check_code("127.0.0.1", first.port, "1234"), 0) << "still serving";
  EXPECT_FALSE(state->notice.get());
}

// Another listener holds the port, so the bind fails. start_listening then reports port 0, sets a
// ListenFailed notice with an empty name and logs one gui line that starts with the failed IPv4
// address.
TEST_F(ServerTest, APortInUseGivesListenFailed) {
  auto gui_lines = capture("orvelle::gui");
  auto holder = os::Listener::bind("127.0.0.1", 0);
  ASSERT_TRUE(holder);
  link::ListenConfig config;
  config.ipv4_address = "127.0.0.1";
  config.ipv6_address = "::1";
  config.port = holder->local_port();
  bool started = false;
  link::ListenStart start = link::start_listening(started, state, config);
  EXPECT_TRUE(start.first_call);
  EXPECT_EQ(start.port, 0);
  ASSERT_TRUE(state->notice.get());
  EXPECT_EQ(state->notice.get()->first, (program::Notice{program::Notice::Kind::ListenFailed, ""}));
  auto lines = gui_lines->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("listen: bind 127.0.0.1:")) << lines[0];
  EXPECT_FALSE(link::start_listening(started, state, config).first_call) << "a failed listen is not retried";
}

// A line is clean when it is valid UTF-8 and holds no byte below 0x20 and no DEL.
bool is_clean_log_text(const std::string& line) {
  return is_valid_utf8(line) && std::none_of(line.begin(), line.end(),
                                             [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Each hostile Hello gives one short, escaped line: never an echo of the peer's bytes.
TEST_F(ServerTest, HostileHellosGiveOneShortEscapedLineEach) {
  auto server_lines = server_log_capture();
  link::ListenConfig config;
  config.ipv4_address = "127.0.0.1";
  config.ipv6_address = "::1";
  config.port = 0;
  // The read time-out bounds the wait on the unterminated Hello, and the short wrong-code delay
  // makes refusals answer quickly.
  config.session.read_timeout = 2s;
  config.session.wrong_code_delay = 10ms;
  bool started = false;
  link::ListenStart listening = link::start_listening(started, state, config);
  ASSERT_NE(listening.port, 0);

  struct HostileHello {
    const char* name;
    std::string text;
    std::string line_start;  // after the peer's address, or the whole start for a refusal
  };
  const HostileHello cases[] = {
      {"unterminated string of 64 KB", "{\"device\":\"" + std::string(65'500, 'a'), ": invalid JSON at byte"},
      {"raw ESC and BEL in a string", "{\"device\":\"A\x1b[2J\x07\",\"code\":\"1\"}", ": invalid JSON at byte"},
      {"invalid UTF-8 in a string", "{\"device\":\"A\xff\xfe\",\"code\":\"1\"}", ": invalid JSON at byte"},
      {"known key twice", R"({"device":"A","code":"1","code":"2"})", ": repeated key \"code\""},
      {"escaped controls in the name", R"({"device":"A\u001b[2J\u0007\u009b","code":"0000"})",
       "refused A\\x1b[2J\\x07\\u009b: wrong code"},
      {"a name of 60,000 characters", "{\"device\":\"" + std::string(60'000, 'n') + "\",\"code\":\"0000\"}",
       "refused " + std::string(120, 'n') + "\u2026: wrong code"},
  };
  for (const auto& c : cases) {
    server_lines->clear();
    auto socket = os::connect_tcp("127.0.0.1", listening.port);
    ASSERT_TRUE(socket);
    Phone phone{std::move(*socket)};
    std::string peer = fmt::format("127.0.0.1:{}", phone.socket.local_port());
    phone.send_bytes(handshake_bytes(c.text));
    (void)phone.reply();  // the log line is what the case checks
    // Refusal lines begin with "refused"; every other line begins with the peer's address.
    bool refusal = c.line_start.starts_with("refused");
    std::string wanted = refusal ? c.line_start : peer + c.line_start;
    ASSERT_TRUE(eventually([&] {
      auto lines = server_lines->lines();
      return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(wanted); });
    })) << c.name << ": " << (server_lines->lines().empty() ? "" : server_lines->lines().front().substr(0, 300));
    auto lines = server_lines->lines();
    // Exactly one line per Hello, each at most 500 bytes, so nothing like the 64 KB input is
    // echoed.
    EXPECT_EQ(lines.size(), 1u) << c.name;
    for (const auto& line : lines) {
      EXPECT_LE(line.size(), 500u) << c.name;
      EXPECT_TRUE(is_clean_log_text(line)) << c.name << ": " << line.substr(0, 300);
    }
  }
}

// The real port; only inside scripts/netns-run, where nothing can reach a real network.
TEST_F(ServerTest, TheRealPortServesIpv4AndIpv6) {
  // Uses the default configuration and SERVER_PORT. Because the code is trimmed, " 1234\n" is
  // accepted, while "0000" gets reply 1. A second start with a fresh flag finds the port taken and
  // reports ListenFailed.
  if (!std::getenv("ORVELLE_IN_NETNS")) GTEST_SKIP() << "needs scripts/netns-run";
  bool started = false;
  link::ListenStart start = link::start_listening(started, state);
  ASSERT_EQ(start.port, link::SERVER_PORT);
  EXPECT_EQ(check_code("127.0.0.1", link::SERVER_PORT, "1234"), 0);
  EXPECT_EQ(check_code("::1", link::SERVER_PORT, " 1234\n"), 0);
  EXPECT_EQ(check_code("::1", link::SERVER_PORT, "0000"), 1);

  bool second_run = false;  // as a second copy of the program would
  EXPECT_EQ(link::start_listening(second_run, state).port, 0);
  EXPECT_EQ(state->notice.get()->first.kind, program::Notice::Kind::ListenFailed);
}

}  // namespace
}  // namespace orvelle::testing
