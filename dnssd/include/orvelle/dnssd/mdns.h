#pragma once
// Our multicast DNS responder: answers for one DNS-SD service on every up, multicast-capable
// interface, over IPv4 and IPv6, on its own thread. Its names are probed before they are
// announced, renamed when another responder holds them, and defended (dnssd/mdns_claim.h).
//
// Ownership: the handle owns the responder; dropping it shuts the responder down. Every
// method is for the handle's owner thread; the responder's thread is reached only through
// its command queue.
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "orvelle/dnssd/mdns_records.h"
#include "orvelle/error.h"

namespace orvelle::dnssd {

struct MdnsOptions {
  std::uint16_t port = MDNS_PORT;
  std::chrono::milliseconds reenumerate_every{5000};
  std::chrono::milliseconds announce_gap{1000};  // between the two announcements
};

// Resolved once the responder has sent its goodbyes and closed its sockets.
class MdnsShutdownReply {
 public:
  MdnsShutdownReply() = default;
  explicit MdnsShutdownReply(std::shared_future<void> done) : done_(std::move(done)) {}
  // True when the responder finished within `limit`.
  bool wait_for(std::chrono::milliseconds limit) const;

 private:
  std::shared_future<void> done_;
};

class MdnsResponder {
 public:
  // Opens and binds the sockets (IPv4 is required, IPv6 is used when the system has it)
  // and starts the thread. A socket or thread failure is returned here.
  static Result<std::unique_ptr<MdnsResponder>> start(MdnsOptions options = {});

  // Checks the service (label and name lengths, TXT sizes) and hands it to the thread,
  // which probes its names, then announces it twice. One service per responder.
  Result<> register_service(const MdnsService& service);

  // Sends the shut-down command: the thread sends goodbyes (TTL 0) for the service and ends.
  // Idempotent; returns immediately.
  MdnsShutdownReply shutdown();
  // The same command for any thread, usable after the handle is gone.
  std::function<MdnsShutdownReply()> shutdown_from_any_thread() const;

  ~MdnsResponder();
  MdnsResponder(const MdnsResponder&) = delete;
  MdnsResponder& operator=(const MdnsResponder&) = delete;

  struct Core;

 private:
  explicit MdnsResponder(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  std::shared_ptr<Core> core_;
  bool registered_ = false;
  std::optional<MdnsShutdownReply> shut_down_;
};

}  // namespace orvelle::dnssd
