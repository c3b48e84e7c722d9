/*
 * Writes, trims, lists and looks up journal rows by binding values to fixed SQL texts. Inserting
 * and trimming are separate calls, so a caller that wants the table bounded has to trim as well as
 * insert. The list goes back as a bound statement for the caller to step, while the reprint lookup
 * steps its own statement and returns a filled record.
 */
#include "db/print_jobs.h"

#include "db/row.h"

namespace kx {
namespace {

constexpr std::string_view kInsertSql =
    "INSERT INTO print_jobs (created_at, kind, document, printer, copies, engine, status, message, spool_path)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
// With ids 1 to 5 and a bound value of 2, the subquery yields 5 and 4, so 1, 2 and 3 go. Zero
// empties the table; a negative value means no limit in SQLite, so nothing is deleted.
constexpr std::string_view kTrimSql =
    "DELETE FROM print_jobs WHERE id NOT IN (SELECT id FROM print_jobs ORDER BY id DESC LIMIT ?1)";
// db_read_print_jobs reads these columns by position, so a change of order here needs the same
// change there.
constexpr std::string_view kListSql =
    "SELECT id, created_at, kind, document, printer, copies, engine, status, message, spool_path\n"
    "             FROM print_jobs ORDER BY id DESC LIMIT ?1";
constexpr std::string_view kReprintSql = "SELECT kind, document, printer, spool_path FROM print_jobs WHERE id = ?1";

}  // namespace

SqlResult<int> db_insert_print_job(sqlite3* connection, const PrintJobInsert& job) {
  return db_execute(connection, kInsertSql, job.created_at, job.kind, job.document, job.printer, job.copies, job.engine,
                    job.status, job.message, job.spool_path);
}

SqlResult<int> db_trim_print_jobs(sqlite3* connection, std::int64_t keep) {
  return db_execute(connection, kTrimSql, keep);
}

SqlResult<Statement> db_prepare_print_jobs_list(sqlite3* connection, std::int64_t limit) {
  auto statement = TRY(Statement::prepare(connection, kListSql));
  TRY_STATUS(statement.bind_all(limit));
  return statement;
}

SqlResult<std::optional<PrintJobReprintRow>> db_print_job_for_reprint(sqlite3* connection, std::int64_t job_id) {
  auto statement = TRY(Statement::prepare(connection, kReprintSql));
  TRY_STATUS(statement.bind_all(job_id));
  // A missing id is a success holding an empty optional; only a failed step leaves as an error.
  if (!TRY(statement.step())) return std::optional<PrintJobReprintRow>();
  const Row row = statement.row();
  PrintJobReprintRow found;
  found.kind = TRY(row_get_string(row, 0));
  found.document = TRY(row_get_string(row, 1));
  found.printer = TRY(row_get_opt_string(row, 2));
  found.spool_path = TRY(row_get_opt_string(row, 3));
  return std::optional<PrintJobReprintRow>(std::move(found));
}

}  // namespace kx
