#include "orvelle/os/udp.h"

#include "winsock_common.h"

#include <mswsock.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <fmt/format.h>
#include <thread>

#include "../common/sockaddr.h"
#include "orvelle/os/interfaces.h"

namespace orvelle::os {

namespace {

// The header keeps the handle as an int. Socket handles are kernel handles, whose values fit in
// 32 bits on 64-bit Windows too (they are shared with 32-bit processes), so nothing is lost.
SOCKET socket_of(int handle) { return static_cast<SOCKET>(static_cast<unsigned>(handle)); }

// For fixed texts only: formatting a text could change the thread's last error first.
std::unexpected<Error> wsa_fail(const char* what) { return std::unexpected(net::wsa_error(what, ::WSAGetLastError())); }

bool set_dword(SOCKET socket, int level, int name, DWORD value) {
  return ::setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

// WSARecvMsg, the only call that reports the arrival interface, is reached through a pointer
// that the provider hands out; one per family, looked up when a socket of it is opened.
std::atomic<LPFN_WSARECVMSG> receive_message[2];

std::atomic<LPFN_WSARECVMSG>& receive_message_of(IpFamily family) {
  return receive_message[family == IpFamily::V4 ? 0 : 1];
}

}  // namespace

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : handle_(other.handle_), family_(other.family_) {
  other.handle_ = -1;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::closesocket(socket_of(handle_));
    handle_ = other.handle_;
    family_ = other.family_;
    other.handle_ = -1;
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  if (handle_ >= 0) ::closesocket(socket_of(handle_));
}

Result<UdpSocket> UdpSocket::open_multicast(IpFamily family, std::uint16_t port) {
  bool v4 = family == IpFamily::V4;
  auto opened = net::open_socket(v4 ? AF_INET : AF_INET6, SOCK_DGRAM, IPPROTO_UDP, nullptr,
                                 v4 ? "open IPv4 UDP socket" : "open IPv6 UDP socket");
  if (!opened) return std::unexpected(std::move(opened.error()));
  SOCKET handle = *opened;
  if (handle > static_cast<SOCKET>(INT_MAX)) {
    ::closesocket(handle);
    return fail("open UDP socket: handle out of range");
  }
  UdpSocket socket(static_cast<int>(handle), family);

  u_long nonblocking = 1;
  if (::ioctlsocket(handle, FIONBIO, &nonblocking) != 0) return wsa_fail("make the UDP socket non-blocking");

  // SO_REUSEADDR is how Windows lets several programs share a multicast port (there is no
  // SO_REUSEPORT); every datagram to the group then reaches each of them.
  bool ok = set_dword(handle, SOL_SOCKET, SO_REUSEADDR, 1);
  if (v4) {
    ok = ok && set_dword(handle, IPPROTO_IP, IP_MULTICAST_TTL, 255) && set_dword(handle, IPPROTO_IP, IP_TTL, 255) &&
         set_dword(handle, IPPROTO_IP, IP_MULTICAST_LOOP, 1) && set_dword(handle, IPPROTO_IP, IP_PKTINFO, 1);
  } else {
    ok = ok && set_dword(handle, IPPROTO_IPV6, IPV6_V6ONLY, 1) &&
         set_dword(handle, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, 255) &&
         set_dword(handle, IPPROTO_IPV6, IPV6_UNICAST_HOPS, 255) &&
         set_dword(handle, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, 1) && set_dword(handle, IPPROTO_IPV6, IPV6_PKTINFO, 1);
  }
  if (!ok) return wsa_fail("set UDP socket options");

  // Without this an ICMP "port unreachable" for one of our replies makes the next receive fail
  // with a connection reset. Systems that lack the control simply keep that behaviour, which
  // receive() also tolerates.
  BOOL report_resets = FALSE;
  DWORD returned = 0;
  ::WSAIoctl(handle, SIO_UDP_CONNRESET, &report_resets, sizeof report_resets, nullptr, 0, &returned, nullptr, nullptr);

  GUID id = WSAID_WSARECVMSG;
  LPFN_WSARECVMSG function = nullptr;
  if (::WSAIoctl(handle, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &function, sizeof function, &returned,
                 nullptr, nullptr) != 0 ||
      function == nullptr) {
    return wsa_fail("find WSARecvMsg");
  }
  receive_message_of(family).store(function);

  Endpoint any{.address = {.family = family}, .port = port};
  int length = 0;
  sockaddr_storage address = detail::to_sockaddr(any, length);
  if (::bind(handle, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    int code = ::WSAGetLastError();
    return std::unexpected(net::wsa_error(fmt::format("bind UDP port {} ({})", port, v4 ? "IPv4" : "IPv6"), code));
  }
  return socket;
}

// The IPv4 options name an interface by one of its addresses. Windows also reads an address
// of the form 0.0.0.x as the interface index x, which is tried first; Wine hands the option to
// Linux unchanged, which refuses that form, so the interface's own first IPv4 address follows.
// An interface with no IPv4 address leaves the index form's error.
template <typename Set>
static bool set_by_ipv4_interface(std::uint32_t interface_index, Set set) {
  in_addr by_index{};
  by_index.s_addr = htonl(interface_index);
  if (set(by_index)) return true;
  int code = ::WSAGetLastError();
  auto interfaces = multicast_interfaces();
  if (interfaces) {
    for (const NetworkInterface& entry : *interfaces) {
      if (entry.index != interface_index) continue;
      for (const InterfaceAddress& address : entry.addresses) {
        if (address.address.family != IpFamily::V4) continue;
        in_addr by_address{};
        std::memcpy(&by_address, address.address.bytes.data(), 4);
        if (set(by_address)) return true;
        break;
      }
    }
  }
  ::WSASetLastError(code);
  return false;
}

static Result<> membership(int handle, IpFamily family, const IpAddress& group, std::uint32_t interface_index,
                           bool join) {
  if (group.family != family) return fail("multicast group of the wrong address family");
  int result;
  if (family == IpFamily::V4) {
    bool done = set_by_ipv4_interface(interface_index, [&](in_addr interface) {
      ip_mreq request{};
      std::memcpy(&request.imr_multiaddr, group.bytes.data(), 4);
      request.imr_interface = interface;
      return ::setsockopt(socket_of(handle), IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP,
                          reinterpret_cast<const char*>(&request), sizeof request) == 0;
    });
    result = done ? 0 : SOCKET_ERROR;
  } else {
    ipv6_mreq request{};
    std::memcpy(&request.ipv6mr_multiaddr, group.bytes.data(), 16);
    request.ipv6mr_interface = interface_index;
    result = ::setsockopt(socket_of(handle), IPPROTO_IPV6, join ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP,
                          reinterpret_cast<const char*>(&request), sizeof request);
  }
  if (result != 0) {
    int code = ::WSAGetLastError();  // before to_string, which calls Winsock too
    return std::unexpected(net::wsa_error(
        fmt::format("{} {} on interface {}", join ? "join" : "leave", group.to_string(), interface_index), code));
  }
  return {};
}

Result<> UdpSocket::join_group(const IpAddress& group, std::uint32_t interface_index) {
  return membership(handle_, family_, group, interface_index, true);
}

Result<> UdpSocket::leave_group(const IpAddress& group, std::uint32_t interface_index) {
  return membership(handle_, family_, group, interface_index, false);
}

Result<> UdpSocket::send_to(std::span<const std::uint8_t> bytes, const Endpoint& to, std::uint32_t interface_index) {
  if (to.address.family != family_) return fail("destination of the wrong address family");
  SOCKET handle = socket_of(handle_);
  if (to.address.is_multicast()) {
    // IPv6 takes the index as it is.
    bool ok = family_ == IpFamily::V4
                  ? set_by_ipv4_interface(interface_index,
                                          [&](in_addr interface) {
                                            return ::setsockopt(handle, IPPROTO_IP, IP_MULTICAST_IF,
                                                                reinterpret_cast<const char*>(&interface),
                                                                sizeof interface) == 0;
                                          })
                  : set_dword(handle, IPPROTO_IPV6, IPV6_MULTICAST_IF, interface_index);
    if (!ok) {
      int code = ::WSAGetLastError();
      return std::unexpected(net::wsa_error(fmt::format("choose interface {} for multicast", interface_index), code));
    }
  }
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return fail("send UDP datagram: too large");
  int length = 0;
  sockaddr_storage address = detail::to_sockaddr(to, length);
  int sent = ::sendto(handle, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
                      reinterpret_cast<sockaddr*>(&address), length);
  if (sent == SOCKET_ERROR) {
    int code = ::WSAGetLastError();  // before to_string, which calls Winsock too
    return std::unexpected(net::wsa_error(fmt::format("send to {}", to.address.to_string()), code));
  }
  return {};
}

Result<std::optional<Datagram>> UdpSocket::receive(std::span<std::uint8_t> buffer) {
  LPFN_WSARECVMSG receive_message = receive_message_of(family_).load();
  if (receive_message == nullptr) return fail("receive UDP datagram: socket not open");
  if (buffer.size() > static_cast<std::size_t>(ULONG_MAX)) buffer = buffer.first(ULONG_MAX);
  while (true) {
    sockaddr_storage source{};
    WSABUF part{static_cast<ULONG>(buffer.size()), reinterpret_cast<char*>(buffer.data())};
    alignas(WSACMSGHDR) char control[256];
    WSAMSG message{};
    message.name = reinterpret_cast<sockaddr*>(&source);
    message.namelen = sizeof source;
    message.lpBuffers = &part;
    message.dwBufferCount = 1;
    message.Control = WSABUF{sizeof control, control};
    DWORD got = 0;
    if (receive_message(socket_of(handle_), &message, &got, nullptr, nullptr) != 0) {
      int code = ::WSAGetLastError();
      if (code == WSAEWOULDBLOCK) return std::optional<Datagram>{};
      // A datagram larger than the buffer (already dropped by the system), or the echo of an
      // ICMP error for something we sent earlier: neither is worth answering.
      if (code == WSAEMSGSIZE || code == WSAECONNRESET || code == WSAENETRESET) continue;
      return std::unexpected(net::wsa_error("receive UDP datagram", code));
    }
    if ((message.dwFlags & MSG_TRUNC) != 0) continue;

    Datagram datagram;
    datagram.size = static_cast<std::size_t>(got);
    if (!detail::from_sockaddr(source, datagram.source)) continue;
    for (WSACMSGHDR* header = WSA_CMSG_FIRSTHDR(&message); header != nullptr;
         header = WSA_CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO) {
        IN_PKTINFO info;
        std::memcpy(&info, WSA_CMSG_DATA(header), sizeof info);
        datagram.interface_index = static_cast<std::uint32_t>(info.ipi_ifindex);
      } else if (header->cmsg_level == IPPROTO_IPV6 && header->cmsg_type == IPV6_PKTINFO) {
        IN6_PKTINFO info;
        std::memcpy(&info, WSA_CMSG_DATA(header), sizeof info);
        datagram.interface_index = static_cast<std::uint32_t>(info.ipi6_ifindex);
      }
    }
    return std::optional<Datagram>{datagram};
  }
}

Result<std::vector<bool>> UdpSocket::wait_readable(std::span<UdpSocket* const> sockets,
                                                   std::chrono::milliseconds timeout) {
  std::vector<WSAPOLLFD> polls;
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < sockets.size(); ++i) {
    if (sockets[i] == nullptr || !sockets[i]->is_open()) continue;
    polls.push_back(WSAPOLLFD{socket_of(sockets[i]->handle_), POLLRDNORM, 0});
    positions.push_back(i);
  }
  std::vector<bool> readable(sockets.size(), false);
  if (polls.empty()) {
    // WSAPoll refuses an empty set; waiting on nothing is a plain sleep.
    if (timeout.count() > 0) std::this_thread::sleep_for(timeout);
    return readable;
  }
  int wait = static_cast<int>(std::min<std::chrono::milliseconds::rep>(timeout.count(), INT_MAX));
  if (wait < 0) wait = -1;
  int result = ::WSAPoll(polls.data(), static_cast<ULONG>(polls.size()), wait);
  if (result == SOCKET_ERROR) return wsa_fail("wait for UDP sockets");
  // A pending error counts as readable too: only receive() takes it off the socket, and a wait
  // that ignored it would return at once, again and again.
  for (std::size_t i = 0; i < polls.size(); ++i)
    readable[positions[i]] = (polls[i].revents & (POLLRDNORM | POLLERR | POLLHUP)) != 0;
  return readable;
}

}  // namespace orvelle::os
