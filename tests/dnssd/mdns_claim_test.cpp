/*
 * Drives MdnsClaim, which takes a set of mDNS records from probing to announcement, and
 * ReplyBudget, which limits replies per source and in total. The tests move a fake clock by hand.
 * step(now) says whether to probe, due() says when to call it next, and hear(message, own
 * addresses, now) keeps, renames or probes again. Packets from other responders are compiled like
 * ours, so each conflict differs only in the fields a test changes.
 */
#include "orvelle/dnssd/mdns_claim.h"

#include <gtest/gtest.h>

namespace orvelle::dnssd {
namespace {

using namespace std::chrono_literals;
using os::IpAddress;
using Clock = MdnsClaim::Clock;
using Step = MdnsClaim::Step;
using Heard = MdnsClaim::Heard;

const IpAddress OURS = IpAddress::v4(192, 168, 1, 20);
const IpAddress THEIRS = IpAddress::v4(192, 168, 1, 77);
const std::vector<IpAddress> OWN = {OURS};
const Clock::time_point T0{};

MdnsRecords desk_pc(std::string instance = "Desk PC") {
  return *MdnsRecords::compile(MdnsService{"_orvelle._tcp.local.", std::move(instance), "desk-pc-orvelle.local.", {},
                                           7100, {{"v", "1"}, {"name", "Desk PC"}}});
}

// Steps the claim at each moment it is due until it announces; the moments of its probes.
std::vector<Clock::duration> probes_until_announced(MdnsClaim& claim, Clock::time_point& now) {
  std::vector<Clock::duration> at;
  // The limit of 20 steps ends the loop if a claim never announces; now jumps straight to each due
  // time.
  for (int i = 0; i < 20 && !claim.announced(); ++i) {
    now = *claim.due();
    // Steps that are not probes, such as the one at which the claim announces, only move now
    // forward.
    if (claim.step(now) == Step::Probe) at.push_back(now - T0);
  }
  return at;
}

// Another responder's answer holding `instance` with its own SRV (port 7200).
DnsMessage answer_from_another(const std::string& instance, std::uint32_t ttl = 4500) {
  MdnsRecords other = *MdnsRecords::compile(
      MdnsService{"_orvelle._tcp.local.", instance, "other-pc.local.", {}, 7200, {{"v", "1"}}});
  DnsMessage message;
  message.flags = DNS_FLAG_RESPONSE | DNS_FLAG_AUTHORITATIVE;
  // Only their SRV, at their address and port 7200, goes into the answer, so it collides with ours
  // through the instance name.
  for (DnsRecord& record : other.all(std::vector<IpAddress>{THEIRS}, false)) {
    if (record.type == dns_type::SRV) {
      // A TTL of 0 makes the answer a goodbye, which the conflict checks ignore.
      record.ttl = ttl;
      message.answers.push_back(record);
    }
  }
  return message;
}

TEST(MdnsClaim, ProbesThreeTimesAQuarterSecondApartThenAnnounces) {
  // The third argument delays the first probe. Nothing is due at 129 ms, then probes follow 250 ms
  // apart, and the announcement comes 250 ms after the last one, at 880 ms.
  MdnsClaim claim(desk_pc(), T0, 130ms);
  EXPECT_EQ(claim.step(T0 + 129ms), Step::Nothing);
  Clock::time_point now = T0;
  EXPECT_EQ(probes_until_announced(claim, now), (std::vector<Clock::duration>{130ms, 380ms, 630ms}));
  EXPECT_EQ(now, T0 + 880ms) << "the last probe gets its 250 ms too";
  EXPECT_TRUE(claim.announced());
  EXPECT_EQ(claim.due(), std::nullopt);
  EXPECT_EQ(claim.records().instance.labels[0], "Desk PC");
}

TEST(MdnsClaim, AProbeAsksForBothNamesAndProposesTheUniqueRecords) {
  MdnsClaim claim(desk_pc(), T0, 0ms);
  // The instance is asked with ANY and the host name is asked too. The PTR is neither asked for
  // nor proposed, and no proposed record has cache_flush set.
  DnsMessage first = claim.probe(OWN, true);
  EXPECT_FALSE(first.is_response());
  ASSERT_EQ(first.questions.size(), 2u);
  EXPECT_EQ(first.questions[0], (DnsQuestion{*DnsName::from_dotted("Desk PC._orvelle._tcp.local."), dns_type::ANY,
                                             DNS_CLASS_IN, true}));
  EXPECT_EQ(first.questions[1].name, *DnsName::from_dotted("desk-pc-orvelle.local."));
  std::vector<std::uint16_t> types;
  for (const DnsRecord& record : first.authorities) {
    types.push_back(record.type);
    EXPECT_FALSE(record.cache_flush);
  }
  EXPECT_EQ(types, (std::vector<std::uint16_t>{dns_type::SRV, dns_type::TXT, dns_type::A}));
  EXPECT_FALSE(claim.probe(OWN, false).questions[0].unicast_response) << "only the first asks for unicast";
}

TEST(MdnsClaim, ANameHeldElsewhereIsGivenUpForTheNextOne) {
  MdnsClaim claim(desk_pc(), T0, 0ms);
  Clock::time_point now = T0;
  ASSERT_EQ(claim.step(now), Step::Probe);
  // A conflict during probing renames at once, with " (2)" on the instance and "-2" on the host
  // label, and probing is due again at the moment the conflict was heard.
  EXPECT_EQ(claim.hear(answer_from_another("Desk PC"), OWN, now + 10ms), Heard::Renamed);
  EXPECT_EQ(claim.records().instance.labels[0], "Desk PC (2)");
  EXPECT_EQ(claim.records().host.dotted(), "desk-pc-orvelle-2.local.");
  EXPECT_EQ(claim.due(), now + 10ms) << "the new name is probed at once, three times";
  now += 10ms;
  EXPECT_EQ(probes_until_announced(claim, now).size(), 3u);

  MdnsClaim again(desk_pc(), T0, 0ms);
  (void)again.hear(answer_from_another("Desk PC"), OWN, T0);
  // attempt counts the names tried, starting at 1, so the third name gets " (3)".
  EXPECT_EQ(again.hear(answer_from_another("Desk PC (2)"), OWN, T0), Heard::Renamed);
  EXPECT_EQ(again.records().instance.labels[0], "Desk PC (3)");
  EXPECT_EQ(again.attempt(), 3u);
}

TEST(MdnsClaim, WhatIsNoConflict) {
  MdnsClaim claim(desk_pc(), T0, 0ms);
  ASSERT_EQ(claim.step(T0), Step::Probe);
  DnsMessage own_probe = claim.probe(OWN, true);
  DnsMessage own_answer = announcement(claim.records(), OWN, false);
  DnsMessage goodbye = answer_from_another("Desk PC", 0);
  DnsMessage another_name = answer_from_another("Hall PC");
  DnsMessage query;
  query.questions.push_back(DnsQuestion{claim.records().instance, dns_type::ANY, DNS_CLASS_IN, false});
  // None of these claims our names: our own probe and answer, a goodbye, a different instance, and
  // a query that carries no answers.
  for (const DnsMessage* heard : {&own_probe, &own_answer, &goodbye, &another_name, &query}) {
    EXPECT_EQ(claim.hear(*heard, OWN, T0), Heard::Nothing);
  }
  EXPECT_EQ(claim.attempt(), 1u);
}

TEST(MdnsClaim, SimultaneousProbesAreSettledByTheirRecords) {
  struct Case {
    const char* name;
    std::uint16_t their_port;  // in their SRV; ours is 7100
    bool we_lose;
  };
  // Their records are compared with ours as data and the later data wins, so their port 7200 beats
  // our 7100 and our 7100 beats their 7000.
  const Case cases[] = {{"their later data wins", 7200, true}, {"our later data wins", 7000, false}};
  for (const Case& c : cases) {
    MdnsClaim claim(desk_pc(), T0, 0ms);
    ASSERT_EQ(claim.step(T0), Step::Probe);
    DnsMessage theirs = claim.probe(OWN, false);  // a second responder on this host: the same host records
    for (DnsRecord& record : theirs.authorities) {
      if (auto* srv = std::get_if<SrvData>(&record.data)) srv->port = c.their_port;
    }
    Heard heard = claim.hear(theirs, OWN, T0 + 100ms);
    EXPECT_EQ(heard, c.we_lose ? Heard::ProbeAgain : Heard::Nothing) << c.name;
    EXPECT_EQ(claim.attempt(), 1u) << c.name << ": a tie is no conflict; the name is kept";
    if (c.we_lose) {
      // The loser waits one second from hearing them, 100 ms + 1000 ms, then starts again at the
      // first of three probes. The winner keeps its next probe at 250 ms.
      EXPECT_EQ(claim.due(), T0 + 1100ms) << "the loser waits a second, then probes from the first";
      Clock::time_point now = T0;
      EXPECT_EQ(probes_until_announced(claim, now).front(), 1100ms);
    } else {
      EXPECT_EQ(claim.due(), T0 + 250ms) << c.name;
    }
  }
}

TEST(MdnsClaim, AfterTheAnnouncementAContradictingAnswerSendsTheNamesBackToProbing) {
  MdnsClaim claim(desk_pc(), T0, 0ms);
  Clock::time_point now = T0;
  probes_until_announced(claim, now);
  ASSERT_TRUE(claim.announced());
  EXPECT_EQ(claim.hear(announcement(claim.records(), OWN, false), OWN, now), Heard::Nothing) << "our own";
  // A contradicting answer after the announcement does not rename; it sends the claim back to
  // probing with the same names. Only a conflict heard during that probing renames.
  EXPECT_EQ(claim.hear(answer_from_another("Desk PC"), OWN, now), Heard::ProbeAgain);
  EXPECT_FALSE(claim.announced());
  EXPECT_EQ(claim.records().instance.labels[0], "Desk PC") << "kept until a probe finds it held";
  ASSERT_EQ(claim.step(now), Step::Probe);
  EXPECT_EQ(claim.hear(answer_from_another("Desk PC"), OWN, now), Heard::Renamed);
}

TEST(MdnsClaim, ManyConflictsInAShortTimeSlowTheProbingDown) {
  MdnsClaim claim(desk_pc(), T0, 0ms);
  // Each conflict within the burst is probed again at once, at the moment it is heard.
  for (int i = 1; i <= MdnsClaim::CONFLICT_BURST; ++i) {
    (void)claim.hear(answer_from_another(claim.records().instance.labels[0]), OWN, T0 + i * 100ms);
    EXPECT_EQ(claim.due(), T0 + i * 100ms) << i;
  }
  (void)claim.hear(answer_from_another(claim.records().instance.labels[0]), OWN, T0 + 2s);
  // One more conflict, still within ten seconds, waits five seconds: 2 s + 5 s = 7 s.
  EXPECT_EQ(claim.due(), T0 + 7s) << "the sixteenth within ten seconds waits five";
}

TEST(MdnsClaim, ARenamedLabelStaysWithinOneLabel) {
  // With " (12)" added, the 62 bytes would need 67. The label is cut at a character boundary, so
  // both two-byte characters go and 58 + 5 = 63 bytes remain.
  std::string long_name = std::string(58, 'a') + "\xC3\xA9\xC3\xA9";  // 62 bytes, ending in two-byte characters
  MdnsRecords renamed = mdns_attempt_names(desk_pc(long_name), 12);
  EXPECT_EQ(renamed.instance.labels[0], std::string(58, 'a') + " (12)");
  EXPECT_LE(renamed.host.labels[0].size(), DNS_MAX_LABEL);
  EXPECT_EQ(renamed.host.labels[0], "desk-pc-orvelle-12");
  EXPECT_EQ(mdns_attempt_names(desk_pc(), 1).instance, desk_pc().instance);
}

TEST(ReplyBudget, EachSourceAndAllTogetherGetTheirShare) {
  // Read from the expectations: each source earns 2 tokens a second up to 3, and all sources
  // together earn 4 a second up to 5. The last field, as in the full-table test, sizes the source
  // table.
  ReplyBudget budget(ReplyBudget::Limits{2, 3, 4, 5, 8});
  const IpAddress a = IpAddress::v4(10, 0, 0, 1), b = IpAddress::v4(10, 0, 0, 2), c = IpAddress::v4(10, 0, 0, 3);
  std::vector<bool> got;
  for (const IpAddress* source : {&a, &a, &a, &a, &b, &b, &c}) got.push_back(budget.admit(*source, T0));
  // Three for a (its burst), two for b, then the total of five is spent.
  EXPECT_EQ(got, (std::vector<bool>{true, true, true, false, true, true, false}));
  EXPECT_TRUE(budget.admit(c, T0 + 250ms)) << "a quarter second brings one token back to the total";
  EXPECT_FALSE(budget.admit(a, T0 + 250ms)) << "but a's own half token is not enough";
  // By 600 ms, a has earned 1.2 tokens and the total has about 1.4.
  EXPECT_TRUE(budget.admit(a, T0 + 600ms));
}

TEST(ReplyBudget, AFloodFromOneSourceLeavesTheOthersTheirAnswers) {
  ReplyBudget budget(ReplyBudget::Limits{10, 20, 100, 100, 256});
  std::size_t flood_answers = 0, others_answered = 0;
  // One second: 46,000 queries from one source, and one from each of 20 others spread through it.
  for (int i = 0; i < 46'000; ++i) {
    // The queries spread evenly over one second, and every 2300th also brings in a new source,
    // twenty in all.
    Clock::time_point now = T0 + std::chrono::microseconds(std::int64_t{i} * 1'000'000 / 46'000);
    flood_answers += budget.admit(IpAddress::v4(10, 0, 0, 99), now);
    if (i % 2300 == 0) others_answered += budget.admit(IpAddress::v4(10, 0, 1, static_cast<std::uint8_t>(i / 2300)), now);
  }
  // This is its burst of 20 plus the 10 it earns over the second.
  EXPECT_LE(flood_answers, 31u) << "its burst and ten a second";
  // Refusing the flood through its own bucket does not use up the shared total, so every other
  // source is answered.
  EXPECT_EQ(others_answered, 20u);
}

TEST(ReplyBudget, AFullTableForgetsTheLongestIdleSource) {
  ReplyBudget budget(ReplyBudget::Limits{1, 1, 100, 100, 2});
  const IpAddress a = IpAddress::v4(10, 0, 0, 1), b = IpAddress::v4(10, 0, 0, 2), c = IpAddress::v4(10, 0, 0, 3);
  EXPECT_TRUE(budget.admit(a, T0));
  EXPECT_TRUE(budget.admit(b, T0 + 1ms));
  // In 1 ms, b earns only a tenth of a token.
  EXPECT_FALSE(budget.admit(b, T0 + 2ms));
  // a, idle since 0 ms, is older than b, which was seen at 2 ms even though it was refused.
  EXPECT_TRUE(budget.admit(c, T0 + 3ms)) << "a was forgotten to make room";
  EXPECT_FALSE(budget.admit(b, T0 + 4ms)) << "b, seen since, was kept with its empty bucket";
}

}  // namespace
}  // namespace orvelle::dnssd
