// What a socket does the same on every system, over the system's close() and read_some().
#include "orvelle/os/socket.h"

#include "orvelle/read_exact.h"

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

std::string Socket::peer_text() const {
  std::optional<Endpoint> endpoint = peer();
  return endpoint ? endpoint->to_string() : std::string();
}

Result<> Socket::read_exact(std::span<std::uint8_t> buffer) { return orvelle::read_exact(*this, buffer); }

}  // namespace orvelle::os
