// domain/maintenance/sql_steps.h
//
// SQLite steps the maintenance work adds to db/statement.h: reading one
// column of every row with a separate event key per stage, and connection
// settings held for the life of a guard. A purge step is made atomic by a
// `Transaction` (a savepoint when the caller has one open). Every function
// assumes the caller holds the `Database` lock for the connection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/statement.h"
#include "support/app_error.h"

namespace kx::maintenance {

// A statement whose failure leaves the work correct (a setting put back, a
// checkpoint or compaction left for later, a rollback after a failure that
// was already reported): its failure is logged as a WARN entry under
// `event` with the SQLite message, never reported and never returned.
void warn_if_failed(const SqlStatus& status, std::string_view event);

// Event keys of the three stages of a multi-row read.
struct CollectKeys {
  std::string_view prepare;  // the statement does not prepare
  std::string_view query;    // binding or stepping fails
  std::string_view read;     // a value is not of the column's kind
};

// Column 0 of every row, read by `read_column` (row_get_i64, row_get_string).
template <class T, class ReadColumn, class... Args>
[[nodiscard]] Result<std::vector<T>> collect_column(sqlite3* connection, std::string_view sql, const CollectKeys& keys,
                                                    ReadColumn read_column, const Args&... values) {
  auto statement = TRY(db_result(Statement::prepare(connection, sql), keys.prepare));
  TRY_STATUS(db_result(statement.bind_all(values...), keys.query));
  std::vector<T> column;
  while (TRY(db_result(statement.step(), keys.query)))
    column.push_back(TRY(db_result(read_column(statement.row(), 0), keys.read)));
  return column;
}

template <class... Args>
[[nodiscard]] Result<std::vector<std::int64_t>> collect_ids(sqlite3* connection, std::string_view sql,
                                                            const CollectKeys& keys, const Args&... values) {
  return collect_column<std::int64_t>(connection, sql, keys, row_get_i64, values...);
}

template <class... Args>
[[nodiscard]] Result<std::vector<std::string>> collect_texts(sqlite3* connection, std::string_view sql,
                                                             const CollectKeys& keys, const Args&... values) {
  return collect_column<std::string>(connection, sql, keys, row_get_string, values...);
}

// A connection setting (a PRAGMA that reads and takes one integer) at
// `value` for the life of the guard, then at its previous value again.
// Nothing changes when the setting cannot be read or set.
class ScopedPragma {
 public:
  ScopedPragma(sqlite3* connection, const char* name, std::int64_t value);
  ScopedPragma(const ScopedPragma&) = delete;
  ScopedPragma& operator=(const ScopedPragma&) = delete;
  ~ScopedPragma();

 private:
  sqlite3* connection_ = nullptr;  // set when the setting was changed
  const char* name_;
  std::int64_t previous_ = 0;
};

inline constexpr std::int64_t kPurgeCacheKib = 64 * 1024;

// A page cache of `kPurgeCacheKib` for the life of the guard. A purge
// changes rows all over the file (the lines' offer index above all); with
// the small default cache each of those pages is read again and written out
// early, once per change.
class LargePageCache : public ScopedPragma {
 public:
  explicit LargePageCache(sqlite3* connection) : ScopedPragma(connection, "cache_size", -kPurgeCacheKib) {}
};

// SQLite caps the mapping at the limit it was built with.
inline constexpr std::int64_t kPurgeMapBytes = 2'147'418'112;

// Reads of the database file through a memory mapping of up to
// `kPurgeMapBytes` for the life of the guard. The VACUUM reads every page
// of the file once; mapped, each costs no system call and no copy. Writes
// go through the log as before.
class MappedReads : public ScopedPragma {
 public:
  explicit MappedReads(sqlite3* connection) : ScopedPragma(connection, "mmap_size", kPurgeMapBytes) {}
};

}  // namespace kx::maintenance
