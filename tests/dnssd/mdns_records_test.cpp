/*
 * Tests the mDNS responder: compiling one service into records, answering queries with
 * reply_to_query, deciding whether a sender is on the link, and rate-limiting multicast replies
 * with MulticastLimiter. Every test shares one compiled record set for a fixed service. Queries
 * carry a fixed id and come from a fixed endpoint at the mDNS port, so cases differ only in their
 * questions, known answers, flags, source port and interface addresses. Reply sections are
 * compared as ordered lists of "TYPE name" strings, so both their contents and their order are
 * checked.
 */
#include "orvelle/dnssd/mdns_records.h"

#include <gtest/gtest.h>

namespace orvelle::dnssd {
namespace {

using os::IpAddress;

// Dereferences the parse result directly, so every name given here must be one that from_dotted
// accepts.
DnsName name(std::string_view dotted) { return *DnsName::from_dotted(dotted); }

MdnsService office_pc() {
  return MdnsService{"_orvelle._tcp.local.", "Office PC", "office-pc-orvelle.local.", {}, 7100,
                     {{"v", "1"}, {"name", "Office PC"}}};
}

const MdnsRecords& records() {
  // A function-local static, so the service is compiled once on first use and every test reads the
  // same records.
  static const MdnsRecords compiled = *MdnsRecords::compile(office_pc());
  return compiled;
}

const IpAddress LAN_V4 = IpAddress::v4(192, 168, 1, 20);
const IpAddress LAN_V6 = IpAddress::v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20}, 2);
const std::vector<IpAddress> ADDRESSES = {LAN_V4, LAN_V6};
// The source port matters: the legacy-query test reuses this address with another port to get
// plain DNS behaviour.
const os::Endpoint PHONE{IpAddress::v4(192, 168, 1, 33), MDNS_PORT};

DnsMessage query(std::vector<DnsQuestion> questions) {
  DnsMessage message;
  // A non-zero id lets the tests tell an echoed id (legacy replies) from the 0 that mDNS replies
  // carry.
  message.id = 0x4242;
  message.questions = std::move(questions);
  return message;
}

DnsQuestion ask(std::string_view dotted, std::uint16_t type, bool unicast = false) {
  return DnsQuestion{name(dotted), type, DNS_CLASS_IN, unicast};
}

// "TYPE name" for each record, to compare sections briefly.
std::vector<std::string> summary(const std::vector<DnsRecord>& section) {
  std::vector<std::string> out;
  for (const DnsRecord& record : section) {
    // Any type other than the four named ones is printed as "AAAA".
    const char* type = record.type == dns_type::PTR   ? "PTR"
                       : record.type == dns_type::SRV ? "SRV"
                       : record.type == dns_type::TXT ? "TXT"
                       : record.type == dns_type::A   ? "A"
                                                      : "AAAA";
    out.push_back(std::string(type) + " " + record.name.dotted());
  }
  return out;
}

struct QuestionCase {
  const char* what;
  DnsQuestion question;
  std::vector<std::string> answers;
  std::vector<std::string> additionals;
};

// Lets gtest print a failing parameter by its short description instead of dumping its bytes.
void PrintTo(const QuestionCase& c, std::ostream* out) { *out << c.what; }

class Answers : public ::testing::TestWithParam<QuestionCase> {};

// A case with no expected answers means no reply at all. Otherwise the multicast reply must have
// zero id, no questions and exactly the expected sections in order.
TEST_P(Answers, HoldTheRecordsAsked) {
  // The final false says the query did not come from this host.
  auto reply = reply_to_query(records(), query({GetParam().question}), PHONE, ADDRESSES, false);
  if (GetParam().answers.empty()) {
    EXPECT_FALSE(reply) << GetParam().what;
    return;
  }
  ASSERT_TRUE(reply) << GetParam().what;
  EXPECT_EQ(summary(reply->message.answers), GetParam().answers) << GetParam().what;
  EXPECT_EQ(summary(reply->message.additionals), GetParam().additionals) << GetParam().what;
  EXPECT_FALSE(reply->unicast);
  EXPECT_EQ(reply->message.id, 0);
  EXPECT_TRUE(reply->message.questions.empty());
}

// The instance name is the instance label followed by the service type.
const std::string INSTANCE = "Office PC._orvelle._tcp.local.";
const std::string HOST = "office-pc-orvelle.local.";

