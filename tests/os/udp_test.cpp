// Multicast UDP sockets, run in the private network namespace (loopback only), where a fixed
// port is safe.
#include "orvelle/os/udp.h"

#include "orvelle/os/interfaces.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvelle::os {
namespace {

using namespace std::chrono_literals;

// One fixed port shared by all the tests below, so the multicast sockets they open bind the same
// number.
constexpr std::uint16_t PORT = 45353;

const IpAddress LOOPBACK_V4 = IpAddress::v4(127, 0, 0, 1);
const IpAddress LOOPBACK_V6 = IpAddress::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
const IpAddress GROUP_V4 = IpAddress::v4(224, 0, 0, 251);
const IpAddress GROUP_V6 = IpAddress::v6({0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfb});

class Udp : public testing::TestWithParam<IpFamily> {
 protected:
  void SetUp() override {
    // Refuses to run outside the private namespace, which the runner script marks with
    // ORVELLE_IN_NETNS.
    ASSERT_NE(std::getenv("ORVELLE_IN_NETNS"), nullptr) << "run through scripts/netns-run";
  }
  IpFamily family() const { return GetParam(); }
  // The test parameter picks the loopback address and the multicast group of the family under
  // test.
  const IpAddress& loopback() const { return family() == IpFamily::V4 ? LOOPBACK_V4 : LOOPBACK_V6; }
  const IpAddress& group() const { return family() == IpFamily::V4 ? GROUP_V4 : GROUP_V6; }
};

// Waits for the first datagram on any of the sockets.
struct Arrival {
  std::size_t socket = 0;
  Datagram datagram;
  std::vector<std::uint8_t> bytes;
};

// Waits up to within for any of the sockets to become readable, then receives from the readable
// ones in order and returns the first datagram, with the index of its socket. It returns nothing
// on a failed wait or receive, which also records a test failure, and nothing when no readable
// socket had a datagram.
std::optional<Arrival> first_arrival(std::vector<UdpSocket*> sockets, std::chrono::milliseconds within) {
  auto readable = UdpSocket::wait_readable(sockets, within);
  if (!readable) {
    ADD_FAILURE() << readable.error().message();
    return std::nullopt;
  }
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (!(*readable)[i]) continue;
    std::vector<std::uint8_t> buffer(1500);
    auto received = sockets[i]->receive(buffer);
    if (!received) {
      ADD_FAILURE() << received.error().message();
      return std::nullopt;
    }
    // A readable socket can still yield no datagram, so the search goes on to the next socket.
    if (!received->has_value()) continue;
    // Cuts the 1500-byte buffer down to the size of the datagram actually received.
    buffer.resize((*received)->size);
    return Arrival{i, **received, buffer};
  }
  return std::nullopt;
}

