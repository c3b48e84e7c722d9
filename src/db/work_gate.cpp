// db/work_gate.cpp
//
// See work_gate.h.

#include "db/work_gate.h"

#include <utility>

namespace kx {

// Counts running syncs, running purges and waiting syncs per owner under one mutex, so that the
// two kinds of work exclude each other. Both entry calls raise a count and hand out a ticket,
// whose destructor calls leave to lower that same count and, when the owner's last purge ends,
// wake the waiting syncs. A moved-from ticket holds a null gate, so each entry is given back once.
OwnerWorkGate::Ticket::Ticket(Ticket&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), owner_(std::move(other.owner_)), purge_(other.purge_) {}

OwnerWorkGate::Ticket::~Ticket() {
  if (gate_) gate_->leave(owner_, purge_);
}

OwnerWorkGate::Ticket OwnerWorkGate::enter_sync(std::string_view owner) {
  std::unique_lock lock(mutex_);
  auto entry = counts_.try_emplace(std::string(owner)).first;
  if (entry->second.purges > 0) {
    // Counted before the wait releases the mutex; otherwise the last purge's leave would erase the
    // entry this iterator points to.
    ++entry->second.waiting;
    // The entry stays while anyone waits on it (leave() keeps it).
    purge_ended_.wait(lock, [&] { return entry->second.purges == 0; });
    --entry->second.waiting;
  }
  ++entry->second.syncs;
  return Ticket(this, std::string(owner), false);
}

std::optional<OwnerWorkGate::Ticket> OwnerWorkGate::try_enter_purge(std::string_view owner) {
  std::lock_guard lock(mutex_);
  auto entry = counts_.try_emplace(std::string(owner)).first;
  if (entry->second.syncs > 0) return std::nullopt;
  ++entry->second.purges;
  return Ticket(this, std::string(owner), true);
}

bool OwnerWorkGate::sync_running(std::string_view owner) const {
  std::lock_guard lock(mutex_);
  auto found = counts_.find(owner);
  return found != counts_.end() && found->second.syncs > 0;
}

int OwnerWorkGate::syncs_waiting(std::string_view owner) const {
  std::lock_guard lock(mutex_);
  auto found = counts_.find(owner);
  return found == counts_.end() ? 0 : found->second.waiting;
}

void OwnerWorkGate::leave(const std::string& owner, bool purge) {
  bool purges_done = false;
  {
    std::lock_guard lock(mutex_);
    auto found = counts_.find(owner);
    if (found == counts_.end()) return;
    Counts& counts = found->second;
    if (purge) {
      --counts.purges;
      purges_done = counts.purges == 0;
    } else {
      --counts.syncs;
    }
    if (counts.syncs == 0 && counts.purges == 0 && counts.waiting == 0) counts_.erase(found);
  }
  // Waiters of all owners share this condition variable, so all are woken and each rechecks its
  // own entry.
  if (purges_done) purge_ended_.notify_all();
}

}  // namespace kx
