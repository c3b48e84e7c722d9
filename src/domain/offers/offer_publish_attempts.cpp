// domain/offers/offer_publish_attempts.cpp
//
// See offer_publish_attempts.h.

#include "domain/offers/offer_publish_attempts.h"

#include "db/row.h"
#include "db/sqlite_error.h"
#include "db/statement.h"
#include "domain/offers/offer_publish_records.h"
#include "domain/offers/offer_repository.h"
#include "support/json/datetime.h"

namespace kx::offers {
namespace {

// The order is a contract with `attempt_of`, which reads by position.
// `publish_attempts_with_reference` spells out the same seven columns with a table prefix, so a
// change here has to be made there and in `attempt_of` too.
constexpr std::string_view kColumns = "offer_id, platform, account, reference, state, started_at, revision";

// Takes the caller's event so that a column that cannot be read is reported under the statement
// that read it. Only the revision may be NULL; it then stays an empty optional.
Result<OfferPublishAttempt> attempt_of(const Row& row, std::string_view event) {
  OfferPublishAttempt attempt;
  attempt.offer_id = TRY(db_result(row_get_i64(row, 0), event));
  attempt.platform = TRY(db_result(row_get_string(row, 1), event));
  attempt.account = TRY(db_result(row_get_string(row, 2), event));
  attempt.reference = TRY(db_result(row_get_string(row, 3), event));
  attempt.state = TRY(db_result(row_get_string(row, 4), event));
  attempt.started_at = TRY(db_result(row_get_string(row, 5), event));
  attempt.revision = TRY(db_result(row_get_opt_i64(row, 6), event));
  return attempt;
}

}  // namespace

// An offer without an attempt is a success with an empty optional, apart from a failed read. One
// step is enough, since owner and offer id together are the key on which `publish_attempt_begin`
// upserts.
Result<std::optional<OfferPublishAttempt>> publish_attempt_get(sqlite3* connection, std::string_view owner,
                                                               std::int64_t offer_id) {
  constexpr std::string_view kEvent = "offer.publish_attempt.read";
  auto statement = TRY(
      db_result(Statement::prepare(connection, "SELECT " + std::string(kColumns) +
                                                   " FROM offer_publish_attempts WHERE owner = ?1 AND offer_id = ?2"),
                kEvent));
  TRY(db_result(statement.bind_all(owner, offer_id), kEvent));
  if (!TRY(db_result(statement.step(), kEvent))) return std::optional<OfferPublishAttempt>{};
  return std::optional<OfferPublishAttempt>(TRY(attempt_of(statement.row(), kEvent)));
}

// Records the attempt as SENDING, provided the offer has no external id yet. The check and the
// write share one transaction, so the offer cannot gain an id between them.
Result<OfferPublishAttempt> publish_attempt_begin(sqlite3* connection, std::string_view owner, std::int64_t offer_id,
                                                  std::string_view platform, std::string_view account,
                                                  std::string_view reference, std::int64_t revision, WallTime now) {
  const std::string at = format_rfc3339_utc(now);
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.publish_attempt.begin"));
  const auto bound = TRY(db_result(
      db_query_i64(connection,
                   "SELECT EXISTS(SELECT 1 FROM offers WHERE owner = ?1 AND id = ?2 AND external_offer_id IS NOT NULL)",
                   owner, offer_id),
      "offer.publish_attempt.begin"));
  // Nothing has been written at this point, so an earlier attempt's row keeps its reference and
  // state.
  if (bound != 0)
    return fail(AppError::marketplace_conflict("offer.publish_attempt.bound",
                                               "the offer was bound to its marketplace offer meanwhile"));
  // There is one row per offer: a new attempt overwrites the former one's platform, account,
  // reference and revision, and an ACCEPTED row goes back to SENDING. ?6 fills both times, so they
  // start out equal.
  TRY(db_result(db_execute(connection,
                           "INSERT INTO offer_publish_attempts (owner, offer_id, platform, account, reference, state, "
                           "started_at, updated_at, revision) VALUES (?1, ?2, ?3, ?4, ?5, 'SENDING', ?6, ?6, ?7) "
                           "ON CONFLICT(owner, offer_id) DO UPDATE SET platform = excluded.platform, account = "
                           "excluded.account, reference = excluded.reference, state = 'SENDING', started_at = "
                           "excluded.started_at, updated_at = excluded.updated_at, revision = excluded.revision",
                           owner, offer_id, platform, account, reference, at, revision),
                "offer.publish_attempt.begin"));
  TRY_STATUS(db_result(transaction.commit(), "offer.publish_attempt.begin"));
  // Built from the arguments and the same `at` text that was stored, which saves reading the row
  // back.
  return OfferPublishAttempt{
      offer_id, std::string(platform), std::string(account), std::string(reference), "SENDING", at, revision};
}

// Moves only the state and updated_at. started_at stays, because `publish_attempt_listing_settled`
// measures from it. With no attempt recorded the update matches no row and still succeeds.
Status publish_attempt_accepted(sqlite3* connection, std::string_view owner, std::int64_t offer_id, WallTime now) {
  TRY(db_result(db_execute(connection,
                           "UPDATE offer_publish_attempts SET state = 'ACCEPTED', updated_at = ?3 WHERE owner = ?1 "
                           "AND offer_id = ?2",
                           owner, offer_id, format_rfc3339_utc(now)),
                "offer.publish_attempt.accepted"));
  return {};
}

// Deleting nothing is a success too, so `publish_attempt_bind` can call this for an offer that has
// no attempt.
Status publish_attempt_clear(sqlite3* connection, std::string_view owner, std::int64_t offer_id) {
  TRY(db_result(
      db_execute(connection, "DELETE FROM offer_publish_attempts WHERE owner = ?1 AND offer_id = ?2", owner, offer_id),
      "offer.publish_attempt.clear"));
  return {};
}

// Gives the offer its external id and drops the attempt in one transaction. A failure in either
// step returns before the commit, so the attempt is not removed without the id being in place.
Status publish_attempt_bind(sqlite3* connection, std::string_view owner, std::int64_t offer_id,
                            std::string_view external_id, WallTime now) {
  auto transaction = TRY(db_result(Transaction::begin(connection), "offer.publish_attempt.bind"));
  const auto held = TRY(db_result(
      db_query_i64(connection,
                   "SELECT EXISTS(SELECT 1 FROM offers WHERE owner = ?1 AND id = ?2 AND external_offer_id = ?3)", owner,
                   offer_id, external_id),
      "offer.publish_attempt.bind"));
  // An offer that already holds exactly this id skips the adoption, so a repeated call only clears
  // the attempt. An offer with no id or a different one goes through `offer_adopt_external_id`,
  // whose refusal ends the bind.
  if (held == 0) TRY_STATUS(offer_adopt_external_id(connection, owner, offer_id, external_id, now));
  TRY_STATUS(publish_attempt_clear(connection, owner, offer_id));
  return db_result(transaction.commit(), "offer.publish_attempt.bind");
}

Result<std::vector<OfferPublishAttempt>> publish_attempts_with_reference(sqlite3* connection, std::string_view owner,
                                                                         std::string_view platform,
                                                                         std::string_view account,
                                                                         std::string_view reference) {
  constexpr std::string_view kEvent = "offer.publish_attempt.reference";
  // The inner join leaves out attempts whose offer row is gone, and the NULL test those whose
  // offer has been bound since. Several offers may share a reference, hence a list: oldest start
  // first, equal starts by offer id.
  std::string sql =
      "SELECT a.offer_id, a.platform, a.account, a.reference, a.state, a.started_at, a.revision FROM "
      "offer_publish_attempts a JOIN offers o ON o.owner = a.owner AND o.id = a.offer_id WHERE "
      "a.owner = ?1 AND a.platform = ?2 AND a.account = ?3 AND a.reference = ?4 AND "
      "o.external_offer_id IS NULL ORDER BY a.started_at, a.offer_id";
  auto statement = TRY(db_result(Statement::prepare(connection, sql), kEvent));
  TRY(db_result(statement.bind_all(owner, platform, account, reference), kEvent));
  std::vector<OfferPublishAttempt> attempts;
  while (TRY(db_result(statement.step(), kEvent))) attempts.push_back(TRY(attempt_of(statement.row(), kEvent)));
  return attempts;
}

// True once at least `kCreateListingLag` has passed since the start; an age of exactly the lag
// counts. A start time later than `now` gives a negative age and so false.
bool publish_attempt_listing_settled(const OfferPublishAttempt& attempt, WallTime now) {
  json::DateTime started;
  // The parser returns null on success. A start time that cannot be read counts as settled, as no
  // age could ever be computed for it and the attempt would otherwise wait for good.
  if (json::parse_rfc3339(attempt.started_at, started) != nullptr) return true;
  return now - started >= kCreateListingLag;
}

// Tells whether another offer of the owner holds this external id. The offer itself is excluded,
// so its own id does not count as taken, and the same id under another platform or account does
// not either.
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

// For the ids 7 and 9 under reference R the message ends "lists 2 offers with the reference R;
// check the offers 7, 9". The platform text goes unchanged into the notice key, so each platform
// passed here has a key of its own.
AppError publish_listing_ambiguous_error(std::string_view platform, std::string_view reference,
                                         const std::vector<std::string>& listed_ids) {
  std::string ids;
  for (const auto& id : listed_ids) ids += (ids.empty() ? "" : ", ") + id;
  AppError error = AppError::marketplace_conflict(
      "offer.publish_attempt.ambiguous", std::string(platform) + " lists " + std::to_string(listed_ids.size()) +
                                             " offers with the reference " + std::string(reference) +
                                             "; check the offers " + ids);
  error.notice = "err_offer_create_ambiguous_" + std::string(platform);
  return error;
}

// Stores one warning per pending image. Zero returns early and leaves the stored issues as they
// are, so it does not clear earlier warnings.
Status publish_images_pending_note(sqlite3* connection, std::string_view owner, std::int64_t offer_id,
                                   std::size_t pending) {
  if (pending == 0) return {};
  std::vector<OfferIssue> issues;
  // `pending` is a count, and the paths simply number from zero: 2 gives /images/0 and /images/1.
  for (std::size_t position = 0; position < pending; ++position)
    issues.push_back({"IMAGES_PENDING", "WARNING", "offer.sync.images_pending", "/images/" + std::to_string(position)});
  // Replaces the whole issue list of the offer, so issues stored before are not kept beside the
  // new warnings.
  TRY(db_result(db_execute(connection, "UPDATE offers SET validation_issues = ?3 WHERE owner = ?1 AND id = ?2", owner,
                           offer_id, offer_issues_to_json(issues)),
                "offer.publish_attempt.images_pending"));
  return {};
}

}  // namespace kx::offers
