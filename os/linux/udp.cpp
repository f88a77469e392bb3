/*
 * Wraps one nonblocking UDP socket of a single address family for multicast traffic.
 * open_multicast creates the socket, sets reuse, hop-limit, loopback and packet-info options, and
 * binds it to the given port. join_group and leave_group change group membership per interface
 * index. send_to picks the outgoing interface for multicast destinations, and receive returns one
 * datagram together with its arrival interface. wait_readable polls several sockets at once, after
 * which callers drain each one with receive until it returns an empty optional; the object owns
 * its descriptor, and moves hand it over.
 */
#include "orvelle/os/udp.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../common/sockaddr.h"

namespace orvelle::os {

namespace {

// Reads errno when called, so it must follow the failing call directly.
std::unexpected<Error> errno_fail(std::string_view what) {
  return fail(fmt::format("{}: {}", what, std::strerror(errno)));
}

// The value's own type sets the option size passed to setsockopt, which is why callers choose
// unsigned char for IP_MULTICAST_TTL and IP_MULTICAST_LOOP but int elsewhere.
template <class T>
bool set_option(int handle, int level, int name, T value) {
  return ::setsockopt(handle, level, name, &value, sizeof value) == 0;
}

}  // namespace

// The source is left at -1 so its destructor does not close the moved descriptor.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept : handle_(other.handle_), family_(other.family_) {
  other.handle_ = -1;
}

// The self-check stops a self-move from closing the descriptor it would keep.
UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(handle_);
    handle_ = other.handle_;
    family_ = other.family_;
    other.handle_ = -1;
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  if (handle_ >= 0) ::close(handle_);
}

