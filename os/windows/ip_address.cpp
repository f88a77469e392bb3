#include "orvelle/os/ip_address.h"

#include "winsock_common.h"

#include <fmt/format.h>

namespace orvelle::os {

std::string IpAddress::to_string() const {
  // inet_ntop belongs to Winsock, which must be started first.
  if (!net::ensure_winsock()) return "?";
  char text[INET6_ADDRSTRLEN] = {};
  int af = family == IpFamily::V4 ? AF_INET : AF_INET6;
  if (::inet_ntop(af, bytes.data(), text, sizeof text) == nullptr) return "?";
  if (family == IpFamily::V6 && scope_id != 0) return fmt::format("{}%{}", text, scope_id);
  return text;
}

}  // namespace orvelle::os
