#include "domain/maintenance/sql_steps.h"

#include <cstdint>
#include <string>
#include <utility>

#include "support/log.h"

namespace kx::maintenance {

void warn_if_failed(const SqlStatus& status, std::string_view event) {
  if (!status) app_log("WARN", event, "ignored: " + status.error().message);
}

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
  // A rollback runs after the failure that caused it was reported; if it
  // fails too, SQLite has already undone the transaction or the ROLLBACK
  // below ends it, so only a log line is left to give.
  warn_if_failed(db_exec(connection_, std::string("ROLLBACK TO ") + name_ + "; RELEASE " + name_),
                 "maintenance.savepoint.rollback");
  // A transaction this savepoint opened must not stay open after a failed
  // release (for instance a commit that could not write).
  if (outermost_ && sqlite3_get_autocommit(connection_) == 0)
    warn_if_failed(db_exec(connection_, "ROLLBACK"), "maintenance.savepoint.rollback");
  connection_ = nullptr;
}

ScopedPragma::ScopedPragma(sqlite3* connection, const char* name, std::int64_t value) : name_(name) {
  const std::string pragma = std::string("PRAGMA ") + name;
  auto previous = db_query_i64(connection, pragma);
  if (!previous) return;
  if (!db_exec(connection, pragma + " = " + std::to_string(value))) return;
  connection_ = connection;
  previous_ = *previous;
}

ScopedPragma::~ScopedPragma() {
  // A setting that cannot be put back only keeps the connection at the
  // guard's value (a cache size, mapped reads): slower or larger, never wrong.
  if (connection_)
    warn_if_failed(db_exec(connection_, std::string("PRAGMA ") + name_ + " = " + std::to_string(previous_)),
                   "maintenance.pragma.restore");
}

}  // namespace kx::maintenance
