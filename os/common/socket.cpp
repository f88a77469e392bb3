// What a socket does the same on every system, over the system's close() and read_some().
#include "orvelle/os/socket.h"

namespace orvelle::os {

Socket::~Socket() { close(); }

Socket::Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID; }

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = INVALID;
  }
  return *this;
}

Result<> Socket::read_exact(std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    auto got = read_some(buffer);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) return fail("unexpected end of stream", ErrorKind::EndOfStream);
    buffer = buffer.subspan(*got);
  }
  return {};
}

}  // namespace orvelle::os
