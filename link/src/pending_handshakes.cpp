/*
 * Holds the connections that have not yet passed the code check, with limits per address and in
 * total, and lets one Hello be checked at a time. join admits a connection, dropping an older one
 * when needed. wait_for_turn queues it for a turn, given round-robin across addresses, and
 * end_turn frees the turn and may push the next one later. A dropped connection has its socket
 * shut down and counts in leaving_ until its ticket is destroyed.
 */
#include "orvelle/link/pending_handshakes.h"

#include <algorithm>

namespace orvelle::link {

std::unique_ptr<PendingHandshakes::Ticket> PendingHandshakes::join(os::Socket& socket, const os::IpAddress& address) {
  auto slot = std::make_shared<Slot>();
  slot->socket = &socket;
  slot->address = address;
  std::lock_guard lock(mutex_);
  auto own = [&] {
    auto found = addresses_.find(address);
    return found == addresses_.end() ? std::size_t{0} : found->second.connections;
  };
  // Over the per-address limit, the address's oldest connection still reading or already answered
  // goes first; only if it has none does its oldest waiter go. The one in its turn is never
  // chosen.
  if (own() >= limits_.per_address) {
    if (auto victim = oldest_locked(address, true)) {
      drop_locked(victim);
    } else if (auto waiting = oldest_locked(address, false)) {
      drop_locked(waiting);
    }
  }
  // Over the total, the oldest reading or answered connection of the address with the most
  // connections is dropped. On a tie, the first such address in the map's order is chosen.
  if (slots_.size() >= limits_.total) {
    std::shared_ptr<Slot> victim;
    std::size_t most = 0;
    for (const auto& [other, entry] : addresses_) {
      if (entry.connections <= most) continue;
      if (auto candidate = oldest_locked(other, true)) {
        victim = std::move(candidate);
        most = entry.connections;
      }
    }
    if (victim) drop_locked(victim);
  }
  // Still no room because nothing droppable was found, so the newcomer is refused and shut down at
  // once. It still gets a ticket, whose destructor balances leaving_.
  if (own() >= limits_.per_address || slots_.size() >= limits_.total) {
    slot->dropped = true;
    ++leaving_;
    socket.shutdown_both();
  } else {
    slots_.push_back(slot);
    addresses_[address].connections += 1;
  }
  return std::make_unique<Ticket>(*this, std::move(slot));
}

bool PendingHandshakes::drop_oldest() {
  std::lock_guard lock(mutex_);
  std::shared_ptr<Slot> victim;
  std::size_t most = 0;
  for (const auto& [address, entry] : addresses_) {
    if (entry.connections <= most) continue;
    if (auto candidate = oldest_locked(address, true)) {
      victim = std::move(candidate);
      most = entry.connections;
    }
  }
  if (!victim) return false;
  drop_locked(victim);
  return true;
}

std::size_t PendingHandshakes::size() {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

std::size_t PendingHandshakes::checking() {
  std::lock_guard lock(mutex_);
  std::size_t count = turn_taken_ ? 1 : 0;
  for (const auto& [address, entry] : addresses_) count += entry.waiting.size();
  return count;
}

// The owner closes its socket only after its ticket has left under this lock, so the shutdown
// always reaches the connection it was meant for.
void PendingHandshakes::drop_locked(const std::shared_ptr<Slot>& slot) {
  slot->dropped = true;
  ++leaving_;
  slot->socket->shutdown_both();
  leave_locked(slot);
  changed_.notify_all();
}

void PendingHandshakes::leave_locked(const std::shared_ptr<Slot>& slot) {
  // Undoes what join and wait_for_turn recorded. An address with no waiters leaves the turn order,
  // and one with no connections leaves the map.
  slots_.remove(slot);
  auto entry = addresses_.find(slot->address);
  if (entry == addresses_.end()) return;
  if (slot->stage == Stage::Waiting) {
    std::erase(entry->second.waiting, slot);
    if (entry->second.waiting.empty()) std::erase(turn_order_, slot->address);
  }
  if (slot->stage == Stage::InTurn) turn_taken_ = false;
  if (--entry->second.connections == 0) addresses_.erase(entry);
}

// Never the one whose code is being checked. Reading only: a connection still reading its Hello
// or already answered; otherwise one waiting for its turn comes last.
std::shared_ptr<PendingHandshakes::Slot> PendingHandshakes::oldest_locked(const os::IpAddress& address,
                                                                          bool reading_only) {
  for (const auto& slot : slots_) {
    if (slot->address == address && (slot->stage == Stage::Reading || slot->stage == Stage::Answered)) return slot;
  }
  if (reading_only) return nullptr;
  for (const auto& slot : slots_) {
    if (slot->address == address && slot->stage == Stage::Waiting) return slot;
  }
  return nullptr;
}

bool PendingHandshakes::my_turn_locked(const std::shared_ptr<Slot>& slot) const {
  if (turn_taken_ || turn_order_.empty() || turn_order_.front() != slot->address) return false;
  auto entry = addresses_.find(slot->address);
  return entry != addresses_.end() && !entry->second.waiting.empty() && entry->second.waiting.front() == slot;
}

void PendingHandshakes::wait_for_room(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return leaving_ < limits_.per_address; });
}

