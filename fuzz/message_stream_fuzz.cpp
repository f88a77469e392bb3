// A session's byte stream: messages until the stream ends or a read fails. The first byte
// chooses how many bytes each read hands out, as a network splits a stream.
#include <cstddef>
#include <cstdint>

#include "orvelle/link/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t chunk = data[0] % 16 + 1;
  orvelle::link::MemoryReader inner(std::span(data + 1, size - 1), chunk);
  orvelle::link::BufferedReader reader(inner, 64);
  while (true) {
    auto outcome = orvelle::link::read_message(reader);
    if (!outcome || std::holds_alternative<orvelle::link::Closed>(*outcome)) break;
    const auto& message = std::get<orvelle::link::Message>(*outcome).value;
    if (auto* video = std::get_if<orvelle::link::Message::Video>(&message); video && video->access_unit.size() > size)
      __builtin_trap();
  }
  return 0;
}
