// The address arithmetic and text, the same on every system.
#include "orvelle/os/ip_address.h"

#include <fmt/format.h>

namespace orvelle::os {

IpAddress IpAddress::v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress address;
  address.family = IpFamily::V4;
  address.bytes[0] = a;
  address.bytes[1] = b;
  address.bytes[2] = c;
  address.bytes[3] = d;
  return address;
}

IpAddress IpAddress::v6(const std::array<std::uint8_t, 16>& bytes, std::uint32_t scope_id) {
  IpAddress address;
  address.family = IpFamily::V6;
  address.bytes = bytes;
  address.scope_id = scope_id;
  return address;
}

bool IpAddress::is_v6_link_local() const {
  // Tests fe80::/10, meaning a first byte of 0xfe and top two bits 10 in the second byte.
  return family == IpFamily::V6 && bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
}

bool IpAddress::is_multicast() const {
  return family == IpFamily::V4 ? (bytes[0] & 0xf0) == 0xe0 : bytes[0] == 0xff;
}

bool IpAddress::same_prefix(const IpAddress& other, unsigned prefix_length) const {
  if (family != other.family) return false;
  unsigned limit = family == IpFamily::V4 ? 32 : 128;
  // Longer prefixes are clamped, so 200 on IPv4 compares all 32 bits.
  if (prefix_length > limit) prefix_length = limit;
  unsigned whole = prefix_length / 8;
  for (unsigned i = 0; i < whole; ++i) {
    if (bytes[i] != other.bytes[i]) return false;
  }
  unsigned rest = prefix_length % 8;
  if (rest == 0) return true;
  // With prefix 20, bytes 0 and 1 are compared whole, then mask 0xf0 compares the top four bits of
  // byte 2.
  auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (bytes[whole] & mask) == (other.bytes[whole] & mask);
}

std::string IpAddress::to_string() const {
  if (family == IpFamily::V4) return fmt::format("{}.{}.{}.{}", bytes[0], bytes[1], bytes[2], bytes[3]);
  std::array<unsigned, 8> groups{};
  for (std::size_t i = 0; i < 8; ++i) groups[i] = unsigned{bytes[2 * i]} << 8 | bytes[2 * i + 1];
  std::string text;
  // ::ffff:0:0/96 marks an IPv4-mapped address, whose last four bytes are written as dotted
  // decimal.
  bool mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 &&
                groups[5] == 0xffff;
  if (mapped) {
    text = fmt::format("::ffff:{}.{}.{}.{}", bytes[12], bytes[13], bytes[14], bytes[15]);
  } else {
    // The first longest run of two or more zero groups becomes "::".
    std::size_t best = 8, best_length = 1;
    for (std::size_t i = 0; i < 8;) {
      std::size_t end = i;
      while (end < 8 && groups[end] == 0) ++end;
      // Only a strictly longer run replaces best, so the earliest of equal runs wins, and starting
      // at length 1 skips lone zero groups. For example, 2001:db8:0:0:1:0:0:1 becomes
      // 2001:db8::1:0:0:1.
      if (end - i > best_length) best = i, best_length = end - i;
      i = end == i ? i + 1 : end;
    }
    for (std::size_t i = 0; i < 8; ++i) {
      if (i == best) {
        text += "::";
        i += best_length - 1;
        continue;
      }
      // No colon is added after "::", which already separates.
      if (!text.empty() && !text.ends_with(':')) text += ':';
      text += fmt::format("{:x}", groups[i]);
    }
  }
  // A nonzero scope is appended as %id.
  if (scope_id != 0) text += fmt::format("%{}", scope_id);
  return text;
}

std::string Endpoint::to_string() const {
  if (address.family == IpFamily::V4) return fmt::format("{}:{}", address.to_string(), port);
  // IPv6 goes in brackets so its colons are not taken for the port's.
  return fmt::format("[{}]:{}", address.to_string(), port);
}

}  // namespace orvelle::os
