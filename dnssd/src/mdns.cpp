#include "orvelle/dnssd/mdns.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <variant>

#include "orvelle/log.h"
#include "orvelle/os/interfaces.h"
#include "orvelle/os/udp.h"

namespace orvelle::dnssd {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds POLL_LIMIT{100};  // how soon a command is seen
constexpr std::size_t DATAGRAM_LIMIT = 9000;            // the largest mDNS message
constexpr int DATAGRAMS_PER_ROUND = 64;                 // so that a flood cannot starve commands

const os::IpAddress GROUP_V4 = os::IpAddress::v4(224, 0, 0, 251);
const os::IpAddress GROUP_V6 = os::IpAddress::v6({0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfb});

spdlog::logger& logger() { return log::get("orvelle::mdns"); }

struct Shutdown {};
using Command = std::variant<MdnsRecords, Shutdown>;

std::vector<os::IpAddress> addresses_of(const os::NetworkInterface& interface) {
  std::vector<os::IpAddress> addresses;
  for (const os::InterfaceAddress& address : interface.addresses) addresses.push_back(address.address);
  return addresses;
}

bool has_family(const os::NetworkInterface& interface, os::IpFamily family) {
  return std::any_of(interface.addresses.begin(), interface.addresses.end(),
                     [&](const os::InterfaceAddress& a) { return a.address.family == family; });
}

}  // namespace

bool MdnsShutdownReply::wait_for(std::chrono::milliseconds limit) const {
  if (!done_.valid()) return true;
  return done_.wait_for(limit) == std::future_status::ready;
}

struct MdnsResponder::Core {
  MdnsOptions options;
  os::UdpSocket v4;
  os::UdpSocket v6;

  std::mutex mutex;
  std::deque<Command> commands;
  std::promise<void> done_promise;
  std::shared_future<void> done = done_promise.get_future().share();

  // Owned by the responder thread.
  std::vector<os::NetworkInterface> interfaces;
  std::set<std::uint32_t> joined_v4;
  std::set<std::uint32_t> joined_v6;
  std::optional<MdnsRecords> service;
  MulticastLimiter limiter;
  std::vector<Clock::time_point> announce_at;
  Clock::time_point next_enumerate{};

  void post(Command command) {
    std::lock_guard lock(mutex);
    commands.push_back(std::move(command));
  }

  void run();
  bool serve_commands();
  void refresh_interfaces();
  void announce(bool goodbye);
  void send(os::UdpSocket& socket, const DnsMessage& message, const os::Endpoint& to, std::uint32_t interface_index);
  void receive_from(os::UdpSocket& socket);
  void schedule_announcements(Clock::time_point now) {
    announce_at = {now, now + options.announce_gap};
  }
};

void MdnsResponder::Core::send(os::UdpSocket& socket, const DnsMessage& message, const os::Endpoint& to,
                               std::uint32_t interface_index) {
  auto bytes = build_dns_message(message);
  if (!bytes) {
    logger().debug("build reply: {}", bytes.error().message());
    return;
  }
  if (auto sent = socket.send_to(*bytes, to, interface_index); !sent) logger().debug("{}", sent.error().message());
}

void MdnsResponder::Core::announce(bool goodbye) {
  if (!service) return;
  for (const os::NetworkInterface& interface : interfaces) {
    DnsMessage message = announcement(*service, addresses_of(interface), goodbye);
    if (joined_v4.contains(interface.index)) {
      send(v4, message, {GROUP_V4, options.port}, interface.index);
      limiter.note(message, interface.index, os::IpFamily::V4, Clock::now());
    }
    if (joined_v6.contains(interface.index)) {
      send(v6, message, {GROUP_V6, options.port}, interface.index);
      limiter.note(message, interface.index, os::IpFamily::V6, Clock::now());
    }
  }
}

void MdnsResponder::Core::refresh_interfaces() {
  auto found = os::multicast_interfaces();
  if (!found) {
    logger().debug("{}", found.error().message());
    return;
  }
  bool changed = *found != interfaces;
  auto still_there = [&](std::uint32_t index, os::IpFamily family) {
    return std::any_of(found->begin(), found->end(), [&](const os::NetworkInterface& i) {
      return i.index == index && has_family(i, family);
    });
  };
  for (auto it = joined_v4.begin(); it != joined_v4.end();) {
    if (still_there(*it, os::IpFamily::V4)) { ++it; continue; }
    (void)v4.leave_group(GROUP_V4, *it);  // the interface is gone: the system left for us
    it = joined_v4.erase(it);
  }
  for (auto it = joined_v6.begin(); it != joined_v6.end();) {
    if (still_there(*it, os::IpFamily::V6)) { ++it; continue; }
    (void)v6.leave_group(GROUP_V6, *it);  // likewise
    it = joined_v6.erase(it);
  }
  for (const os::NetworkInterface& interface : *found) {
    if (has_family(interface, os::IpFamily::V4) && !joined_v4.contains(interface.index)) {
      if (auto joined = v4.join_group(GROUP_V4, interface.index); joined) {
        joined_v4.insert(interface.index);
      } else {
        logger().debug("{}", joined.error().message());
      }
    }
    if (v6.is_open() && has_family(interface, os::IpFamily::V6) && !joined_v6.contains(interface.index)) {
      if (auto joined = v6.join_group(GROUP_V6, interface.index); joined) {
        joined_v6.insert(interface.index);
      } else {
        logger().debug("{}", joined.error().message());
      }
    }
  }
  interfaces = std::move(*found);
  if (changed && service) schedule_announcements(Clock::now());
}

