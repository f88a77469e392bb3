#include <gtest/gtest.h>

#include <thread>

#include "orvelle/json.h"
#include "orvelle/link/phone_sender.h"
#include "orvelle/link/protocol.h"

namespace orvelle::link {
namespace {

using Args = std::vector<std::string>;

TEST(SendTestPlan, MissingHostOrCodeGivesTheUsage) {
  for (const Args& args : {Args{"send-test"}, Args{"send-test", "127.0.0.1"}}) {
    auto plan = plan_send_test(args);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message(), "orvelle send-test HOST[:PORT] CODE [SECONDS]");
  }
}

TEST(SendTestPlan, SecondsGiveThirtyFramesEachAndAnythingElseFive) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"2", 60},    {"+2", 60},     {"0", 0},           {"-2", 150},         {"2.5", 150}, {"abc", 150},
      {"", 150},    {"++2", 150},   {"+", 150},         {"4294967296", 150}, {" 2", 150},  {"2 ", 150},
      {"4294967295", 4294967295ull * 30},  // the count does not wrap in 32 bits
  };
  for (auto [text, frames] : cases) {
    auto plan = plan_send_test({"send-test", "pc", "1234", text});
    ASSERT_TRUE(plan) << text;
    EXPECT_EQ(plan->frames, frames) << '"' << text << '"';
  }
  auto plan = plan_send_test({"send-test", "pc", "1234"});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->frames, 150u);
}

TEST(SendTestPlan, HostGetsTheDefaultPortUnlessItHasOne) {
  const std::pair<const char*, const char*> cases[] = {
      {"pc", "pc:7100"},
      {"10.0.0.5", "10.0.0.5:7100"},
      {"10.0.0.5:7200", "10.0.0.5:7200"},
      {"::1", "::1:7100"},
      {"[::1]", "[::1]:7100"},
      {"[::1]:7200", "[::1]:7200"},
  };
  for (auto [host, address] : cases) {
    auto plan = plan_send_test({"send-test", host, "1234"});
    ASSERT_TRUE(plan) << host;
    EXPECT_EQ(plan->address, address) << host;
  }
}

TEST(SendTestPlan, AddressSplitsAtItsLastColon) {
  const std::tuple<const char*, const char*, std::uint16_t> good[] = {
      {"pc:7100", "pc", 7100}, {"::1:7100", "::1", 7100}, {"[::1]:7200", "::1", 7200},
      {"10.0.0.5:65535", "10.0.0.5", 65535}};
  for (auto [address, host, port] : good) {
    auto split = split_address(address);
    ASSERT_TRUE(split) << address;
    EXPECT_EQ(split->first, host);
    EXPECT_EQ(split->second, port);
  }
  for (const char* address : {"pc:http", "pc:", "pc:65536", "pc:-1", "pc:+80"}) {
    auto split = split_address(address);
    ASSERT_FALSE(split) << address;
    EXPECT_EQ(split.error().message(), "invalid port value");
  }
}

TEST(SendTestPlan, CodeThatOverflowsTheLengthFieldIsRefused) {
  // {"device":"Test sender","code":""} is 34 bytes; the field holds 65,535.
  EXPECT_TRUE(plan_send_test({"send-test", "pc", std::string(65'535 - 34, '1')}));
  EXPECT_FALSE(plan_send_test({"send-test", "pc", std::string(65'535 - 33, '1')}));
  EXPECT_FALSE(plan_send_test({"send-test", "pc", std::string(40'000, '\n')}));  // 80,000 bytes once escaped
}

TEST(HelloJson, IsCompactEscapedAndReadBackByTheServer) {
  EXPECT_EQ(hello_json("1234"), R"({"device":"Test sender","code":"1234"})");
  EXPECT_EQ(hello_json("a\"b\\c\b\t\n\f\r\x01\x1f\x7f\xc3\xa9"),
            "{\"device\":\"Test sender\",\"code\":\"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xc3\xa9\"}");
  std::string code = " 12\t\"\\\x02 \xe2\x80\x83";
  auto hello = parse_hello(hello_json(code));
  ASSERT_TRUE(hello) << hello.error().message();
  EXPECT_EQ(hello->device, "Test sender");
  EXPECT_EQ(hello->code, code);
  EXPECT_FALSE(hello->check);
}

// A PC that reads the handshake and answers with one byte.
struct ReplyCase {
  std::uint8_t reply;
  const char* error;  // nullptr: accepted
};

TEST(SendHello, WritesMagicLengthAndTextAndReadsTheReply) {
  const ReplyCase cases[] = {{0, nullptr}, {1, "refused: wrong code"}, {2, "refused: busy"}, {255, "refused: busy"}};
  for (const ReplyCase& c : cases) {
    auto listener = os::Listener::bind("127.0.0.1", 0);
    ASSERT_TRUE(listener);
    std::vector<std::uint8_t> received;
    std::thread pc([&] {
      auto socket = listener->accept();
      if (!socket) return;
      std::vector<std::uint8_t> head(6);
      if (!socket->read_exact(head)) return;
      std::vector<std::uint8_t> text(std::size_t{head[4]} << 8 | head[5]);
      if (!socket->read_exact(text)) return;
      received = head;
      received.insert(received.end(), text.begin(), text.end());
      (void)socket->write_all(std::span(&c.reply, 1));  // the sender's answer is what the case checks
    });
    auto phone = os::connect_tcp("127.0.0.1", listener->local_port());
    ASSERT_TRUE(phone);
    auto result = send_hello(*phone, "1234");
    pc.join();
    std::string json = R"({"device":"Test sender","code":"1234"})";
    std::vector<std::uint8_t> want = {'Q', 'X', 'M', '1', 0, static_cast<std::uint8_t>(json.size())};
    want.insert(want.end(), json.begin(), json.end());
    EXPECT_EQ(received, want);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.error);
    } else {
      EXPECT_TRUE(result);
    }
  }
}

TEST(SendHello, PcThatClosesBeforeReplyingIsAnError) {
  auto listener = os::Listener::bind("127.0.0.1", 0);
  ASSERT_TRUE(listener);
  std::thread pc([&] { (void)listener->accept(); });  // accepted and closed at once
  auto phone = os::connect_tcp("127.0.0.1", listener->local_port());
  ASSERT_TRUE(phone);
  pc.join();
  EXPECT_FALSE(send_hello(*phone, "1234"));
}

TEST(HoldsSps, FindsASequenceParameterSetAfterAnyStartCode) {
  using Bytes = std::vector<std::uint8_t>;
  EXPECT_TRUE(holds_sps(Bytes{0, 0, 1, 0x67}));
  EXPECT_TRUE(holds_sps(Bytes{0, 0, 0, 1, 0x67, 0x42}));
  EXPECT_TRUE(holds_sps(Bytes{0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x27}));  // low five bits 7
  EXPECT_FALSE(holds_sps(Bytes{0, 0, 1, 0x68, 0, 0, 1, 0x65}));
  EXPECT_FALSE(holds_sps(Bytes{0, 0, 1}));
  EXPECT_FALSE(holds_sps(Bytes{0x67, 0, 0, 1}));
}

}  // namespace
}  // namespace orvelle::link
