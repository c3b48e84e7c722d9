#include "domain/maintenance/sql_steps.h"

#include <cstdint>
#include <string>
#include <utility>

namespace kx::maintenance {

Result<Savepoint> Savepoint::begin(sqlite3* connection, const char* name, std::string_view event) {
  bool outermost = sqlite3_get_autocommit(connection) != 0;
  TRY_STATUS(db_result(db_exec(connection, std::string("SAVEPOINT ") + name), event));
  return Savepoint(connection, name, outermost);
}

Savepoint::Savepoint(Savepoint&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)), name_(other.name_), outermost_(other.outermost_) {}

Status Savepoint::release(std::string_view event) {
  if (!connection_) return {};
  auto released = db_exec(connection_, std::string("RELEASE ") + name_);
  if (!released) {
    AppError error = app_error_from_sqlite(event, std::move(released).error());
    rollback();
    return fail(std::move(error));
  }
  connection_ = nullptr;
  return {};
}

void Savepoint::rollback() {
  if (!connection_) return;
  (void)db_exec(connection_, std::string("ROLLBACK TO ") + name_ + "; RELEASE " + name_);
  // A transaction this savepoint opened must not stay open after a failed
  // release (for instance a commit that could not write).
  if (outermost_ && sqlite3_get_autocommit(connection_) == 0) (void)db_exec(connection_, "ROLLBACK");
  connection_ = nullptr;
}

LargePageCache::LargePageCache(sqlite3* connection) {
  auto previous = db_query_i64(connection, "PRAGMA cache_size");
  if (!previous) return;
  if (!db_exec(connection, "PRAGMA cache_size = -" + std::to_string(kPurgeCacheKib))) return;
  connection_ = connection;
  previous_ = *previous;
}

LargePageCache::~LargePageCache() {
  if (connection_) (void)db_exec(connection_, "PRAGMA cache_size = " + std::to_string(previous_));
}

MappedReads::MappedReads(sqlite3* connection) {
  auto previous = db_query_i64(connection, "PRAGMA mmap_size");
  if (!previous || *previous >= kPurgeMapBytes) return;
  if (!db_exec(connection, "PRAGMA mmap_size = " + std::to_string(kPurgeMapBytes))) return;
  connection_ = connection;
  previous_ = *previous;
}

MappedReads::~MappedReads() {
  if (connection_) (void)db_exec(connection_, "PRAGMA mmap_size = " + std::to_string(previous_));
}

}  // namespace kx::maintenance
