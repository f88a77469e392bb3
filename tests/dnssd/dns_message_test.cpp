/*
 * Exercises the DNS wire format code. build_dns_message encodes a DnsMessage and compresses
 * repeated names; parse_dns_message decodes bytes and returns an error rather than a message for
 * malformed input. Round trips cover each record data variant, and hand-made packets check
 * pointers inside record data. A parameterised suite, every truncation of a built message and
 * random byte damage all check that bad input is refused, or at least yields names that still pass
 * DnsName::check.
 */
#include "orvelle/dnssd/dns_message.h"

#include <gtest/gtest.h>
#include <random>

namespace orvelle::dnssd {
namespace {

// Dereferences the result unchecked, so it is only for names the test knows to be valid.
DnsName name(std::string_view dotted) { return *DnsName::from_dotted(dotted); }

// Takes ints so one list can mix numbers and character literals; each value keeps its low 8 bits.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// A response holding every record type the responder uses, and one it does not know.
DnsMessage every_record_type() {
  DnsMessage message;
  message.id = 0x1234;
  message.flags = DNS_FLAG_RESPONSE | DNS_FLAG_AUTHORITATIVE;
  message.questions.push_back({name("_orvelle._tcp.local."), dns_type::PTR, DNS_CLASS_IN, true});
  DnsName instance = name("Lab's PC (2)._orvelle._tcp.local.");
  DnsName host = name("lab-s-pc--2-orvelle.local.");
  // The PTR has cache_flush false and the records after it true, so the parse must keep the flag
  // per record.
  message.answers.push_back({name("_orvelle._tcp.local."), dns_type::PTR, DNS_CLASS_IN, false, 4500, instance});
  message.answers.push_back({instance, dns_type::SRV, DNS_CLASS_IN, true, 4500, SrvData{0, 0, 7100, host}});
  message.answers.push_back({instance, dns_type::TXT, DNS_CLASS_IN, true, 4500, TxtData{"v=1", "name=Lab's PC (2)"}});
  message.additionals.push_back({host, dns_type::A, DNS_CLASS_IN, true, 120, Ipv4Data{192, 168, 1, 20}});
  message.additionals.push_back(
      {host, dns_type::AAAA, DNS_CLASS_IN, true, 120, Ipv6Data{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}});
  message.additionals.push_back(
      {host, dns_type::NSEC, DNS_CLASS_IN, true, 120, NsecData{host, {dns_type::A, dns_type::AAAA}}});
  // Type 99 has no variant of its own, so its data stays RawData and must come back as the same
  // three bytes.
  message.authorities.push_back({host, 99, DNS_CLASS_IN, false, 7, RawData{bytes({1, 2, 3})}});
  return message;
}

TEST(DnsMessage, EveryRecordTypeSurvivesBuildAndParse) {
  DnsMessage original = every_record_type();
  auto built = build_dns_message(original);
  ASSERT_TRUE(built) << built.error().message();
  auto parsed = parse_dns_message(*built);
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(*parsed, original);
  EXPECT_TRUE(parsed->questions[0].unicast_response);
  // Parsed classes still equal DNS_CLASS_IN while these flags are set, so each flag is held apart
  // from the class.
  EXPECT_TRUE(parsed->answers[1].cache_flush);
  EXPECT_FALSE(parsed->answers[0].cache_flush);
}

TEST(DnsMessage, RepeatedSuffixesAreWrittenOnceAndPointedAt) {
  DnsMessage message;
  message.questions.push_back({name("a.local."), dns_type::A, DNS_CLASS_IN, false});
  // Suffixes are matched ignoring case, so "LOCAL." reuses the "local." already written, while the
  // first label keeps its own case.
  message.questions.push_back({name("B.LOCAL."), dns_type::A, DNS_CLASS_IN, false});  // case does not matter
  auto built = build_dns_message(message);
  ASSERT_TRUE(built);
  std::vector<std::uint8_t> expected = bytes({
      0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0,  // header: two questions
      1, 'a', 5, 'l', 'o', 'c', 'a', 'l', 0, 0, 1, 0, 1,  // a.local. at 12, local. at 14
      1, 'B', 0xc0, 14, 0, 1, 0, 1,                        // B + pointer to local.
  });
  EXPECT_EQ(*built, expected);
}

TEST(DnsMessage, ParsesCompressedNamesInRecordData) {
  // A hand-made answer: PTR _x._tcp.local. -> "My PC" + pointer to the owner name.
  std::vector<std::uint8_t> packet = bytes({
      0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0,                 // response, one answer
      2, '_', 'x', 4, '_', 't', 'c', 'p', 5, 'l', 'o', 'c', 'a', 'l', 0,  // owner at 12
      0, 12, 0, 1, 0, 0, 0x11, 0x94,                          // PTR IN, TTL 4500
      0, 8, 5, 'M', 'y', ' ', 'P', 'C', 0xc0, 12,             // rdata: "My PC" + pointer
  });
  auto parsed = parse_dns_message(packet);
  ASSERT_TRUE(parsed) << parsed.error().message();
  ASSERT_EQ(parsed->answers.size(), 1u);
  // The PTR target is its own label, followed by the owner name reached through the pointer.
  EXPECT_EQ(std::get<DnsName>(parsed->answers[0].data).dotted(), "My PC._x._tcp.local.");
  EXPECT_EQ(parsed->answers[0].ttl, 4500u);
}

struct Hostile {
  const char* what;
  std::vector<std::uint8_t> packet;
};

// Lets gtest print a case by its description instead of its bytes.
void PrintTo(const Hostile& c, std::ostream* out) { *out << c.what; }

class HostilePacket : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostilePacket, IsRefused) {
  auto parsed = parse_dns_message(GetParam().packet);
  EXPECT_FALSE(parsed) << GetParam().what;
}

// A header that claims one question and holds nothing else; each case appends its body.
const std::vector<std::uint8_t> HEADER_ONE_QUESTION = bytes({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0});

std::vector<std::uint8_t> with_header(std::vector<std::uint8_t> header, std::initializer_list<int> body) {
  for (int b : body) header.push_back(static_cast<std::uint8_t>(b));
  return header;
}

// Four questions, each a 63-byte label and a pointer to the previous question's name:
// the fourth name is 4 x 64 + 1 = 257 bytes long.
std::vector<std::uint8_t> name_longer_than_limit() {
  std::vector<std::uint8_t> packet = bytes({0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0});
  std::size_t previous = 0;
  for (int i = 0; i < 4; ++i) {
    std::size_t at = packet.size();
    packet.push_back(63);
    packet.insert(packet.end(), 63, 'x');
    if (i == 0) {
      packet.push_back(0);
    } else {
      // The top two bits mark a pointer and the rest hold the offset. The offsets here stay far
      // below the 14-bit limit.
      packet.push_back(static_cast<std::uint8_t>(0xc0 | previous >> 8));
      packet.push_back(static_cast<std::uint8_t>(previous));
    }
    packet.insert(packet.end(), {0, 1, 0, 1});
    // Each name points at the previous one, so it is one 64-byte label longer. The names of 65,
    // 129 and 193 bytes pass, and only the fourth breaks the limit.
    previous = at;
  }
  return packet;
}

// Each packet breaks one rule: a length or count that runs past the bytes, a pointer that does not
// point strictly backwards, a reserved label type, an over-long name, or record data whose size
// does not fit its type.
INSTANTIATE_TEST_SUITE_P(
    DnsMessage, HostilePacket,
    ::testing::Values(
        Hostile{"empty", {}},
        Hostile{"header cut short", bytes({0, 0, 0, 0, 0})},
        Hostile{"question name runs past the end", with_header(HEADER_ONE_QUESTION, {5, 'l', 'o'})},
        Hostile{"question without type and class", with_header(HEADER_ONE_QUESTION, {1, 'a', 0, 0})},
        Hostile{"pointer to itself", with_header(HEADER_ONE_QUESTION, {0xc0, 12, 0, 1, 0, 1})},
        Hostile{"pointer forwards", with_header(HEADER_ONE_QUESTION, {0xc0, 14, 1, 'a', 0, 0, 1, 0, 1})},
        Hostile{"two pointers at each other",
                with_header(HEADER_ONE_QUESTION, {1, 'a', 0xc0, 15, 0xc0, 12, 0, 1, 0, 1})},
        Hostile{"pointer cut in half", with_header(HEADER_ONE_QUESTION, {0xc0})},
        Hostile{"reserved label type", with_header(HEADER_ONE_QUESTION, {0x40, 'a', 0, 0, 1, 0, 1})},
        Hostile{"name longer than 255 bytes", name_longer_than_limit()},
        Hostile{"a claimed 65535 questions", bytes({0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1})},
        Hostile{"record data past the end",
                bytes({0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 9, 1, 2, 3, 4})},
        Hostile{"A record of five bytes",
                bytes({0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 5, 1, 2, 3, 4, 5})},
        Hostile{"TXT string past its record",
                bytes({0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 16, 0, 1, 0, 0, 0, 1, 0, 2, 5, 'a', 0, 0})},
        Hostile{"SRV target past its record data",
                bytes({0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 33, 0, 1, 0, 0, 0, 1, 0, 7, 0, 0, 0, 0, 0x1b, 0xbc,
                       1, 'a', 0})},
        Hostile{"PTR with bytes after its name",
                bytes({0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 12, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0})}),
    [](const auto& info) {
      // gtest allows only letters, digits and underscores in parameter names, so every other
      // character becomes an underscore.
      std::string id;
      // The cast keeps negative char values away from std::isalnum, which must not get them.
      for (char c : std::string(info.param.what)) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return id;
    });

// The NSEC data cannot be read as a type bitmap, yet the message still parses. That record keeps
// its next name with no types, and the A record after it is still read.
TEST(DnsMessage, AnNsecBitmapOfAnotherShapeLosesOnlyItsTypes) {
  // An answer as another responder (python3-zeroconf 0.47) sends it: "other.local." NSEC with
  // window and bitmap length written as 16-bit fields, then an A record that must still count.
  std::vector<std::uint8_t> packet = bytes({0, 0, 0x84, 0, 0, 0, 0, 2, 0, 0, 0, 0,
                                            5, 'o', 't', 'h', 'e', 'r', 5, 'l', 'o', 'c', 'a', 'l', 0,
                                            0, 47, 0x80, 1, 0, 0, 0, 120, 0, 10,  // NSEC, 10 bytes of data
                                            0xc0, 12, 0, 0, 0, 4, 0, 0, 0, 8,    // next name, "window", "size", bitmap
                                            0xc0, 12, 0, 1, 0x80, 1, 0, 0, 0, 120, 0, 4, 127, 0, 0, 1});
  auto parsed = parse_dns_message(packet);
  ASSERT_TRUE(parsed) << parsed.error().message();
  ASSERT_EQ(parsed->answers.size(), 2u);
  EXPECT_EQ(parsed->answers[0].data, (DnsRecordData{NsecData{*DnsName::from_dotted("other.local."), {}}}));
  EXPECT_EQ(parsed->answers[1].data, (DnsRecordData{Ipv4Data{127, 0, 0, 1}}));
}

TEST(DnsMessage, EveryTruncationIsRefused) {
  auto built = build_dns_message(every_record_type());
  ASSERT_TRUE(built);
  // Every strict prefix, down to zero bytes, leaves some count or length promising bytes that are
  // not there, so none may parse as a shorter message.
  for (std::size_t size = 0; size < built->size(); ++size) {
    EXPECT_FALSE(parse_dns_message(std::span(*built).first(size))) << "cut at " << size;
  }
}

TEST(DnsMessage, RandomDamageNeverCrashes) {
  auto built = build_dns_message(every_record_type());
  ASSERT_TRUE(built);
  // A fixed seed makes every round repeat exactly when a failure is rerun.
  std::mt19937 random(7);
  for (int round = 0; round < 5000; ++round) {
    std::vector<std::uint8_t> damaged = *built;
    int changes = 1 + static_cast<int>(random() % 4);
    // One to four positions, with repeats allowed, get random values.
    for (int i = 0; i < changes; ++i) damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
    auto parsed = parse_dns_message(damaged);
    // Damage can still leave a well-formed message, so parsing is allowed to succeed here.
    if (parsed) {
      // Whatever parses must build again: the names it produced respect the limits.
      for (const auto& q : parsed->questions) EXPECT_TRUE(q.name.check());
    }
  }
}

TEST(DnsName, LimitsAndComparison) {
  // 63 bytes is the longest label. A 64-byte label, an empty label anywhere, and a name of 257
  // encoded bytes are all refused.
  EXPECT_TRUE(DnsName::from_dotted(std::string(63, 'a') + ".local."));
  EXPECT_FALSE(DnsName::from_dotted(std::string(64, 'a') + ".local."));
  EXPECT_FALSE(DnsName::from_dotted("a..local."));
  EXPECT_FALSE(DnsName::from_dotted(".local."));
  std::string long_name;
  for (int i = 0; i < 4; ++i) long_name += std::string(63, 'a') + ".";  // 4 x 64 + 1 = 257 bytes encoded
  EXPECT_FALSE(DnsName::from_dotted(long_name));
  // Comparison ignores ASCII case but no other difference.
  EXPECT_EQ(name("Office-PC.Local."), name("office-pc.local."));
  EXPECT_FALSE(name("office-pc.local.") == name("office-pd.local."));
  EXPECT_EQ(name("a.b.").dotted(), "a.b.");
}

TEST(DnsMessage, BuildRefusesWhatCannotBeEncoded) {
  DnsMessage message;
  // A TXT string has a one-byte length, so a string of 256 bytes cannot be written.
  message.answers.push_back({name("a.local."), dns_type::TXT, DNS_CLASS_IN, false, 1, TxtData{std::string(256, 'x')}});
  EXPECT_FALSE(build_dns_message(message));
  DnsMessage label;
  // Built directly, this name skips the checks in from_dotted, so build must refuse the 64-byte
  // label itself.
  label.questions.push_back({DnsName{{std::string(64, 'x')}}, dns_type::A, DNS_CLASS_IN, false});
  EXPECT_FALSE(build_dns_message(label));
}

}  // namespace
}  // namespace orvelle::dnssd
