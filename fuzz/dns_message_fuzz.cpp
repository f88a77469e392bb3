// Anything from the network: parsing must not crash, hang or leak, and whatever parses
// must build, and building again from the rebuilt bytes must give the same bytes.
#include <cstdlib>
#include <cstdint>
#include <span>

#include "orvelle/dnssd/dns_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = orvelle::dnssd::parse_dns_message(std::span(data, size));
  if (!parsed) return 0;
  auto built = orvelle::dnssd::build_dns_message(*parsed);
  if (!built) std::abort();
  auto reparsed = orvelle::dnssd::parse_dns_message(*built);
  if (!reparsed) std::abort();
  auto rebuilt = orvelle::dnssd::build_dns_message(*reparsed);
  if (!rebuilt || *rebuilt != *built) std::abort();
  return 0;
}