TEST_P(Udp, TwoSocketsShareThePortAndADatagramComesBackOverLoopback) {
  auto first = UdpSocket::open_multicast(family(), PORT);
  ASSERT_TRUE(first) << first.error().message();
  auto second = UdpSocket::open_multicast(family(), PORT);
  ASSERT_TRUE(second) << "the port must be shared: " << second.error().message();

  std::vector<std::uint8_t> query{0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
  // first is bound to PORT, so the datagram comes back with PORT as its source port, whichever
  // socket receives it.
  ASSERT_TRUE(first->send_to(query, {loopback(), PORT}, 0));
  // Which of two sockets sharing a port gets a unicast datagram is the system's choice.
  auto arrival = first_arrival({&*first, &*second}, 2s);
  ASSERT_TRUE(arrival) << "no datagram came back";
  EXPECT_EQ(arrival->bytes, query);
  EXPECT_EQ(arrival->datagram.source.address, loopback());
  EXPECT_EQ(arrival->datagram.source.port, PORT);
  // The receive reports the interface the datagram came in on, and zero would mean none was
  // reported.
  EXPECT_NE(arrival->datagram.interface_index, 0u) << "the arrival interface must be reported";
}

TEST_P(Udp, NothingWaitingIsNoDatagramAndNoWaitEndsEarly) {
  auto socket = UdpSocket::open_multicast(family(), PORT);
  ASSERT_TRUE(socket) << socket.error().message();
  std::vector<std::uint8_t> buffer(1500);
  // Receiving with nothing queued succeeds with an empty optional instead of failing or blocking.
  auto received = socket->receive(buffer);
  ASSERT_TRUE(received) << received.error().message();
  EXPECT_FALSE(received->has_value());

  UdpSocket closed;
  std::vector<UdpSocket*> sockets{&*socket, &closed, nullptr};
  auto readable = UdpSocket::wait_readable(sockets, 100ms);
  ASSERT_TRUE(readable) << readable.error().message();
  // wait_readable gives one flag per entry, and a default-constructed socket or a null entry is
  // never readable.
  EXPECT_EQ(*readable, (std::vector<bool>{false, false, false}));

  // A wait ends with the datagram sent while it waits, not before: neither the closed socket
  // nor the empty place wakes it. The sender is on another port, so only `socket` gets it.
  auto sender = UdpSocket::open_multicast(family(), PORT + 1);
  // Bound to PORT + 1, the sender shares no port with socket, so only socket can receive its
  // datagram.
  ASSERT_TRUE(sender) << sender.error().message();
  std::vector<std::uint8_t> datagram{7};
  std::thread later([&] {
    std::this_thread::sleep_for(100ms);  // a wait that ended at once would have ended by now
    EXPECT_TRUE(sender->send_to(datagram, {loopback(), PORT}, 0));
  });
  readable = UdpSocket::wait_readable(sockets, 60s);  // only a hang
  later.join();
  ASSERT_TRUE(readable) << readable.error().message();
  // Only the first entry may be readable, and only once the datagram sent after 100 ms has come
  // in.
  EXPECT_EQ(*readable, (std::vector<bool>{true, false, false})) << "the wait ended before the datagram came";
}

TEST_P(Udp, ADatagramLargerThanTheBufferIsDroppedForTheNext) {
  auto socket = UdpSocket::open_multicast(family(), PORT);
  ASSERT_TRUE(socket) << socket.error().message();
  // The 600-byte datagram cannot fit the 100-byte buffer used below, while the 3-byte one can.
  std::vector<std::uint8_t> large(600, 0xaa);
  std::vector<std::uint8_t> small{1, 2, 3};
  ASSERT_TRUE(socket->send_to(large, {loopback(), PORT}, 0));
  ASSERT_TRUE(socket->send_to(small, {loopback(), PORT}, 0));
  std::vector<UdpSocket*> sockets{&*socket};
  ASSERT_TRUE(UdpSocket::wait_readable(sockets, 2s));
  std::this_thread::sleep_for(50ms);  // both datagrams queued

  std::vector<std::uint8_t> buffer(100);
  auto received = socket->receive(buffer);
  ASSERT_TRUE(received) << received.error().message();
  ASSERT_TRUE(received->has_value());
  // The datagram that did not fit is dropped, and the same receive call returns the next one, of 3
  // bytes.
  EXPECT_EQ((*received)->size, small.size());
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 3), small);
}

TEST_P(Udp, AddressesOfTheOtherFamilyAreRefused) {
  auto socket = UdpSocket::open_multicast(family(), PORT);
  ASSERT_TRUE(socket) << socket.error().message();
  const IpAddress& other_loopback = family() == IpFamily::V4 ? LOOPBACK_V6 : LOOPBACK_V4;
  const IpAddress& other_group = family() == IpFamily::V4 ? GROUP_V6 : GROUP_V4;
  std::vector<std::uint8_t> bytes{1};
  // A socket of one family refuses both a destination and a group of the other family.
  EXPECT_FALSE(socket->send_to(bytes, {other_loopback, PORT}, 0));
  EXPECT_FALSE(socket->join_group(other_group, 1));
}

// The group's datagrams loop back to the sender's own socket on every interface it joined.
TEST_P(Udp, AJoinedGroupLoopsItsDatagramsBack) {
  auto interfaces = multicast_interfaces();
  ASSERT_TRUE(interfaces) << interfaces.error().message();
  // Linux's loopback carries IPv4 multicast once enabled, but has no route for IPv6 groups.
  const NetworkInterface* usable = nullptr;
  for (const NetworkInterface& entry : *interfaces) {
    for (const InterfaceAddress& address : entry.addresses) {
      if (address.address.family == family() && address.address != LOOPBACK_V6) usable = &entry;
    }
    if (usable) break;
  }
  if (usable == nullptr)
    GTEST_SKIP() << "no multicast interface of this family (Wine lists none in the private namespace; "
                    "loopback has no IPv6 multicast route)";

  auto socket = UdpSocket::open_multicast(family(), PORT);
  ASSERT_TRUE(socket) << socket.error().message();
  ASSERT_TRUE(socket->join_group(group(), usable->index)) << usable->name;
  std::vector<std::uint8_t> announcement{0x00, 0x00, 0x84, 0x00};
  // Sends to the group through the chosen interface, on which the socket has just joined.
  ASSERT_TRUE(socket->send_to(announcement, {group(), PORT}, usable->index));
  auto arrival = first_arrival({&*socket}, 2s);
  ASSERT_TRUE(arrival) << "the group's datagram did not loop back on " << usable->name;
  EXPECT_EQ(arrival->bytes, announcement);
  // The datagram must be reported as arriving on the interface it was sent out of.
  EXPECT_EQ(arrival->datagram.interface_index, usable->index);
  EXPECT_TRUE(socket->leave_group(group(), usable->index));
}

