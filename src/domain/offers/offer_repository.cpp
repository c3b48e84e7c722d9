// domain/offers/offer_repository.cpp
#include "domain/offers/offer_repository.h"

#include "db/database.h"
#include "db/settings.h"
#include "db/statement.h"
#include "domain/integration_state/commerce_events.h"
#include "domain/offers/offer_audit.h"
#include "domain/offers/offer_readers.h"
#include "domain/offers/offer_replies.h"
#include "domain/offers/offer_rules.h"
#include "support/json/json.h"

namespace kx::offers {

using integration_state::Aggregate;
namespace {

constexpr std::string_view kManual = "manual";

// The model's plain optional texts: empty is absent (bound as NULL).
std::optional<std::string_view> absent_if_empty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // The view points into `text`, so the model's string must outlive the bind that uses it.
  return std::string_view(text);
}

// The first failure wins: once `error` is set, later calls leave `out` alone and return false.
// That lets `offer_row_read` list its reads one after another and check once at the end. The
// argument is evaluated before the call, so later columns are still read, but their results are
// dropped.
template <class T>
bool take(SqlResult<T> value, T& out, std::optional<SqliteError>& error) {
  if (error) return false;
  if (!value) {
    error = std::move(value).error();
    return false;
  }
  out = std::move(*value);
  return true;
}

// Only the update branch of `offer_repo_save` uses this; the insert branch writes the sync status
// the model carries.
std::string_view sync_text_after_form_save(std::string_view platform) {
  return offer_sync_status_text(platform == kManual ? OfferSyncStatus::LocalOnly : OfferSyncStatus::Pending);
}

// The column list comes from `kOfferRowColumns`, the same order that `offer_row_read` indexes by
// number.
std::string offer_select_by_id() {
  std::string sql = "SELECT ";
  sql += kOfferRowColumns;
  sql += " FROM offers WHERE owner = ?1 AND id = ?2";
  return sql;
}

}  // namespace

// The numbers are positions in `kOfferRowColumns`, so a column added in the middle shifts each one
// after it: `status` is 8, `validation_issues` 18 and `details_loaded_at` 24. Append new columns
// at the end, or renumber here. The optional getters mark the columns that may be NULL. Both
// statuses and the issues stay raw text, because turning them into values can fail with an
// AppError, which this SqliteError result does not carry.
SqlResult<OfferRow> offer_row_read(const Row& row) {
  OfferRow out;
  OfferRecord& r = out.record;
  std::optional<SqliteError> error;
  take(row_get_i64(row, 0), r.id, error);
  take(row_get_string(row, 1), r.source_platform, error);
  take(row_get_opt_string(row, 2), r.account_name, error);
  take(row_get_opt_string(row, 3), r.external_offer_id, error);
  take(row_get_opt_string(row, 4), r.marketplace, error);
  take(row_get_string(row, 5), r.title, error);
  take(row_get_string(row, 6), r.sku, error);
  take(row_get_opt_string(row, 7), r.ean, error);
  take(row_get_string(row, 8), out.status, error);
  take(row_get_string(row, 9), out.sync_status, error);
  take(row_get_f64(row, 10), r.price_amount, error);
  take(row_get_string(row, 11), r.currency, error);
  take(row_get_i64(row, 12), r.available_quantity, error);
  take(row_get_string(row, 13), r.tax_rate, error);
  take(row_get_opt_string(row, 14), r.category, error);
  take(row_get_opt_string(row, 15), r.brand, error);
  take(row_get_string(row, 16), r.condition_code, error);
  take(row_get_opt_string(row, 17), r.description, error);
  take(row_get_string(row, 18), out.validation_issues, error);
  take(row_get_i64(row, 19), r.revision, error);
  take(row_get_string(row, 20), r.created_at, error);
  take(row_get_string(row, 21), r.updated_at, error);
  take(row_get_opt_string(row, 22), r.external_updated_at, error);
  take(row_get_opt_string(row, 23), r.primary_image_url, error);
  take(row_get_opt_string(row, 24), r.details_loaded_at, error);
  if (error) return sql_fail(std::move(*error));
  return out;
}

