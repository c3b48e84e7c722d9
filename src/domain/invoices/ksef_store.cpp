// domain/invoices/ksef_store.cpp
#include "domain/invoices/ksef_store.h"

#include "db/statement.h"

namespace kx::invoices {

Result<KsefInvoice> ksef_invoice_get(sqlite3* connection, std::string_view owner, std::int64_t id) {
  constexpr std::string_view kEvent = "invoice.get.query";
  auto statement = TRY(db_result(Statement::prepare_cached(connection,
                                                           "SELECT id, seller_profile_id, seller_tax_id, "
                                                           "ksef_submission_id, ksef_offline_mode FROM sales_invoices "
                                                           "WHERE owner=?1 AND id=?2"),
                                 kEvent));
  TRY_STATUS(db_result(statement.bind_all(owner, id), kEvent));
  if (!TRY(db_result(statement.step(), kEvent))) return fail(AppError::invoice("invoice.not_found", "invoice not found"));
  const Row row = statement.row();
  KsefInvoice invoice;
  invoice.id = TRY(db_result(row_get_i64(row, 0), kEvent));
  invoice.seller_profile_id = TRY(db_result(row_get_opt_string(row, 1), kEvent));
  invoice.seller_tax_id = TRY(db_result(row_get_opt_string(row, 2), kEvent));
  invoice.ksef_submission_id = TRY(db_result(row_get_opt_string(row, 3), kEvent));
  invoice.ksef_offline_mode = TRY(db_result(row_get_bool(row, 4), kEvent));
  return invoice;
}

Result<std::optional<KsefSellerProfile>> ksef_seller_profile_get(sqlite3* connection, std::string_view owner,
                                                                 std::string_view id) {
  constexpr std::string_view kEvent = "invoice.profile.get";
  auto statement = TRY(db_result(Statement::prepare_cached(connection,
                                                           "SELECT id, nip, ksef_connection_id, ksef_environment, "
                                                           "ksef_connection_status FROM invoice_seller_profiles "
                                                           "WHERE owner=?1 AND id=?2"),
                                 kEvent));
  TRY_STATUS(db_result(statement.bind_all(owner, id), kEvent));
  if (!TRY(db_result(statement.step(), kEvent))) return std::optional<KsefSellerProfile>{};
  const Row row = statement.row();
  KsefSellerProfile profile;
  profile.id = TRY(db_result(row_get_string(row, 0), kEvent));
  profile.nip = TRY(db_result(row_get_string(row, 1), kEvent));
  profile.ksef_connection_id = TRY(db_result(row_get_opt_string(row, 2), kEvent));
  profile.ksef_environment = TRY(db_result(row_get_string(row, 3), kEvent));
  profile.ksef_connection_status = TRY(db_result(row_get_string(row, 4), kEvent));
  return std::optional(std::move(profile));
}

Result<std::pair<std::string, std::string>> ksef_fa3_load(sqlite3* connection, std::string_view owner,
                                                          std::int64_t id) {
  constexpr std::string_view kEvent = "invoice.fa3.load";
  auto statement = TRY(db_result(Statement::prepare_cached(connection,
                                                           "SELECT fa3_xml, fa3_xml_hash FROM sales_invoices "
                                                           "WHERE owner=?1 AND id=?2 AND status IN ('ISSUED','PAID') "
                                                           "AND fa3_xml IS NOT NULL AND fa3_xml_hash IS NOT NULL"),
                                 kEvent));
  TRY_STATUS(db_result(statement.bind_all(owner, id), kEvent));
  if (!TRY(db_result(statement.step(), kEvent)))
    return fail(AppError::database(kEvent, "query returned no rows"));
  const Row row = statement.row();
  std::string document = TRY(db_result(row_get_string(row, 0), kEvent));
  std::string hash = TRY(db_result(row_get_string(row, 1), kEvent));
  return std::pair(std::move(document), std::move(hash));
}

Result<bool> ksef_submission_record(sqlite3* connection, std::string_view owner, std::int64_t invoice_id,
                                    const KsefQueuedSubmission& submission, std::string_view now) {
  const int changed = TRY(db_result(
      db_execute_cached(connection,
                        "UPDATE sales_invoices SET ksef_submission_id=?3, ksef_environment=?4,\n"
                        "                ksef_status=?5, ksef_error_code=NULL,\n"
                        "                ksef_offline_deadline=?6, revision=revision+1, updated_at=?7\n"
                        "             WHERE owner=?1 AND id=?2 AND status IN ('ISSUED','PAID')\n"
                        "               AND (ksef_submission_id IS NULL OR ksef_submission_id=?3)",
                        owner, invoice_id, submission.submission_id, submission.environment, submission.status,
                        submission.offline_deadline, now),
      "invoice.ksef.queue"));
  return changed > 0;
}

Result<bool> ksef_submission_state_update(sqlite3* connection, std::string_view owner, std::int64_t invoice_id,
                                          const KsefSubmissionState& state, std::string_view now) {
  const int changed = TRY(db_result(
      db_execute_cached(connection,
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

Result<bool> ksef_invoice_exists(sqlite3* connection, std::string_view owner, std::int64_t id) {
  constexpr std::string_view kEvent = "invoice.get.query";
  auto statement = TRY(db_result(
      Statement::prepare_cached(connection, "SELECT 1 FROM sales_invoices WHERE owner=?1 AND id=?2"), kEvent));
  TRY_STATUS(db_result(statement.bind_all(owner, id), kEvent));
  return TRY(db_result(statement.step(), kEvent));
}

Result<bool> ksef_upo_update(sqlite3* connection, std::string_view owner, std::int64_t invoice_id,
                             std::string_view submission_id, std::string_view upo_xml, std::string_view now) {
  const int changed =
      TRY(db_result(db_execute_cached(connection,
                                      "UPDATE sales_invoices SET ksef_upo_xml=?4, updated_at=?5\n"
                                      "             WHERE owner=?1 AND id=?2 AND ksef_submission_id=?3",
                                      owner, invoice_id, submission_id, upo_xml, now),
                    "invoice.ksef.upo.store"));
  return changed > 0;
}

}  // namespace kx::invoices
