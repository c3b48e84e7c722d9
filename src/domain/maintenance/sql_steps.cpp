#include "domain/maintenance/sql_steps.h"

#include <cstdint>
#include <string>

#include "support/log.h"

namespace kx::maintenance {

void warn_if_failed(const SqlStatus& status, std::string_view event) {
  if (!status) app_log("WARN", event, "ignored: " + status.error().message);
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