// Names the instances V4 and V6 after the family each one runs with.
INSTANTIATE_TEST_SUITE_P(Families, Udp, testing::Values(IpFamily::V4, IpFamily::V6),
                         [](const auto& info) { return info.param == IpFamily::V4 ? "V4" : "V6"; });

struct TextCase {
  IpAddress address;
  const char* text;
};

class AddressText : public testing::TestWithParam<TextCase> {};

TEST_P(AddressText, IsTheUsualNotation) { EXPECT_EQ(GetParam().address.to_string(), GetParam().text); }

// The cases cover zero compression: the longest run of zero groups becomes "::", the first of two
// equal runs wins, a lone zero group stays written, IPv4-mapped addresses end in dotted form, and
// a scope id follows "%".
INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressText,
    testing::Values(TextCase{IpAddress::v4(192, 168, 1, 20), "192.168.1.20"}, TextCase{GROUP_V6, "ff02::fb"},
                    TextCase{IpAddress::v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 1}, 7),
                             "fe80::1234:0:0:1%7"},
                    TextCase{LOOPBACK_V6, "::1"}, TextCase{IpAddress::v6({}), "::"},
                    TextCase{IpAddress::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}), "2001:db8:0:0:1::"},
                    TextCase{IpAddress::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}),
                             "2001:db8::1:0:0:1"},  // of two runs alike, the first
                    TextCase{IpAddress::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}),
                             "2001:db8:0:1:1:1:1:1"},  // a single zero group stays
                    TextCase{IpAddress::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 33}), "::ffff:192.0.2.33"},
                    TextCase{IpAddress::v6({0xab, 0xcd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "abcd::"}));

TEST(AddressText, AnEndpointBracketsAnIpv6Address) {
  EXPECT_EQ((Endpoint{IpAddress::v4(127, 0, 0, 2), 7100}.to_string()), "127.0.0.2:7100");
  EXPECT_EQ((Endpoint{LOOPBACK_V6, 5353}.to_string()), "[::1]:5353");
  // The scope id goes inside the brackets, before the port.
  EXPECT_EQ((Endpoint{IpAddress::v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 3), 1}.to_string()),
            "[fe80::1%3]:1");
}

TEST(AddressClass, MulticastLinkLocalAndPrefixes) {
  const auto link_local = IpAddress::v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 1}, 7);
  struct Case {
    IpAddress address;
    bool multicast;
    bool v6_link_local;
  };
  const Case cases[] = {
      {IpAddress::v4(224, 0, 0, 251), true, false},  {IpAddress::v4(239, 255, 255, 250), true, false},
      {IpAddress::v4(240, 0, 0, 1), false, false},   {IpAddress::v4(223, 255, 255, 255), false, false},
      {GROUP_V6, true, false},                       {link_local, false, true},
      {LOOPBACK_V6, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.address.is_multicast(), c.multicast) << c.address.to_string();
    EXPECT_EQ(c.address.is_v6_link_local(), c.v6_link_local) << c.address.to_string();
  }
  const auto home = IpAddress::v4(192, 168, 1, 20);
  EXPECT_TRUE(home.same_prefix(IpAddress::v4(192, 168, 1, 200), 24));
  EXPECT_FALSE(home.same_prefix(IpAddress::v4(192, 168, 2, 20), 24));
  // With 22 bits the third octet keeps only its top six: 1 and 3 are both 000000 there, while 4 is
  // 000001 and falls outside.
  EXPECT_TRUE(home.same_prefix(IpAddress::v4(192, 168, 3, 20), 22));  // 192.168.0.0/22
  EXPECT_FALSE(home.same_prefix(IpAddress::v4(192, 168, 4, 20), 22));
  // A prefix length of zero compares no bits, so any IPv4 address matches.
  EXPECT_TRUE(home.same_prefix(IpAddress::v4(10, 0, 0, 1), 0));
  EXPECT_TRUE(home.same_prefix(home, 99));  // past the length: the whole address
  EXPECT_FALSE(home.same_prefix(LOOPBACK_V6, 0));  // never across families
}

}  // namespace
}  // namespace orvelle::os
