// The production time constants, at their real length.
#include <gtest/gtest.h>

#include "fake_phone.h"

namespace orvelle::testing {
namespace {

TEST_F(SessionTest, EachWrongCodeCostsASecondAndTheTenthDrawsANewCode) {
  config = link::SessionConfig{};
  for (int i = 1; i <= 10; ++i) {
    Phone phone = connect();
    auto start = std::chrono::steady_clock::now();
    phone.hello("Anna", "0000");
    EXPECT_EQ(phone.reply(), 1) << i;
    EXPECT_GE(std::chrono::steady_clock::now() - start, link::WRONG_CODE_DELAY) << i;
    EXPECT_TRUE(result_of_last());
    using program::Notice;
    auto expected = i < 10 ? Notice{Notice::Kind::WrongCode, "Anna"} : Notice{Notice::Kind::NewCode, ""};
    EXPECT_EQ(notice(), expected) << i;
  }
  EXPECT_EQ(read("code.txt"), state->code.get());
}

TEST_F(SessionTest, TenSecondsOfSilenceMeanThePhoneLeftTheWifi) {
  config = link::SessionConfig{};
  Phone phone = show("Anna");
  auto start = std::chrono::steady_clock::now();
  auto ended = result_of_last();
  EXPECT_GE(std::chrono::steady_clock::now() - start, link::READ_TIMEOUT - 100ms);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().kind(), ErrorKind::TimedOut);
  EXPECT_EQ(notice(), (program::Notice{program::Notice::Kind::LeftWifi, "Anna"}));
  EXPECT_FALSE(program::phone_connected(*state));
}

}  // namespace
}  // namespace orvelle::testing
