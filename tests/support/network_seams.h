#pragma once
// Keeps the application object of a unit test off the network: listening on loopback with
// any free port, no responder, no update fetch.
#include "orvelle/ui/app.h"

namespace orvelle::testing {

inline ui::NetworkSeams loopback_network() {
  ui::NetworkSeams seams;
  link::ListenConfig listen;
  listen.ipv4_address = "127.0.0.1";
  listen.ipv6_address = "::1";
  listen.port = 0;
  seams.listen = listen;
  seams.responder = []() -> Result<std::unique_ptr<dnssd::MdnsResponder>> {
    return fail("no responder in unit tests");
  };
  seams.update_check = [](std::optional<program::UpdateReceiver>&) {};
  return seams;
}

}  // namespace orvelle::testing
