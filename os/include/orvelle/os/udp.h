#pragma once
// UDP sockets for multicast protocols: shared ports, group membership per interface,
// the receiving interface of each datagram. Not thread-safe: one owner thread at a time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "orvelle/error.h"
#include "orvelle/os/ip_address.h"

namespace orvelle::os {

struct Datagram {
  std::size_t size = 0;              // bytes written to the caller's buffer (truncated datagrams are dropped)
  Endpoint source;
  std::uint32_t interface_index = 0; // where it arrived
};

class UdpSocket {
 public:
  UdpSocket() = default;
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  // Binds the wildcard address of `family` on `port`, sharing the port with other programs
  // (address and port reuse), multicast and unicast hop limit 255, multicast loop on, and
  // reports each datagram's arrival interface. V6 sockets take IPv6 only.
  static Result<UdpSocket> open_multicast(IpFamily family, std::uint16_t port);

  Result<> join_group(const IpAddress& group, std::uint32_t interface_index);
  Result<> leave_group(const IpAddress& group, std::uint32_t interface_index);

  // Sends one datagram; multicast destinations leave through `interface_index`.
  Result<> send_to(std::span<const std::uint8_t> bytes, const Endpoint& to, std::uint32_t interface_index);

  // One waiting datagram, or nullopt when none is waiting. Never blocks.
  Result<std::optional<Datagram>> receive(std::span<std::uint8_t> buffer);

  bool is_open() const { return handle_ >= 0; }

  // Waits until one of the sockets has a datagram or the time-out passes; the result
  // says which are readable (closed sockets never are).
  static Result<std::vector<bool>> wait_readable(std::span<UdpSocket* const> sockets,
                                                 std::chrono::milliseconds timeout);

 private:
  explicit UdpSocket(int handle, IpFamily family) : handle_(handle), family_(family) {}
  int handle_ = -1;
  IpFamily family_ = IpFamily::V4;
};

}  // namespace orvelle::os
