/*
 * Lists the network interfaces that are up and can carry multicast, with their IPv4 and IPv6
 * unicast addresses. multicast_interfaces reads the adapter list from GetAdaptersAddresses. It
 * skips adapters that are down, lack multicast, are loopback, have no index or have no usable
 * address. It returns the rest sorted by index, each with its addresses sorted.
 */
#include "orvelle/os/interfaces.h"

#include "text.h"
#include "winsock_common.h"

#include <iphlpapi.h>

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <memory>

namespace orvelle::os {

Result<std::vector<NetworkInterface>> multicast_interfaces() {
  constexpr ULONG FLAGS = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list can grow between the call that sizes it and the one that fills it; a few rounds
  // settle that.
  ULONG size = 16 * 1024;
  std::unique_ptr<std::byte[]> storage;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  // Each round allocates the size the previous call reported back. A fourth overflow leaves result
  // at ERROR_BUFFER_OVERFLOW, which becomes an error below.
  for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
    storage = std::make_unique<std::byte[]>(size);
    result = ::GetAdaptersAddresses(AF_UNSPEC, FLAGS, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.get()), &size);
  }
  std::vector<NetworkInterface> found;
  // A machine with no adapters gives an empty list, not an error.
  if (result == ERROR_NO_DATA) return found;
  if (result != NO_ERROR) return fail(fmt::format("list network interfaces: {}", win::system_message(result)));

  for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(storage.get()); adapter != nullptr;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || (adapter->Flags & IP_ADAPTER_NO_MULTICAST) != 0) continue;
    // The loopback pseudo-interface takes part in multicast on Windows, but no phone is there.
    if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    // An IPv6-only adapter has an IfIndex of 0, so its IPv6 index is used instead.
    std::uint32_t index = adapter->IfIndex != 0 ? adapter->IfIndex : adapter->Ipv6IfIndex;
    if (index == 0) continue;

    NetworkInterface entry{adapter->FriendlyName != nullptr ? win::narrow(adapter->FriendlyName) : std::string{},
                               index, {}};
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const sockaddr* socket_address = unicast->Address.lpSockaddr;
      if (socket_address == nullptr) continue;
      InterfaceAddress address;
      if (socket_address->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(socket_address);
        address.address.family = IpFamily::V4;
        std::memcpy(address.address.bytes.data(), &in->sin_addr, 4);
        // The prefix length is clamped to the address width: a reported 255 becomes 32 here and
        // 128 for IPv6.
        address.prefix_length = std::min<unsigned>(unicast->OnLinkPrefixLength, 32);
      } else if (socket_address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(socket_address);
        address.address.family = IpFamily::V6;
        std::memcpy(address.address.bytes.data(), &in6->sin6_addr, 16);
        // A link-local IPv6 address needs a scope to be used, and the adapter's IPv6 index serves
        // as that scope.
        if (address.address.is_v6_link_local()) address.address.scope_id = adapter->Ipv6IfIndex;
        address.prefix_length = std::min<unsigned>(unicast->OnLinkPrefixLength, 128);
      } else {
        continue;
      }
      entry.addresses.push_back(address);
    }
    if (entry.addresses.empty()) continue;
    std::sort(entry.addresses.begin(), entry.addresses.end());
    found.push_back(std::move(entry));
  }
  // Sorting by index gives the same order on every call.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  return found;
}

}  // namespace orvelle::os
