#include "orvelle/link/server.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_phone.h"

namespace orvelle::testing {
namespace {

std::shared_ptr<CapturedLog> capture(std::string_view target) {
  auto sink = std::make_shared<CapturedLog>();
  log::get(target).sinks().push_back(sink);
  return sink;
}

bool contains(const std::vector<std::string>& lines, std::string_view text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}

class ServerTest : public ConfigDirTest {
 protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    state = std::make_shared<SharedState>();
    state->code.set("1234");
  }
  SharedStateHandle state;
};

// One check handshake through the listener at host:port; the reply byte or nullopt.
std::optional<std::uint8_t> check_code(const char* host, std::uint16_t port, std::string_view code) {
  auto socket = os::connect_tcp(host, port);
  if (!socket) return std::nullopt;
  Phone phone{std::move(*socket)};
  (void)phone.socket.set_receive_timeout(5s);
  phone.hello("Anna", code, /*check=*/true);
  return phone.reply();
}

TEST_F(ServerTest, ListensOnBothFamiliesOnceAndSurvivesGarbage) {
  auto server_lines = server_log_capture();
  server_lines->clear();
  ListenConfig config;
  config.ipv4_address = "127.0.0.1";
  config.ipv6_address = "::1";
  config.port = 0;
  config.session.read_timeout = 1s;
  bool started = false;
  ListenStart first = start_listening(started, state, config);
  EXPECT_TRUE(first.first_call);
  EXPECT_TRUE(started);
  ASSERT_NE(first.port, 0);
  EXPECT_FALSE(start_listening(started, state, config).first_call) << "a second call binds nothing";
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

TEST_F(ServerTest, APortInUseGivesListenFailed) {
  auto gui_lines = capture("orvelle::gui");
  auto holder = os::Listener::bind("127.0.0.1", 0);
  ASSERT_TRUE(holder);
  ListenConfig config;
  config.ipv4_address = "127.0.0.1";
  config.ipv6_address = "::1";
  config.port = holder->local_port();
  bool started = false;
  ListenStart start = start_listening(started, state, config);
  EXPECT_TRUE(start.first_call);
  EXPECT_EQ(start.port, 0);
  ASSERT_TRUE(state->notice.get());
  EXPECT_EQ(state->notice.get()->first, (Notice{Notice::Kind::ListenFailed, ""}));
  auto lines = gui_lines->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("listen: bind 127.0.0.1:")) << lines[0];
  EXPECT_FALSE(start_listening(started, state, config).first_call) << "a failed listen is not retried";
}

// The real port; only inside scripts/netns-run, where nothing can reach a real network.
TEST_F(ServerTest, TheRealPortServesIpv4AndIpv6) {
  if (!std::getenv("ORVELLE_IN_NETNS")) GTEST_SKIP() << "needs scripts/netns-run";
  bool started = false;
  ListenStart start = start_listening(started, state);
  ASSERT_EQ(start.port, SERVER_PORT);
  EXPECT_EQ(check_code("127.0.0.1", SERVER_PORT, "1234"), 0);
  EXPECT_EQ(check_code("::1", SERVER_PORT, " 1234\n"), 0);
  EXPECT_EQ(check_code("::1", SERVER_PORT, "0000"), 1);

  bool second_run = false;  // as a second copy of the program would
  EXPECT_EQ(start_listening(second_run, state).port, 0);
  EXPECT_EQ(state->notice.get()->first.kind, Notice::Kind::ListenFailed);
}

}  // namespace
}  // namespace orvelle::testing
