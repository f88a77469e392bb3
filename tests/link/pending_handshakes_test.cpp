/*
 * Tests the table of connections that have not yet given the code. It checks which connection is
 * dropped when arrivals pass the limits, and the turn each Hello takes before its check. It also
 * covers the hold after a wrong code and how accepts wait while dropped connections end. Every
 * entry is a real connected socket pair joined through join_all. Waits run on their own threads,
 * and the tests poll checking() to know a waiter is queued before the next step.
 */
#include "orvelle/link/pending_handshakes.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "socket_pair.h"

namespace orvelle::link {
namespace {

using namespace std::chrono_literals;
using os::IpAddress;

const IpAddress A = IpAddress::v4(10, 0, 0, 1);
const IpAddress B = IpAddress::v4(10, 0, 0, 2);
const IpAddress C = IpAddress::v4(10, 0, 0, 3);

// One connection without the code: its PC side in the table, its phone side to watch.
struct Peer {
  os::fixtures::Pair pair = os::fixtures::connected_pair();
  std::unique_ptr<PendingHandshakes::Ticket> ticket;

  // True when the PC side was shut down (the phone reads the end of the stream).
  bool shut_down(std::chrono::milliseconds wait = 20s) {
    (void)pair.client.set_receive_timeout(wait);
    std::uint8_t byte = 0;
    auto got = pair.client.read_some(std::span(&byte, 1));
    // True only when the read returns zero bytes, the end of the stream; a timeout or error gives
    // false.
    return got && *got == 0;
  }
};

std::vector<std::unique_ptr<Peer>> join_all(PendingHandshakes& pending, const std::vector<IpAddress>& addresses) {
  // Each Peer is heap-held, so its sockets and ticket keep their addresses while the vector grows.
  // Arrivals join in the order given.
  std::vector<std::unique_ptr<Peer>> peers;
  for (const IpAddress& address : addresses) {
    peers.push_back(std::make_unique<Peer>());
    peers.back()->ticket = pending.join(peers.back()->pair.server, address);
  }
  return peers;
}

std::vector<bool> dropped(const std::vector<std::unique_ptr<Peer>>& peers) {
  std::vector<bool> out;
  for (const auto& peer : peers) out.push_back(peer->ticket->dropped());
  return out;
}

TEST(PendingHandshakes, WhoMakesRoomForANewcomer) {
  struct Case {
    const char* name;
    HandshakeLimits limits;
    std::vector<IpAddress> arrivals;
    std::vector<bool> dropped;  // of each arrival, once all have arrived
  };
  // In the first case, A's third Hello passes 2 and A's oldest goes. In the second, five arrivals
  // pass 4 and A, holding three, loses its oldest. In the third, four pass 3 and A again loses its
  // oldest, which leaves B's only one.
  const Case cases[] = {
      {"an address past its own limit drops its own oldest", {8, 2, 2}, {A, B, A, A}, {true, false, false, false}},
      {"past the limit for everyone, the address holding the most", {4, 4, 2}, {A, B, A, A, C},
       {true, false, false, false, false}},
      {"a newcomer of the heaviest address pushes out its own", {3, 3, 2}, {B, A, A, A}, {false, true, false, false}},
      {"under the limits nobody goes", {4, 4, 2}, {A, B, C, A}, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    PendingHandshakes pending(c.limits);
    auto peers = join_all(pending, c.arrivals);
    EXPECT_EQ(dropped(peers), c.dropped) << c.name;
    for (std::size_t i = 0; i < peers.size(); ++i) {
      if (c.dropped[i]) {
        // A dropped ticket also shuts the PC side of its socket, which the phone side reads as end
        // of stream.
        EXPECT_TRUE(peers[i]->shut_down()) << c.name << " " << i;
      }
    }
  }
}

TEST(PendingHandshakes, AHelloOfAnotherAddressWaitingForItsTurnIsNeverPushedOut) {
  PendingHandshakes pending(HandshakeLimits{2, 2, 2});
  auto peers = join_all(pending, {A, B});
  ASSERT_TRUE(peers[0]->ticket->wait_for_turn());  // A's check is under way
  auto b_turn = std::async(std::launch::async, [&] { return peers[1]->ticket->wait_for_turn(); });
  // Polls until B counts as checking, that is, waiting for its turn, before C arrives. The 20 s
  // bound keeps a hang from stalling the run.
  ASSERT_TRUE(std::async(std::launch::async, [&] {
                while (pending.checking() != 2) std::this_thread::sleep_for(1ms);
                return true;
              }).wait_for(20s) == std::future_status::ready);

  auto late = join_all(pending, {C});
  EXPECT_TRUE(late[0]->ticket->dropped()) << "nothing else could go: the newcomer is refused";
  EXPECT_TRUE(late[0]->shut_down());
  EXPECT_FALSE(peers[1]->ticket->dropped());

  peers[0]->ticket->end_turn(PendingHandshakes::Clock::now());
  EXPECT_TRUE(b_turn.get());
  // A's ticket is still held, so A and B remain after C was refused.
  EXPECT_EQ(pending.size(), 2u);
}

TEST(PendingHandshakes, TurnsGoAddressByAddress) {
  PendingHandshakes pending(HandshakeLimits{16, 8, 4});
  auto peers = join_all(pending, {A, A, A, B});
  // A holds the turn while its other Hellos and B's line up, A's first.
  ASSERT_TRUE(peers[0]->ticket->wait_for_turn());
  std::vector<std::future<bool>> turns;
  std::mutex order_mutex;
  std::vector<std::size_t> order;
  // Each Hello waits on its own thread and ends its turn at once. Polling checking() between
  // launches queues them as 1, 2, 3, so the recorded order shows only the table's choice.
  for (std::size_t i : {1u, 2u, 3u}) {
    turns.push_back(std::async(std::launch::async, [&, i] {
      bool got = peers[i]->ticket->wait_for_turn();
      {
        std::lock_guard lock(order_mutex);
        order.push_back(i);
      }
      peers[i]->ticket->end_turn(PendingHandshakes::Clock::now());
      return got;
    }));
    while (pending.checking() != i + 1) std::this_thread::sleep_for(1ms);
  }
  peers[0]->ticket->end_turn(PendingHandshakes::Clock::now());
  for (auto& turn : turns) EXPECT_TRUE(turn.get());
  EXPECT_EQ(order, (std::vector<std::size_t>{1, 3, 2})) << "B's only Hello comes before A's third";
}

TEST(PendingHandshakes, AWrongCodeHoldsTheNextTurnBack) {
  PendingHandshakes pending;
  auto peers = join_all(pending, {A, B});
  ASSERT_TRUE(peers[0]->ticket->wait_for_turn());
  auto held_until = PendingHandshakes::Clock::now() + 300ms;
  // Ending a turn with a later time keeps the next turn back until then, here 300 ms.
  peers[0]->ticket->end_turn(held_until);
  ASSERT_TRUE(peers[1]->ticket->wait_for_turn());
  EXPECT_GE(PendingHandshakes::Clock::now(), held_until);
}

TEST(PendingHandshakes, ADroppedConnectionStopsWaitingAtOnce) {
  // The turn stays taken throughout: only the drop can end these waits.
  PendingHandshakes pending(HandshakeLimits{16, 8, 1});
  auto holder = join_all(pending, {B});
  ASSERT_TRUE(holder[0]->ticket->wait_for_turn());

  auto first = join_all(pending, {A});
  auto waiting = std::async(std::launch::async, [&] { return first[0]->ticket->wait_for_turn(); });
  while (pending.checking() != 2) std::this_thread::sleep_for(1ms);
  auto second = join_all(pending, {A});
  auto second_waiting = std::async(std::launch::async, [&] { return second[0]->ticket->wait_for_turn(); });
  // The second Hello of A pushes the first out while B keeps the turn, so the first's wait returns
  // false and its socket is shut.
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready) << "one Hello of A may wait: the older gives way";
  EXPECT_FALSE(waiting.get());
  EXPECT_TRUE(first[0]->shut_down());

  // An answered wrong code waits for its reply time, and a drop ends that wait too.
  PendingHandshakes answered;
  auto guess = join_all(answered, {C});
  ASSERT_TRUE(guess[0]->ticket->wait_for_turn());
  guess[0]->ticket->end_turn(PendingHandshakes::Clock::now() + 1h);
  auto reply_wait = std::async(std::launch::async, [&] {
    return guess[0]->ticket->wait_until(PendingHandshakes::Clock::now() + 1h);
  });
  while (!answered.drop_oldest()) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(reply_wait.wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(reply_wait.get());

  holder[0]->ticket->end_turn(PendingHandshakes::Clock::now());
  // B ends its turn, and the surviving second Hello of A gets it.
  EXPECT_TRUE(second_waiting.get());
}

TEST(PendingHandshakes, AcceptsWaitWhileAnAddressWorthOfDroppedConnectionsIsStillEnding) {
  PendingHandshakes pending(HandshakeLimits{64, 2, 2});
  auto peers = join_all(pending, {A, A, A});  // the first dropped, its thread still ending
  // The first A is dropped but its ticket is still alive, so it counts as a connection still
  // ending.
  pending.wait_for_room(1h);                   // one ending: accepts go on at once
  auto more = join_all(pending, {A});          // the second dropped too
  auto accept = std::async(std::launch::async, [&] { pending.wait_for_room(1h); });
  EXPECT_EQ(accept.wait_for(50ms), std::future_status::timeout) << "two are ending, as many as one address holds";
  // Destroying a dropped ticket finishes its ending, and the blocked accept gets room.
  peers[0]->ticket.reset();
  EXPECT_EQ(accept.wait_for(20s), std::future_status::ready);
}

TEST(PendingHandshakes, ALeavingTicketFreesItsPlaceAndItsTurn) {
  PendingHandshakes pending(HandshakeLimits{2, 2, 2});
  auto peers = join_all(pending, {A, B});
  ASSERT_TRUE(peers[0]->ticket->wait_for_turn());
  auto b_turn = std::async(std::launch::async, [&] { return peers[1]->ticket->wait_for_turn(); });
  // Destroying a ticket during its turn frees its place, leaving size 1, and passes the turn to B.
  peers[0]->ticket.reset();  // the connection ended in its turn (a failed reply, say)
  EXPECT_TRUE(b_turn.get());
  EXPECT_EQ(pending.size(), 1u);
  auto newcomer = join_all(pending, {C});
  EXPECT_FALSE(newcomer[0]->ticket->dropped());
  // C is the oldest entry not under check, so it is the one dropped; B, holding the turn, stays.
  EXPECT_TRUE(pending.drop_oldest());
  EXPECT_TRUE(newcomer[0]->ticket->dropped());
  EXPECT_FALSE(pending.drop_oldest()) << "a check under way is never dropped";
  EXPECT_FALSE(peers[1]->ticket->dropped());
}

}  // namespace
}  // namespace orvelle::link
