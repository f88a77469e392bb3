#pragma once
// Claiming the service's names before answering for them, as RFC 6762 sections 8 and 9 say:
// three probes 250 ms apart (the records proposed in the authority section), a lost tie-break
// of simultaneous probes waits a second and probes again, and a name that another responder
// holds is given up for the next one ("Desk PC (2)", then (3) ...; the host name too). After
// the announcement a conflicting answer sends the names back to probing. Pure: the responder
// thread feeds it the clock and what it hears, and sends what it is told to.
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "orvelle/dnssd/dns_message.h"
#include "orvelle/dnssd/mdns_records.h"
#include "orvelle/os/ip_address.h"

namespace orvelle::dnssd {

// The service under the name of the given attempt: the first is the service's own name, the
// second "NAME (2)" with host "HOST-2.local.", each label kept within 63 bytes.
MdnsRecords mdns_attempt_names(const MdnsRecords& service, unsigned attempt);

class MdnsClaim {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds PROBE_INTERVAL{250};
  static constexpr int PROBE_COUNT = 3;
  static constexpr std::chrono::milliseconds LOST_TIE_WAIT{1000};
  // Past 15 conflicts within 10 s, each new attempt waits 5 s (RFC 6762 section 8.1).
  static constexpr int CONFLICT_BURST = 15;
  static constexpr std::chrono::seconds CONFLICT_SPAN{10};
  static constexpr std::chrono::seconds CONFLICT_PAUSE{5};

  // Starts probing the service's own names after `first_delay` (0 to 250 ms, chosen at random by
  // the caller, so that hosts started together do not probe in step).
  MdnsClaim(MdnsRecords service, Clock::time_point now, Clock::duration first_delay);

  bool announced() const { return announced_; }
  unsigned attempt() const { return attempt_; }
  // The names being probed or, once announced, those answered for.
  const MdnsRecords& records() const { return records_; }

  enum class Step { Nothing, Probe, Announce };
  // When step() has something to do next; nullopt once announced.
  std::optional<Clock::time_point> due() const;
  // Probe: send probe() on every interface now. Announce: the names are ours; announce them.
  Step step(Clock::time_point now);
  // A probe with each interface's own addresses: questions of type ANY for the instance and
  // the host, the first probe asking for unicast replies, the proposed records as authorities.
  DnsMessage probe(std::span<const os::IpAddress> addresses, bool first) const;

  enum class Heard { Nothing, Renamed, ProbeAgain };
  // A message from the link. `own_addresses`: every address of this host, with which our own
  // looped-back probes and answers are told from another responder's.
  Heard hear(const DnsMessage& message, std::span<const os::IpAddress> own_addresses, Clock::time_point now);

 private:
  void restart(Clock::time_point at);
  void conflict(Clock::time_point now);
  bool lost_tie(const DnsMessage& probe, const DnsName& name, std::span<const os::IpAddress> own_addresses) const;

  MdnsRecords service_;
  MdnsRecords records_;
  unsigned attempt_ = 1;
  bool announced_ = false;
  int probes_sent_ = 0;
  Clock::time_point next_{};
  std::deque<Clock::time_point> conflicts_;  // within CONFLICT_SPAN
};

}  // namespace orvelle::dnssd
