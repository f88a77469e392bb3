#pragma once
// The network interfaces that are up and can carry multicast, with their addresses.
#include <cstdint>
#include <string>
#include <vector>

#include "orvelle/error.h"
#include "orvelle/os/ip_address.h"

namespace orvelle::os {

struct InterfaceAddress {
  IpAddress address;
  unsigned prefix_length = 0;
  auto operator<=>(const InterfaceAddress&) const = default;
};

struct NetworkInterface {
  std::string name;
  std::uint32_t index = 0;
  std::vector<InterfaceAddress> addresses;  // IPv4 first, then IPv6, each in a stable order
  auto operator<=>(const NetworkInterface&) const = default;
};

// Up, multicast-capable interfaces, ordered by index.
Result<std::vector<NetworkInterface>> multicast_interfaces();

}  // namespace orvelle::os
