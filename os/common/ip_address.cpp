// The address arithmetic, the same on every system; only the text form asks the system.
#include "orvelle/os/ip_address.h"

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
  return family == IpFamily::V6 && bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80;
}

bool IpAddress::is_multicast() const {
  return family == IpFamily::V4 ? (bytes[0] & 0xf0) == 0xe0 : bytes[0] == 0xff;
}

bool IpAddress::same_prefix(const IpAddress& other, unsigned prefix_length) const {
  if (family != other.family) return false;
  unsigned limit = family == IpFamily::V4 ? 32 : 128;
  if (prefix_length > limit) prefix_length = limit;
  unsigned whole = prefix_length / 8;
  for (unsigned i = 0; i < whole; ++i) {
    if (bytes[i] != other.bytes[i]) return false;
  }
  unsigned rest = prefix_length % 8;
  if (rest == 0) return true;
  auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
  return (bytes[whole] & mask) == (other.bytes[whole] & mask);
}

}  // namespace orvelle::os
