/*
 * Wraps TCP sockets: Socket reads, writes, sets options and reports addresses for one descriptor,
 * Listener binds a numeric address and accepts connections, and connect_tcp resolves a host and
 * tries each address in order. Every descriptor created here is close-on-exec. Failures become
 * Error values, with EAGAIN and EWOULDBLOCK mapped to TimedOut; this is how an expired receive
 * timeout shows up from read_some.
 */
#include "orvelle/os/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../common/sockaddr.h"

namespace orvelle::os {

namespace {

Error socket_error(std::string_view what, int code) {
  // recv past an SO_RCVTIMEO limit fails with EAGAIN, hence TimedOut.
  ErrorKind kind = (code == EAGAIN || code == EWOULDBLOCK) ? ErrorKind::TimedOut : ErrorKind::Other;
  return Error(fmt::format("{}: {}", what, std::strerror(code)), kind);
}

int fd_of(Socket::Native handle) { return static_cast<int>(handle); }

}  // namespace

void Socket::close() {
  // INVALID marks a closed socket, so a second close does nothing.
  if (handle_ == INVALID) return;
  // Linux closes the descriptor even when close() reports EINTR: never retry.
  ::close(fd_of(handle_));
  handle_ = INVALID;
}

Result<> Socket::set_no_delay(bool on) {
  int value = on ? 1 : 0;
  if (::setsockopt(fd_of(handle_), IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0)
    return std::unexpected(socket_error("set TCP_NODELAY", errno));
  return {};
}

Result<> Socket::set_receive_timeout(std::chrono::milliseconds timeout) {
  timeval tv{};
  // 2500 ms becomes tv_sec 2 and tv_usec 500000; 0 ms means recv never times out.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (::setsockopt(fd_of(handle_), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    return std::unexpected(socket_error("set SO_RCVTIMEO", errno));
  return {};
}

Result<std::chrono::milliseconds> Socket::receive_timeout() const {
  timeval tv{};
  socklen_t size = sizeof tv;
  if (::getsockopt(fd_of(handle_), SOL_SOCKET, SO_RCVTIMEO, &tv, &size) != 0)
    return std::unexpected(socket_error("get SO_RCVTIMEO", errno));
  // Reverses the conversion: 2 s and 500000 µs give 2500 ms.
  return std::chrono::milliseconds(std::int64_t{tv.tv_sec} * 1000 + tv.tv_usec / 1000);
}

Result<std::size_t> Socket::read_some(std::span<std::uint8_t> buffer) {
  while (true) {
    ssize_t n = ::recv(fd_of(handle_), buffer.data(), buffer.size(), 0);
    // 0 means the peer closed its side in order.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return std::unexpected(socket_error("receive", errno));
  }
}

Result<> Socket::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error rather than a SIGPIPE that would end
    // the process.
    ssize_t n = ::send(fd_of(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(socket_error("send", errno));
    }
    // A send of zero bytes from a non-empty span would otherwise loop for ever.
    if (n == 0) return fail("write zero");
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

void Socket::shutdown_both() {
  // Acts on the connection, not the descriptor, so duplicates see it too; the result is ignored.
  if (handle_ != INVALID) ::shutdown(fd_of(handle_), SHUT_RDWR);
}

Result<Socket> Socket::duplicate() const {
  // The copy refers to the same socket, so options such as SO_RCVTIMEO are shared, while closing
  // one copy leaves the other open.
  int fd = ::fcntl(fd_of(handle_), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(socket_error("duplicate socket", errno));
  return Socket(fd);
}

std::optional<Endpoint> Socket::peer() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // nullopt when the socket is not connected or when from_sockaddr rejects the family.
  if (::getpeername(fd_of(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  Endpoint endpoint;
  if (!detail::from_sockaddr(address, endpoint)) return std::nullopt;
  return endpoint;
}

std::uint16_t Socket::local_port() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // 0 on failure or a family other than IPv4 and IPv6; after binding port 0 it gives the port the
  // system chose.
  if (::getsockname(fd_of(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

Result<Listener> Listener::bind(std::string_view address, std::uint16_t port, int backlog) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  // Copied for the terminating NUL that inet_pton needs.
  std::string host(address);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
  } else {
    return fail(fmt::format("bind {}: not a numeric address", host));
  }
  // Error text brackets IPv6, as in "[::1]:8080".
  std::string where = storage.ss_family == AF_INET6 ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);

  int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return std::unexpected(socket_error(fmt::format("socket for {}", where), errno));
  // The socket owns fd from here, so each early error return closes it.
  Socket socket(fd);
  int one = 1;
  // Lets a restart bind while old connections sit in TIME_WAIT; a live listener still refuses.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    return std::unexpected(socket_error(fmt::format("set SO_REUSEADDR for {}", where), errno));
  // Without it [::] would also claim the IPv4 port and the second bind would fail.
  if (storage.ss_family == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0)
    return std::unexpected(socket_error(fmt::format("set IPV6_V6ONLY for {}", where), errno));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0)
    return std::unexpected(socket_error(fmt::format("bind {}", where), errno));
  if (::listen(fd, backlog) != 0) return std::unexpected(socket_error(fmt::format("listen on {}", where), errno));
  return Listener(std::move(socket));
}

Result<Socket> Listener::accept() {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  int fd;
  do {
    // Retries on EINTR; the peer address is read only to check its family.
    fd = ::accept4(fd_of(socket_.handle_), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(socket_error("accept", errno));
  Socket accepted(fd);
  // Returning here closes the accepted descriptor through its Socket.
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return fail("accept: peer is not IPv4 or IPv6");
  return accepted;
}

Result<Socket> connect_tcp(std::string_view host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // The port string is taken as a number, never looked up as a service name.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string name(host);
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) return fail(fmt::format("resolve {}: {}", name, ::gai_strerror(rc)));
  // Holds the latest failure, which is returned when every address fails.
  Error last(fmt::format("connect {}: no address", name));
  for (addrinfo* at = found; at; at = at->ai_next) {
    int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (fd < 0) {
      last = socket_error(fmt::format("socket for {}", name), errno);
      continue;
    }
    // When connect fails, this Socket closes fd at the end of the iteration.
    Socket socket(fd);
    if (::connect(fd, at->ai_addr, at->ai_addrlen) == 0) {
      ::freeaddrinfo(found);
      return socket;
    }
    last = socket_error(fmt::format("connect {}:{}", name, port), errno);
  }
  ::freeaddrinfo(found);
  return std::unexpected(std::move(last));
}

}  // namespace orvelle::os
