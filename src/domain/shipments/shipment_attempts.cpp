// domain/shipments/shipment_attempts.cpp
//
// See shipment_attempts.h.

#include "domain/shipments/shipment_attempts.h"

#include <utility>

#include "db/row.h"
#include "db/sqlite_error.h"
#include "db/statement.h"
#include "domain/shipments/shipment_repository.h"

namespace kx::shipments {
namespace {

// Tracks attempts to create a merchant shipment for an order, so that one cut short can be found
// again. An attempt starts as SENDING, becomes RECORDED or LABELLED in the same transaction that
// stores its shipment, and counts as open in every state but LABELLED. Starting is refused while
// the order's attempt is open, and closing deletes only open rows. Two further lookups read the
// shipments table, to tell whether a tracking number was there before an attempt began and what
// status it has.
constexpr std::string_view kAttemptProvider = "inpost_merchant";
// attempt_of reads these columns by position, 0 to 7. Inserting or moving one here means
// renumbering there.
constexpr std::string_view kAttemptColumns =
    "request_key, account, order_id, state, tracking_number, service, label_path, started_at";

// Tracking number, service and label path may be NULL and are read as optional; the other five are
// read as required text.
Result<ShipmentAttempt> attempt_of(const Row& row) {
  constexpr std::string_view kEvent = "shipment.attempts.read";
  ShipmentAttempt attempt;
  attempt.request_key = TRY(db_result(row_get_string(row, 0), kEvent));
  attempt.account = TRY(db_result(row_get_string(row, 1), kEvent));
  attempt.order_id = TRY(db_result(row_get_string(row, 2), kEvent));
  attempt.state = TRY(db_result(row_get_string(row, 3), kEvent));
  attempt.tracking_number = TRY(db_result(row_get_opt_string(row, 4), kEvent));
  attempt.service = TRY(db_result(row_get_opt_string(row, 5), kEvent));
  attempt.label_path = TRY(db_result(row_get_opt_string(row, 6), kEvent));
  attempt.started_at = TRY(db_result(row_get_string(row, 7), kEvent));
  return attempt;
}

}  // namespace

Result<std::vector<ShipmentAttempt>> attempts_open(sqlite3* connection, std::string_view owner,
                                                   std::int64_t order_db_id) {
  constexpr std::string_view kEvent = "shipment.attempts.read";
  // Only the constant column list is joined into the SQL; owner and order are bound. rowid orders
  // attempts that started at the same time.
  auto statement = TRY(db_result(Statement::prepare(connection, "SELECT " + std::string(kAttemptColumns) +
                                                                    " FROM inpost_merchant_shipment_attempts WHERE "
                                                                    "owner = ?1 AND order_db_id = ?2 AND state <> "
                                                                    "'LABELLED' ORDER BY started_at, rowid"),
                                 kEvent));
  TRY_STATUS(db_result(statement.bind_all(owner, order_db_id), kEvent));
  std::vector<ShipmentAttempt> attempts;
  while (TRY(db_result(statement.step(), kEvent))) attempts.push_back(TRY(attempt_of(statement.row())));
  return attempts;
}

Result<std::vector<std::int64_t>> attempt_open_orders(sqlite3* connection, std::string_view owner) {
  constexpr std::string_view kEvent = "shipment.attempts.open_orders";
  // DISTINCT lists an order once even if it has several open attempts under different request
  // keys.
  auto statement = TRY(db_result(Statement::prepare(connection,
                                                    "SELECT DISTINCT order_db_id FROM "
                                                    "inpost_merchant_shipment_attempts WHERE owner = ?1 AND "
                                                    "state <> 'LABELLED' ORDER BY order_db_id"),
                                 kEvent));
  TRY_STATUS(db_result(statement.bind_all(owner), kEvent));
  std::vector<std::int64_t> orders;
  while (TRY(db_result(statement.step(), kEvent)))
    orders.push_back(TRY(db_result(row_get_i64(statement.row(), 0), kEvent)));
  return orders;
}

// Claims the order for a new attempt. The key is the constant kOrderAttemptKey, so all attempts
// started here for one order compete for the same row. The check and the write are a single
// statement, which leaves no gap between them for a second start.
Result<ShipmentAttempt> attempt_begin(sqlite3* connection, std::string_view owner, std::int64_t order_db_id,
                                      std::string_view account, std::string_view order_id, std::string_view service,
                                      std::string_view now) {
  constexpr std::string_view kEvent = "shipment.attempts.begin";
  // Only a done row gives way; an open one makes the WHERE false and the
  // count of 0 fails the call.
  const int changed = TRY(db_result(
      db_execute(connection,
                 "INSERT INTO inpost_merchant_shipment_attempts (owner, order_db_id, request_key, account, order_id, "
                 "state, service, started_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'SENDING', ?6, ?7, ?7) "
                 "ON CONFLICT(owner, order_db_id, request_key) DO UPDATE SET account = excluded.account, "
                 "order_id = excluded.order_id, state = 'SENDING', tracking_number = NULL, "
                 "service = excluded.service, label_path = NULL, started_at = excluded.started_at, "
                 "updated_at = excluded.updated_at WHERE inpost_merchant_shipment_attempts.state = 'LABELLED'",
                 owner, order_db_id, kOrderAttemptKey, account, order_id, service, now),
      kEvent));
  // A fresh insert and a restarted LABELLED row both give 1; a row still SENDING or RECORDED gives
  // 0 and is left as it was.
  if (changed != 1) return fail(AppError::database(kEvent, "the order's attempt is still open"));
  // Rebuilt from the arguments instead of read back. Tracking number and label path stay absent,
  // matching the NULLs in the row.
  ShipmentAttempt attempt;
  attempt.request_key = std::string(kOrderAttemptKey);
  attempt.account = std::string(account);
  attempt.order_id = std::string(order_id);
  attempt.state = "SENDING";
  attempt.service = std::string(service);
  attempt.started_at = std::string(now);
  return attempt;
}

// Stores the shipment and advances its attempt together, so the attempt cannot claim a shipment
// that was not saved, nor the reverse.
Status attempt_record(sqlite3* connection, std::string_view owner, std::string_view request_key, ShipmentRecord record,
                      WallTime now) {
  constexpr std::string_view kEvent = "shipment.attempts.record";
  // These copies must be taken before `record` is moved into shipment_repository_record, because
  // the UPDATE still needs them.
  const std::int64_t order_db_id = record.order_db_id;
  const std::optional<std::string> tracking = record.tracking_number;
  const std::optional<std::string> service = record.service;
  const std::optional<std::string> label_path = record.label_path;
  auto transaction = TRY(db_result(Transaction::begin(connection), kEvent));
  TRY_STATUS(shipment_repository_record(connection, owner, std::move(record), now));
  // The label decides the state: with a path the attempt is LABELLED and done, without one it is
  // RECORDED and stays open. COALESCE keeps an earlier service or label path when the record
  // brings none; the tracking number is overwritten either way.
  const int changed = TRY(
      db_result(db_execute(connection,
                           "UPDATE inpost_merchant_shipment_attempts SET state = ?4, tracking_number = ?5, "
                           "service = COALESCE(?6, service), label_path = COALESCE(?7, label_path), updated_at = ?8 "
                           "WHERE owner = ?1 AND order_db_id = ?2 AND request_key = ?3",
                           owner, order_db_id, request_key, std::string_view(label_path ? "LABELLED" : "RECORDED"),
                           tracking, service, label_path, format_rfc3339_utc(now)),
                kEvent));
  // Returning here skips the commit, so the shipment written above is not kept without its
  // attempt.
  if (changed != 1) return fail(AppError::database(kEvent, "no attempt " + std::string(request_key) + " to record"));
  return db_result(transaction.commit(), kEvent);
}

Status attempt_close(sqlite3* connection, std::string_view owner, std::int64_t order_db_id,
                     std::string_view request_key) {
  // The state test protects a finished attempt from being removed. The row count is ignored, so
  // closing a missing or LABELLED attempt succeeds and changes nothing.
  TRY(db_result(db_execute(connection,
                           "DELETE FROM inpost_merchant_shipment_attempts WHERE owner = ?1 AND order_db_id = ?2 "
                           "AND request_key = ?3 AND state <> 'LABELLED'",
                           owner, order_db_id, request_key),
                "shipment.attempts.close"));
  return {};
}

// Decides whether a shipment was already there when the attempt began. A row counts if its origin
// is not SOURCE, if it has no creation time, or if it was created strictly earlier. For a start at
// 10:00, a SOURCE row from 09:59 counts and one from 10:00 does not. julianday compares moments
// rather than text, so differing UTC offsets do not matter.
Result<bool> merchant_shipment_known_before(sqlite3* connection, std::string_view owner,
                                            std::string_view tracking_number, std::string_view started_at) {
  return TRY(db_result(db_query_i64(connection,
                                    "SELECT EXISTS(SELECT 1 FROM shipments WHERE owner = ?1 AND provider = ?2 AND "
                                    "external_shipment_id = ?3 AND (origin <> 'SOURCE' OR created_at IS NULL OR "
                                    "julianday(created_at) < julianday(?4)))",
                                    owner, kAttemptProvider, tracking_number, started_at),
                       "shipment.attempts.known")) == 1;
}

Result<std::optional<std::string>> merchant_shipment_status(sqlite3* connection, std::string_view owner,
                                                            std::string_view tracking_number) {
  constexpr std::string_view kEvent = "shipment.attempts.shipment_status";
  auto statement = TRY(db_result(Statement::prepare(connection,
                                                    "SELECT status FROM shipments WHERE owner = ?1 AND provider = ?2 "
                                                    "AND external_shipment_id = ?3"),
                                 kEvent));
  TRY_STATUS(db_result(statement.bind_all(owner, kAttemptProvider, tracking_number), kEvent));
  // No such shipment is a successful answer with an empty optional, kept apart from a database
  // failure.
  if (!TRY(db_result(statement.step(), kEvent))) return std::optional<std::string>();
  return std::optional<std::string>(TRY(db_result(row_get_string(statement.row(), 0), kEvent)));
}

}  // namespace kx::shipments
