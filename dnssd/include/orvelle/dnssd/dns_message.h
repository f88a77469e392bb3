#pragma once
// DNS messages as multicast DNS uses them: parsing with bounds checks and limited
// compression, and building with name compression. Pure functions, any thread.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvelle/error.h"

namespace orvelle::dnssd::dns_type {
inline constexpr std::uint16_t A = 1;
inline constexpr std::uint16_t PTR = 12;
inline constexpr std::uint16_t TXT = 16;
inline constexpr std::uint16_t AAAA = 28;
inline constexpr std::uint16_t SRV = 33;
inline constexpr std::uint16_t NSEC = 47;
inline constexpr std::uint16_t ANY = 255;
}  // namespace orvelle::dnssd::dns_type

namespace orvelle::dnssd {

inline constexpr std::uint16_t DNS_CLASS_IN = 1;
inline constexpr std::uint16_t DNS_CLASS_ANY = 255;
inline constexpr std::size_t DNS_MAX_LABEL = 63;
inline constexpr std::size_t DNS_MAX_NAME = 255;  // encoded, with length bytes and the root

// A name as its labels; a label may hold any bytes (dots and spaces included).
struct DnsName {
  std::vector<std::string> labels;

  // "a.b.local." or "a.b.local" split at dots; fails on empty labels or names past the limits.
  static Result<DnsName> from_dotted(std::string_view text);
  // Checks label and total lengths.
  Result<> check() const;
  std::string dotted() const;
  // DNS compares names without regard to ASCII case.
  bool equals(const DnsName& other) const;
  bool operator==(const DnsName& other) const { return equals(other); }
};

struct DnsQuestion {
  DnsName name;
  std::uint16_t type = 0;
  std::uint16_t klass = DNS_CLASS_IN;
  bool unicast_response = false;  // the top bit of the class (QU)
  bool operator==(const DnsQuestion&) const = default;
};

struct SrvData {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  DnsName target;
  bool operator==(const SrvData&) const = default;
};

struct NsecData {
  DnsName next;
  std::vector<std::uint16_t> types;  // only window 0 (types below 256) is built or read
  bool operator==(const NsecData&) const = default;
};

struct RawData {
  std::vector<std::uint8_t> bytes;
  bool operator==(const RawData&) const = default;
};

using Ipv4Data = std::array<std::uint8_t, 4>;
using Ipv6Data = std::array<std::uint8_t, 16>;
// TXT strings as they stand ("key=value"); each at most 255 bytes.
using TxtData = std::vector<std::string>;

// The rdata variant follows the record type: A, AAAA, PTR (a DnsName), SRV, TXT, NSEC, else raw.
using DnsRecordData = std::variant<Ipv4Data, Ipv6Data, DnsName, SrvData, TxtData, NsecData, RawData>;

struct DnsRecord {
  DnsName name;
  std::uint16_t type = 0;
  std::uint16_t klass = DNS_CLASS_IN;
  bool cache_flush = false;  // the top bit of the class
  std::uint32_t ttl = 0;
  DnsRecordData data;
  bool operator==(const DnsRecord&) const = default;
};

struct DnsMessage {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;  // QR is 0x8000, AA 0x0400, TC 0x0200
  std::vector<DnsQuestion> questions;
  std::vector<DnsRecord> answers;
  std::vector<DnsRecord> authorities;
  std::vector<DnsRecord> additionals;
  bool operator==(const DnsMessage&) const = default;

  bool is_response() const { return (flags & 0x8000) != 0; }
  std::uint16_t opcode() const { return (flags >> 11) & 0xf; }
};

inline constexpr std::uint16_t DNS_FLAG_RESPONSE = 0x8000;
inline constexpr std::uint16_t DNS_FLAG_AUTHORITATIVE = 0x0400;

// Parses a whole message from anyone on the network: every read is bounds-checked,
// compression pointers must point backwards (so they cannot loop), and a name is
// limited to 255 bytes. Trailing bytes after the last record are ignored.
Result<DnsMessage> parse_dns_message(std::span<const std::uint8_t> bytes);

// Builds the message with name compression. Fails on names or TXT strings past the limits.
Result<std::vector<std::uint8_t>> build_dns_message(const DnsMessage& message);

// A record's data as it goes on the wire, its names uncompressed: what RFC 6762's tie-break of
// two simultaneous probes compares.
Result<std::vector<std::uint8_t>> dns_rdata_bytes(const DnsRecordData& data);

}  // namespace orvelle::dnssd
