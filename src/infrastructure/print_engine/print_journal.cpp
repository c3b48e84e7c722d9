/*
 * Writes, lists and reprints journal rows. Each of the three public functions reaches the table
 * through print_db_lock and uses the connection only while it holds the result. Recording swallows
 * its database failures, while listing and reprinting hand theirs to the caller. A reprint reads
 * one row, then goes back through print_with_profile like a fresh print.
 */
#include "infrastructure/print_engine/print_journal.h"

#include <algorithm>

#include "db/database.h"
#include "db/print_jobs.h"
#include "db/readers.h"
#include "db/statement.h"
#include "infrastructure/print_engine/print_documents.h"
#include "infrastructure/print_engine/print_services.h"
#include "infrastructure/print_engine/print_settings.h"
#include "support/log.h"
#include "support/time.h"
#include "support/unicode.h"

namespace kx {
namespace {

// The text with every byte that is not part of well-formed UTF-8 replaced
// by U+FFFD, so that the stored row always reads back.
std::string utf8_lossy(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    // The loop has no step of its own: it relies on the decoder moving `at` forward, on a bad byte
    // too, or it would never end. The bytes 'a', 0xFF, 'b' come out as 'a', U+FFFD, 'b'.
    auto code_point = utf8_decode_next(text, at);
    utf8_append(out, code_point.value_or(U'\uFFFD'));
  }
  return out;
}

bool is_regular_file(const std::optional<std::string>& path) {
  if (!path) return false;
  std::error_code error;
  // The error_code overload does not throw: a missing or unreadable path simply gives false.
  return std::filesystem::is_regular_file(*path, error);
}

}  // namespace

// Insert and trim run under one hold of the lock, so no other holder sees the journal between the
// two.
void print_job_record(PrintServices& services, Database& database, const PrintJobRecord& record) {
  auto locked = print_db_lock(database);
  if (!locked) return;  // logged when it was made
  std::string created_at = format_rfc3339_utc(services.clock->now_utc());
  // A POSIX path is plain bytes and need not be UTF-8. A well-formed path passes through
  // unchanged, so reprint_job can open it again.
  std::string spool_path = utf8_lossy(record.spool_path.string());
  // A failure of either statement only loses the row (or leaves old rows a
  // little longer): the print itself has happened and its reply stands, so
  // it is logged as a WARN entry and not reported.
  auto warn_if_failed = [](const SqlResult<int>& done, std::string_view event) {
    if (!done) app_log("WARN", event, "ignored: " + done.error().message);
  };
  warn_if_failed(db_insert_print_job(locked->connection, {.created_at = created_at,
                                                          .kind = print_profile_text(record.profile),
                                                          .document = record.document,
                                                          .printer = record.printer,
                                                          .copies = static_cast<std::int64_t>(record.copies),
                                                          .engine = record.engine,
                                                          .status = record.status,
                                                          .message = record.message,
                                                          .spool_path = spool_path}),
                 "desktop.print.journal_insert");
  // Trimming after the insert counts the new row among those kept: with 240 rows stored, the
  // insert makes 241 and the trim brings them back to 240.
  warn_if_failed(db_trim_print_jobs(locked->connection, kJournalKeep), "desktop.print.journal_trim");
}

Result<std::vector<PrintJobEntry>> list_print_jobs(Database& database, std::optional<std::uint32_t> limit) {
  // The template argument is spelled out because the literal 1 is an int, and deduction would fail
  // against the unsigned operands.
  std::uint32_t rows = std::clamp<std::uint32_t>(limit.value_or(kJournalDefaultLimit), 1, kJournalMaxLimit);
  auto locked = TRY(print_db_lock(database));
  // Declared after `locked`, so it is destroyed first, while the connection is still held.
  auto statement = TRY(db_result(db_prepare_print_jobs_list(locked.connection, static_cast<std::int64_t>(rows)),
                                 "desktop.print.jobs_query"));
  auto rows_read = TRY(db_result(db_read_print_jobs(statement), "desktop.print.jobs_read"));
  std::vector<PrintJobEntry> entries;
  entries.reserve(rows_read.size());
  // The entry is filled by position, so this order must match the fields of PrintJobEntry; two
  // swapped strings would still compile. The loop variable is a non-const reference so that the
  // strings can be moved out.
  for (auto& row : rows_read)
    entries.push_back({row.id, std::move(row.created_at), std::move(row.kind), std::move(row.document),
                       std::move(row.printer), row.copies, std::move(row.engine), std::move(row.status),
                       std::move(row.message), row.reprintable});
  return entries;
}

// The row's values are moved into these outer variables because they must outlive both the query
// result and the lock.
Status reprint_job(PrintServices& services, Database& database, std::int64_t job_id) {
  std::string kind;
  std::string document;
  std::optional<std::string> printer;
  std::optional<std::string> spool_path;
  {
    auto locked = TRY(print_db_lock(database));
    auto found = TRY(db_result(db_print_job_for_reprint(locked.connection, job_id), "desktop.print.jobs_read"));
    // A failed query has already returned through TRY; an empty result here means that no row has
    // this id.
    if (!found)
      return fail(AppError::desktop("desktop.print.job_missing", "print job " + std::to_string(job_id) + " not found"));
    kind = std::move(found->kind);
    document = std::move(found->document);
    printer = std::move(found->printer);
    spool_path = std::move(found->spool_path);
  }  // the lock is released before printing, which takes it again
  // A null path and a file that is gone take the same exit. Past this check spool_path holds a
  // value, which the dereference below needs.
  if (!is_regular_file(spool_path))
    return fail(
        AppError::desktop("desktop.print.spool_missing", "printed document is no longer available for reprint"));
  // A stored kind other than "invoice" prints with the label profile.
  return print_with_profile(services, database, print_profile_from_kind(kind), document, *spool_path, printer);
}

}  // namespace kx
