/*
 * Runs an mDNS responder for one service on a detached thread. start opens an IPv4 socket, and an
 * IPv6 one when possible, while the MdnsResponder handle only posts commands to a mutex-guarded
 * queue. On each turn, run re-enumerates interfaces when due, joins or leaves the multicast
 * groups, serves queued commands and steps the name claim through probing and announcing. It then
 * reads datagrams until the next deadline or POLL_LIMIT. Received messages pass link, budget and
 * parse checks, may make the claim rename or probe again, and are answered only once the claim has
 * announced. Shutdown sends goodbyes, resets the sockets and fulfils a shared future that callers
 * wait on.
 */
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
#include "orvelle/dnssd/mdns_claim.h"
#include "orvelle/os/interfaces.h"
#include "orvelle/os/random.h"
#include "orvelle/os/udp.h"
#include "orvelle/utf8.h"

namespace orvelle::dnssd {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds POLL_LIMIT{100};  // how soon a command is seen
constexpr std::size_t DATAGRAM_LIMIT = 9000;            // the largest mDNS message
constexpr int DATAGRAMS_PER_ROUND = 64;                 // so that a flood cannot starve commands
constexpr std::uint32_t FIRST_PROBE_DELAY_MS = 250;     // at most, chosen at random

// What one source may make us read and parse, and what unicast answers may cost; multicast
// answers are bounded by the MulticastLimiter. A flood of 46,000 queries a second from one
// host left real queries of other hosts unanswered while each was parsed and answered.
constexpr ReplyBudget::Limits QUERY_BUDGET{50, 100, 1e9, 1e9, 256};
constexpr ReplyBudget::Limits UNICAST_BUDGET{10, 20, 100, 100, 256};

const os::IpAddress GROUP_V4 = os::IpAddress::v4(224, 0, 0, 251);
const os::IpAddress GROUP_V6 = os::IpAddress::v6({0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfb});

spdlog::logger& logger() { return log::get("orvelle::mdns"); }

// Queued like a registration. serve_commands stops at it, so commands queued behind it are never
// served.
struct Shutdown {};
using Command = std::variant<MdnsRecords, Shutdown>;

// Only this interface's addresses, so an announcement or reply on one link carries the addresses
// of that link.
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

// A default reply has no future and counts as done at once. Otherwise it waits up to limit for the
// responder thread to finish.
bool MdnsShutdownReply::wait_for(std::chrono::milliseconds limit) const {
  if (!done_.valid()) return true;
  return done_.wait_for(limit) == std::future_status::ready;
}

// The handle and the detached thread each hold a shared_ptr to Core, so it lives until both let
// go. Only mutex, commands and done are used outside the responder thread.
struct MdnsResponder::Core {
  MdnsOptions options;
  os::UdpSocket v4;
  os::UdpSocket v6;

  std::mutex mutex;
  std::deque<Command> commands;
  std::promise<void> done_promise;
  // Shared, so every shutdown reply, from any thread, waits on the same completion.
  std::shared_future<void> done = done_promise.get_future().share();

  // Owned by the responder thread.
  std::vector<os::NetworkInterface> interfaces;
  std::set<std::uint32_t> joined_v4;
  std::set<std::uint32_t> joined_v6;
  std::optional<MdnsClaim> claim;       // the names being probed or held
  std::optional<MdnsRecords> service;   // answered for: set once the claim has announced
  MulticastLimiter limiter;
  ReplyBudget query_budget{QUERY_BUDGET};
  ReplyBudget unicast_budget{UNICAST_BUDGET};
  // Due times of pending announcements, earliest first. run sends at most one per turn once its
  // time has come.
  std::vector<Clock::time_point> announce_at;
  // Starts at the clock's epoch, so the first turn enumerates interfaces at once.
  Clock::time_point next_enumerate{};
  bool first_probe = true;  // of the three; only it asks for unicast answers

