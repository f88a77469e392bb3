/*
 * Builds the records that advertise one DNS-SD service and answers queries for them. compile
 * checks an MdnsService and stores its names (service type, instance, host and the fixed
 * service-enumeration name), its port, its TXT items and any fixed addresses. all() expands these
 * into PTR, SRV, TXT, A/AAAA and enumeration PTR records for an address list, and announcement
 * wraps that list in a response. reply_to_query picks answers and additionals per question, drops
 * known answers and chooses unicast or multicast. MulticastLimiter holds back records multicast
 * too recently on the same interface and family. ReplyBudget rate-limits replies with token
 * buckets per source and in total.
 */
#include "orvelle/dnssd/mdns_records.h"

#include <algorithm>
#include <fmt/format.h>

namespace orvelle::dnssd {

namespace {

// An ANY question matches every record type.
bool type_matches(std::uint16_t asked, std::uint16_t type) { return asked == type || asked == dns_type::ANY; }

DnsRecord make(const DnsName& name, std::uint16_t type, bool unique, std::uint32_t ttl, DnsRecordData data) {
  return DnsRecord{name, type, DNS_CLASS_IN, unique, ttl, std::move(data)};
}

// Records are the same when name, type and data match. The first copy is kept, so a record reached
// by several questions appears once.
void add_unique(std::vector<DnsRecord>& into, DnsRecord record) {
  auto same = [&](const DnsRecord& r) {
    return r.name == record.name && r.type == record.type && r.data == record.data;
  };
  if (std::none_of(into.begin(), into.end(), same)) into.push_back(std::move(record));
}

// Known-answer suppression: the asker already holds this record with at least half its lifetime.
bool already_known(const DnsMessage& query, const DnsRecord& record) {
  // The halving is integer: a record with TTL 4500 is suppressed by a known answer of TTL 2250 or
  // more, but not by one of 2249.
  return std::any_of(query.answers.begin(), query.answers.end(), [&](const DnsRecord& known) {
    return known.name == record.name && known.type == record.type && known.data == record.data &&
           known.ttl >= record.ttl / 2;
  });
}

}  // namespace

// Fails with a message in these cases: a service type without at least three labels and a leading
// underscore ("_http._tcp.local." passes, "_http.local." does not); an empty or over-long instance
// name; a host name with no labels; or a TXT key that is empty or holds "=".
Result<MdnsRecords> MdnsRecords::compile(const MdnsService& service) {
  MdnsRecords records;
  records.services = *DnsName::from_dotted("_services._dns-sd._udp.local.");
  auto type = DnsName::from_dotted(service.service_type);
  if (!type) return fail(fmt::format("service type: {}", type.error().message()));
  if (type->labels.size() < 3 || !type->labels[0].starts_with('_'))
    return fail("service type is not _name._proto.domain");
  records.service_type = *type;

  if (service.instance_name.empty()) return fail("the service instance name is empty");
  if (service.instance_name.size() > DNS_MAX_LABEL) {
    return fail(fmt::format("the service instance name is longer than {} bytes", DNS_MAX_LABEL));
  }
  records.instance = records.service_type;
  // The instance name goes in as one raw label, so dots and spaces in it stay inside that label.
  // check() then tests the whole name.
  records.instance.labels.insert(records.instance.labels.begin(), service.instance_name);
  if (auto ok = records.instance.check(); !ok)
    return fail(fmt::format("service instance name: {}", ok.error().message()));

  auto host = DnsName::from_dotted(service.host_name);
  if (!host) return fail(fmt::format("host name {}: {}", service.host_name, host.error().message()));
  if (host->labels.empty()) return fail("the host name is empty");
  records.host = *host;

  records.port = service.port;
  for (const auto& [key, value] : service.txt) {
    if (key.empty() || key.find('=') != std::string::npos) return fail(fmt::format("bad TXT key \"{}\"", key));
    std::string item = key + "=" + value;
    // Each TXT string carries a one-byte length, which is why "key=value" is limited to 255 bytes.
    if (item.size() > 255) return fail(fmt::format("TXT property {} is longer than 255 bytes", key));
    records.txt.push_back(std::move(item));
  }
  // A non-empty address list here replaces the interface addresses every time these records are
  // used.
  records.fixed_addresses = service.addresses;
  return records;
}

std::vector<DnsRecord> MdnsRecords::all(std::span<const os::IpAddress> addresses, bool goodbye) const {
  // With goodbye, every TTL is 0, so receivers drop the records.
  auto ttl = [&](std::uint32_t normal) { return goodbye ? 0u : normal; };
  std::vector<DnsRecord> records;
  // The order is: the service-type PTR, the instance's SRV (priority and weight 0, pointing at the
  // host) and TXT, one address record per address, then the enumeration PTR. Only the two PTRs are
  // built as shared, not unique.
  records.push_back(make(service_type, dns_type::PTR, false, ttl(MDNS_OTHER_TTL), instance));
  records.push_back(make(instance, dns_type::SRV, true, ttl(MDNS_OTHER_TTL), SrvData{0, 0, port, host}));
  records.push_back(make(instance, dns_type::TXT, true, ttl(MDNS_OTHER_TTL), txt));
  for (const os::IpAddress& address : addresses) {
    if (address.family == os::IpFamily::V4) {
      Ipv4Data bytes;
      // A V4 address keeps its first four bytes; any other family goes in whole as AAAA.
      std::copy_n(address.bytes.begin(), 4, bytes.begin());
      records.push_back(make(host, dns_type::A, true, ttl(MDNS_HOST_TTL), bytes));
    } else {
      records.push_back(make(host, dns_type::AAAA, true, ttl(MDNS_HOST_TTL), address.bytes));
    }
  }
  records.push_back(make(services, dns_type::PTR, false, ttl(MDNS_OTHER_TTL), service_type));
  return records;
}

std::optional<MdnsReply> reply_to_query(const MdnsRecords& records, const DnsMessage& query,
                                        const os::Endpoint& source, std::span<const os::IpAddress> addresses,
                                        bool source_is_this_host) {
  // Responses and queries with a non-zero opcode get no reply.
  if (query.is_response() || query.opcode() != 0) return std::nullopt;
  if (!records.fixed_addresses.empty()) addresses = records.fixed_addresses;
  std::vector<DnsRecord> every = records.all(addresses, false);
  auto of = [&](const DnsName& name, std::uint16_t type) {
    std::vector<DnsRecord> found;
    for (const DnsRecord& record : every) {
      if (record.type == type && record.name == name) found.push_back(record);
    }
    return found;
  };
  auto add_all = [](std::vector<DnsRecord>& into, std::vector<DnsRecord> from) {
    for (DnsRecord& record : from) add_unique(into, std::move(record));
  };

  std::vector<DnsRecord> answers;
  std::vector<DnsRecord> additionals;
  // all_unicast is false for a query with no questions. Only a question that added an answer can
  // turn it false.
  bool all_unicast = !query.questions.empty();
  for (const DnsQuestion& question : query.questions) {
    // Questions of classes other than IN and ANY are skipped.
    if (question.klass != DNS_CLASS_IN && question.klass != DNS_CLASS_ANY) continue;
    std::size_t before = answers.size();
    if (question.name == records.services && type_matches(question.type, dns_type::PTR)) {
      add_all(answers, of(records.services, dns_type::PTR));
    }
    // A browse answer brings the instance's SRV and TXT and the host's addresses as additionals,
    // so the asker has everything in one reply.
    if (question.name == records.service_type && type_matches(question.type, dns_type::PTR)) {
      add_all(answers, of(records.service_type, dns_type::PTR));
      add_all(additionals, of(records.instance, dns_type::SRV));
      add_all(additionals, of(records.instance, dns_type::TXT));
      add_all(additionals, of(records.host, dns_type::A));
      add_all(additionals, of(records.host, dns_type::AAAA));
    }
    if (question.name == records.instance) {
      if (type_matches(question.type, dns_type::SRV)) {
        add_all(answers, of(records.instance, dns_type::SRV));
        add_all(additionals, of(records.host, dns_type::A));
        add_all(additionals, of(records.host, dns_type::AAAA));
      }
      if (type_matches(question.type, dns_type::TXT)) add_all(answers, of(records.instance, dns_type::TXT));
    }
    if (question.name == records.host) {
      if (type_matches(question.type, dns_type::A)) add_all(answers, of(records.host, dns_type::A));
      if (type_matches(question.type, dns_type::AAAA)) add_all(answers, of(records.host, dns_type::AAAA));
      // The other family's addresses come along, so that one question finds both.
      add_all(additionals, of(records.host, dns_type::A));
      add_all(additionals, of(records.host, dns_type::AAAA));
    }
    // For example, a host question with the unicast flag set plus a TXT question without it, both
    // answered, makes the reply multicast.
    if (answers.size() > before && !question.unicast_response) all_unicast = false;
  }
  // Known answers are removed before the emptiness check. So when the asker already knows every
  // answer, there is no reply, even if additionals remained.
  std::erase_if(answers, [&](const DnsRecord& record) { return already_known(query, record); });
  if (answers.empty()) return std::nullopt;
  // An additional is dropped when it repeats an answer or is known to the asker. For a host
  // question, the asked family's addresses therefore stay only in the answers.
  std::erase_if(additionals, [&](const DnsRecord& extra) {
    return std::any_of(answers.begin(), answers.end(), [&](const DnsRecord& a) {
      return a.name == extra.name && a.type == extra.type && a.data == extra.data;
    }) || already_known(query, extra);
  });

  MdnsReply reply;
  reply.message.flags = DNS_FLAG_RESPONSE | DNS_FLAG_AUTHORITATIVE;
  // A source port other than the mDNS port marks a legacy resolver: it gets the query's id, its
  // questions with the unicast flag cleared, TTLs capped at MDNS_LEGACY_TTL_CAP and no cache-flush
  // bits, always by unicast.
  if (source.port != MDNS_PORT) {
    // A legacy resolver: plain unicast DNS with its id and questions, short lifetimes, no cache-flush bits.
    reply.unicast = true;
    reply.message.id = query.id;
    reply.message.questions = query.questions;
    for (DnsQuestion& question : reply.message.questions) question.unicast_response = false;
    for (auto* section : {&answers, &additionals}) {
      for (DnsRecord& record : *section) {
        record.cache_flush = false;
        record.ttl = std::min(record.ttl, MDNS_LEGACY_TTL_CAP);
      }
    }
  } else {
    // A query from this host is answered by multicast, even when every answering question asked
    // for unicast.
    reply.unicast = all_unicast && !source_is_this_host;
  }
  reply.message.answers = std::move(answers);
  reply.message.additionals = std::move(additionals);
  return reply;
}

DnsMessage announcement(const MdnsRecords& records, std::span<const os::IpAddress> addresses, bool goodbye) {
  // Fixed addresses, when present, replace the ones passed in. A goodbye announcement lists the
  // same records with TTL 0.
  if (!records.fixed_addresses.empty()) addresses = records.fixed_addresses;
  DnsMessage message;
  message.flags = DNS_FLAG_RESPONSE | DNS_FLAG_AUTHORITATIVE;
  message.answers = records.all(addresses, goodbye);
  return message;
}

bool is_on_link(const os::IpAddress& source, std::span<const os::InterfaceAddress> interface_addresses) {
  // An IPv6 link-local source always counts as on the link. Any other source must share its prefix
  // with one of the interface addresses, using that address's prefix length. With no interface
  // addresses, only link-local sources pass.
  if (source.is_v6_link_local()) return true;
  return std::any_of(interface_addresses.begin(), interface_addresses.end(), [&](const os::InterfaceAddress& own) {
    return own.address.same_prefix(source, own.prefix_length);
  });
}

namespace {

bool same_record(const DnsRecord& a, const DnsRecord& b) {
  return a.name == b.name && a.type == b.type && a.data == b.data;
}

}  // namespace

bool MulticastLimiter::admit(DnsMessage& message, std::uint32_t interface_index, os::IpFamily family,
                             Clock::time_point now, Clock::duration interval) {
  // History is kept per interface and address family, so a record sent on one interface does not
  // hold it back on another.
  std::vector<Sent>& sent = sent_[{interface_index, family}];
  auto recent = [&](const DnsRecord& record) {
    return std::any_of(sent.begin(), sent.end(),
                       [&](const Sent& s) { return same_record(s.record, record) && now - s.at < interval; });
  };
  // The message is trimmed in place, also when admit returns false. Only the trimmed records are
  // then noted as sent.
  std::erase_if(message.answers, recent);
  std::erase_if(message.additionals, recent);
  if (message.answers.empty()) return false;
  note(message, interface_index, family, now);
  return true;
}

void MulticastLimiter::note(const DnsMessage& message, std::uint32_t interface_index, os::IpFamily family,
                            Clock::time_point now) {
  std::vector<Sent>& sent = sent_[{interface_index, family}];
  // Entries older than INTERVAL are dropped. Each record sent replaces its older entry, so every
  // record is listed once with its latest time.
  std::erase_if(sent, [&](const Sent& s) { return now - s.at >= INTERVAL; });
  for (const auto* section : {&message.answers, &message.additionals}) {
    for (const DnsRecord& record : *section) {
      std::erase_if(sent, [&](const Sent& s) { return same_record(s.record, record); });
      sent.push_back({record, now});
    }
  }
}

void ReplyBudget::refill(Bucket& bucket, double per_second, double burst, Clock::time_point now) {
  // A clock that has not moved forward adds nothing. For example, 0.5 tokens at 2 per second
  // become 1.1 tokens 0.3 s later, capped at `burst`.
  if (now <= bucket.at) return;
  double seconds = std::chrono::duration<double>(now - bucket.at).count();
  bucket.tokens = std::min(burst, bucket.tokens + seconds * per_second);
  bucket.at = now;
}

bool ReplyBudget::admit(const os::IpAddress& source, Clock::time_point now) {
  if (!started_) {
    // The total bucket's clock starts at the first call, so time before it adds no tokens.
    started_ = true;
    total_.at = now;
  }
  refill(total_, limits_.total_per_second, limits_.total_burst, now);
  auto found = sources_.find(source);
  if (found == sources_.end()) {
    // A full table evicts the source whose bucket has the oldest time. Every admit refills and
    // stamps the bucket, so that is the source seen least recently.
    if (sources_.size() >= limits_.sources) {
      auto idle = std::min_element(sources_.begin(), sources_.end(),
                                   [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
      sources_.erase(idle);
    }
    // A new source starts with a full burst of tokens.
    found = sources_.emplace(source, Bucket{limits_.per_source_burst, now}).first;
  }
  Bucket& bucket = found->second;
  refill(bucket, limits_.per_source_per_second, limits_.per_source_burst, now);
  // Both buckets need a whole token; a refusal charges neither.
  if (bucket.tokens < 1 || total_.tokens < 1) return false;
  bucket.tokens -= 1;
  total_.tokens -= 1;
  return true;
}

}  // namespace orvelle::dnssd
