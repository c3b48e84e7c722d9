// db/database.h
//
// `Database`: the one SQLite connection of the process behind a blocking lock
// that carries a broken mark (support/poison.h). A command takes the lock for
// one step of database work and never holds it across a network wait; it
// resolves the owner (db/settings.h) before taking it, since the settings
// reader takes the lock itself and the lock is not re-entrant.
//
// Two ways of taking the lock:
//   (a) reporting: `db_lock_connection(db, "offer.list.database_lock")` gives the
//       held connection or an AppError of kind Database under the caller's key;
//   (b) fatal: `db_lock_connection_or_fault(db, "lock")` treats a broken lock as
//       an internal fault and throws `DatabaseLockFault`, which unwinds to the
//       command or task guard (a fatal internal error, never a command reply).
#pragma once

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string_view>

#include "db/work_gate.h"
#include "support/app_error.h"
#include "support/poison.h"

namespace kx {

class WalCheckpointer;

class Database {
 public:
  // Takes ownership of an open connection; closes it on destruction.
  explicit Database(sqlite3* connection);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Holds the lock while alive; `poisoned()` tells the broken-lock path.
  // `connection` stays valid for as long as the Database lives.
  struct Locked {
    PoisonGuard guard;
    sqlite3* connection;
    bool poisoned() const { return guard.poisoned(); }
  };
  // Raw acquisition: blocks; hands out a broken lock too (see `poisoned()`).
  Locked lock();

  PoisonMutex& mutex() { return mutex_; }

  // Hands the write-ahead log's checkpoints to `checkpointer`, which then
  // lives as long as the connection (and is stopped before it closes).
  void attach_checkpointer(std::unique_ptr<WalCheckpointer> checkpointer);
  // The attached checkpointer, or null (SQLite checkpoints in the commits).
  WalCheckpointer* checkpointer() { return checkpointer_.get(); }

  // Keeps synchronisations and the seller's purges of one owner apart
  // (db/work_gate.h).
  OwnerWorkGate& work_gate() { return work_gate_; }

 private:
  sqlite3* connection_;
  PoisonMutex mutex_;
  std::unique_ptr<WalCheckpointer> checkpointer_;
  OwnerWorkGate work_gate_;
};

// The internal fault of the fatal form; its what() is the caller's text
// ("lock", or "Nie udało się zablokować bazy danych" during start-up).
class DatabaseLockFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reporting form. A broken lock is released again and gives kind Database,
// event `context_key` (a literal), detail "poisoned lock: another task failed
// inside"; the mark stays.
[[nodiscard]] Result<Database::Locked> db_lock_connection(Database& database, std::string_view context_key);

// Fatal form: blocks; throws DatabaseLockFault(fault_text) on a broken lock,
// after releasing it.
[[nodiscard]] Database::Locked db_lock_connection_or_fault(Database& database, const char* fault_text = "lock");

// For a body that took the lock itself (`database.lock()`): turns a broken
// guard into app_error_from_poisoned_lock under `event`, else success.
[[nodiscard]] Status db_check_lock(Database::Locked& locked, std::string_view event);

}  // namespace kx
