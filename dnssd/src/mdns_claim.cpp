/*
 * Runs mDNS name claiming for one service. An MdnsClaim keeps the service as given, the records
 * under the names now being tried, a deadline, a probe count and whether it has announced. The
 * caller waits for due(), then calls step(now): it sends probe() while step answers Probe and
 * announces when it answers Announce. Every message the caller hears goes to hear(). Before
 * announcement a conflict renames the service through mdns_attempt_names; a contradiction or a
 * lost tie calls restart, so probing begins again. conflict() keeps the times of recent conflicts,
 * which slows down a burst of renames.
 */
#include "orvelle/dnssd/mdns_claim.h"

#include <algorithm>
#include <fmt/format.h>
#include <tuple>

namespace orvelle::dnssd {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so masking the top two bits finds a byte that
// does not start a character.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// The label cut so that `suffix` fits after it, at a character boundary.
std::string with_suffix(const std::string& label, const std::string& suffix) {
  std::size_t room = DNS_MAX_LABEL - suffix.size();
  std::string cut = label;
  if (cut.size() > room) {
    // Cutting at `room` would split a character when the byte at `room` continues one, so the cut
    // backs up to that character's first byte. For example, with room 60 and a three-byte
    // character at bytes 59 to 61, `at` stops at 59 and the whole character is dropped.
    std::size_t at = room;
    while (at > 0 && is_continuation_byte(cut[at])) --at;
    cut.resize(at);
  }
  return cut + suffix;
}

// Class, TTL and cache-flush bit are ignored, so a copy of one of our records that has another
// lifetime or flag still counts as ours.
bool same_record(const DnsRecord& a, const DnsRecord& b) {
  return a.name == b.name && a.type == b.type && a.data == b.data;
}

using TieKey = std::tuple<std::uint16_t, std::uint16_t, std::vector<std::uint8_t>>;

// Class without the cache-flush bit, type, then the data's bytes: RFC 6762 section 8.2's order.
std::vector<TieKey> tie_keys(const std::vector<DnsRecord>& records, const DnsName& name) {
  // Only records under `name` count. Masking with 0x7fff removes the cache-flush bit from the
  // class, and data that cannot be turned into bytes compares as empty. Sorting puts both sides in
  // the same order before they are compared.
  std::vector<TieKey> keys;
  for (const DnsRecord& record : records) {
    if (record.name != name) continue;
    keys.emplace_back(static_cast<std::uint16_t>(record.klass & 0x7fff), record.type,
                      dns_rdata_bytes(record.data).value_or(std::vector<std::uint8_t>{}));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

// Every attempt renames from the names as given, so suffixes do not pile up: attempt 3 on instance
// "Desk" and host "pc" gives "Desk (3)" and "pc-3", not "Desk (2) (3)". Attempts 0 and 1 keep the
// names, and only the first label of each name changes.
MdnsRecords mdns_attempt_names(const MdnsRecords& service, unsigned attempt) {
  if (attempt <= 1) return service;
  MdnsRecords renamed = service;
  renamed.instance.labels[0] = with_suffix(service.instance.labels[0], fmt::format(" ({})", attempt));
  renamed.host.labels[0] = with_suffix(service.host.labels[0], fmt::format("-{}", attempt));
  return renamed;
}

MdnsClaim::MdnsClaim(MdnsRecords service, Clock::time_point now, Clock::duration first_delay)
    : service_(std::move(service)), records_(service_), next_(now + first_delay) {}

std::optional<MdnsClaim::Clock::time_point> MdnsClaim::due() const {
  // After announcement nothing is scheduled until restart runs.
  if (announced_) return std::nullopt;
  return next_;
}

MdnsClaim::Step MdnsClaim::step(Clock::time_point now) {
  // A call before next_ does nothing. The first PROBE_COUNT calls that are due each count a probe
  // and move next_ on by PROBE_INTERVAL. The next due call announces once, and after that every
  // call returns Nothing until restart.
  if (announced_ || now < next_) return Step::Nothing;
  if (probes_sent_ < PROBE_COUNT) {
    ++probes_sent_;
    next_ = now + PROBE_INTERVAL;
    return Step::Probe;
  }
  announced_ = true;
  return Step::Announce;
}

// Both names are asked about with type ANY, and `first` sets each question's unicast-response
// flag. The authority section lists our unique records with the cache-flush bit cleared, so that a
// host probing at the same time can compare its records with them.
DnsMessage MdnsClaim::probe(std::span<const os::IpAddress> addresses, bool first) const {
  DnsMessage message;
  for (const DnsName* name : {&records_.instance, &records_.host}) {
    message.questions.push_back(DnsQuestion{*name, dns_type::ANY, DNS_CLASS_IN, first});
  }
  if (!records_.fixed_addresses.empty()) addresses = records_.fixed_addresses;
  for (DnsRecord& record : records_.all(addresses, false)) {
    if (!record.cache_flush) continue;  // the shared PTRs are nobody's to claim
    record.cache_flush = false;
    message.authorities.push_back(std::move(record));
  }
  return message;
}

MdnsClaim::Heard MdnsClaim::hear(const DnsMessage& message, std::span<const os::IpAddress> own_addresses,
                                 Clock::time_point now) {
  std::span<const os::IpAddress> addresses = records_.fixed_addresses.empty()
                                                 ? own_addresses
                                                 : std::span<const os::IpAddress>(records_.fixed_addresses);
  std::vector<DnsRecord> ours = records_.all(addresses, false);
  auto is_ours = [&](const DnsRecord& record) {
    return std::any_of(ours.begin(), ours.end(), [&](const DnsRecord& own) { return same_record(own, record); });
  };
  auto claimed = [&](const DnsName& name) { return name == records_.instance || name == records_.host; };

  if (message.is_response()) {
    for (const auto* section : {&message.answers, &message.additionals}) {
      for (const DnsRecord& record : *section) {
        // A zero TTL is a goodbye and does not claim the name.
        if (!claimed(record.name) || record.ttl == 0 || is_ours(record)) continue;
        // Before announcement, any differing record under our names means the name is taken: the
        // names move to the next attempt and probing starts over.
        if (!announced_) {
          conflict(now);
          return Heard::Renamed;
        }
        // Announced: only a record of a type we hold under that name contradicts ours.
        bool contradicts = std::any_of(ours.begin(), ours.end(), [&](const DnsRecord& own) {
          return own.cache_flush && own.name == record.name && own.type == record.type;
        });
        if (contradicts) {
          restart(now);
          return Heard::ProbeAgain;
        }
      }
    }
    return Heard::Nothing;
  }
  // A query counts only when it is another host's probe, one with an authority section, and only
  // while we have not yet announced.
  if (announced_ || message.authorities.empty()) return Heard::Nothing;
  for (const DnsName* name : {&records_.instance, &records_.host}) {
    bool asked = std::any_of(message.questions.begin(), message.questions.end(),
                             [&](const DnsQuestion& question) { return question.name == *name; });
    if (asked && lost_tie(message, *name, addresses)) {
      // On a lost tie, probing of the same names starts again after LOST_TIE_WAIT.
      restart(now + LOST_TIE_WAIT);
      return Heard::ProbeAgain;
    }
  }
  return Heard::Nothing;
}

bool MdnsClaim::lost_tie(const DnsMessage& probe, const DnsName& name, std::span<const os::IpAddress> addresses) const {
  std::vector<DnsRecord> ours = records_.all(addresses, false);
  // Either every authority record under `name` equals one of ours, or none is under `name` at all.
  // In both cases no other host claims that name.
  bool only_ours = std::all_of(probe.authorities.begin(), probe.authorities.end(), [&](const DnsRecord& record) {
    return record.name != name ||
           std::any_of(ours.begin(), ours.end(), [&](const DnsRecord& own) { return same_record(own, record); });
  });
  if (only_ours) return false;  // our own probe, looped back
  // Only our unique records take part, because the shared PTRs are not claimed.
  std::erase_if(ours, [](const DnsRecord& record) { return !record.cache_flush; });
  std::vector<TieKey> mine = tie_keys(ours, name);
  std::vector<TieKey> theirs = tie_keys(probe.authorities, name);
  // Example: in the same class, our A record (type 1) against their AAAA record (type 28) makes
  // our set the earlier one, so we lose. A set that is a prefix of the other also loses.
  if (theirs.empty()) return false;
  // The lexicographically later set wins; one that runs out first is the earlier.
  return std::lexicographical_compare(mine.begin(), mine.end(), theirs.begin(), theirs.end());
}

void MdnsClaim::restart(Clock::time_point at) {
  // Clearing announced_ and probes_sent_ makes due() report `at` again and makes step() send a
  // full round of probes.
  announced_ = false;
  probes_sent_ = 0;
  next_ = at;
}

void MdnsClaim::conflict(Clock::time_point now) {
  while (!conflicts_.empty() && now - conflicts_.front() >= CONFLICT_SPAN) conflicts_.pop_front();
  conflicts_.push_back(now);
  ++attempt_;
  records_ = mdns_attempt_names(service_, attempt_);
  restart(static_cast<int>(conflicts_.size()) > CONFLICT_BURST ? now + CONFLICT_PAUSE : now);
}

}  // namespace orvelle::dnssd