  // The only path by which other threads hand work to the responder, which picks it up within
  // about POLL_LIMIT.
  void post(Command command) {
    std::lock_guard lock(mutex);
    commands.push_back(std::move(command));
  }

  void run();
  bool serve_commands();
  void refresh_interfaces();
  void announce(bool goodbye);
  void probe();
  void advance_claim(Clock::time_point now);
  void hear(const DnsMessage& message, Clock::time_point now);
  std::vector<os::IpAddress> own_addresses() const;
  void send(os::UdpSocket& socket, const DnsMessage& message, const os::Endpoint& to, std::uint32_t interface_index);
  void receive_from(os::UdpSocket& socket);
  // Sets two announcements, one now and one announce_gap later, replacing any still pending.
  void schedule_announcements(Clock::time_point now) {
    announce_at = {now, now + options.announce_gap};
  }
};

// Build and send failures are logged at debug level and dropped, and the responder keeps running.
void MdnsResponder::Core::send(os::UdpSocket& socket, const DnsMessage& message, const os::Endpoint& to,
                               std::uint32_t interface_index) {
  auto bytes = build_dns_message(message);
  if (!bytes) {
    logger().debug("build reply: {}", bytes.error().message());
    return;
  }
  if (auto sent = socket.send_to(*bytes, to, interface_index); !sent) logger().debug("{}", sent.error().message());
}

// Nothing is sent before the claim has announced. Each joined interface and family gets its own
// message with that interface's addresses. Each send is noted with the limiter so its later
// multicast admissions take it into account.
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

// Reached only from advance_claim with a claim set. It goes to every joined group and bypasses the
// limiter.
void MdnsResponder::Core::probe() {
  for (const os::NetworkInterface& interface : interfaces) {
    DnsMessage message = claim->probe(addresses_of(interface), first_probe);
    if (joined_v4.contains(interface.index)) send(v4, message, {GROUP_V4, options.port}, interface.index);
    if (joined_v6.contains(interface.index)) send(v6, message, {GROUP_V6, options.port}, interface.index);
  }
}

// The claim decides the timing, and this turns its step into sends. After a probe, first_probe is
// cleared so later probes stop asking for unicast answers. On Announce, the records become
// answerable and first_probe is reset for any later probe round.
void MdnsResponder::Core::advance_claim(Clock::time_point now) {
  if (!claim) return;
  switch (claim->step(now)) {
    case MdnsClaim::Step::Nothing:
      break;
    case MdnsClaim::Step::Probe:
      probe();
      first_probe = false;
      break;
    case MdnsClaim::Step::Announce:
      service = claim->records();
      schedule_announcements(now);
      first_probe = true;
      break;
  }
}

// Every address on every interface, handed to the claim with each heard message.
std::vector<os::IpAddress> MdnsResponder::Core::own_addresses() const {
  std::vector<os::IpAddress> addresses;
  for (const os::NetworkInterface& interface : interfaces) {
    for (const os::InterfaceAddress& address : interface.addresses) addresses.push_back(address.address);
  }
  return addresses;
}

void MdnsResponder::Core::hear(const DnsMessage& message, Clock::time_point now) {
  // Taken before claim->hear, because a rename changes the instance label and the log needs the
  // old one.
  std::string before = claim->records().instance.labels[0];
  switch (claim->hear(message, own_addresses(), now)) {
    case MdnsClaim::Heard::Nothing:
      return;
    case MdnsClaim::Heard::Renamed:
      logger().warn("another responder holds \"{}\": the PC is advertised as \"{}\" ({})", log_text(before),
                    log_text(claim->records().instance.labels[0]), claim->records().host.dotted());
      break;
    case MdnsClaim::Heard::ProbeAgain:
      logger().info("\"{}\" is probed again: another responder answered for it", log_text(before));
      break;
  }
  // Answers for the names stop until they are ours again.
  service.reset();
  announce_at.clear();
  // The next probe round starts again with a first probe that asks for unicast answers.
  first_probe = true;
}

void MdnsResponder::Core::refresh_interfaces() {
  // On enumeration failure, the previous interfaces and memberships are kept until the next
  // attempt.
  auto found = os::multicast_interfaces();
  if (!found) {
    logger().debug("{}", found.error().message());
    return;
  }
  // Compared before anything changes, so a new, gone or altered interface leads to a fresh pair of
  // announcements.
  bool changed = *found != interfaces;
  auto still_there = [&](std::uint32_t index, os::IpFamily family) {
    return std::any_of(found->begin(), found->end(), [&](const os::NetworkInterface& i) {
      return i.index == index && has_family(i, family);
    });
  };
  // Leaves the group on interfaces that are gone or have lost that family; erase returns the next
  // iterator.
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
        // A failed join leaves the index out of the set, so the join is retried on the next
        // enumeration.
        joined_v4.insert(interface.index);
      } else {
        logger().debug("{}", joined.error().message());
      }
    }
    // IPv6 memberships are tried only when the IPv6 socket opened at start.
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
    // The lock is held only for the swap, so a poster never waits while commands are served.
    pending.swap(commands);
  }
  for (Command& command : pending) {
    if (std::holds_alternative<Shutdown>(command)) {
      // Goodbyes go out before the loop stops, and commands after this one in the batch are
      // dropped.
      announce(true);
      return false;
    }
    // Nothing is answered or announced for the names until they were probed.
    auto delay = std::chrono::milliseconds(os::random_u32() % FIRST_PROBE_DELAY_MS);
    // The delay is random_u32() % 250, which gives 0 to 249 ms. A new registration replaces any
    // earlier claim, and answers for the old records stop at once.
    claim.emplace(std::get<MdnsRecords>(std::move(command)), Clock::now(), delay);
    service.reset();
    announce_at.clear();
  }
  return true;
}