// Takes the row by value so its record can be filled in and moved out. The statuses are parsed
// before the issue text, so a row with both an unknown status and broken issues reports the
// status.
Result<OfferRecord> offer_row_complete(OfferRow row, std::string_view issues_event) {
  row.record.status = TRY(offer_status_parse(row.status));
  row.record.sync_status = TRY(offer_sync_status_parse(row.sync_status));
  auto issues = read_offer_issue_list_text(row.validation_issues);
  if (!issues) return fail(AppError::database(issues_event, std::move(issues).error()));
  row.record.validation_issues = std::move(*issues);
  // A member of a parameter is not moved implicitly on return; without the move the whole record
  // would be copied.
  return std::move(row.record);
}

Result<OfferRecord> offer_repo_get(sqlite3* connection, std::string_view owner, std::int64_t id) {
  // Built on the first call and kept for the life of the process, so each later call hands the
  // same text to the statement cache.
  static const std::string sql = offer_select_by_id();
  auto statement = TRY(db_result(Statement::prepare_cached(connection, sql), "offer.list.prepare"));
  TRY_STATUS(db_result(statement.bind_all(owner, id), "offer.list.query"));
  bool found = TRY(db_result(statement.step(), "offer.list.read_row"));
  if (!found) return fail(AppError::offer("offer.get.not_found", "offer not found"));
  auto row = TRY(db_result(offer_row_read(statement.row()), "offer.list.read_row"));
  return offer_row_complete(std::move(row), "offer.list.issues");
}

