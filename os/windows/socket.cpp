/*
 * Wraps Winsock TCP sockets behind the platform-neutral Socket and Listener: options, reads and
 * writes, shutdown, duplication, address queries, listening on a numeric address and connecting by
 * name. Where a call returns a Result, a failing Winsock call becomes an error from net::wsa_error
 * with the code WSAGetLastError gives right after it. Socket owns its handle as Native; Listener
 * holds a Socket and accepts through its handle.
 */
#include "orvelle/os/socket.h"

#include "text.h"
#include "winsock_common.h"

#include <algorithm>
#include <climits>
#include <fmt/format.h>
#include <memory>

#include "../common/sockaddr.h"

namespace orvelle::os {

namespace {

// Socket keeps the handle as its Native type; this turns it back into Winsock's SOCKET for each
// call.
SOCKET socket_of(Socket::Native handle) { return static_cast<SOCKET>(handle); }

Result<> set_int_option(SOCKET socket, int level, int name, int value, std::string_view what) {
  if (::setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value) != 0)
    return std::unexpected(net::wsa_error(what, ::WSAGetLastError()));
  return {};
}

}  // namespace

// Marking the handle INVALID makes a second call, or one on a never-opened socket, return at once
// without closing anything.
void Socket::close() {
  if (handle_ == INVALID) return;
  ::closesocket(socket_of(handle_));
  handle_ = INVALID;
}

Result<> Socket::set_no_delay(bool on) {
  return set_int_option(socket_of(handle_), IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0, "set TCP_NODELAY");
}

// A negative time-out clamps to 0, which is no time-out: -5 ms becomes 0, while 5,000,000,000 ms
// becomes MAXDWORD.
Result<> Socket::set_receive_timeout(std::chrono::milliseconds timeout) {
  // Winsock takes whole milliseconds as a DWORD; 0 means no time-out, as elsewhere.
  auto milliseconds = static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, MAXDWORD));
  if (::setsockopt(socket_of(handle_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&milliseconds),
                   sizeof milliseconds) != 0)
    return std::unexpected(net::wsa_error("set SO_RCVTIMEO", ::WSAGetLastError()));
  return {};
}

Result<std::chrono::milliseconds> Socket::receive_timeout() const {
  DWORD milliseconds = 0;
  int size = sizeof milliseconds;
  if (::getsockopt(socket_of(handle_), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&milliseconds), &size) != 0)
    return std::unexpected(net::wsa_error("get SO_RCVTIMEO", ::WSAGetLastError()));
  return std::chrono::milliseconds(milliseconds);
}

// A return of 0 means the stream has ended; recv takes an int length, so a larger buffer is read
// at most INT_MAX bytes at a time.
Result<std::size_t> Socket::read_some(std::span<std::uint8_t> buffer) {
  int wanted = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
  int n = ::recv(socket_of(handle_), reinterpret_cast<char*>(buffer.data()), wanted, 0);
  if (n >= 0) return static_cast<std::size_t>(n);
  int code = ::WSAGetLastError();
  // A read after this socket (or a duplicate of it) was shut down: the stream has ended for
  // this side, as a shut-down stream reads on other systems.
  if (code == WSAESHUTDOWN) return std::size_t{0};
  return std::unexpected(net::wsa_error("receive", code));
}

