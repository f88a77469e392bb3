#pragma once
// IPv4 and IPv6 addresses as plain bytes, shared by the socket and interface facilities, and
// their one text form. No system call.
#include <array>
#include <compare>
#include <cstdint>
#include <string>

namespace orvelle::os {

enum class IpFamily { V4, V6 };

struct IpAddress {
  IpFamily family = IpFamily::V4;
  std::array<std::uint8_t, 16> bytes{};  // V4 uses the first four, network order
  std::uint32_t scope_id = 0;            // V6 link-local: the interface index

  static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  static IpAddress v6(const std::array<std::uint8_t, 16>& bytes, std::uint32_t scope_id = 0);

  bool is_v6_link_local() const;  // fe80::/10
  bool is_multicast() const;       // 224.0.0.0/4 or ff00::/8
  // True when both are of one family and agree in the first `prefix_length` bits.
  bool same_prefix(const IpAddress& other, unsigned prefix_length) const;
  // "192.168.1.20", "fe80::1%7" (RFC 5952's short form, an IPv4-mapped address dotted).
  std::string to_string() const;

  auto operator<=>(const IpAddress&) const = default;
};

struct Endpoint {
  IpAddress address;
  std::uint16_t port = 0;
  // "1.2.3.4:5" or "[::1]:5".
  std::string to_string() const;
  auto operator<=>(const Endpoint&) const = default;
};

}  // namespace orvelle::os