// Both branches settle `offer_id` and `platform`, and the shared tail then writes the event and
// the outbox entry from them. The commit is the last step that can fail, so each earlier return
// leaves the transaction uncommitted, and an offer is not stored without its event.
Result<std::int64_t> offer_repo_save(sqlite3* connection, std::optional<std::int64_t> id,
                                     std::optional<std::int64_t> expected_revision, const OfferModel& model,
                                     WallTime now) {
  TRY_STATUS(offer_model_validate(model));
  const std::string at = format_rfc3339_utc(now);
  // Validation, the timestamp and the issue text are all done before the transaction opens, so an
  // invalid model does not touch the database.
  const std::string issues = offer_issues_to_json(model.validation_issues);
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.save.transaction"));

  std::int64_t offer_id = 0;
  // On an update this is the stored platform, not the model's. It decides the sync status and
  // whether an outbox entry is queued, so a form model with another platform cannot change either.
  std::string platform;
  if (id) {
    offer_id = *id;
    std::string stored_status;
    std::int64_t stored_revision = 0;
    {
      // The inner block ends the statement's life before the UPDATE runs, which is why its columns
      // are copied into variables declared outside.
      auto current = TRY(db_result(
          Statement::prepare_cached(
              connection, "SELECT status, revision, source_platform FROM offers WHERE id = ?1 AND owner = ?2"),
          "offer.save.read_current"));
      // Here the id is ?1 and the owner ?2, the reverse of `offer_repo_get`.
      TRY_STATUS(db_result(current.bind_all(offer_id, model.owner), "offer.save.read_current"));
      bool found = TRY(db_result(current.step(), "offer.save.read_current"));
      // An id that does not exist and an id of another owner get the same answer, since the WHERE
      // clause cannot tell them apart.
      if (!found) return fail(AppError::offer("offer.save.not_found", "offer does not belong to the current owner"));
      stored_status = TRY(db_result(row_get_string(current.row(), 0), "offer.save.read_current"));
      stored_revision = TRY(db_result(row_get_i64(current.row(), 1), "offer.save.read_current"));
      platform = TRY(db_result(row_get_string(current.row(), 2), "offer.save.read_current"));
    }
    // Without an expected revision the check is skipped and the last save wins. With one, a form
    // opened at revision 4 is refused once another save has moved the row to 5.
    if (expected_revision && *expected_revision != stored_revision)
      return fail(AppError::offer("offer.save.revision_conflict", "offer was modified by another operation"));
    // A stored status text that cannot be parsed also stops the save here, before anything is
    // written.
    OfferStatus status = TRY(offer_status_parse(stored_status));
    if (status == OfferStatus::Ended) return fail(AppError::offer("offer.save.ended", "ended offer is immutable"));
    // The form's model carries no status of its own; the stored one is what
    // the offer keeps, so its price rule is checked against that.
    if (status == OfferStatus::Active && !(model.price_amount > 0))
      return fail(offer_model_invalid("active offer must have a positive price"));
    // COALESCE keeps the stored value only when NULL is bound, which is why the account name and
    // marketplace go through `absent_if_empty`: an empty string is not NULL and would overwrite.
    // `ean`, `category`, `brand` and `description` have no COALESCE, so a model without them
    // clears the stored ones. The model's own status, sync status and platform are not bound at
    // all.
    TRY_STATUS(db_result(
        db_execute_cached(connection,
                          "UPDATE offers SET account_name=COALESCE(?3, account_name), "
                          "external_offer_id=COALESCE(?4, external_offer_id), marketplace=COALESCE(?5, marketplace), "
                          "title=?6, sku=?7, ean=?8, sync_status=?9, price_amount=?10, currency=?11, "
                          "available_quantity=?12, tax_rate=?13, category=?14, brand=?15, condition_code=?16, "
                          "description=?17, primary_image_url=COALESCE(?18, primary_image_url), "
                          "validation_issues=?19, revision=revision+1, updated_at=?20 WHERE id=?1 AND owner=?2",
                          offer_id, model.owner, absent_if_empty(model.account_name), model.external_offer_id,
                          absent_if_empty(model.marketplace), model.title, model.sku, model.ean,
                          sync_text_after_form_save(platform), model.price_amount, model.currency,
                          model.available_quantity, model.tax_rate, model.category, model.brand, model.condition_code,
                          model.description, model.primary_image_url, issues, at),
        "offer.save.update"));
  } else {
    // 21 parameters fill 23 columns: the revision is the literal 1, and ?21 serves as both
    // `created_at` and `updated_at`, so a new offer starts with the two equal. Keep the column
    // list, the placeholders and the arguments in step when adding a field.
    TRY_STATUS(db_result(
        db_execute_cached(connection,
                          "INSERT INTO offers (owner, source_platform, account_name, external_offer_id, marketplace, "
                          "title, sku, ean, status, sync_status, price_amount, currency, available_quantity, tax_rate, "
                          "category, brand, condition_code, description, primary_image_url, validation_issues, "
                          "revision, created_at, updated_at) VALUES "
                          "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,1,?21,?21)",
                          model.owner, model.source_platform, absent_if_empty(model.account_name),
                          model.external_offer_id, absent_if_empty(model.marketplace), model.title, model.sku,
                          model.ean, offer_status_text(model.status), offer_sync_status_text(model.sync_status),
                          model.price_amount, model.currency, model.available_quantity, model.tax_rate, model.category,
                          model.brand, model.condition_code, model.description, model.primary_image_url, issues, at),
        "offer.save.insert"));
    // Must be read before the event is written: a later insert into another rowid table on this
    // connection would replace the value.
    offer_id = sqlite3_last_insert_rowid(connection);
    platform = model.source_platform;
  }

  TRY_STATUS(integration_state::commerce_event_insert(
      connection, {Aggregate::Offer, model.owner, offer_id, kOfferSaved, "{}", format_rfc3339_utc(now)}));
  if (platform != kManual) {
    // The update raises the revision inside SQL, so the result is read back instead of computed
    // here. It is 1 after an insert, and 5 after an update of a row at 4. Reading inside the
    // transaction ties the outbox entry to exactly this save.
    std::int64_t revision = TRY(db_result(
        db_query_i64(connection, "SELECT revision FROM offers WHERE id=?1 AND owner=?2", offer_id, model.owner),
        "offer.outbox.revision"));
    TRY_STATUS(integration_state::outbox_enqueue(connection, {Aggregate::Offer, model.owner, platform, offer_id,
                                                              revision, kOutboxUpsert, "{}", format_rfc3339_utc(now)}));
  }
  TRY_STATUS(db_result(transaction.commit(), "offer.save.commit"));
  return offer_id;
}

