/*
 * Checks how a send-test command line becomes a plan, and two helpers. plan_send_test turns the
 * argument list into an address and a frame count, or into a usage error. split_address separates
 * a host from its port at the last colon. holds_sps scans H.264 bytes for a sequence parameter set
 * that follows a start code. Each test walks a table of inputs and compares the plan's fields or
 * the error text.
 */
#include <gtest/gtest.h>

#include <thread>

#include "orvelle/json.h"
#include "orvelle/link/phone_sender.h"
#include "orvelle/link/protocol.h"

namespace orvelle::link {
namespace {

using Args = std::vector<std::string>;

TEST(SendTestPlan, MissingHostOrCodeGivesTheUsage) {
  // A missing host and a host with no code both give the same usage line.
  for (const Args& args : {Args{"send-test"}, Args{"send-test", "127.0.0.1"}}) {
    auto plan = plan_send_test(args);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message(), "orvelle send-test HOST[:PORT] CODE [SECONDS]");
  }
}

// Only plain decimal digits, with at most one leading plus, are read as seconds, and each second
// gives 30 frames. Any other text, including a value past 32 bits, falls back to 150 frames. For
// example, "2" gives 60 and "4294967296" gives 150.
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
  // With no seconds argument at all, the plan uses the same 150-frame default.
  auto plan = plan_send_test({"send-test", "pc", "1234"});
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->frames, 150u);
}

// A host with no port gets :7100 appended. Bare IPv6 text such as "::1" holds colons, yet it still
// counts as having no port. A bracketed host gets the default only when nothing follows the
// bracket.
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

// Splitting at the last colon makes "::1:7100" give the host "::1", and brackets are stripped from
// the host. The port must be unsigned decimal within 16 bits, so a name, an empty port, a sign or
// 65536 all give "invalid port value".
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
  // Here 65,535 - 33 ones make the record text 65,536 bytes, one past what the field can hold.
  EXPECT_FALSE(plan_send_test({"send-test", "pc", std::string(65'535 - 33, '1')}));
  EXPECT_FALSE(plan_send_test({"send-test", "pc", std::string(40'000, '\n')}));  // 80,000 bytes once escaped
}

// An SPS is a NAL header byte whose low five bits are 7, right after a three- or four-byte 00 00
// 01 start code. A type-7 byte before any start code, or a start code with nothing after it, does
// not count. The bytes 0x68 and 0x65 carry other types.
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
