// domain/offers/offer_publish_attempts.cpp
//
// See offer_publish_attempts.h.

#include "domain/offers/offer_publish_attempts.h"

#include "db/row.h"
#include "db/sqlite_error.h"
#include "db/statement.h"
#include "domain/offers/offer_repository.h"

namespace kx::offers {

Result<std::optional<OfferPublishAttempt>> publish_attempt_get(sqlite3* connection, std::string_view owner,
                                                               std::int64_t offer_id) {
  constexpr std::string_view kEvent = "offer.publish_attempt.read";
  auto statement = TRY(db_result(Statement::prepare(connection,
                                                    "SELECT platform, account, reference, state, started_at FROM "
                                                    "offer_publish_attempts WHERE owner = ?1 AND offer_id = ?2"),
                                 kEvent));
  TRY(db_result(statement.bind_all(owner, offer_id), kEvent));
  if (!TRY(db_result(statement.step(), kEvent))) return std::optional<OfferPublishAttempt>{};
  const Row row = statement.row();
  OfferPublishAttempt attempt;
  attempt.platform = TRY(db_result(row_get_string(row, 0), kEvent));
  attempt.account = TRY(db_result(row_get_string(row, 1), kEvent));
  attempt.reference = TRY(db_result(row_get_string(row, 2), kEvent));
  attempt.state = TRY(db_result(row_get_string(row, 3), kEvent));
  attempt.started_at = TRY(db_result(row_get_string(row, 4), kEvent));
  return std::optional<OfferPublishAttempt>(std::move(attempt));
}

Status publish_attempt_begin(sqlite3* connection, std::string_view owner, std::int64_t offer_id,
                             std::string_view platform, std::string_view account, std::string_view reference,
                             std::string_view now) {
  TRY(db_result(db_execute(connection,
                           "INSERT INTO offer_publish_attempts (owner, offer_id, platform, account, reference, state, "
                           "started_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'SENDING', ?6, ?6) "
                           "ON CONFLICT(owner, offer_id) DO UPDATE SET platform = excluded.platform, account = "
                           "excluded.account, reference = excluded.reference, state = 'SENDING', started_at = "
                           "excluded.started_at, updated_at = excluded.updated_at",
                           owner, offer_id, platform, account, reference, now),
                "offer.publish_attempt.begin"));
  return {};
}

Status publish_attempt_accepted(sqlite3* connection, std::string_view owner, std::int64_t offer_id,
                                std::string_view now) {
  TRY(db_result(db_execute(connection,
                           "UPDATE offer_publish_attempts SET state = 'ACCEPTED', updated_at = ?3 WHERE owner = ?1 "
                           "AND offer_id = ?2",
                           owner, offer_id, now),
                "offer.publish_attempt.accepted"));
  return {};
}

Status publish_attempt_clear(sqlite3* connection, std::string_view owner, std::int64_t offer_id) {
  TRY(db_result(db_execute(connection, "DELETE FROM offer_publish_attempts WHERE owner = ?1 AND offer_id = ?2", owner,
                           offer_id),
                "offer.publish_attempt.clear"));
  return {};
}

Result<bool> publish_external_id_taken(sqlite3* connection, std::string_view owner, std::int64_t offer_id,
                                       std::string_view platform, std::string_view account,
                                       std::string_view external_id) {
  const auto taken = TRY(db_result(
      db_query_i64(connection,
                   "SELECT EXISTS(SELECT 1 FROM offers WHERE owner = ?1 AND id <> ?2 AND source_platform = ?3 AND "
                   "account_name = ?4 AND external_offer_id = ?5)",
                   owner, offer_id, platform, account, external_id),
      "offer.publish_attempt.taken"));
  return taken != 0;
}

Status publish_images_pending_note(sqlite3* connection, std::string_view owner, std::int64_t offer_id,
                                   std::size_t pending) {
  if (pending == 0) return {};
  std::vector<OfferIssue> issues;
  for (std::size_t position = 0; position < pending; ++position)
    issues.push_back({"IMAGES_PENDING", "WARNING", "offer.sync.images_pending", "/images/" + std::to_string(position)});
  TRY(db_result(db_execute(connection, "UPDATE offers SET validation_issues = ?3 WHERE owner = ?1 AND id = ?2", owner,
                           offer_id, offer_issues_to_json(issues)),
                "offer.publish_attempt.images_pending"));
  return {};
}

}  // namespace kx::offers