// Reads the two stored documents first, parses them, and fetches the offer record last, so an
// offer whose details are not loaded is refused before any parsing.
Result<OfferEditorContext> offer_details_payloads_load(sqlite3* connection, std::string_view owner, std::int64_t id) {
  std::optional<std::string> source;
  std::optional<std::string> pending;
  {
    auto statement = TRY(db_result(
        Statement::prepare_cached(
            connection, "SELECT source_payload_json, pending_payload_json FROM offers WHERE owner=?1 AND id=?2"),
        "offer.details.read"));
    TRY_STATUS(db_result(statement.bind_all(owner, id), "offer.details.read"));
    bool found = TRY(db_result(statement.step(), "offer.details.read"));
    if (!found) return fail(AppError::offer("offer.details.not_found", "offer not found"));
    source = TRY(db_result(row_get_opt_string(statement.row(), 0), "offer.details.read"));
    pending = TRY(db_result(row_get_opt_string(statement.row(), 1), "offer.details.read"));
  }
  // A NULL source means the details were not loaded, and it is refused even if a pending document
  // exists.
  if (!source) {
    // The seller is told to load them (opening the offer's editor does).
    AppError error = AppError::offer("offer.details.not_loaded", "marketplace offer details have not been loaded");
    error.notice = "err_offer_details_not_loaded";
    return fail(std::move(error));
  }
  OfferEditorContext out;
  auto source_document = json::from_text<nlohmann::json>(*source);
  // The text comes from the table, so a parse failure is reported as a database error rather than
  // an offer error.
  if (!source_document) return fail(AppError::database("offer.details.source", std::move(source_document).error()));
  out.source_payload = std::move(*source_document);
  if (!pending) {
    // A copy, not a move: the context holds both documents, and the source has to remain intact
    // beside the editable one.
    out.editable_payload = out.source_payload;
  } else {
    auto pending_document = json::from_text<nlohmann::json>(*pending);
    if (!pending_document)
      return fail(AppError::database("offer.details.pending", std::move(pending_document).error()));
    out.editable_payload = std::move(*pending_document);
  }
  // This lookup also parses the statuses and issues, so a row that cannot be read fails here even
  // when both documents are good.
  out.offer = TRY(offer_repo_get(connection, owner, id));
  return out;
}

// The whole record is read although only the platform is returned, so an unknown status or broken
// issue text fails this call too. `locked` has to stay in scope for as long as its connection is
// used.
Result<std::string> commerce_offer_load(Database& database, std::int64_t id) {
  std::string owner = TRY(account_current_owner(database));
  auto locked = TRY(db_lock_connection(database, "commerce.offer.lock"));
  auto record = TRY(offer_repo_get(locked.connection, owner, id));
  return std::move(record.source_platform);
}

std::string offer_issues_to_json(std::span<const OfferIssue> issues) { return offer_issues_json_text(issues); }

OfferIssue offer_remote_changed_issue() {
  return OfferIssue{"REMOTE_CHANGED", "ERROR", "offer.sync.remote_changed", std::nullopt};
}

