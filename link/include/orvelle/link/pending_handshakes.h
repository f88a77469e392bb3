#pragma once
// The connections that have not proven the code yet, and the turns of their code checks.
//
// Each connection counts under its peer's address, so that one address cannot take the places
// of others. Past an address's own limit its oldest connection makes room (one still reading its
// Hello first); past the limit for everyone, one still reading of the address that holds the
// most. A connection of another address that waits for its code check is never dropped for a
// newcomer: when nothing else can go, the newcomer is refused.
//
// Code checks take turns one at a time, address by address (round robin), so a phone of an
// address that floods nothing waits at most one turn of each other address. A wrong code holds
// the next turn back by the wrong-code delay: guessing costs that delay per try, for everyone.
//
// Dropping a connection shuts its socket down and wakes its thread wherever it waits here, so a
// dropped connection costs nothing past its socket's close. Any thread.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "orvelle/os/ip_address.h"
#include "orvelle/os/socket.h"

namespace orvelle::link {

struct HandshakeLimits {
  std::size_t total = 128;             // connections without the code, of every address
  std::size_t per_address = 8;         // of them from one address
  std::size_t checks_per_address = 2;  // Hellos of one address waiting for their turn
};

class PendingHandshakes {
 public:
  using Clock = std::chrono::steady_clock;
  class Ticket;

  explicit PendingHandshakes(HandshakeLimits limits = {}) : limits_(limits) {}
  const HandshakeLimits& limits() const { return limits_; }

  // Counts the socket in under `address` until the ticket is dropped. The socket must stay open
  // and in place while the ticket lives: dropping it shuts the socket down from another thread.
  // A newcomer that finds no room comes back already dropped, its socket shut down.
  std::unique_ptr<Ticket> join(os::Socket& socket, const os::IpAddress& address);
  // Makes room for an accept that ran out of descriptors: drops the oldest connection still
  // reading its Hello of the address with the most. False when there is none.
  bool drop_oldest();
  std::size_t size();
  // Of them, those whose Hello waits for its turn or is being checked.
  std::size_t checking();
  // For the accept loop: waits (at most `limit`) while as many dropped connections as one address
  // may hold are still finishing, so that peers that reconnect at once cannot make connections
  // pile up faster than the dropped ones end.
  void wait_for_room(std::chrono::milliseconds limit);

 private:
  enum class Stage { Reading, Waiting, InTurn, Answered };
  struct Slot {
    os::Socket* socket = nullptr;
    os::IpAddress address;
    Stage stage = Stage::Reading;  // the rest under mutex_
    bool dropped = false;
  };
  struct Address {
    std::size_t connections = 0;
    std::deque<std::shared_ptr<Slot>> waiting;  // oldest first
  };

  void drop_locked(const std::shared_ptr<Slot>& slot);
  void leave_locked(const std::shared_ptr<Slot>& slot);
  std::shared_ptr<Slot> oldest_locked(const os::IpAddress& address, bool reading_only);
  bool my_turn_locked(const std::shared_ptr<Slot>& slot) const;

  HandshakeLimits limits_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<std::shared_ptr<Slot>> slots_;  // oldest first
  std::map<os::IpAddress, Address> addresses_;
  std::deque<os::IpAddress> turn_order_;  // addresses with a Hello waiting, next turn first
  bool turn_taken_ = false;
  Clock::time_point next_turn_{};
  std::size_t leaving_ = 0;  // dropped, their tickets not gone yet
};

class PendingHandshakes::Ticket {
 public:
  Ticket(PendingHandshakes& owner, std::shared_ptr<Slot> slot) : owner_(owner), slot_(std::move(slot)) {}
  ~Ticket();
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

  // True once the connection was pushed out; its socket is shut down then.
  bool dropped();
  // Called once the Hello is read: waits for this connection's turn to be checked. False when
  // it was dropped meanwhile, at once; the turn is then never taken.
  bool wait_for_turn();
  // Ends the turn; the next one starts no earlier than `next_turn_not_before`.
  void end_turn(Clock::time_point next_turn_not_before);
  // Waits until `until`; false as soon as the connection is dropped.
  bool wait_until(Clock::time_point until);

 private:
  PendingHandshakes& owner_;
  std::shared_ptr<Slot> slot_;
};

}  // namespace orvelle::link
