#pragma once
// An endpoint as the system's socket address, alike on both systems. Include it after the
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

}  // namespace orvelle::os::detail