// Takes one of four paths: a pending row is left alone or marked as a conflict, another known row
// is refreshed, and an unknown offer is inserted. Each successful path returns the id of the
// stored row.
Result<std::int64_t> offer_repo_upsert_external(sqlite3* connection, const OfferModel& model,
                                                const std::optional<std::string>& external_updated_at, WallTime now) {
  TRY_STATUS(offer_model_validate(model));
  // Holds just what the choice of path needs; the rest of the stored row is not read.
  struct Stored {
    std::int64_t id = 0;
    std::string sync_status;
    std::optional<std::string> external_updated_at;
  };
  std::optional<Stored> stored;
  {
    auto statement = TRY(db_result(
        Statement::prepare_cached(connection,
                                  "SELECT id, sync_status, external_updated_at FROM offers WHERE owner=?1 AND "
                                  "source_platform=?2 AND account_name=?3 AND external_offer_id=?4"),
        "offer.external.lookup"));
    TRY_STATUS(db_result(statement.bind_all(model.owner, model.source_platform, absent_if_empty(model.account_name),
                                            model.external_offer_id),
                         "offer.external.lookup"));
    if (TRY(db_result(statement.step(), "offer.external.lookup"))) {
      Stored row;
      row.id = TRY(db_result(row_get_i64(statement.row(), 0), "offer.external.lookup"));
      row.sync_status = TRY(db_result(row_get_string(statement.row(), 1), "offer.external.lookup"));
      row.external_updated_at = TRY(db_result(row_get_opt_string(statement.row(), 2), "offer.external.lookup"));
      stored = std::move(row);
    }
  }
  const std::string at = format_rfc3339_utc(now);

  // Only PENDING protects the row's content; a row with any other sync status goes on to the
  // refresh below.
  if (stored && stored->sync_status == offer_sync_status_text(OfferSyncStatus::Pending)) {
    // Without a remote change time there is nothing to compare, so the offer counts as unchanged
    // and the local edit keeps waiting.
    if (!external_updated_at) return stored->id;
    // The times are compared as text for equality, not for order: an earlier time, or the same
    // instant written differently, also counts as a change. So does a stored NULL once the
    // marketplace sends a time.
    if (stored->external_updated_at && *stored->external_updated_at == *external_updated_at) return stored->id;
    const OfferIssue issue = offer_remote_changed_issue();
    const std::string issues = offer_issues_to_json(std::span(&issue, 1));
    // The single issue replaces the whole stored list. Saving the new remote time records which
    // change caused the conflict. The status literal must match the text of
    // `OfferSyncStatus::Conflict`, because `offer_sync_status_parse` reads it back.
    TRY_STATUS(db_result(db_execute_cached(connection,
                                           "UPDATE offers SET sync_status='CONFLICT', validation_issues=?3, "
                                           "external_updated_at=?4, updated_at=?5 WHERE owner=?1 AND id=?2",
                                           model.owner, stored->id, issues, external_updated_at, at),
                         "offer.external.conflict"));
    return stored->id;
  }

  if (stored) {
    const std::string issues = offer_issues_to_json(model.validation_issues);
    // The account name and external id are absent from the SET list because they are part of the
    // lookup key. `ean`, `category` and `brand` are replaced even by NULL, and a missing remote
    // time clears the stored one. This path adds no event and no outbox entry, so content that
    // came from the marketplace is not queued to go back.
    TRY_STATUS(
        db_result(db_execute_cached(
                      connection,
                      "UPDATE offers SET marketplace=?3, title=?4, sku=?5, ean=?6, status=?7, sync_status='SYNCED', "
                      "price_amount=?8, currency=?9, available_quantity=?10, tax_rate=?11, category=?12, brand=?13, "
                      "condition_code=?14, description=COALESCE(?15, description), "
                      "primary_image_url=COALESCE(?16, primary_image_url), validation_issues=?17, "
                      "external_updated_at=?18, revision=revision+1, updated_at=?19 WHERE owner=?1 AND id=?2",
                      model.owner, stored->id, absent_if_empty(model.marketplace), model.title, model.sku, model.ean,
                      offer_status_text(model.status), model.price_amount, model.currency, model.available_quantity,
                      model.tax_rate, model.category, model.brand, model.condition_code, model.description,
                      model.primary_image_url, issues, external_updated_at, at),
                  "offer.external.update"));
    return stored->id;
  }

  // The save begins its own transaction, and SQLite refuses a BEGIN inside another one, so the
  // caller must not have a transaction open on this connection when a new offer may be inserted.
  std::int64_t id = TRY(offer_repo_save(connection, std::nullopt, std::nullopt, model, now));
  // `offer_repo_save` has no parameter for the remote time and stored the model's sync status, so
  // both are set here once the id is known.
  TRY_STATUS(db_result(
      db_execute_cached(connection,
                        "UPDATE offers SET sync_status='SYNCED', external_updated_at=?3 WHERE owner=?1 AND id=?2",
                        model.owner, id, external_updated_at),
      "offer.external.insert_status"));
  // For a platform other than "manual" the save has just queued an upsert. The offer was read from
  // the marketplace, so that entry is closed instead of being left to send the same content back.
  TRY_STATUS(db_result(db_execute_cached(connection,
                                         "UPDATE integration_outbox SET status='DONE', updated_at=?3 "
                                         "WHERE owner=?1 AND aggregate_type='OFFER' AND aggregate_id=?2",
                                         model.owner, id, at),
                       "offer.external.clear_outbox"));
  return id;
}

