#pragma once
// TCP sockets: listeners, streams and client connections.
//
// Every descriptor is close-on-exec. Writes never raise SIGPIPE: a peer that hung up gives an
// error. Failures keep their kind: a receive time-out (or would-block) is ErrorKind::TimedOut,
// a stream that ended before the bytes asked for is ErrorKind::EndOfStream.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvelle/error.h"
#include "orvelle/os/ip_address.h"

namespace orvelle::os {

// One connected stream. Move-only; the destructor closes it. Reads and writes on one Socket are
// for one thread; shutdown_both() may come from any other thread, on a duplicate or on the
// Socket itself while its owner keeps it open and in place.
class Socket {
 public:
  using Native = std::intptr_t;

  Socket() = default;
  explicit Socket(Native handle) : handle_(handle) {}
  ~Socket();
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool is_open() const { return handle_ != INVALID; }
  void close();

  Result<> set_no_delay(bool on);
  Result<> set_receive_timeout(std::chrono::milliseconds timeout);
  // The receive time-out in force, as the system keeps it (0: none); a duplicate shares it.
  Result<std::chrono::milliseconds> receive_timeout() const;

  // Up to buffer.size() bytes; 0 means the peer ended the stream. Retries interrupted calls.
  Result<std::size_t> read_some(std::span<std::uint8_t> buffer);
  // Exactly buffer.size() bytes, or EndOfStream when the stream ends first.
  Result<> read_exact(std::span<std::uint8_t> buffer);
  // Sends until every byte is out; a send that takes no bytes fails ("write zero").
  Result<> write_all(std::span<const std::uint8_t> bytes);

  // Ends both directions; a failure is ignored. The descriptor stays open until close().
  void shutdown_both();

  // A second handle to the same connection, for another thread to shut it down.
  Result<Socket> duplicate() const;

  // The connected peer; nullopt when unknown.
  std::optional<Endpoint> peer() const;
  // "1.2.3.4:5" or "[::1]:5" ("[fe80::1%2]:5" with a scope id); empty when unknown.
  std::string peer_text() const;
  // The local port, 0 when unknown.
  std::uint16_t local_port() const;

 private:
  friend class Listener;
  static constexpr Native INVALID = -1;
  Native handle_ = INVALID;
};

// A listening TCP socket on one address. Move-only.
class Listener {
 public:
  // Binds `address` (a numeric IPv4 or IPv6 address such as "0.0.0.0" or "::") and listens.
  // IPv6 listeners serve IPv6 only, so that both families can hold the same port. Addresses
  // in TIME_WAIT may be reused; a port held by a live listener is refused.
  static Result<Listener> bind(std::string_view address, std::uint16_t port, int backlog = 128);

  // The next connection. Peers of another family than IPv4 or IPv6 are closed and give an error.
  Result<Socket> accept();
  std::uint16_t local_port() const { return socket_.local_port(); }

 private:
  explicit Listener(Socket socket) : socket_(std::move(socket)) {}
  Socket socket_;
};

// Connects to host:port; the host is a name or a numeric address, tried address by address.
Result<Socket> connect_tcp(std::string_view host, std::uint16_t port);

}  // namespace orvelle::os