void MdnsResponder::Core::receive_from(os::UdpSocket& socket) {
  // Sized for the largest accepted message.
  std::vector<std::uint8_t> buffer(DATAGRAM_LIMIT);
  // Reads at most DATAGRAMS_PER_ROUND datagrams per call, and stops early on an error or when no
  // datagram is waiting.
  for (int i = 0; i < DATAGRAMS_PER_ROUND; ++i) {
    auto received = socket.receive(buffer);
    if (!received) {
      logger().debug("{}", received.error().message());
      return;
    }
    if (!received->has_value()) return;
    const os::Datagram& datagram = **received;
    // Without a claim, datagrams are still drained from the socket but ignored.
    if (!claim) continue;
    auto interface = std::find_if(interfaces.begin(), interfaces.end(),
                                  [&](const os::NetworkInterface& i) { return i.index == datagram.interface_index; });
    if (interface == interfaces.end()) continue;
    // Only sources on the link of the interface the datagram arrived on are heard.
    if (!is_on_link(datagram.source.address, interface->addresses)) continue;
    Clock::time_point now = Clock::now();
    // The per-source budget is applied before parsing, so a source over its budget costs no parse.
    if (!query_budget.admit(datagram.source.address, now)) continue;
    auto query = parse_dns_message(std::span(buffer).first(datagram.size));
    if (!query) continue;
    hear(*query, now);
    // hear may have just reset service, so nothing is answered while the names are probed again.
    if (!service) continue;
    // True when the source address, family and bytes, matches one of this host's own addresses.
    bool from_this_host = std::any_of(interfaces.begin(), interfaces.end(), [&](const os::NetworkInterface& i) {
      return std::any_of(i.addresses.begin(), i.addresses.end(), [&](const os::InterfaceAddress& a) {
        return a.address.bytes == datagram.source.address.bytes && a.address.family == datagram.source.address.family;
      });
    });
    auto reply = reply_to_query(*service, *query, datagram.source, addresses_of(*interface), from_this_host);
    if (!reply) continue;
    os::IpFamily family = datagram.source.address.family;
    // A probe for our names is answered sooner than a query: the prober decides within 250 ms.
    bool defends = !query->authorities.empty();
    auto interval = defends ? MulticastLimiter::PROBE_DEFENCE_INTERVAL : MulticastLimiter::INTERVAL;
    // Unicast replies go straight to the source, within a per-source budget. Multicast replies go
    // to the group on the arrival interface, within the limiter at the chosen interval.
    if (reply->unicast) {
      if (unicast_budget.admit(datagram.source.address, now)) {
        send(socket, reply->message, datagram.source, datagram.interface_index);
      }
    } else if (limiter.admit(reply->message, datagram.interface_index, family, now, interval)) {
      const os::IpAddress& group = family == os::IpFamily::V4 ? GROUP_V4 : GROUP_V6;
      send(socket, reply->message, {group, options.port}, datagram.interface_index);
    }
  }
}

