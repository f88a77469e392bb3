#include "orvelle/link/pending_handshakes.h"

#include <algorithm>

namespace orvelle::link {

std::unique_ptr<PendingHandshakes::Ticket> PendingHandshakes::join(os::Socket& socket) {
  auto slot = std::make_shared<Slot>(Slot{&socket, false});
  std::lock_guard lock(mutex_);
  while (!slots_.empty() && slots_.size() >= limit_) drop_front_locked();
  slots_.push_back(slot);
  return std::make_unique<Ticket>(*this, std::move(slot));
}

bool PendingHandshakes::drop_oldest() {
  std::lock_guard lock(mutex_);
  if (slots_.empty()) return false;
  drop_front_locked();
  return true;
}

std::size_t PendingHandshakes::size() {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

// The owner closes its socket only after its ticket has left under this lock, so the shutdown
// always reaches the connection it was meant for.
void PendingHandshakes::drop_front_locked() {
  std::shared_ptr<Slot> oldest = std::move(slots_.front());
  slots_.pop_front();
  oldest->dropped = true;
  oldest->socket->shutdown_both();
}

PendingHandshakes::Ticket::~Ticket() {
  std::lock_guard lock(owner_.mutex_);
  if (slot_->dropped) return;
  auto found = std::find(owner_.slots_.begin(), owner_.slots_.end(), slot_);
  if (found != owner_.slots_.end()) owner_.slots_.erase(found);
}

bool PendingHandshakes::Ticket::dropped() {
  std::lock_guard lock(owner_.mutex_);
  return slot_->dropped;
}

}  // namespace orvelle::link