// The handle is wrapped at once so every early return closes it. Reuse of address and port lets
// several sockets share one port. Loopback lets local listeners see this host's own sends, and
// packet info lets receive learn the arrival interface. On IPv6, V6ONLY keeps IPv4 traffic off the
// socket, so a separate IPv4 socket can own that family. Because && short-circuits, errno comes
// from the first option that failed.
Result<UdpSocket> UdpSocket::open_multicast(IpFamily family, std::uint16_t port) {
  bool v4 = family == IpFamily::V4;
  int handle = ::socket(v4 ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (handle < 0) return errno_fail(v4 ? "open IPv4 UDP socket" : "open IPv6 UDP socket");
  UdpSocket socket(handle, family);

  int on = 1;
  int hops = 255;
  bool ok = set_option(handle, SOL_SOCKET, SO_REUSEADDR, on) && set_option(handle, SOL_SOCKET, SO_REUSEPORT, on);
  if (v4) {
    unsigned char ttl = 255;
    unsigned char loop = 1;
    ok = ok && set_option(handle, IPPROTO_IP, IP_MULTICAST_TTL, ttl) && set_option(handle, IPPROTO_IP, IP_TTL, hops) &&
         set_option(handle, IPPROTO_IP, IP_MULTICAST_LOOP, loop) && set_option(handle, IPPROTO_IP, IP_PKTINFO, on);
  } else {
    ok = ok && set_option(handle, IPPROTO_IPV6, IPV6_V6ONLY, on) &&
         set_option(handle, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, hops) &&
         set_option(handle, IPPROTO_IPV6, IPV6_UNICAST_HOPS, hops) &&
         set_option(handle, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, on) &&
         set_option(handle, IPPROTO_IPV6, IPV6_RECVPKTINFO, on);
  }
  if (!ok) return errno_fail("set UDP socket options");

  // Only the family is set in the address, plus the port.
  Endpoint any{.address = {.family = family}, .port = port};
  socklen_t length = 0;
  sockaddr_storage address = detail::to_sockaddr(any, length);
  if (::bind(handle, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    return errno_fail(fmt::format("bind UDP port {} ({})", port, v4 ? "IPv4" : "IPv6"));
  }
  return socket;
}

// The group must match the socket's family. IPv4 takes the first 4 bytes of the group and IPv6 all
// 16. The IPv4 request names the interface by index through ip_mreqn, with no local address.
static Result<> membership(int handle, IpFamily family, const IpAddress& group, std::uint32_t interface_index,
                           bool join) {
  if (group.family != family) return fail("multicast group of the wrong address family");
  if (family == IpFamily::V4) {
    ip_mreqn request{};
    std::memcpy(&request.imr_multiaddr, group.bytes.data(), 4);
    request.imr_ifindex = static_cast<int>(interface_index);
    if (::setsockopt(handle, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request,
                     sizeof request) != 0) {
      return errno_fail(
          fmt::format("{} {} on interface {}", join ? "join" : "leave", group.to_string(), interface_index));
    }
  } else {
    ipv6_mreq request{};
    std::memcpy(&request.ipv6mr_multiaddr, group.bytes.data(), 16);
    request.ipv6mr_interface = interface_index;
    if (::setsockopt(handle, IPPROTO_IPV6, join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP, &request, sizeof request) != 0) {
      return errno_fail(
          fmt::format("{} {} on interface {}", join ? "join" : "leave", group.to_string(), interface_index));
    }
  }
  return {};
}

Result<> UdpSocket::join_group(const IpAddress& group, std::uint32_t interface_index) {
  return membership(handle_, family_, group, interface_index, true);
}

Result<> UdpSocket::leave_group(const IpAddress& group, std::uint32_t interface_index) {
  return membership(handle_, family_, group, interface_index, false);
}

// For a multicast destination the outgoing interface is set on the socket itself, so it also
// applies to later sends that do not set one. A send interrupted by a signal is retried, and
// MSG_NOSIGNAL keeps a failing send from raising SIGPIPE.
Result<> UdpSocket::send_to(std::span<const std::uint8_t> bytes, const Endpoint& to, std::uint32_t interface_index) {
  if (to.address.family != family_) return fail("destination of the wrong address family");
  if (to.address.is_multicast()) {
    bool ok = true;
    if (family_ == IpFamily::V4) {
      ip_mreqn request{};
      request.imr_ifindex = static_cast<int>(interface_index);
      ok = ::setsockopt(handle_, IPPROTO_IP, IP_MULTICAST_IF, &request, sizeof request) == 0;
    } else {
      ok = set_option(handle_, IPPROTO_IPV6, IPV6_MULTICAST_IF, static_cast<unsigned>(interface_index));
    }
    if (!ok) return errno_fail(fmt::format("choose interface {} for multicast", interface_index));
  }
  socklen_t length = 0;
  sockaddr_storage address = detail::to_sockaddr(to, length);
  while (true) {
    ssize_t sent = ::sendto(handle_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
                            length);
    if (sent >= 0) return {};
    if (errno == EINTR) continue;
    return errno_fail(fmt::format("send to {}", to.address.to_string()));
  }
}

// Never blocks. An empty optional means no datagram is queued. Truncated datagrams and sources
// that do not convert to an Endpoint are dropped, and the loop tries the next one. interface_index
// keeps its default when no packet-info header is present.
Result<std::optional<Datagram>> UdpSocket::receive(std::span<std::uint8_t> buffer) {
  while (true) {
    sockaddr_storage source{};
    iovec part{buffer.data(), buffer.size()};
    alignas(cmsghdr) unsigned char control[256];
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = ::recvmsg(handle_, &message, MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<Datagram>{};
      return errno_fail("receive UDP datagram");
    }
    // A datagram larger than the buffer is not worth answering; skip it and look for the next.
    if ((message.msg_flags & MSG_TRUNC) != 0) continue;

    Datagram datagram;
    datagram.size = static_cast<std::size_t>(got);
    if (!detail::from_sockaddr(source, datagram.source)) continue;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(header), sizeof info);
        datagram.interface_index = static_cast<std::uint32_t>(info.ipi_ifindex);
      } else if (header->cmsg_level == IPPROTO_IPV6 && header->cmsg_type == IPV6_PKTINFO) {
        in6_pktinfo info;
        std::memcpy(&info, CMSG_DATA(header), sizeof info);
        datagram.interface_index = info.ipi6_ifindex;
      }
    }
    return std::optional<Datagram>{datagram};
  }
}

// Results line up with the input by index. A null entry becomes fd -1, which poll ignores, so it
// always reports false. A poll interrupted by a signal returns all false rather than an error, and
// a negative timeout waits without limit.
Result<std::vector<bool>> UdpSocket::wait_readable(std::span<UdpSocket* const> sockets,
                                                   std::chrono::milliseconds timeout) {
  std::vector<pollfd> polls;
  for (UdpSocket* socket : sockets) polls.push_back(pollfd{socket != nullptr ? socket->handle_ : -1, POLLIN, 0});
  int result = ::poll(polls.data(), polls.size(), static_cast<int>(timeout.count()));
  std::vector<bool> readable(sockets.size(), false);
  if (result < 0) {
    if (errno == EINTR) return readable;
    return errno_fail("wait for UDP sockets");
  }
  for (std::size_t i = 0; i < polls.size(); ++i) readable[i] = polls[i].fd >= 0 && (polls[i].revents & POLLIN) != 0;
  return readable;
}

}  // namespace orvelle::os
