#pragma once
// What the responder says: the records of one DNS-SD service and the replies to
// queries and announcements built from them. Pure functions, any thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "orvelle/dnssd/dns_message.h"
#include "orvelle/os/interfaces.h"
#include "orvelle/os/ip_address.h"

namespace orvelle::dnssd {

inline constexpr std::uint16_t MDNS_PORT = 5353;
inline constexpr std::uint32_t MDNS_HOST_TTL = 120;    // A and AAAA, seconds
inline constexpr std::uint32_t MDNS_OTHER_TTL = 4500;  // PTR, SRV, TXT, seconds
inline constexpr std::uint32_t MDNS_LEGACY_TTL_CAP = 10;

struct MdnsService {
  std::string service_type;                                // "_orvelle._tcp.local."
  std::string instance_name;                               // one label, at most 63 bytes
  std::string host_name;                                   // "office-pc-orvelle.local."
  std::vector<os::IpAddress> addresses;                    // empty: each interface's own addresses
  std::uint16_t port = 0;
  std::vector<std::pair<std::string, std::string>> txt;    // in order, "key=value" at most 255 bytes each
};

// The service checked and turned into DNS names; a failure names what is refused.
struct MdnsRecords {
  DnsName services;  // "_services._dns-sd._udp.local."
  DnsName service_type;
  DnsName instance;  // the instance label + the service type
  DnsName host;
  std::uint16_t port = 0;
  TxtData txt;
  std::vector<os::IpAddress> fixed_addresses;

  static Result<MdnsRecords> compile(const MdnsService& service);

  // Every record of the service with the given addresses (PTRs, SRV, TXT, A/AAAA), TTLs as given.
  std::vector<DnsRecord> all(std::span<const os::IpAddress> addresses, bool goodbye) const;
};

struct MdnsReply {
  DnsMessage message;
  bool unicast = false;  // to the query's source; else to the group on the arrival interface
};

// The reply to one query that arrived from `source`, answered with `addresses` (those of
// the arrival interface unless the service fixed its own). nullopt: nothing to say.
// `source_is_this_host`: a QU question from our own host is answered by multicast, since a
// unicast reply to a shared port 5353 on this host may reach our own socket instead.
std::optional<MdnsReply> reply_to_query(const MdnsRecords& records, const DnsMessage& query,
                                        const os::Endpoint& source, std::span<const os::IpAddress> addresses,
                                        bool source_is_this_host);

// An unsolicited response with every record; TTL 0 for goodbyes.
DnsMessage announcement(const MdnsRecords& records, std::span<const os::IpAddress> addresses, bool goodbye);

// Replies go only to senders on the link: a source inside one of the interface's IPv4
// subnets, an IPv6 link-local source, or one inside one of the interface's IPv6 prefixes.
bool is_on_link(const os::IpAddress& source, std::span<const os::InterfaceAddress> interface_addresses);

// Keeps each record from being multicast on one interface and family more than once a
// second, so that a flood of queries cannot make us flood the link.
class MulticastLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds INTERVAL{1000};

  // The shortest gap when the answer defends our names against a probe (RFC 6762 section 6).
  static constexpr std::chrono::milliseconds PROBE_DEFENCE_INTERVAL{250};

  // Drops the records that went out on this link within `interval` and notes the rest as
  // sent at `now`. False when no answer is left to send.
  bool admit(DnsMessage& message, std::uint32_t interface_index, os::IpFamily family, Clock::time_point now,
             Clock::duration interval = INTERVAL);
  // Notes an announcement or goodbye, which is sent regardless.
  void note(const DnsMessage& message, std::uint32_t interface_index, os::IpFamily family, Clock::time_point now);

 private:
  struct Sent {
    DnsRecord record;
    Clock::time_point at;
  };
  std::map<std::pair<std::uint32_t, os::IpFamily>, std::vector<Sent>> sent_;
};

// Token buckets for what a query may cost us, per source address and for all sources together,
// so that a flood of queries can neither turn us into a reflector aimed at a third host nor
// keep us too busy for the queries of everyone else. Unicast answers had no such bound: 4.5
// bytes out for each byte in.
class ReplyBudget {
 public:
  using Clock = std::chrono::steady_clock;
  struct Limits {
    double per_source_per_second = 10;
    double per_source_burst = 20;
    double total_per_second = 100;
    double total_burst = 100;
    std::size_t sources = 256;  // remembered at once; a full table forgets the longest idle
  };

  explicit ReplyBudget(Limits limits) : limits_(limits), total_{limits.total_burst, {}} {}

  // Takes one token from the source's bucket and one from the total; false (and nothing taken)
  // when either is empty.
  bool admit(const os::IpAddress& source, Clock::time_point now);

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point at{};
  };
  static void refill(Bucket& bucket, double per_second, double burst, Clock::time_point now);

  Limits limits_;
  Bucket total_;
  bool started_ = false;
  std::map<os::IpAddress, Bucket> sources_;
};

}  // namespace orvelle::dnssd