Result<> Socket::write_all(std::span<const std::uint8_t> bytes) {
  // Winsock raises no signal for a peer that hung up; send simply fails.
  while (!bytes.empty()) {
    // Each send takes at most INT_MAX bytes; a 3 GiB span goes out as INT_MAX bytes and then the
    // rest, and a partial send just advances the span.
    int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    int n = ::send(socket_of(handle_), reinterpret_cast<const char*>(bytes.data()), chunk, 0);
    if (n == SOCKET_ERROR) return std::unexpected(net::wsa_error("send", ::WSAGetLastError()));
    // A send that accepted nothing would otherwise loop forever on the same bytes.
    if (n == 0) return fail("write zero");
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Ends both directions but keeps the handle open; a later read_some on this socket or a duplicate
// then reports end of stream through WSAESHUTDOWN.
void Socket::shutdown_both() {
  if (handle_ != INVALID) ::shutdown(socket_of(handle_), SD_BOTH);
}

// WSADuplicateSocketW for this same process fills in protocol info from which open_socket makes a
// second handle to the same connection, with a lifetime of its own.
Result<Socket> Socket::duplicate() const {
  WSAPROTOCOL_INFOW info{};
  if (::WSADuplicateSocketW(socket_of(handle_), ::GetCurrentProcessId(), &info) != 0)
    return std::unexpected(net::wsa_error("duplicate socket", ::WSAGetLastError()));
  auto copy = net::open_socket(info.iAddressFamily, info.iSocketType, info.iProtocol, &info, "duplicate socket");
  if (!copy) return std::unexpected(std::move(copy.error()));
  return Socket(static_cast<Native>(*copy));
}

// Gives nullopt for a closed handle, an unconnected socket, or an address family from_sockaddr
// cannot convert.
std::optional<Endpoint> Socket::peer() const {
  if (handle_ == INVALID) return std::nullopt;
  sockaddr_storage address{};
  int length = sizeof address;
  if (::getpeername(socket_of(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  Endpoint endpoint;
  if (!detail::from_sockaddr(address, endpoint)) return std::nullopt;
  return endpoint;
}

// The port in host byte order, by ntohs; 0 for a closed handle, a failed query or a family other
// than IPv4 and IPv6.
std::uint16_t Socket::local_port() const {
  if (handle_ == INVALID) return 0;
  sockaddr_storage address{};
  int length = sizeof address;
  if (::getsockname(socket_of(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

Result<Listener> Listener::bind(std::string_view address, std::uint16_t port, int backlog) {
  if (auto started = net::ensure_winsock(); !started) return std::unexpected(std::move(started.error()));
  sockaddr_storage storage{};
  int length = 0;
  std::string host(address);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
  } else {
    return fail(fmt::format("bind {}: not a numeric address", host));
  }
  std::string where = storage.ss_family == AF_INET6 ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);

  auto opened = net::open_socket(storage.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, fmt::format("socket for {}", where));
  if (!opened) return std::unexpected(std::move(opened.error()));
  // The Socket takes the handle before any option is set and is moved into the returned Listener;
  // `handle` is only the raw value for the calls below.
  Socket socket(static_cast<Socket::Native>(*opened));
  SOCKET handle = *opened;
  // Elsewhere SO_REUSEADDR only lets a restart bind while old connections sit in TIME_WAIT.
  // Windows allows that rebind without it, and there SO_REUSEADDR would also let any other
  // program bind our live port and take the phones' connections. Exclusive use refuses every
  // second bind of a live port and still rebinds once the old connections have closed.
  if (auto set = set_int_option(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1, fmt::format("set SO_EXCLUSIVEADDRUSE for {}", where)); !set)
    return std::unexpected(std::move(set.error()));
  // Without it [::] would also claim the IPv4 port and the second bind would fail.
  if (storage.ss_family == AF_INET6) {
    if (auto set = set_int_option(handle, IPPROTO_IPV6, IPV6_V6ONLY, 1, fmt::format("set IPV6_V6ONLY for {}", where)); !set)
      return std::unexpected(std::move(set.error()));
  }
  if (::bind(handle, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    int code = ::WSAGetLastError();
    return std::unexpected(net::wsa_error(fmt::format("bind {}", where), code));
  }
  if (::listen(handle, backlog) != 0) {
    int code = ::WSAGetLastError();
    return std::unexpected(net::wsa_error(fmt::format("listen on {}", where), code));
  }
  return Listener(std::move(socket));
}

Result<Socket> Listener::accept() {
  sockaddr_storage address{};
  int length = sizeof address;
  SOCKET handle = ::accept(socket_of(socket_.handle_), reinterpret_cast<sockaddr*>(&address), &length);
  if (handle == INVALID_SOCKET) return std::unexpected(net::wsa_error("accept", ::WSAGetLastError()));
  net::forbid_inheritance(handle);
  Socket accepted(static_cast<Socket::Native>(handle));
  // A peer of any other family is refused with an error, though the connection was already
  // accepted.
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return fail("accept: peer is not IPv4 or IPv6");
  return accepted;
}

Result<Socket> connect_tcp(std::string_view host, std::uint16_t port) {
  if (auto started = net::ensure_winsock(); !started) return std::unexpected(std::move(started.error()));
  ADDRINFOW hints{};
  // AF_UNSPEC lets the resolver return both IPv4 and IPv6 addresses; each is tried in the order
  // returned until one connects.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  std::string name(host);
  std::wstring wide_name = win::widen(name);
  std::wstring service = std::to_wstring(port);
  ADDRINFOW* list = nullptr;
  // GetAddrInfoW returns its error code directly rather than through WSAGetLastError, so rc itself
  // names the cause.
  int rc = ::GetAddrInfoW(wide_name.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) return fail(fmt::format("resolve {}: {}", name, win::system_message(static_cast<unsigned long>(rc))));
  // Frees the resolver's list on every return below, the successful one included.
  std::unique_ptr<ADDRINFOW, decltype(&::FreeAddrInfoW)> found(list, &::FreeAddrInfoW);
  // Holds the most recent failure; with an empty list the caller gets this "no address" error.
  Error last(fmt::format("connect {}: no address", name));
  for (ADDRINFOW* at = found.get(); at; at = at->ai_next) {
    auto opened = net::open_socket(at->ai_family, at->ai_socktype, at->ai_protocol, nullptr,
                                   fmt::format("socket for {}", name));
    if (!opened) {
      last = std::move(opened.error());
      continue;
    }
    Socket socket(static_cast<Socket::Native>(*opened));
    // On success the Socket is returned; otherwise the error is kept and the loop moves on to the
    // next address.
    if (::connect(*opened, at->ai_addr, static_cast<int>(at->ai_addrlen)) == 0) return socket;
    int code = ::WSAGetLastError();
    last = net::wsa_error(fmt::format("connect {}:{}", name, port), code);
  }
  return std::unexpected(std::move(last));
}

}  // namespace orvelle::os
