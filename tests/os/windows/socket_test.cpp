// Winsock's side of the sockets: the duplicate that a newer phone uses to end an older
// connection, exclusive listening ports, and names resolved through the wide-character calls.
#include "orvelle/os/socket.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "socket_pair.h"

namespace orvelle::os {
namespace {

using namespace std::chrono_literals;

using fixtures::connected_pair;

// The session's takeover: the newer connection shuts the stored duplicate down while the older
// connection's thread waits in a read. The phone sees its stream end and hangs up, which ends
// that read.
TEST(SocketDuplicate, ShuttingItDownEndsThePhonesStreamAndThenTheBlockedRead) {
  auto pair = connected_pair();
  ASSERT_TRUE(pair.server.set_receive_timeout(10s));
  ASSERT_TRUE(pair.client.set_receive_timeout(10s));
  auto copy = pair.server.duplicate();
  ASSERT_TRUE(copy) << copy.error().message();

  Result<> older_read;
  std::thread older([&] {
    std::vector<std::uint8_t> got(1);
    older_read = pair.server.read_exact(got);
  });
  std::this_thread::sleep_for(50ms);
  copy->shutdown_both();
  copy->close();

  std::vector<std::uint8_t> got(1);
  auto phone_read = pair.client.read_some(got);
  ASSERT_TRUE(phone_read) << phone_read.error().message();
  EXPECT_EQ(*phone_read, 0u) << "the phone's stream must end";
  pair.client.close();

  older.join();
  ASSERT_FALSE(older_read);
  EXPECT_EQ(older_read.error().kind(), ErrorKind::EndOfStream) << older_read.error().message();
}

TEST(SocketDuplicate, ShuttingItDownWakesABlockedReadByItself) {
  auto pair = connected_pair();
  // Bounds the wait where the system does not wake the read.
  ASSERT_TRUE(pair.server.set_receive_timeout(2s));
  auto copy = pair.server.duplicate();
  ASSERT_TRUE(copy) << copy.error().message();
  Result<> read;
  std::thread reader([&] {
    std::vector<std::uint8_t> got(1);
    read = pair.server.read_exact(got);
  });
  std::this_thread::sleep_for(50ms);
  copy->shutdown_both();
  reader.join();
  ASSERT_FALSE(read);
  if (read.error().kind() == ErrorKind::TimedOut)
    GTEST_SKIP() << "Wine does not complete a pending receive when another handle of the socket is shut down";
  EXPECT_EQ(read.error().kind(), ErrorKind::EndOfStream) << read.error().message();
}

// The older session may be decoding when the takeover comes; its next read must end at once.
TEST(SocketDuplicate, AReadAfterTheShutdownEndsAtOnce) {
  auto pair = connected_pair();
  ASSERT_TRUE(pair.server.set_receive_timeout(5s));
  auto copy = pair.server.duplicate();
  ASSERT_TRUE(copy);
  copy->shutdown_both();
  // The end of the stream, not the five-second time-out.
  std::vector<std::uint8_t> got(4);
  auto read = pair.server.read_exact(got);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), ErrorKind::EndOfStream) << read.error().message();
}

// A duplicate is a handle of its own: closing the original leaves the connection usable
// through it, and closing the duplicate leaves the original usable.
TEST(SocketDuplicate, EachHandleOutlivesTheOther) {
  auto pair = connected_pair();
  std::vector<std::uint8_t> one{1};
  {
    auto copy = pair.server.duplicate();
    ASSERT_TRUE(copy);
    copy->close();
  }
  ASSERT_TRUE(pair.server.write_all(one));

  auto copy = pair.server.duplicate();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->peer_text(), pair.server.peer_text());
  pair.server.close();
  std::vector<std::uint8_t> two{2};
  ASSERT_TRUE(copy->write_all(two));

  std::vector<std::uint8_t> got(2);
  ASSERT_TRUE(pair.client.read_exact(got));
  EXPECT_EQ(got, (std::vector<std::uint8_t>{1, 2}));
}

struct BindCase {
  const char* held;
  const char* second;
};

class LivePort : public testing::TestWithParam<BindCase> {};

// No other socket may take a port we listen on, whatever address it names.
TEST_P(LivePort, RefusesASecondListener) {
  auto first = Listener::bind(GetParam().held, 0);
  ASSERT_TRUE(first) << first.error().message();
  auto second = Listener::bind(GetParam().second, first->local_port());
  EXPECT_FALSE(second) << GetParam().second << " took the port of " << GetParam().held;
}

INSTANTIATE_TEST_SUITE_P(Addresses, LivePort,
                         testing::Values(BindCase{"127.0.0.1", "127.0.0.1"}, BindCase{"0.0.0.0", "0.0.0.0"},
                                         BindCase{"0.0.0.0", "127.0.0.1"}, BindCase{"127.0.0.1", "0.0.0.0"},
                                         BindCase{"::1", "::1"}, BindCase{"::", "::"}));

TEST(Listener, TakesOnlyNumericAddresses) {
  auto named = Listener::bind("localhost", 0);
  ASSERT_FALSE(named);
  EXPECT_NE(named.error().message().find("not a numeric address"), std::string::npos) << named.error().message();
}

TEST(Connect, ResolvesANameAndTriesItsAddressesInTurn) {
  // localhost may resolve to ::1 first; only the IPv4 address listens.
  auto listener = Listener::bind("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  auto client = connect_tcp("localhost", listener->local_port());
  ASSERT_TRUE(client) << client.error().message();
  auto server = listener->accept();
  ASSERT_TRUE(server);
  EXPECT_EQ(server->peer_text(), "127.0.0.1:" + std::to_string(client->local_port()));
}

TEST(Connect, ANameThatDoesNotResolveAndAClosedPortFail) {
  auto unknown = connect_tcp("no-such-host.invalid", 7100);
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message().find("no-such-host.invalid"), std::string::npos);

  std::uint16_t port;
  {
    auto listener = Listener::bind("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    port = listener->local_port();
  }
  EXPECT_FALSE(connect_tcp("127.0.0.1", port));
}

}  // namespace
}  // namespace orvelle::os