// Lookups are case-insensitive but answers keep the compiled spelling. A question for one address
// type puts the other in the additionals. ANY on the instance yields SRV and TXT. A type or class
// that is not held gives no reply.
INSTANTIATE_TEST_SUITE_P(
    Mdns, Answers,
    ::testing::Values(
        QuestionCase{"browse", ask("_orvelle._tcp.local.", dns_type::PTR),
                     {"PTR _orvelle._tcp.local."},
                     {"SRV " + INSTANCE, "TXT " + INSTANCE, "A " + HOST, "AAAA " + HOST}},
        QuestionCase{"browse in capitals", ask("_ORVELLE._TCP.LOCAL.", dns_type::PTR),
                     {"PTR _orvelle._tcp.local."},
                     {"SRV " + INSTANCE, "TXT " + INSTANCE, "A " + HOST, "AAAA " + HOST}},
        QuestionCase{"service types", ask("_services._dns-sd._udp.local.", dns_type::PTR),
                     {"PTR _services._dns-sd._udp.local."}, {}},
        QuestionCase{"SRV", ask(INSTANCE, dns_type::SRV), {"SRV " + INSTANCE}, {"A " + HOST, "AAAA " + HOST}},
        QuestionCase{"TXT", ask(INSTANCE, dns_type::TXT), {"TXT " + INSTANCE}, {}},
        QuestionCase{"ANY of the instance", ask(INSTANCE, dns_type::ANY),
                     {"SRV " + INSTANCE, "TXT " + INSTANCE}, {"A " + HOST, "AAAA " + HOST}},
        QuestionCase{"A", ask(HOST, dns_type::A), {"A " + HOST}, {"AAAA " + HOST}},
        QuestionCase{"AAAA", ask(HOST, dns_type::AAAA), {"AAAA " + HOST}, {"A " + HOST}},
        QuestionCase{"another service", ask("_other._tcp.local.", dns_type::PTR), {}, {}},
        QuestionCase{"another host", ask("other-orvelle.local.", dns_type::A), {}, {}},
        QuestionCase{"a type we do not hold", ask(INSTANCE, dns_type::A), {}, {}},
        QuestionCase{"another class", DnsQuestion{name(HOST), dns_type::A, 3, false}, {}, {}}),
    [](const auto& info) {
      // gtest parameter names allow only letters, digits and underscores, so "browse in capitals"
      // becomes "browse_in_capitals".
      std::string id;
      for (char c : std::string(info.param.what)) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return id;
    });

TEST(MdnsRecords, CarryTheServiceValuesWithTheirLifetimesAndFlushBits) {
  std::vector<DnsRecord> all = records().all(ADDRESSES, false);
  for (const DnsRecord& record : all) {
    // Only the shared PTR record lacks the cache-flush bit. SRV, TXT, A and AAAA are unique to
    // this host.
    bool shared = record.type == dns_type::PTR;
    EXPECT_EQ(record.cache_flush, !shared) << record.name.dotted();
    // Address records live 120 s; PTR, SRV and TXT live 4500 s.
    EXPECT_EQ(record.ttl, record.type == dns_type::A || record.type == dns_type::AAAA ? 120u : 4500u);
  }
  auto srv = std::find_if(all.begin(), all.end(), [](const DnsRecord& r) { return r.type == dns_type::SRV; });
  // The two zero fields ahead of the port 7100 and the target host come from the compiled service,
  // not from its fields.
  EXPECT_EQ(std::get<SrvData>(srv->data), (SrvData{0, 0, 7100, name(HOST)}));
  auto txt = std::find_if(all.begin(), all.end(), [](const DnsRecord& r) { return r.type == dns_type::TXT; });
  // Each TXT property becomes one "key=value" string, in the order given.
  EXPECT_EQ(std::get<TxtData>(txt->data), (TxtData{"v=1", "name=Office PC"}));
  auto a = std::find_if(all.begin(), all.end(), [](const DnsRecord& r) { return r.type == dns_type::A; });
  EXPECT_EQ(std::get<Ipv4Data>(a->data), (Ipv4Data{192, 168, 1, 20}));

  // With its last argument true the announcement carries TTL 0 on every answer.
  for (const DnsRecord& record : announcement(records(), ADDRESSES, true).answers) EXPECT_EQ(record.ttl, 0u);
}

