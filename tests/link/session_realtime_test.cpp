// The production time constants: the default configuration's wrong-code delay as asked for,
// and its read time-out at its real length.
#include <gtest/gtest.h>

#include "fake_phone.h"

namespace orvelle::testing {
namespace {

TEST_F(SessionTest, TheTenthWrongCodeInARowDrawsANewCode) {
  config = link::SessionConfig{};
  for (int i = 1; i <= 10; ++i) {
    Phone phone = connect();
    phone.hello("Anna", "0000");
    EXPECT_EQ(phone.reply(), 1) << i;
    EXPECT_TRUE(result_of_last());
    using program::Notice;
    auto expected = i < 10 ? Notice{Notice::Kind::WrongCode, "Anna"} : Notice{Notice::Kind::NewCode, ""};
    EXPECT_EQ(notice(), expected) << i;
  }
  EXPECT_EQ(read("code.txt"), state->code.get());
}

TEST_F(SessionTest, TenSecondsOfSilenceMeanThePhoneLeftTheWifi) {
  config = link::SessionConfig{};
  config.handshake_deadline = 5s;  // the handshake's own reads then wait less than the session's
  Phone phone = show("Anna");
  // The session waits for the next message with the socket's time-out, read on its duplicate.
  EXPECT_TRUE(eventually([&] {
    return state->phone_socket.with([](std::optional<os::Socket>& stored) {
      return stored && stored->receive_timeout() == 10s;
    });
  })) << "the session does not wait ten seconds for the phone";
  auto ended = result_of_last();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().kind(), ErrorKind::TimedOut);
  EXPECT_EQ(notice(), (program::Notice{program::Notice::Kind::LeftWifi, "Anna"}));
  EXPECT_FALSE(program::phone_connected(*state));
}

}  // namespace
}  // namespace orvelle::testing
