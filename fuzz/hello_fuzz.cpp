// The handshake as a phone sends it: magic, length, Hello text.
#include <cstddef>
#include <cstdint>

#include "orvelle/link/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvelle::link::MemoryReader reader(std::span(data, size));
  auto hello = orvelle::link::read_hello(reader);
  if (hello && hello->device.size() > size) __builtin_trap();
  // The text alone too, so that mutations need not keep the magic and length intact.
  (void)orvelle::link::parse_hello(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
