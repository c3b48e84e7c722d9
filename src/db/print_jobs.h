// db/print_jobs.h
//
// The print-job journal's statements (table print_jobs, installation-wide,
// not scoped by owner). The caller holds the Database lock and passes the
// held connection; the journal's rules (what is kept, what a row may hold)
// stay with printing.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite_error.h"
#include "db/statement.h"

namespace kx {

// One attempt as it is written.
struct PrintJobInsert {
  std::string_view created_at;
  std::string_view kind;
  std::string_view document;
  const std::optional<std::string>& printer;
  std::int64_t copies = 1;
  const std::optional<std::string>& engine;
  std::string_view status;
  const std::optional<std::string>& message;
  std::string_view spool_path;
};

// Writes one row; the change count.
[[nodiscard]] SqlResult<int> db_insert_print_job(sqlite3* connection, const PrintJobInsert& job);

// Removes every row but the newest `keep` (by id).
[[nodiscard]] SqlResult<int> db_trim_print_jobs(sqlite3* connection, std::int64_t keep);

// The newest `limit` rows first, prepared and bound for db_read_print_jobs.
[[nodiscard]] SqlResult<Statement> db_prepare_print_jobs_list(sqlite3* connection, std::int64_t limit);

// What a reprint needs of one row.
struct PrintJobReprintRow {
  std::string kind;
  std::string document;
  std::optional<std::string> printer;
  std::optional<std::string> spool_path;
};

// The row `job_id`, absent when there is none.
[[nodiscard]] SqlResult<std::optional<PrintJobReprintRow>> db_print_job_for_reprint(sqlite3* connection,
                                                                                    std::int64_t job_id);

}  // namespace kx