// Each case breaks one limit of a valid service. The tail shows the limits are inclusive: a
// 63-byte label and a 255-byte TXT string are accepted.
TEST(MdnsRecords, CompileRefusesWhatCannotBeAdvertised) {
  struct Case {
    const char* what;
    void (*change)(MdnsService&);
  };
  const Case cases[] = {
      {"empty instance", [](MdnsService& s) { s.instance_name.clear(); }},
      {"instance of 64 bytes", [](MdnsService& s) { s.instance_name = std::string(64, 'x'); }},
      {"host label of 64 bytes", [](MdnsService& s) { s.host_name = std::string(64, 'x') + ".local."; }},
      {"host name over 255 bytes",
       [](MdnsService& s) {
         // Five labels of 60 bytes plus their dots make 305 bytes, over the 255-byte name limit.
         s.host_name.clear();
         for (int i = 0; i < 5; ++i) s.host_name += std::string(60, 'x') + ".";
       }},
      {"TXT property over 255 bytes", [](MdnsService& s) { s.txt.push_back({"name", std::string(251, 'x')}); }},
      {"TXT key with =", [](MdnsService& s) { s.txt.push_back({"a=b", "c"}); }},
      {"service type without protocol", [](MdnsService& s) { s.service_type = "local."; }},
  };
  for (const Case& c : cases) {
    MdnsService service = office_pc();
    c.change(service);
    // compile's result tests false when the service is refused.
    EXPECT_FALSE(MdnsRecords::compile(service)) << c.what;
  }
  MdnsService longest = office_pc();
  longest.instance_name = std::string(63, 'x');
  longest.txt.push_back({"name", std::string(250, 'x')});  // "name=" + 250 = 255 bytes
  EXPECT_TRUE(MdnsRecords::compile(longest));
}

TEST(MdnsReply, GoesByUnicastOnlyWhenEveryAnsweredQuestionAsksForIt) {
  auto qu = query({ask("_orvelle._tcp.local.", dns_type::PTR, true)});
  // A single answered question with the unicast bit gets a unicast reply when the query came from
  // another host.
  EXPECT_TRUE(reply_to_query(records(), qu, PHONE, ADDRESSES, false)->unicast);
  // From this very host a unicast to port 5353 may land on our own shared socket.
  EXPECT_FALSE(reply_to_query(records(), qu, PHONE, ADDRESSES, true)->unicast);
  auto mixed = query({ask("_orvelle._tcp.local.", dns_type::PTR, true), ask(INSTANCE, dns_type::TXT, false)});
  // Mixing a unicast question with a multicast one forces a multicast reply.
  EXPECT_FALSE(reply_to_query(records(), mixed, PHONE, ADDRESSES, false)->unicast);
  // A QU question we cannot answer does not decide the transport.
  auto other_qu = query({ask("_other._tcp.local.", dns_type::PTR, false), ask(INSTANCE, dns_type::TXT, true)});
  // Only the TXT question is answered and it asks for unicast, so the reply goes by unicast.
  EXPECT_TRUE(reply_to_query(records(), other_qu, PHONE, ADDRESSES, false)->unicast);
}

// A source port other than the mDNS port marks a legacy resolver. The reply is unicast, echoes the
// id and the question with its unicast bit cleared, caps TTLs at 10 s and clears every cache-flush
// bit.
TEST(MdnsReply, LegacyQueriesGetPlainDnsWithTheirId) {
  auto q = query({ask("_orvelle._tcp.local.", dns_type::PTR, true)});
  os::Endpoint resolver{PHONE.address, 53124};
  auto reply = reply_to_query(records(), q, resolver, ADDRESSES, false);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->unicast);
  EXPECT_EQ(reply->message.id, 0x4242);
  ASSERT_EQ(reply->message.questions.size(), 1u);
  EXPECT_FALSE(reply->message.questions[0].unicast_response);
  for (const auto* section : {&reply->message.answers, &reply->message.additionals}) {
    for (const DnsRecord& record : *section) {
      EXPECT_LE(record.ttl, 10u);
      EXPECT_FALSE(record.cache_flush);
    }
  }
  // And it builds and parses as ordinary DNS.
  auto bytes = build_dns_message(reply->message);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(parse_dns_message(*bytes));
}

TEST(MdnsReply, LeavesOutAnswersTheAskerAlreadyHolds) {
  // The first record of all() is the PTR, as the assertion checks.
  DnsRecord ptr = records().all(ADDRESSES, false).front();
  ASSERT_EQ(ptr.type, dns_type::PTR);
  auto q = query({ask("_orvelle._tcp.local.", dns_type::PTR)});
  q.answers.push_back(ptr);
  // The PTR lives 4500 s, so a known answer with at least 2250 s left suppresses it. At 2249 s it
  // is sent again.
  q.answers.back().ttl = 2250;  // half the lifetime left: still fresh
  EXPECT_FALSE(reply_to_query(records(), q, PHONE, ADDRESSES, false));
  q.answers.back().ttl = 2249;
  EXPECT_TRUE(reply_to_query(records(), q, PHONE, ADDRESSES, false));
}

