// Sessions that start and end at the same moment. Each round must leave the shared state
// agreeing with the phones that are really still connected.
#include <gtest/gtest.h>

#include "fake_phone.h"

namespace orvelle::testing {
namespace {

constexpr int ROUNDS = 20;

bool stored_duplicate(program::SharedState& state) {
  return state.phone_socket.with([](auto& s) { return s.has_value(); });
}

TEST_F(SessionTest, TwoRightCodesAtOnceLeaveExactlyOnePhoneShown) {
  for (int round = 0; round < ROUNDS; ++round) {
    Phone a = connect();
    Phone b = connect();
    std::thread ta([&] { a.hello("A", "1234"); });
    std::thread tb([&] { b.hello("B", "1234"); });
    ta.join();
    tb.join();
    EXPECT_EQ(a.reply(), 0);
    EXPECT_EQ(b.reply(), 0);
    // The newer session shut the older one's socket; the survivor is the one still open.
    bool a_closed = a.closed_by_pc(100ms);
    bool b_closed = b.closed_by_pc(100ms);
    ASSERT_NE(a_closed, b_closed) << "round " << round;
    std::string survivor = a_closed ? "B" : "A";
    ASSERT_TRUE(eventually([&] { return state->device_name.get() == survivor; })) << "round " << round;
    EXPECT_TRUE(stored_duplicate(*state));

    program::disconnect_phone(*state);  // must reach the survivor: its duplicate is the one stored
    Phone& live = a_closed ? b : a;
    EXPECT_TRUE(live.closed_by_pc()) << "round " << round;
    for (auto& served : running) EXPECT_TRUE(served.get());
    running.clear();
    EXPECT_FALSE(program::phone_connected(*state));
    EXPECT_FALSE(notice());
  }
}

TEST_F(SessionTest, ADisconnectDuringATakeoverLeavesAConsistentState) {
  for (int round = 0; round < ROUNDS; ++round) {
    Phone first = show("A");
    Phone second = connect();
    std::thread disconnecting([&] { program::disconnect_phone(*state); });
    second.hello("B", "1234");
    disconnecting.join();
    // A disconnect that hits B's fresh duplicate may even stop its reply byte.
    auto reply = second.reply();
    EXPECT_NE(reply, std::optional<std::uint8_t>(1));
    EXPECT_TRUE(first.closed_by_pc());
    // Either the disconnect came first and B is shown, or it hit B and nothing is shown.
    bool second_open = reply && !second.closed_by_pc(100ms);
    if (second_open) {
      ASSERT_TRUE(eventually([&] { return state->device_name.get() == "B"; }));
      second.send({link::Message::End{}});
    }
    for (auto& served : running) served.wait();
    running.clear();
    EXPECT_FALSE(program::phone_connected(*state)) << "round " << round;
    EXPECT_FALSE(stored_duplicate(*state)) << "round " << round;
    EXPECT_FALSE(notice());
  }
}

TEST_F(SessionTest, AnOlderSessionEndingWhileANewerStartsNeverClearsTheNewer) {
  for (int round = 0; round < ROUNDS; ++round) {
    Phone first = show("A");
    Phone second = connect();
    // The takeover may have shut A's socket already: then its end message cannot go out.
    std::thread ending([&] { (void)link::write_message(first.socket, {link::Message::End{}}); });
    second.hello("B", "1234");
    ending.join();
    EXPECT_EQ(second.reply(), 0);
    running[0].wait();
    ASSERT_TRUE(eventually([&] { return state->device_name.get() == "B"; }));
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(state->device_name.get(), "B") << "round " << round;
    EXPECT_TRUE(stored_duplicate(*state)) << "round " << round;
    second.send({link::Message::End{}});
    for (auto& served : running) served.wait();
    running.clear();
    EXPECT_FALSE(program::phone_connected(*state));
  }
}

}  // namespace
}  // namespace orvelle::testing
