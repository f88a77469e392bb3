/*
 * Tests the TCP Socket and Listener wrappers over loopback connections made by connected_pair. The
 * tests cover exact reads up to the end of the stream, receive time-outs and how duplicates share
 * them, writes to a peer that closed, a shutdown from another thread ending a blocked read, and
 * binding one port from both address families. They also check the peer address text for IPv4 and
 * IPv6 and for a socket that is not connected.
 */
#include "orvelle/os/socket.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <vector>

#include "socket_pair.h"

namespace orvelle::os {
namespace {

using namespace std::chrono_literals;

using fixtures::connected_pair;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Socket, ExactReadsSeeEveryByteAndThenTheEnd) {
  auto pair = connected_pair();
  auto sent = bytes("hello, phone");
  ASSERT_TRUE(pair.client.write_all(sent));
  pair.client.close();
  std::vector<std::uint8_t> got(sent.size());
  // read_exact fills the whole buffer, and since the client closed after writing, asking for one
  // more byte fails as EndOfStream rather than as a short read.
  ASSERT_TRUE(pair.server.read_exact(got));
  EXPECT_EQ(got, sent);
  std::vector<std::uint8_t> more(1);
  auto end = pair.server.read_exact(more);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().kind(), ErrorKind::EndOfStream);
}

TEST(Socket, ReceiveTimeOutIsItsOwnKind) {
  auto pair = connected_pair();
  ASSERT_TRUE(pair.server.set_no_delay(true));
  // Nothing is ever sent, so the read waits the 50 ms and must fail with TimedOut rather than a
  // general error.
  ASSERT_TRUE(pair.server.set_receive_timeout(50ms));
  std::vector<std::uint8_t> got(1);
  auto read = pair.server.read_exact(got);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), ErrorKind::TimedOut);
}

TEST(Socket, ReceiveTimeOutReadsBackAsSetAndThroughADuplicate) {
  auto pair = connected_pair();
  // A receive time-out of zero means none is set.
  EXPECT_EQ(pair.server.receive_timeout(), 0ms) << "none at first";
  ASSERT_TRUE(pair.server.set_receive_timeout(10s));
  EXPECT_EQ(pair.server.receive_timeout(), 10s);
  auto copy = pair.server.duplicate();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->receive_timeout(), 10s);
  ASSERT_TRUE(pair.server.set_receive_timeout(0ms));
  // Setting zero on the original shows through the copy, so the time-out belongs to the socket
  // both share, not to either handle.
  EXPECT_EQ(copy->receive_timeout(), 0ms);
}

TEST(Socket, WritingToAPeerThatHungUpFailsWithoutASignal) {
#ifdef SIGPIPE
  // With SIGPIPE at its default this process would die instead of seeing an error.
  auto previous = std::signal(SIGPIPE, SIG_DFL);
#endif
  auto pair = connected_pair();
  pair.server.close();
  std::vector<std::uint8_t> chunk(65536, 1);
  Result<> written;
  // The first writes can still land in the socket buffers before the peer's reset comes back, so
  // up to 100 chunks of 64 KiB are written until one fails.
  for (int i = 0; i < 100 && written; ++i) written = pair.client.write_all(chunk);
  EXPECT_FALSE(written);
#ifdef SIGPIPE
  std::signal(SIGPIPE, previous);
#endif
}

TEST(Socket, ShuttingADuplicateEndsAReadOnAnotherThread) {
  auto pair = connected_pair();
  auto copy = pair.server.duplicate();
  ASSERT_TRUE(copy);
  Result<> read;
  std::thread reader([&] {
    std::vector<std::uint8_t> got(1);
    read = pair.server.read_exact(got);
  });
  // Lets the reader block in read_exact before the duplicate is shut.
  std::this_thread::sleep_for(50ms);
  copy->shutdown_both();
  copy->close();
  reader.join();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), ErrorKind::EndOfStream);
}

TEST(Listener, BothFamiliesShareAPortAndALiveListenerRefusesASecond) {
  auto v4 = Listener::bind("127.0.0.1", 0);
  ASSERT_TRUE(v4);
  // Binding ::1 to the port the IPv4 listener took succeeds, while a second IPv4 bind on that port
  // fails as long as the first listener lives.
  auto v6 = Listener::bind("::1", v4->local_port());
  ASSERT_TRUE(v6) << v6.error().message();
  EXPECT_FALSE(Listener::bind("127.0.0.1", v4->local_port()));

  auto client = connect_tcp("::1", v6->local_port());
  ASSERT_TRUE(client);
  auto server = v6->accept();
  ASSERT_TRUE(server);
  // An IPv6 peer is written in brackets before its port, such as "[::1]:40000".
  EXPECT_EQ(server->peer_text(), "[::1]:" + std::to_string(client->local_port()));
}

TEST(Listener, RebindsWhileOldConnectionsWaitInTimeWait) {
  std::uint16_t port;
  {
    auto pair = connected_pair();
    port = pair.listener.local_port();
    pair.server.close();  // the side that closes first keeps TIME_WAIT
  }
  // Binding the same port again succeeds although the closed connection still waits in TIME_WAIT.
  auto again = Listener::bind("127.0.0.1", port);
  EXPECT_TRUE(again) << again.error().message();
}

TEST(Socket, PeerTextOfIpv4) {
  auto pair = connected_pair();
  EXPECT_EQ(pair.server.peer_text(), "127.0.0.1:" + std::to_string(pair.client.local_port()));
  // A default-constructed Socket has no peer, so its text is empty and peer() gives nothing.
  EXPECT_EQ(Socket().peer_text(), "");
  ASSERT_TRUE(pair.server.peer());
  EXPECT_EQ(pair.server.peer()->address, IpAddress::v4(127, 0, 0, 1));
  EXPECT_FALSE(Socket().peer());
}

}  // namespace
}  // namespace orvelle::os