// Replaces the mapped fields and the source document in one UPDATE. `keep_local_edit` guards only
// the pending document and the sync status; title, price and the other mapped columns are
// overwritten either way.
Status offer_repo_store_details(sqlite3* connection, std::string_view owner, std::int64_t id, const OfferModel& model,
                                const nlohmann::json& document, const std::optional<std::string>& external_updated_at,
                                bool keep_local_edit, WallTime now) {
  TRY_STATUS(offer_model_validate(model));
  std::string document_text;
  // `dump` throws when a string in the document is not valid UTF-8. Catching it here turns that
  // into an ordinary failure before any write.
  try {
    document_text = document.dump();
  } catch (const nlohmann::json::exception& error) {
    return fail(AppError::offer("offer.details.serialize", error.what()));
  }
  const std::string issues = offer_issues_to_json(model.validation_issues);
  const std::string at = format_rfc3339_utc(now);
  // SQLite evaluates the right-hand sides against the old row, so both CASE expressions see the
  // values from before this update. With `keep_local_edit`, a PENDING offer stays PENDING, while a
  // LOCAL_ONLY one becomes SYNCED; if no pending document is stored, ?18 fills both document
  // columns. Unlike in `offer_repo_upsert_external`, a missing description or image clears the
  // stored one.
  int changed = TRY(db_result(
      db_execute_cached(
          connection,
          "UPDATE offers SET marketplace=?3, title=?4, sku=?5, ean=?6, status=?7, price_amount=?8, currency=?9, "
          "available_quantity=?10, tax_rate=?11, category=?12, brand=?13, condition_code=?14, description=?15, "
          "primary_image_url=?16, validation_issues=?17, source_payload_json=?18, "
          "pending_payload_json=CASE WHEN ?19=1 AND pending_payload_json IS NOT NULL THEN pending_payload_json "
          "ELSE ?18 END, details_loaded_at=?20, external_updated_at=COALESCE(?21, external_updated_at), "
          "sync_status=CASE WHEN ?19=1 AND sync_status IN ('PENDING','ERROR','CONFLICT') THEN sync_status "
          "ELSE 'SYNCED' END, revision=revision+1, updated_at=?20 "
          "WHERE owner=?1 AND id=?2 AND source_platform=?22",
          owner, id, absent_if_empty(model.marketplace), model.title, model.sku, model.ean,
          offer_status_text(model.status), model.price_amount, model.currency, model.available_quantity, model.tax_rate,
          model.category, model.brand, model.condition_code, model.description, model.primary_image_url, issues,
          document_text, keep_local_edit, at, external_updated_at, model.source_platform),
      "offer.details.store"));
  // SQLite counts matched rows even when the values stay the same, so 0 means that no row has this
  // id, owner and platform together.
  if (changed == 0)
    return fail(AppError::offer("offer.details.identity", "offer identity changed while loading details"));
  return {};
}

}  // namespace kx::offers