PendingHandshakes::Ticket::~Ticket() {
  std::lock_guard lock(owner_.mutex_);
  // A dropped slot has already left its lists in drop_locked, or never entered them in join; only
  // its leaving_ count remains.
  if (slot_->dropped) {
    --owner_.leaving_;
  } else {
    owner_.leave_locked(slot_);
  }
  owner_.changed_.notify_all();
}

bool PendingHandshakes::Ticket::dropped() {
  std::lock_guard lock(owner_.mutex_);
  return slot_->dropped;
}

bool PendingHandshakes::Ticket::wait_for_turn() {
  std::unique_lock lock(owner_.mutex_);
  if (slot_->dropped || slot_->stage != Stage::Reading) return false;
  Address& entry = owner_.addresses_.at(slot_->address);
  slot_->stage = Stage::Waiting;
  entry.waiting.push_back(slot_);
  if (entry.waiting.size() == 1) owner_.turn_order_.push_back(slot_->address);
  // The address's own oldest Hello gives way: a phone that tried again is the newer one.
  if (entry.waiting.size() > owner_.limits_.checks_per_address) owner_.drop_locked(entry.waiting.front());
  while (!slot_->dropped) {
    if (!owner_.my_turn_locked(slot_)) {
      owner_.changed_.wait(lock);
    } else if (Clock::now() < owner_.next_turn_) {
      owner_.changed_.wait_until(lock, owner_.next_turn_);
    } else {
      owner_.turn_taken_ = true;
      slot_->stage = Stage::InTurn;
      Address& own = owner_.addresses_.at(slot_->address);
      own.waiting.pop_front();
      // The address goes back to the end of the turn order only if it still has waiters. With
      // addresses A and B both waiting twice, turns go A, B, A, B.
      owner_.turn_order_.pop_front();
      if (!own.waiting.empty()) owner_.turn_order_.push_back(slot_->address);
      return true;
    }
  }
  return false;
}

void PendingHandshakes::Ticket::end_turn(Clock::time_point next_turn_not_before) {
  std::lock_guard lock(owner_.mutex_);
  if (slot_->dropped || slot_->stage != Stage::InTurn) return;
  slot_->stage = Stage::Answered;
  owner_.turn_taken_ = false;
  // max keeps the later bound, so a turn that ends with no delay cannot cut short a delay set
  // earlier.
  owner_.next_turn_ = std::max(owner_.next_turn_, next_turn_not_before);
  owner_.changed_.notify_all();
}

bool PendingHandshakes::Ticket::wait_until(Clock::time_point until) {
  std::unique_lock lock(owner_.mutex_);
  // True at the deadline; false as soon as the connection is dropped.
  owner_.changed_.wait_until(lock, until, [&] { return slot_->dropped; });
  return !slot_->dropped;
}

}  // namespace orvelle::link
