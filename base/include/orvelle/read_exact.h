#pragma once
// Filling a buffer from any source of bytes that has read_some (a socket, a link reader).
#include <cstdint>
#include <span>

#include "orvelle/error.h"

namespace orvelle {

// Exactly buffer.size() bytes; ErrorKind::EndOfStream when the source ends first.
template <class Source>
Result<> read_exact(Source& source, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    auto got = source.read_some(buffer);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) return fail("unexpected end of stream", ErrorKind::EndOfStream);
    buffer = buffer.subspan(*got);
  }
  return {};
}

}  // namespace orvelle
