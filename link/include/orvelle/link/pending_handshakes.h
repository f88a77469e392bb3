#pragma once
// The connections that have not proven the code yet, oldest first. Past the limit the oldest
// is shut down for each new one, so that slow or silent peers cannot hold every descriptor
// and thread of the PC while a phone with the code waits for its turn. Any thread.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include "orvelle/os/socket.h"

namespace orvelle::link {

inline constexpr std::size_t PENDING_HANDSHAKE_LIMIT = 32;

class PendingHandshakes {
 public:
  class Ticket;

  explicit PendingHandshakes(std::size_t limit = PENDING_HANDSHAKE_LIMIT) : limit_(limit) {}

  // Counts the socket in until the ticket is dropped. The socket must stay open and in place
  // while the ticket lives: dropping it shuts the socket down from another thread.
  std::unique_ptr<Ticket> join(os::Socket& socket);
  // Shuts the oldest connection down (for an accept that ran out of descriptors); false when
  // there is none.
  bool drop_oldest();
  std::size_t size();

 private:
  struct Slot {
    os::Socket* socket = nullptr;
    bool dropped = false;  // under mutex_
  };
  void drop_front_locked();

  std::size_t limit_;
  std::mutex mutex_;
  std::list<std::shared_ptr<Slot>> slots_;
};

class PendingHandshakes::Ticket {
 public:
  Ticket(PendingHandshakes& owner, std::shared_ptr<Slot> slot) : owner_(owner), slot_(std::move(slot)) {}
  ~Ticket();
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

  // True once a newer connection pushed this one out; its socket is shut down then.
  bool dropped();

 private:
  PendingHandshakes& owner_;
  std::shared_ptr<Slot> slot_;
};

}  // namespace orvelle::link
