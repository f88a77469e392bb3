#pragma once
// Endpoints as the system's socket addresses and back, alike on both systems. Include it after the
// system's socket headers, from os/<system>/ only.
#include <cstring>

#include "orvelle/os/udp.h"

namespace orvelle::os::detail {

// `length` is socklen_t on Linux and int on Windows.
template <class Length>
sockaddr_storage to_sockaddr(const Endpoint& endpoint, Length& length) {
  sockaddr_storage storage{};
  if (endpoint.address.family == IpFamily::V4) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(endpoint.port);
    std::memcpy(&in->sin_addr, endpoint.address.bytes.data(), 4);
    length = sizeof(sockaddr_in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(endpoint.port);
    std::memcpy(&in6->sin6_addr, endpoint.address.bytes.data(), 16);
    in6->sin6_scope_id = endpoint.address.scope_id;
    length = sizeof(sockaddr_in6);
  }
  return storage;
}

// The endpoint that a received datagram came from; false for an address of another family.
inline bool from_sockaddr(const sockaddr_storage& address, Endpoint& endpoint) {
  endpoint = {};
  if (address.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
    endpoint.address.family = IpFamily::V4;
    std::memcpy(endpoint.address.bytes.data(), &in->sin_addr, 4);
    endpoint.port = ntohs(in->sin_port);
    return true;
  }
  if (address.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
    endpoint.address.family = IpFamily::V6;
    std::memcpy(endpoint.address.bytes.data(), &in6->sin6_addr, 16);
    endpoint.address.scope_id = in6->sin6_scope_id;
    endpoint.port = ntohs(in6->sin6_port);
    return true;
  }
  return false;
}

}  // namespace orvelle::os::detail
