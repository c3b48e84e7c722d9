// domain/invoices/invoice_audit.cpp
#include "domain/invoices/invoice_audit.h"

#include "db/statement.h"
#include "support/utf8.h"

namespace kx::invoices {

// Appends one row to invoice_ksef_events and opens no transaction, so the row is kept or rolled
// back with the caller's work.
Status invoice_ksef_event_insert(sqlite3* connection, std::string_view owner, std::int64_t invoice_id,
                                 const std::optional<std::string>& submission_id, std::string_view event_type,
                                 std::string_view status, const std::optional<std::string>& error_code,
                                 std::string_view created_at) {
  // An absent error code stays absent and is not turned into an empty text. The cut counts
  // characters, not bytes, so a multi-byte character is not split.
  std::optional<std::string> code;
  if (error_code) code = std::string(utf8_first_chars(*error_code, 80));
  TRY(db_result(db_execute_cached(connection,
                                  "INSERT INTO invoice_ksef_events (owner, invoice_id, submission_id, event_type, "
                                  "status, error_code, created_at) VALUES (?1,?2,?3,?4,?5,?6,?7)",
                                  owner, invoice_id, submission_id, event_type, status, code, created_at),
                "invoice.ksef.event"));
  return {};
}

}  // namespace kx::invoices
