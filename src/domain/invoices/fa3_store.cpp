// domain/invoices/fa3_store.cpp
#include "domain/invoices/fa3_store.h"

#include "db/statement.h"
#include "domain/integration_state/commerce_events.h"

namespace kx::invoices {

using integration_state::Aggregate;

// Writes an invoice's FA(3) document and hash at most once. The lookup refuses a hash that differs
// from the stored one, then one UPDATE fills the columns still empty, and an audit event follows.
// No transaction is opened here, so the UPDATE and the event stay together only if the caller has
// one open. Storing the same hash again succeeds, keeps the first document, and still raises the
// revision and adds another event.
Status fa3_store_once(sqlite3* connection, std::string_view owner, std::int64_t invoice_id, std::string_view document,
                      std::string_view hash, std::string_view now) {
  auto lookup = TRY(db_result(Statement::prepare_cached(connection,
                                                        "SELECT fa3_xml_hash FROM sales_invoices WHERE owner=?1 AND "
                                                        "id=?2 AND status IN ('ISSUED','PAID')"),
                              "invoice.fa3.lookup"));
  TRY_STATUS(db_result(lookup.bind_all(owner, invoice_id), "invoice.fa3.lookup"));
  if (TRY(db_result(lookup.step(), "invoice.fa3.lookup"))) {
    auto stored = TRY(db_result(row_get_opt_string(lookup.row(), 0), "invoice.fa3.lookup"));
    if (stored && *stored != hash)
      return fail(AppError::invoice("invoice.fa3.immutable", "issued FA(3) XML cannot be changed"));
  }
  // Ends the read before the same row is written.
  lookup.reset();
  // COALESCE keeps a value that is already there. The status filter repeats the lookup's, so a
  // draft or a foreign owner's invoice, which the lookup passed over without an error, changes 0
  // rows here and becomes not_found.
  int changed = TRY(db_result(db_execute_cached(connection,
                                                "UPDATE sales_invoices SET fa3_xml=COALESCE(fa3_xml, ?3), "
                                                "fa3_xml_hash=COALESCE(fa3_xml_hash, ?4), revision=revision+1, "
                                                "updated_at=?5 WHERE owner=?1 AND id=?2 AND status IN "
                                                "('ISSUED','PAID')",
                                                owner, invoice_id, document, hash, now),
                              "invoice.fa3.store"));
  if (changed == 0) return fail(AppError::invoice("invoice.not_found", "invoice not found"));
  return integration_state::commerce_event_insert(
      connection, {Aggregate::Invoice, owner, invoice_id, "INVOICE_FA3_LOCKED", "{}", now});
}

}  // namespace kx::invoices