void MdnsResponder::Core::run() {
  while (true) {
    Clock::time_point now = Clock::now();
    // Interfaces are re-enumerated at most once per reenumerate_every.
    if (now >= next_enumerate) {
      refresh_interfaces();
      next_enumerate = now + options.reenumerate_every;
    }
    if (!serve_commands()) break;
    now = Clock::now();
    advance_claim(now);
    // At most one announcement per turn, so two due at once go out on consecutive turns.
    if (!announce_at.empty() && announce_at.front() <= now) {
      announce(false);
      announce_at.erase(announce_at.begin());
    }

    // The wait is the smallest of POLL_LIMIT and the time to the next announcement or claim
    // deadline, rounded up and never negative. For example, an announcement due in 30.2 ms gives a
    // 31 ms wait.
    auto wait = POLL_LIMIT;
    auto wait_until = [&](Clock::time_point at) {
      auto until = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now());
      wait = std::clamp(until, std::chrono::milliseconds{0}, wait);
    };
    if (!announce_at.empty()) wait_until(announce_at.front());
    if (claim && claim->due()) wait_until(*claim->due());
    std::array<os::UdpSocket*, 2> sockets{&v4, v6.is_open() ? &v6 : nullptr};
    auto readable = os::UdpSocket::wait_readable(sockets, wait);
    if (!readable) {
      logger().debug("{}", readable.error().message());
      // Sleeps before retrying, so a repeating wait error does not spin the thread.
      std::this_thread::sleep_for(POLL_LIMIT);
      continue;
    }
    if ((*readable)[0]) receive_from(v4);
    if ((*readable)[1]) receive_from(v6);
  }
  // The sockets are reset before done is set, so a waiter returns only after that.
  v4 = os::UdpSocket();
  v6 = os::UdpSocket();
  done_promise.set_value();
}

// IPv4 is required, while IPv6 failing only means it is not used. The thread holds its own
// shared_ptr to Core, so Core outlives the handle until run returns. A failed thread creation
// throws std::system_error, which is turned into an error result.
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

// Allows one service per responder. The records are compiled and a full announcement is built
// here, so a service too large for a message fails now, not on the responder thread. registered_
// is set only after these checks, so a failed registration can be retried.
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

// Posts Shutdown only once; later calls return the same reply.
MdnsShutdownReply MdnsResponder::shutdown() {
  if (!shut_down_) {
    core_->post(Shutdown{});
    shut_down_ = MdnsShutdownReply(core_->done);
  }
  return *shut_down_;
}

// The lambda keeps Core alive through its own shared_ptr, so it still works after the handle is
// destroyed. A Shutdown posted after the thread has stopped is never served, but the reply still
// waits on the same done future.
std::function<MdnsShutdownReply()> MdnsResponder::shutdown_from_any_thread() const {
  return [core = core_] {
    core->post(Shutdown{});
    return MdnsShutdownReply(core->done);
  };
}

// Posts the shutdown but does not wait for the thread to finish.
MdnsResponder::~MdnsResponder() { shutdown(); }

}  // namespace orvelle::dnssd
