// domain/offers/offer_publish_records.cpp
#include "domain/offers/offer_publish_records.h"

#include <chrono>

#include "db/sqlite_error.h"
#include "db/statement.h"
#include "domain/offers/offer_issue.h"
#include "domain/offers/offer_repository.h"

namespace kx::offers {
namespace {

// The first `count` characters of a UTF-8 text (continuation bytes follow
// their lead byte).
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

OfferIssue platform_rejected_issue() {
  return OfferIssue{"PLATFORM_REJECTED", "ERROR", "offer.sync.platform_rejected", std::nullopt};
}

}  // namespace

Status offer_push_record_failure(sqlite3* connection, std::string_view owner, std::int64_t id,
                                 std::string_view detail, WallTime now) {
  const OfferIssue issue = platform_rejected_issue();
  const std::string issues = offer_issues_to_json(std::span<const OfferIssue>(&issue, 1));
  const std::string at = format_rfc3339_utc(now);
  const std::string retry_at = format_rfc3339_utc(now + std::chrono::seconds(kPushRetryDelaySeconds));
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.sync.error"));
  TRY_STATUS(db_result(db_execute_cached(connection,
                                         "UPDATE offers SET sync_status='ERROR', validation_issues=?3, updated_at=?4 "
                                         "WHERE owner=?1 AND id=?2",
                                         owner, id, issues, at),
                       "offer.sync.error"));
  TRY_STATUS(db_result(db_execute_cached(connection,
                                         "UPDATE integration_outbox SET attempts=attempts+1, last_error=?3, "
                                         "status='PENDING', next_attempt_at=?4, updated_at=?5 WHERE owner=?1 AND "
                                         "aggregate_type='OFFER' AND aggregate_id=?2 AND status!='DONE'",
                                         owner, id, first_chars(detail, kPushErrorChars), retry_at, at),
                       "offer.sync.outbox_error"));
  return db_result(transaction.commit(), "offer.sync.outbox_error");
}

Status offer_push_record_success(sqlite3* connection, std::string_view owner, std::int64_t id,
                                 std::optional<std::string_view> external_updated_at, WallTime now) {
  const std::string at = format_rfc3339_utc(now);
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.sync.success"));
  TRY_STATUS(db_result(
      db_execute_cached(connection,
                        "UPDATE offers SET sync_status='SYNCED', validation_issues='[]', "
                        "source_payload_json=COALESCE(pending_payload_json, source_payload_json), "
                        "pending_payload_json=COALESCE(pending_payload_json, source_payload_json), "
                        "details_loaded_at=CASE WHEN pending_payload_json IS NOT NULL THEN ?3 ELSE details_loaded_at "
                        "END, external_updated_at=COALESCE(?4, external_updated_at), updated_at=?3 "
                        "WHERE owner=?1 AND id=?2",
                        owner, id, at, external_updated_at),
      "offer.sync.success"));
  TRY_STATUS(db_result(db_execute_cached(connection,
                                         "UPDATE integration_outbox SET status='DONE', last_error=NULL, updated_at=?3 "
                                         "WHERE owner=?1 AND aggregate_type='OFFER' AND aggregate_id=?2 AND "
                                         "status!='DONE'",
                                         owner, id, at),
                       "offer.sync.outbox_success"));
  return db_result(transaction.commit(), "offer.sync.outbox_success");
}

Status offer_adopt_external_id(sqlite3* connection, std::string_view owner, std::int64_t id,
                               std::string_view external_id, WallTime now) {
  const int changed = TRY(db_result(
      db_execute_cached(connection,
                        "UPDATE offers SET external_offer_id=?3, updated_at=?4 WHERE owner=?1 AND id=?2 AND "
                        "external_offer_id IS NULL",
                        owner, id, external_id, format_rfc3339_utc(now)),
      "offer.adopt_external.update"));
  if (changed == 0)
    return fail(AppError::offer("offer.adopt_external.conflict", "offer already has a marketplace id or was not found"));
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
  while (TRY(db_result(statement.step(), "offer.pending_images.query")))
    urls.push_back(TRY(db_result(row_get_string(statement.row(), 0), "offer.pending_images.row")));
  return urls;
}

Status offer_pending_images_delete(sqlite3* connection, std::string_view owner, std::int64_t id) {
  TRY_STATUS(db_result(
      db_execute_cached(connection, "DELETE FROM offer_pending_images WHERE owner=?1 AND offer_id=?2", owner, id),
      "offer.pending_images.delete"));
  return {};
}

Status offer_pending_images_replace(sqlite3* connection, std::string_view owner, std::int64_t id,
                                    std::span<const std::string> urls, WallTime now) {
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.pending_images.transaction"));
  TRY_STATUS(db_result(
      db_execute_cached(connection, "DELETE FROM offer_pending_images WHERE owner=?1 AND offer_id=?2", owner, id),
      "offer.pending_images.clear"));
  const std::string at = format_rfc3339_utc(now);
  for (std::size_t position = 0; position < urls.size(); ++position) {
    TRY_STATUS(db_result(db_execute_cached(connection,
                                           "INSERT INTO offer_pending_images (owner, offer_id, source_url, position, "
                                           "created_at) VALUES (?1,?2,?3,?4,?5)",
                                           owner, id, urls[position], static_cast<std::int64_t>(position), at),
                         "offer.pending_images.insert"));
  }
  return db_result(transaction.commit(), "offer.pending_images.commit");
}

}  // namespace kx::offers
