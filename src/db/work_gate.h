// db/work_gate.h
//
// Keeps the synchronisations of an owner and the purges the seller asks for
// apart. A synchronisation reads the account's cursor, fetches for minutes
// without the database lock and moves the cursor past what it stored; a
// purge that removed orders in between would be passed by that cursor and
// the orders never fetched again. So:
//   - a synchronisation enters with `enter_sync`, which waits while a purge
//     of its owner runs (a purge is one quick step under the lock);
//   - a purge enters with `try_enter_purge`, which refuses (no ticket) while
//     a synchronisation of its owner runs: the seller is told to purge once
//     it has finished, rather than the interface freezing for minutes.
// Tickets leave the gate when they are destroyed. Other owners never wait.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

// The interface code of a purge refused while a synchronisation runs.
inline constexpr std::string_view kSyncInProgressCode = "err_sync_in_progress";

class OwnerWorkGate {
 public:
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&&) = delete;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket();

   private:
    friend class OwnerWorkGate;
    Ticket(OwnerWorkGate* gate, std::string owner, bool purge) : gate_(gate), owner_(std::move(owner)), purge_(purge) {}
    OwnerWorkGate* gate_;
    std::string owner_;
    bool purge_;
  };

  OwnerWorkGate() = default;
  OwnerWorkGate(const OwnerWorkGate&) = delete;
  OwnerWorkGate& operator=(const OwnerWorkGate&) = delete;

  // Blocks while a purge of `owner` runs.
  [[nodiscard]] Ticket enter_sync(std::string_view owner);
  // None while a synchronisation of `owner` runs. Purges may overlap one
  // another (the database lock orders them).
  [[nodiscard]] std::optional<Ticket> try_enter_purge(std::string_view owner);

  // Whether a synchronisation of `owner` runs now, and how many wait for a
  // purge to end (for tests).
  bool sync_running(std::string_view owner) const;
  int syncs_waiting(std::string_view owner) const;

 private:
  struct Counts {
    int syncs = 0;
    int purges = 0;
    int waiting = 0;
  };
  void leave(const std::string& owner, bool purge);

  mutable std::mutex mutex_;
  std::condition_variable purge_ended_;
  std::map<std::string, Counts, std::less<>> counts_;
};

}  // namespace kx