TEST(MdnsReply, IgnoresResponsesAndOtherOpcodes) {
  auto response = query({ask("_orvelle._tcp.local.", dns_type::PTR)});
  response.flags = DNS_FLAG_RESPONSE;
  EXPECT_FALSE(reply_to_query(records(), response, PHONE, ADDRESSES, false));
  auto update = query({ask("_orvelle._tcp.local.", dns_type::PTR)});
  // Bits 11 to 14 of the DNS flags hold the opcode, so this is opcode 5 (UPDATE). Only standard
  // queries are answered.
  update.flags = 5 << 11;
  EXPECT_FALSE(reply_to_query(records(), update, PHONE, ADDRESSES, false));
}

TEST(MdnsReply, UsesTheArrivalInterfaceAddresses) {
  auto q = query({ask(HOST, dns_type::A)});
  // The addresses passed in are the only ones used. With just one IPv4 address there is no AAAA to
  // add.
  auto reply = reply_to_query(records(), q, PHONE, std::vector{IpAddress::v4(10, 0, 0, 5)}, false);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->message.answers.size(), 1u);
  EXPECT_EQ(std::get<Ipv4Data>(reply->message.answers[0].data), (Ipv4Data{10, 0, 0, 5}));
  EXPECT_TRUE(reply->message.additionals.empty());
}

// An IPv4 sender must share a prefix with an own address. An IPv6 sender must share a prefix too,
// unless it is link-local (fe80 prefix), which counts as on the link with no matching own address.
TEST(MdnsLink, RepliesOnlyToSendersOnTheLink) {
  std::vector<os::InterfaceAddress> own = {{IpAddress::v4(192, 168, 1, 20), 24},
                                           {IpAddress::v6({0x20, 0x01, 0x0d, 0xb8, 0, 1}), 64}};
  struct Case {
    IpAddress source;
    bool on_link;
  };
  const Case cases[] = {
      {IpAddress::v4(192, 168, 1, 200), true},
      {IpAddress::v4(192, 168, 2, 1), false},
      {IpAddress::v4(8, 8, 8, 8), false},
      {IpAddress::v6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, 2), true},
      {IpAddress::v6({0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}), true},
      {IpAddress::v6({0x20, 0x01, 0x0d, 0xb8, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_on_link(c.source, own), c.on_link) << c.source.to_string();
}

TEST(MulticastLimiter, SendsEachRecordAtMostOncePerSecondPerLink) {
  using namespace std::chrono_literals;
  MulticastLimiter limiter;
  // Starts 100 s past the clock's epoch rather than at the epoch itself.
  auto t0 = MulticastLimiter::Clock::time_point{} + 100s;
  auto browse = [&] {
    return reply_to_query(records(), query({ask("_orvelle._tcp.local.", dns_type::PTR)}), PHONE, ADDRESSES, false)
        ->message;
  };
  DnsMessage first = browse();
  // admit returns whether anything is left to send and may remove records from the message. The
  // first reply keeps all four additionals.
  EXPECT_TRUE(limiter.admit(first, 1, os::IpFamily::V4, t0));
  EXPECT_EQ(first.additionals.size(), 4u);

  DnsMessage again = browse();
  // Within the same second on the same interface and family, every record was just sent, so
  // nothing is admitted.
  EXPECT_FALSE(limiter.admit(again, 1, os::IpFamily::V4, t0 + 999ms));
  DnsMessage other_link = browse();
  // Interface index and address family together form the key, so another interface or family is
  // not limited.
  EXPECT_TRUE(limiter.admit(other_link, 2, os::IpFamily::V4, t0 + 999ms));
  DnsMessage other_family = browse();
  EXPECT_TRUE(limiter.admit(other_family, 1, os::IpFamily::V6, t0 + 999ms));
  DnsMessage later = browse();
  // Exactly one second later the same records may go out again.
  EXPECT_TRUE(limiter.admit(later, 1, os::IpFamily::V4, t0 + 1s));

  // After an announcement only what it did not hold goes out.
  limiter.note(announcement(records(), std::vector{LAN_V4}, false), 3, os::IpFamily::V4, t0);
  DnsMessage host = reply_to_query(records(), query({ask(HOST, dns_type::AAAA)}), PHONE, ADDRESSES, false)->message;
  EXPECT_TRUE(limiter.admit(host, 3, os::IpFamily::V4, t0 + 10ms));
  EXPECT_EQ(summary(host.answers), std::vector<std::string>{"AAAA " + HOST});
  // Only the AAAA answer survives: admit dropped the additional A record because it went out 10 ms
  // earlier.
  EXPECT_TRUE(host.additionals.empty());  // the A record was just announced
}

}  // namespace
}  // namespace orvelle::dnssd
