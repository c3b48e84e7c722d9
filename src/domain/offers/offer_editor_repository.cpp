// domain/offers/offer_editor_repository.cpp
#include "domain/offers/offer_editor_repository.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/statement.h"
#include "domain/integration_state/commerce_events.h"
#include "domain/offers/offer_audit.h"
#include "domain/offers/offer_repository.h"
#include "domain/offers/offer_rules.h"

namespace kx::offers {

using integration_state::Aggregate;
namespace {

// Stores marketplace offers from the editor, as a new draft or as an edit of an existing row. Both
// writers first validate the model and turn the document into text, and only then open a
// transaction holding the row and its event; an edit also queues an outbox entry. The helpers
// prepare values for binding: an empty account or marketplace becomes an absent value, and a
// document that cannot be written as text becomes an error. The view returned by present_or_absent
// points into the caller's string, so the model must outlive the statement that binds it.
std::optional<std::string_view> present_or_absent(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return std::string_view(text);
}

// The compact text of a document; text that is not valid UTF-8 is refused
// rather than stored altered.
Result<std::string> document_text(const nlohmann::json& document, std::string_view event) {
  try {
    // Called with its defaults, dump() writes no indentation and throws on invalid UTF-8; the
    // catch turns that into a Result, so no JSON exception leaves the writers.
    return document.dump();
  } catch (const nlohmann::json::exception& error) {
    return fail(AppError::offer(event, error.what()));
  }
}

}  // namespace

// The status and sync status are taken from the model as given, while the revision is fixed at 1
// in the SQL.
Result<std::int64_t> offer_repo_insert_draft(sqlite3* connection, const OfferModel& model,
                                             const nlohmann::json& document, WallTime now) {
  TRY_STATUS(offer_model_validate(model));
  const std::string payload = TRY(document_text(document, "offer.draft.payload"));
  const std::string issues = offer_issues_to_json(model.validation_issues);
  const std::string at = format_rfc3339_utc(now);
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.draft.transaction"));
  // The 25 columns are filled from 22 bound values and the literal revision: ?21 serves both
  // created_at and updated_at, and ?22 both payload columns. A new column must keep the column
  // list, the numbers and the argument order in step.
  TRY_STATUS(db_result(
      db_execute_cached(
          connection,
          "INSERT INTO offers (owner, source_platform, account_name, external_offer_id, marketplace, title, sku, ean, "
          "status, sync_status, price_amount, currency, available_quantity, tax_rate, category, brand, "
          "condition_code, description, primary_image_url, validation_issues, revision, created_at, updated_at, "
          "source_payload_json, pending_payload_json) "
          "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,1,?21,?21,?22,?22)",
          model.owner, model.source_platform, present_or_absent(model.account_name), model.external_offer_id,
          present_or_absent(model.marketplace), model.title, model.sku, model.ean, offer_status_text(model.status),
          offer_sync_status_text(model.sync_status), model.price_amount, model.currency, model.available_quantity,
          model.tax_rate, model.category, model.brand, model.condition_code, model.description, model.primary_image_url,
          issues, at, payload),
      "offer.draft.insert"));
  // Must be read before the event is inserted: SQLite keeps one last row id per connection, and a
  // further insert on it would replace the offer's id.
  const std::int64_t id = sqlite3_last_insert_rowid(connection);
  TRY_STATUS(integration_state::commerce_event_insert(
      connection, {Aggregate::Offer, model.owner, id, kOfferDraftCreated, "{}", format_rfc3339_utc(now)}));
  TRY_STATUS(db_result(transaction.commit(), "offer.draft.commit"));
  return id;
}

// Compares the caller's expected revision with the stored one before writing, so an edit based on
// an older state of the offer cannot overwrite a newer one.
Status offer_repo_save_edited_details(sqlite3* connection, std::string_view owner, std::int64_t id,
                                      std::int64_t expected_revision, const OfferModel& model,
                                      const nlohmann::json& editable_payload, WallTime now) {
  TRY_STATUS(offer_model_validate(model));
  const std::string payload = TRY(document_text(editable_payload, "offer.details.draft_json"));
  const std::string issues = offer_issues_to_json(model.validation_issues);
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.details.transaction"));
  std::int64_t revision = 0;
  std::string platform, status;
  {
    // The statement lives only in this block and is finished with before the UPDATE; the three
    // values it read are kept in the locals outside.
    auto current =
        TRY(db_result(Statement::prepare_cached(
                          connection, "SELECT revision, source_platform, status FROM offers WHERE owner=?1 AND id=?2"),
                      "offer.details.current"));
    TRY_STATUS(db_result(current.bind_all(owner, id), "offer.details.current"));
    if (!TRY(db_result(current.step(), "offer.details.current")))
      return fail(AppError::offer("offer.details.not_found", "offer not found"));
    revision = TRY(db_result(row_get_i64(current.row(), 0), "offer.details.current"));
    platform = TRY(db_result(row_get_string(current.row(), 1), "offer.details.current"));
    status = TRY(db_result(row_get_string(current.row(), 2), "offer.details.current"));
  }
  // If the editor opened the offer at revision 4 and another save has made it 5, the expected 4 no
  // longer matches and nothing is written. The check is made inside the transaction, so the UPDATE
  // below needs no revision condition of its own.
  if (revision != expected_revision)
    return fail(AppError::offer("offer.details.revision_conflict", "offer changed while it was being edited"));
  // Two cases share this error: a manual offer, and a model built for a platform other than the
  // stored one.
  if (platform == "manual" || platform != model.source_platform)
    return fail(AppError::offer("offer.details.platform", "marketplace offer adapter mismatch"));
  // Tests the status stored in the row, not the model's, which is the one the UPDATE is about to
  // write.
  if (status == "ENDED") return fail(AppError::offer("offer.details.ended", "ended offer is immutable"));
  // The sync status is set to PENDING in the SQL, so the model's own sync_status plays no part
  // here.
  TRY_STATUS(db_result(
      db_execute_cached(connection,
                        "UPDATE offers SET marketplace=?3, title=?4, sku=?5, ean=?6,\n"
                        "                status=?7, sync_status='PENDING', price_amount=?8, currency=?9,\n"
                        "                available_quantity=?10, tax_rate=?11, category=?12, brand=?13,\n"
                        "                condition_code=?14, description=?15, primary_image_url=?16,\n"
                        "                validation_issues=?17, pending_payload_json=?18,\n"
                        "                revision=revision+1, updated_at=?19 WHERE owner=?1 AND id=?2",
                        owner, id, present_or_absent(model.marketplace), model.title, model.sku, model.ean,
                        offer_status_text(model.status), model.price_amount, model.currency, model.available_quantity,
                        model.tax_rate, model.category, model.brand, model.condition_code, model.description,
                        model.primary_image_url, issues, payload, format_rfc3339_utc(now)),
      "offer.details.update"));
  TRY_STATUS(integration_state::commerce_event_insert(
      connection, {Aggregate::Offer, owner, id, kOfferDetailsSaved, "{}", format_rfc3339_utc(now)}));
  // The revisions were found equal above, so expected_revision + 1 is what the row now holds: 4
  // becomes 5 in both. The entry's payload is an empty object; the edited document itself lies in
  // the row's pending_payload_json.
  TRY_STATUS(integration_state::outbox_enqueue(
      connection,
      {Aggregate::Offer, owner, platform, id, expected_revision + 1, kOutboxUpsert, "{}", format_rfc3339_utc(now)}));
  TRY_STATUS(db_result(transaction.commit(), "offer.details.commit"));
  return {};
}

}  // namespace kx::offers