// False once the shut-down command was served.
bool MdnsResponder::Core::serve_commands() {
  std::deque<Command> pending;
  {
    std::lock_guard lock(mutex);
    pending.swap(commands);
  }
  for (Command& command : pending) {
    if (std::holds_alternative<Shutdown>(command)) {
      announce(true);
      return false;
    }
    service = std::get<MdnsRecords>(std::move(command));
    schedule_announcements(Clock::now());
  }
  return true;
}

void MdnsResponder::Core::receive_from(os::UdpSocket& socket) {
  std::vector<std::uint8_t> buffer(DATAGRAM_LIMIT);
  for (int i = 0; i < DATAGRAMS_PER_ROUND; ++i) {
    auto received = socket.receive(buffer);
    if (!received) {
      logger().debug("{}", received.error().message());
      return;
    }
    if (!received->has_value()) return;
    const os::Datagram& datagram = **received;
    if (!service) continue;
    auto interface = std::find_if(interfaces.begin(), interfaces.end(),
                                  [&](const os::NetworkInterface& i) { return i.index == datagram.interface_index; });
    if (interface == interfaces.end()) continue;
    if (!is_on_link(datagram.source.address, interface->addresses)) continue;
    auto query = parse_dns_message(std::span(buffer).first(datagram.size));
    if (!query) continue;
    bool from_this_host = std::any_of(interfaces.begin(), interfaces.end(), [&](const os::NetworkInterface& i) {
      return std::any_of(i.addresses.begin(), i.addresses.end(), [&](const os::InterfaceAddress& a) {
        return a.address.bytes == datagram.source.address.bytes && a.address.family == datagram.source.address.family;
      });
    });
    auto reply = reply_to_query(*service, *query, datagram.source, addresses_of(*interface), from_this_host);
    if (!reply) continue;
    os::IpFamily family = datagram.source.address.family;
    if (reply->unicast) {
      send(socket, reply->message, datagram.source, datagram.interface_index);
    } else if (limiter.admit(reply->message, datagram.interface_index, family, Clock::now())) {
      const os::IpAddress& group = family == os::IpFamily::V4 ? GROUP_V4 : GROUP_V6;
      send(socket, reply->message, {group, options.port}, datagram.interface_index);
    }
  }
}

void MdnsResponder::Core::run() {
  while (true) {
    Clock::time_point now = Clock::now();
    if (now >= next_enumerate) {
      refresh_interfaces();
      next_enumerate = now + options.reenumerate_every;
    }
    if (!serve_commands()) break;
    now = Clock::now();
    if (!announce_at.empty() && announce_at.front() <= now) {
      announce(false);
      announce_at.erase(announce_at.begin());
    }

    auto wait = POLL_LIMIT;
    if (!announce_at.empty()) {
      auto until = std::chrono::duration_cast<std::chrono::milliseconds>(announce_at.front() - Clock::now());
      wait = std::clamp(until, std::chrono::milliseconds{0}, POLL_LIMIT);
    }
    std::array<os::UdpSocket*, 2> sockets{&v4, v6.is_open() ? &v6 : nullptr};
    auto readable = os::UdpSocket::wait_readable(sockets, wait);
    if (!readable) {
      logger().debug("{}", readable.error().message());
      std::this_thread::sleep_for(POLL_LIMIT);
      continue;
    }
    if ((*readable)[0]) receive_from(v4);
    if ((*readable)[1]) receive_from(v6);
  }
  v4 = os::UdpSocket();
  v6 = os::UdpSocket();
  done_promise.set_value();
}

Result<std::unique_ptr<MdnsResponder>> MdnsResponder::start(MdnsOptions options) {
  auto core = std::make_shared<Core>();
  core->options = options;
  auto v4 = os::UdpSocket::open_multicast(os::IpFamily::V4, options.port);
  if (!v4) return fail(fmt::format("start the mDNS responder: {}", v4.error().message()));
  core->v4 = std::move(*v4);
  if (auto v6 = os::UdpSocket::open_multicast(os::IpFamily::V6, options.port); v6) {
    core->v6 = std::move(*v6);
  } else {
    logger().debug("IPv6 not used: {}", v6.error().message());
  }
  try {
    std::thread([core] { core->run(); }).detach();
  } catch (const std::system_error& error) {
    return fail(fmt::format("start the mDNS responder: {}", error.what()));
  }
  return std::unique_ptr<MdnsResponder>(new MdnsResponder(std::move(core)));
}

Result<> MdnsResponder::register_service(const MdnsService& service) {
  if (shut_down_) return fail("the mDNS responder was shut down");
  if (registered_) return fail("the mDNS responder already holds a service");
  auto records = MdnsRecords::compile(service);
  if (!records) return fail(fmt::format("register the service: {}", records.error().message()));
  // The largest announcement must fit one datagram; addresses come on top, so leave room.
  DnsMessage probe = announcement(*records, records->fixed_addresses, false);
  if (auto bytes = build_dns_message(probe); !bytes) {
    return fail(fmt::format("register the service: {}", bytes.error().message()));
  }
  registered_ = true;
  core_->post(std::move(*records));
  return {};
}

MdnsShutdownReply MdnsResponder::shutdown() {
  if (!shut_down_) {
    core_->post(Shutdown{});
    shut_down_ = MdnsShutdownReply(core_->done);
  }
  return *shut_down_;
}

std::function<MdnsShutdownReply()> MdnsResponder::shutdown_from_any_thread() const {
  return [core = core_] {
    core->post(Shutdown{});
    return MdnsShutdownReply(core->done);
  };
}

MdnsResponder::~MdnsResponder() { shutdown(); }

}  // namespace orvelle::dnssd
