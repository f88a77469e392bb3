/*
 * Lists the network interfaces that are up and multicast-capable, with each IPv4 and IPv6 address
 * they carry. One pass over the getifaddrs list turns each kept entry into an InterfaceAddress and
 * files it under the interface with the same index. prefix_of supplies each address's prefix
 * length from its netmask. The list is freed before the addresses and interfaces are sorted.
 */
#include "orvelle/os/interfaces.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace orvelle::os {

namespace {

unsigned prefix_of(const sockaddr* mask, std::size_t length) {
  if (mask == nullptr) return 0;
  const auto* bytes =
      mask->sa_family == AF_INET
          ? reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr)
          : reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
  unsigned bits = 0;
  for (std::size_t i = 0; i < length; ++i) bits += static_cast<unsigned>(std::popcount(bytes[i]));
  return bits;
}

}  // namespace

Result<std::vector<NetworkInterface>> multicast_interfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return fail(fmt::format("list network interfaces: {}", std::strerror(errno)));
  std::vector<NetworkInterface> found;
  for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_MULTICAST) == 0) continue;
    int family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    // Zero means the name no longer maps to an index, and the entry is dropped.
    unsigned index = ::if_nametoindex(entry->ifa_name);
    if (index == 0) continue;

    InterfaceAddress address;
    if (family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      address.address.family = IpFamily::V4;
      std::memcpy(address.address.bytes.data(), &in->sin_addr, 4);
      address.prefix_length = prefix_of(entry->ifa_netmask, 4);
    } else {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      address.address.family = IpFamily::V6;
      std::memcpy(address.address.bytes.data(), &in6->sin6_addr, 16);
      if (address.address.is_v6_link_local()) address.address.scope_id = index;
      address.prefix_length = prefix_of(entry->ifa_netmask, 16);
    }

    // An interface appears once per address in the list; matching by index merges those entries.
    auto it = std::find_if(found.begin(), found.end(), [&](const NetworkInterface& i) { return i.index == index; });
    if (it == found.end()) {
      found.push_back(NetworkInterface{entry->ifa_name, index, {}});
      it = std::prev(found.end());
    }
    it->addresses.push_back(address);
  }
  ::freeifaddrs(list);
  for (auto& interface : found) std::sort(interface.addresses.begin(), interface.addresses.end());
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  return found;
}

}  // namespace orvelle::os
