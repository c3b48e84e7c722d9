// domain/invoices/ksef_store.cpp
#include "domain/invoices/ksef_store.h"

#include "db/statement.h"

namespace kx::invoices {

// Records on a sales invoice how far its exchange with KSeF has come, one SQL statement per call.
// A submission has to be recorded first: the state and receipt updates match the row on the
// submission id stored here, so before that they change nothing. Each update turns the number of
// changed rows into its answer, which makes false mean that no row met the conditions, while an
// SQL failure comes back as an error under the function's own event name. The caller supplies the
// timestamp text.
Result<bool> ksef_submission_record(sqlite3* connection, std::string_view owner, std::int64_t invoice_id,
                                    const KsefQueuedSubmission& submission, std::string_view now) {
  // The last condition lets the same submission be recorded again, which raises the revision once
  // more, but keeps a second submission from replacing the first. With "A" stored, "A" matches and
  // "B" changes no row.
  const int changed =
      TRY(db_result(db_execute_cached(connection,
                                      "UPDATE sales_invoices SET ksef_submission_id=?3, ksef_environment=?4,\n"
                                      "                ksef_status=?5, ksef_error_code=NULL,\n"
                                      "                ksef_offline_deadline=?6, revision=revision+1, updated_at=?7\n"
                                      "             WHERE owner=?1 AND id=?2 AND status IN ('ISSUED','PAID')\n"
                                      "               AND (ksef_submission_id IS NULL OR ksef_submission_id=?3)",
                                      owner, invoice_id, submission.submission_id, submission.environment,
                                      submission.status, submission.offline_deadline, now),
                    "invoice.ksef.queue"));
  return changed > 0;
}

// COALESCE keeps a stored reference or number when the report lacks one, so a sparse later report
// cannot erase them. The error code is assigned directly, so a report without one clears it.
Result<bool> ksef_submission_state_update(sqlite3* connection, std::string_view owner, std::int64_t invoice_id,
                                          const KsefSubmissionState& state, std::string_view now) {
  const int changed =
      TRY(db_result(db_execute_cached(connection,
                                      "UPDATE sales_invoices SET ksef_status=?4,\n"
                                      "            ksef_session_reference=COALESCE(?5, ksef_session_reference),\n"
                                      "            ksef_invoice_reference=COALESCE(?6, ksef_invoice_reference),\n"
                                      "            ksef_number=COALESCE(?7, ksef_number), ksef_error_code=?8,\n"
                                      "            revision=revision+1, updated_at=?9\n"
                                      "         WHERE owner=?1 AND id=?2 AND ksef_submission_id=?3",
                                      owner, invoice_id, state.submission_id, state.status, state.session_reference,
                                      state.invoice_reference, state.ksef_number, state.error_code, now),
                    "invoice.ksef.sync"));
  return changed > 0;
}

// The existence test selects a constant and needs only one step: a row means true, the end of the
// result means false. An invoice of another owner counts as absent.
Result<bool> ksef_invoice_exists(sqlite3* connection, std::string_view owner, std::int64_t id) {
  constexpr std::string_view kEvent = "invoice.get.query";
  auto statement = TRY(db_result(
      Statement::prepare_cached(connection, "SELECT 1 FROM sales_invoices WHERE owner=?1 AND id=?2"), kEvent));
  TRY_STATUS(db_result(statement.bind_all(owner, id), kEvent));
  return TRY(db_result(statement.step(), kEvent));
}

// Unlike the other two updates this one leaves the revision alone, so storing a receipt does not
// outdate a revision someone already holds.
Result<bool> ksef_upo_update(sqlite3* connection, std::string_view owner, std::int64_t invoice_id,
                             std::string_view submission_id, std::string_view upo_xml, std::string_view now) {
  const int changed = TRY(db_result(db_execute_cached(connection,
                                                      "UPDATE sales_invoices SET ksef_upo_xml=?4, updated_at=?5\n"
                                                      "             WHERE owner=?1 AND id=?2 AND ksef_submission_id=?3",
                                                      owner, invoice_id, submission_id, upo_xml, now),
                                    "invoice.ksef.upo.store"));
  return changed > 0;
}

}  // namespace kx::invoices
