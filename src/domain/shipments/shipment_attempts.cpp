// domain/shipments/shipment_attempts.cpp
//
// See shipment_attempts.h.

#include "domain/shipments/shipment_attempts.h"

#include "db/row.h"
#include "db/sqlite_error.h"
#include "db/statement.h"

namespace kx::shipments {

Result<ShipmentAttempt> attempt_begin(sqlite3* connection, std::string_view owner, std::int64_t order_db_id,
                                      std::string_view request_key, std::string_view account,
                                      std::string_view order_id, std::string_view now) {
  const int inserted = TRY(db_result(
      db_execute(connection,
                 "INSERT INTO inpost_merchant_shipment_attempts (owner, order_db_id, request_key, account, order_id, "
                 "state, started_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 'SENDING', ?6, ?6) "
                 "ON CONFLICT(owner, order_db_id, request_key) DO NOTHING",
                 owner, order_db_id, request_key, account, order_id, now),
      "shipment.attempts.begin"));
  auto statement = TRY(db_result(Statement::prepare(connection,
                                                    "SELECT state, tracking_number, service, label_path FROM "
                                                    "inpost_merchant_shipment_attempts WHERE owner = ?1 AND "
                                                    "order_db_id = ?2 AND request_key = ?3"),
                                 "shipment.attempts.read"));
  TRY(db_result(statement.bind_all(owner, order_db_id, request_key), "shipment.attempts.read"));
  if (!TRY(db_result(statement.step(), "shipment.attempts.read"))) {
    return fail(AppError::database("shipment.attempts.read", "attempt row missing after its insert"));
  }
  const Row row = statement.row();
  ShipmentAttempt attempt;
  attempt.state = TRY(db_result(row_get_string(row, 0), "shipment.attempts.read"));
  attempt.tracking_number = TRY(db_result(row_get_opt_string(row, 1), "shipment.attempts.read"));
  attempt.service = TRY(db_result(row_get_opt_string(row, 2), "shipment.attempts.read"));
  attempt.label_path = TRY(db_result(row_get_opt_string(row, 3), "shipment.attempts.read"));
  attempt.created = inserted > 0;
  return attempt;
}

Status attempt_accepted(sqlite3* connection, std::string_view owner, std::int64_t order_db_id,
                        std::string_view request_key, std::string_view tracking_number, std::string_view service,
                        std::string_view now) {
  TRY(db_result(db_execute(connection,
                           "UPDATE inpost_merchant_shipment_attempts SET state = 'ACCEPTED', tracking_number = ?4, "
                           "service = ?5, updated_at = ?6 WHERE owner = ?1 AND order_db_id = ?2 AND request_key = ?3",
                           owner, order_db_id, request_key, tracking_number, service, now),
                "shipment.attempts.accepted"));
  return {};
}

Status attempt_state(sqlite3* connection, std::string_view owner, std::int64_t order_db_id,
                     std::string_view request_key, std::string_view state,
                     std::optional<std::string_view> label_path, std::string_view now) {
  TRY(db_result(db_execute(connection,
                           "UPDATE inpost_merchant_shipment_attempts SET state = ?4, "
                           "label_path = COALESCE(?5, label_path), updated_at = ?6 "
                           "WHERE owner = ?1 AND order_db_id = ?2 AND request_key = ?3",
                           owner, order_db_id, request_key, state, label_path, now),
                "shipment.attempts.state"));
  return {};
}

Status attempt_abandon(sqlite3* connection, std::string_view owner, std::int64_t order_db_id,
                       std::string_view request_key) {
  TRY(db_result(db_execute(connection,
                           "DELETE FROM inpost_merchant_shipment_attempts WHERE owner = ?1 AND order_db_id = ?2 "
                           "AND request_key = ?3 AND state = 'SENDING'",
                           owner, order_db_id, request_key),
                "shipment.attempts.abandon"));
  return {};
}

}  // namespace kx::shipments
