// domain/offers/offer_publish_records.cpp
#include "domain/offers/offer_publish_records.h"

#include <chrono>
#include <limits>

#include <nlohmann/json.hpp>

#include "db/sqlite_error.h"
#include "db/statement.h"
#include "domain/offers/offer_issue.h"
#include "domain/offers/offer_repository.h"
#include "support/utf8.h"

namespace kx::offers {
namespace {

// Turns the outcome of a push into rows of offers and integration_outbox, and keeps the image
// queue in offer_pending_images. A push ends in the failure or the success writer; after an
// accepted one, the success writer and the read-back both ask offer_push_newer_change, inside
// their own transaction, whether a later edit still waits, and spare the seller's edited document
// if so. Functions that write more than one statement commit last, so an early return through TRY
// leaves the transaction uncommitted. Updates, deletes and reads are limited by owner as well as
// offer id.
OfferIssue platform_rejected_issue() {
  return OfferIssue{"PLATFORM_REJECTED", "ERROR", "offer.sync.platform_rejected", std::nullopt};
}

}  // namespace

Status offer_push_record_failure(sqlite3* connection, std::string_view owner, std::int64_t id, std::string_view detail,
                                 WallTime now) {
  // The span below points at this local, so it has to outlive the serialising call.
  const OfferIssue issue = platform_rejected_issue();
  const std::string issues = offer_issues_to_json(std::span<const OfferIssue>(&issue, 1));
  const std::string at = format_rfc3339_utc(now);
  // A failure at 12:00:00 makes the entries due at 12:05:00.
  const std::string retry_at = format_rfc3339_utc(now + std::chrono::seconds(kPushRetryDelaySeconds));
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.sync.error"));
  TRY_STATUS(db_result(db_execute_cached(connection,
                                         "UPDATE offers SET sync_status='ERROR', validation_issues=?3, updated_at=?4 "
                                         "WHERE owner=?1 AND id=?2",
                                         owner, id, issues, at),
                       "offer.sync.error"));
  // No revision is compared here, so an entry saved while the refused push ran is put back to
  // PENDING and delayed with the rest. The text is cut by characters, not bytes, which keeps a
  // multi-byte character whole. Matching no entry is no error: the offer still shows the refusal.
  TRY_STATUS(db_result(db_execute_cached(connection,
                                         "UPDATE integration_outbox SET attempts=attempts+1, last_error=?3, "
                                         "status='PENDING', next_attempt_at=?4, updated_at=?5 WHERE owner=?1 AND "
                                         "aggregate_type='OFFER' AND aggregate_id=?2 AND status!='DONE'",
                                         owner, id, utf8_first_chars(detail, kPushErrorChars), retry_at, at),
                       "offer.sync.outbox_error"));
  return db_result(transaction.commit(), "offer.sync.outbox_error");
}

// The revision in an outbox entry's key "offer:{id}:{revision}:{operation}"
// (integration_state::outbox_key); a key of another form reads as 0.
constexpr std::string_view kEntryRevision =
    "CAST(substr(idempotency_key, length('offer:' || aggregate_id || ':') + 1) AS INTEGER)";

Result<bool> offer_push_newer_change(sqlite3* connection, std::string_view owner, std::int64_t id,
                                     std::optional<std::int64_t> sent_revision) {
  // Without a sent revision nothing can count as newer, which agrees with the success writer
  // closing every waiting entry in that case.
  if (!sent_revision) return false;
  // The expression cuts off the "offer:{id}:" prefix and casts the rest, and SQLite's cast stops
  // at the first character that is not part of the number. For offer 7 the key "offer:7:12:update"
  // loses 8 characters, leaving "12:update", which reads as 12. With 11 sent that entry is newer;
  // with 12 sent it is not, as the comparison is strict.
  const auto newer = TRY(db_result(
      db_query_i64(connection,
                   "SELECT EXISTS(SELECT 1 FROM integration_outbox WHERE owner=?1 AND aggregate_type='OFFER' AND "
                   "aggregate_id=?2 AND status!='DONE' AND " +
                       std::string(kEntryRevision) + " > ?3)",
                   owner, id, *sent_revision),
      "offer.sync.newer_change"));
  return newer != 0;
}

Status offer_push_record_success(sqlite3* connection, std::string_view owner, std::int64_t id,
                                 std::optional<std::int64_t> sent_revision,
                                 std::optional<std::string_view> external_updated_at, WallTime now) {
  const std::string at = format_rfc3339_utc(now);
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.sync.success"));
  // Asked inside the transaction, so the answer and the writes that depend on it belong together.
  // With revision 5 sent and entries 4, 5 and 6 waiting, entry 6 selects the first branch, and the
  // closing step further down still marks 4 and 5 as DONE.
  if (TRY(offer_push_newer_change(connection, owner, id, sent_revision))) {
    // Saved while the push ran: the offer keeps the seller's change.
    TRY_STATUS(db_result(db_execute_cached(connection,
                                           "UPDATE offers SET external_updated_at=COALESCE(?3, external_updated_at) "
                                           "WHERE owner=?1 AND id=?2",
                                           owner, id, external_updated_at),
                         "offer.sync.success"));
  } else {
    // SQLite computes all right-hand sides from the row as it was before the update, so both
    // documents get the same value whatever the order of assignments. Pending B over stored A
    // gives B in both; pending NULL over stored A gives A in both. The load time moves only when a
    // pending document existed, since otherwise the stored document has not changed.
    TRY_STATUS(
        db_result(db_execute_cached(connection,
                                    "UPDATE offers SET sync_status='SYNCED', validation_issues='[]', "
                                    "source_payload_json=COALESCE(pending_payload_json, source_payload_json), "
                                    "pending_payload_json=COALESCE(pending_payload_json, source_payload_json), "
                                    "details_loaded_at=CASE WHEN pending_payload_json IS NOT NULL THEN ?3 ELSE "
                                    "details_loaded_at END, external_updated_at=COALESCE(?4, external_updated_at), "
                                    "updated_at=?3 WHERE owner=?1 AND id=?2",
                                    owner, id, at, external_updated_at),
                  "offer.sync.success"));
  }
  // The largest integer stands for "no upper limit", so the same comparison closes every waiting
  // entry when no revision was sent.
  const std::int64_t covered = sent_revision.value_or(std::numeric_limits<std::int64_t>::max());
  // This bound is the exact complement of the test in offer_push_newer_change: an entry is either
  // closed here or counted as newer, never both. Change the two comparisons together.
  TRY_STATUS(db_result(db_execute(connection,
                                  "UPDATE integration_outbox SET status='DONE', last_error=NULL, updated_at=?3 "
                                  "WHERE owner=?1 AND aggregate_type='OFFER' AND aggregate_id=?2 AND "
                                  "status!='DONE' AND " +
                                      std::string(kEntryRevision) + " <= ?4",
                                  owner, id, at, covered),
                       "offer.sync.outbox_success"));
  return db_result(transaction.commit(), "offer.sync.outbox_success");
}

Status offer_push_store_read_back(sqlite3* connection, std::string_view owner, std::int64_t id,
                                  std::optional<std::int64_t> sent_revision, const OfferModel& model,
                                  const nlohmann::json& document, const std::optional<std::string>& external_updated_at,
                                  WallTime now) {
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.details.store"));
  // The result is the same before or after offer_push_record_success, because that call closes
  // only entries up to the sent revision and this one looks only above it.
  if (!TRY(offer_push_newer_change(connection, owner, id, sent_revision))) {
    TRY_STATUS(offer_repo_store_details(connection, owner, id, model, document, external_updated_at,
                                        /*keep_local_edit=*/false, now));
    return db_result(transaction.commit(), "offer.details.store");
  }
  std::string text;
  // dump throws on strings that are not valid UTF-8; the exception is turned into an Offer error
  // here so that callers see only a Status.
  try {
    text = document.dump();
  } catch (const nlohmann::json::exception& error) {
    return fail(AppError::offer("offer.details.serialize", error.what()));
  }
  // The pending document, revision, sync status and updated_at are left out on purpose of keeping
  // the newer edit intact. The platform in the condition stops a document from being stored on an
  // offer that now belongs to another platform.
  const int changed = TRY(
      db_result(db_execute_cached(connection,
                                  "UPDATE offers SET source_payload_json=?3, details_loaded_at=?4, "
                                  "external_updated_at=COALESCE(?5, external_updated_at) WHERE owner=?1 AND id=?2 AND "
                                  "source_platform=?6",
                                  owner, id, text, format_rfc3339_utc(now), external_updated_at, model.source_platform),
                "offer.details.store"));
  // Returns before the commit, so nothing of the read-back is kept.
  if (changed == 0)
    return fail(AppError::offer("offer.details.identity", "offer identity changed while loading details"));
  return db_result(transaction.commit(), "offer.details.store");
}

Status offer_adopt_external_id(sqlite3* connection, std::string_view owner, std::int64_t id,
                               std::string_view external_id, WallTime now) {
  // The IS NULL condition makes the check and the write one statement, so no second id can slip in
  // between. Offering the id the offer already holds changes no row either and fails like a
  // different one.
  const int changed = TRY(
      db_result(db_execute_cached(connection,
                                  "UPDATE offers SET external_offer_id=?3, updated_at=?4 WHERE owner=?1 AND id=?2 AND "
                                  "external_offer_id IS NULL",
                                  owner, id, external_id, format_rfc3339_utc(now)),
                "offer.adopt_external.update"));
  if (changed == 0)
    return fail(
        AppError::offer("offer.adopt_external.conflict", "offer already has a marketplace id or was not found"));
  return {};
}

Result<std::vector<std::string>> offer_pending_images_list(sqlite3* connection, std::string_view owner,
                                                           std::int64_t id) {
  auto statement = TRY(db_result(
      Statement::prepare_cached(
          connection, "SELECT source_url FROM offer_pending_images WHERE owner=?1 AND offer_id=?2 ORDER BY position"),
      "offer.pending_images.prepare"));
  TRY_STATUS(db_result(statement.bind_all(owner, id), "offer.pending_images.query"));
  std::vector<std::string> urls;
  // Rows are copied out one step at a time. An offer with no queue and an offer that does not
  // exist both give an empty list.
  while (TRY(db_result(statement.step(), "offer.pending_images.query")))
    urls.push_back(TRY(db_result(row_get_string(statement.row(), 0), "offer.pending_images.row")));
  return urls;
}

Status offer_pending_images_delete(sqlite3* connection, std::string_view owner, std::int64_t id) {
  // Deleting an empty queue succeeds, as the number of removed rows is not looked at.
  TRY_STATUS(db_result(
      db_execute_cached(connection, "DELETE FROM offer_pending_images WHERE owner=?1 AND offer_id=?2", owner, id),
      "offer.pending_images.delete"));
  return {};
}

Status offer_pending_images_replace(sqlite3* connection, std::string_view owner, std::int64_t id,
                                    std::span<const std::string> urls, WallTime now) {
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.pending_images.transaction"));
  // The old rows must go first, or they would mix with the new ones in position order. With no
  // addresses given, the loop writes nothing and the queue ends up empty.
  TRY_STATUS(db_result(
      db_execute_cached(connection, "DELETE FROM offer_pending_images WHERE owner=?1 AND offer_id=?2", owner, id),
      "offer.pending_images.clear"));
  const std::string at = format_rfc3339_utc(now);
  for (std::size_t position = 0; position < urls.size(); ++position) {
    // Positions restart at 0 with each replacement and follow the order of the span: three
    // addresses get 0, 1 and 2, which is the order offer_pending_images_list returns.
    TRY_STATUS(db_result(db_execute_cached(connection,
                                           "INSERT INTO offer_pending_images (owner, offer_id, source_url, position, "
                                           "created_at) VALUES (?1,?2,?3,?4,?5)",
                                           owner, id, urls[position], static_cast<std::int64_t>(position), at),
                         "offer.pending_images.insert"));
  }
  return db_result(transaction.commit(), "offer.pending_images.commit");
}

}  // namespace kx::offers
