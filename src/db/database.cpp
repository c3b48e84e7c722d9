/*
 * Owns the connection's shutdown order and turns a broken lock into either an error value or an
 * exception. Locking itself reports nothing: lock() hands out a broken lock like a sound one, so
 * whoever calls it directly must test it before using the connection.
 */
#include "db/database.h"

#include <utility>

#include "db/checkpointer.h"
#include "db/statement.h"

namespace kx {

Database::Database(sqlite3* connection) : connection_(connection) {}
Database::~Database() {
  // Its own connection closes first: the last one to close folds the log
  // into the file and removes it.
  checkpointer_.reset();
  if (!connection_) return;
  // Cached statements go first, since sqlite3_close_v2 keeps a connection open while unfinalised
  // statements remain on it.
  db_statement_cache_release(connection_);
  sqlite3_close_v2(connection_);
}

void Database::attach_checkpointer(std::unique_ptr<WalCheckpointer> checkpointer) {
  checkpointer_ = std::move(checkpointer);
}

Database::Locked Database::lock() { return Locked{mutex_.lock(), connection_}; }

Result<Database::Locked> db_lock_connection(Database& database, std::string_view context_key) {
  Database::Locked locked = database.lock();
  if (locked.poisoned()) return fail(app_error_from_poisoned_lock(context_key, std::move(locked.guard)));
  return locked;
}

Database::Locked db_lock_connection_or_fault(Database& database, const char* fault_text) {
  Database::Locked locked = database.lock();
  if (locked.poisoned()) {
    locked.guard.release();
    throw DatabaseLockFault(fault_text);
  }
  return locked;
}

Status db_check_lock(Database::Locked& locked, std::string_view event) {
  // The guard goes to the error, so after a failure the caller must stop using this lock's
  // connection.
  if (locked.poisoned()) return fail(app_error_from_poisoned_lock(event, std::move(locked.guard)));
  return {};
}

}  // namespace kx
