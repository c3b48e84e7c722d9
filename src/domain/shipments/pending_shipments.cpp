// domain/shipments/pending_shipments.cpp
//
// See pending_shipments.h.

#include "domain/shipments/pending_shipments.h"

#include <utility>

#include "db/row.h"
#include "db/statement.h"

namespace kx::shipments {
namespace {

// Tracks carrier shipments in the making through single statements on carrier_pending_shipments,
// keyed by owner, provider and request key. A flow loads the key's row first to learn how far an
// earlier attempt got, calls pending_shipment_begin before asking the carrier, then marks the row
// created and recorded, and finally removes it. No function here opens a transaction, so a caller
// that needs several steps to stand or fall together must provide one. State texts are converted
// in one place per direction, here and in pending_state_text, while the SQL spells them out again,
// so a change must reach all of them.
std::optional<PendingState> state_of(std::string_view text) {
  if (text == "sending") return PendingState::Sending;
  if (text == "created") return PendingState::Created;
  if (text == "recorded") return PendingState::Recorded;
  return std::nullopt;
}

// Turns an update that hit no row into a failure. An UPDATE without a match is a success to
// SQLite, so without this check a caller would believe that progress was saved for a key that has
// no row. The word passed in says which step failed, as in "no pending shipment to note".
SqlStatus changed_one(SqlResult<int> changed, std::string_view what) {
  if (!changed) return sql_fail(std::move(changed).error());
  if (*changed != 1)
    return sql_fail(SqliteError{SqliteError::Kind::NoRow, SQLITE_DONE, "no pending shipment to " + std::string(what)});
  return {};
}

}  // namespace

std::string_view pending_state_text(PendingState state) {
  switch (state) {
    case PendingState::Sending: return "sending";
    case PendingState::Created: return "created";
    case PendingState::Recorded: return "recorded";
  }
  // The switch covers each named state, so this line only serves a value outside the enum and
  // gives the function a result on every path.
  return "sending";
}

// Columns are read by their position in the SELECT, so the list and the indexes 0 to 6 must change
// together. No row gives an empty optional, which is a success and differs from a failed read.
SqlResult<std::optional<PendingShipment>> pending_shipment_load(sqlite3* connection, std::string_view owner,
                                                                std::string_view provider,
                                                                std::string_view request_key) {
  auto statement = TRY(Statement::prepare(connection,
                                          "SELECT order_db_id, reference, state, external_shipment_id, "
                                          "tracking_number, service, request_body FROM carrier_pending_shipments "
                                          "WHERE owner = ?1 AND provider = ?2 AND request_key = ?3"));
  TRY_STATUS(statement.bind_all(owner, provider, request_key));
  if (!TRY(statement.step())) return std::optional<PendingShipment>();
  const Row row = statement.row();
  PendingShipment pending;
  // The key isn't selected; it comes from the argument, which the WHERE has just matched.
  pending.request_key = std::string(request_key);
  pending.order_db_id = TRY(row_get_i64(row, 0));
  pending.reference = TRY(row_get_string(row, 1));
  std::string state = TRY(row_get_string(row, 2));
  // The comparison is exact, so a stored "Sending" would count as unknown and fail the load.
  auto known = state_of(state);
  if (!known)
    return sql_fail(
        SqliteError{SqliteError::Kind::InvalidColumnType, SQLITE_MISMATCH, "unknown pending state: " + state});
  pending.state = *known;
  pending.external_shipment_id = TRY(row_get_opt_string(row, 3));
  pending.tracking_number = TRY(row_get_opt_string(row, 4));
  pending.service = TRY(row_get_opt_string(row, 5));
  pending.request_body = TRY(row_get_string(row, 6));
  return std::optional<PendingShipment>(std::move(pending));
}

// Only the key, order, reference and body are taken from the given record; its state, shipment id,
// tracking number and service are ignored, and the row is written as 'sending'. A retry replaces
// order, reference and body but leaves started_at alone, so the row keeps its place in the order
// used by pending_shipments_of_order.
SqlStatus pending_shipment_begin(sqlite3* connection, std::string_view owner, std::string_view provider,
                                 const PendingShipment& pending, std::string_view now) {
  // The upsert touches only a 'sending' row; a row in a later state makes
  // the WHERE false, nothing changes, and the count of 0 fails the call.
  auto changed = db_execute(connection,
                            "INSERT INTO carrier_pending_shipments (owner, provider, request_key, order_db_id, "
                            "reference, state, request_body, started_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, "
                            "'sending', ?6, ?7, ?7) ON CONFLICT(owner, provider, request_key) DO UPDATE SET "
                            "order_db_id = excluded.order_db_id, reference = excluded.reference, "
                            "request_body = excluded.request_body, updated_at = excluded.updated_at "
                            "WHERE carrier_pending_shipments.state = 'sending'",
                            owner, provider, pending.request_key, pending.order_db_id, pending.reference,
                            pending.request_body, now);
  // Two different refusals: here the statement itself failed, while a count other than 1 below
  // means that it ran but the row had already moved past 'sending'.
  if (!changed) return sql_fail(std::move(changed).error());
  if (*changed != 1)
    return sql_fail(SqliteError{SqliteError::Kind::Failure, SQLITE_CONSTRAINT, "a known pending shipment stays"});
  return {};
}

SqlStatus pending_shipment_mark_created(sqlite3* connection, std::string_view owner, std::string_view provider,
                                        std::string_view request_key, std::string_view external_shipment_id,
                                        const std::optional<std::string>& tracking_number,
                                        const std::optional<std::string>& service, std::string_view now) {
  // Tracking number and service are written as given, so an absent one is stored as NULL. The id
  // is required, since from this state on it is what ties the row to the carrier's shipment.
  return changed_one(db_execute(connection,
                                "UPDATE carrier_pending_shipments SET state = 'created', external_shipment_id = ?4, "
                                "tracking_number = ?5, service = ?6, updated_at = ?7 WHERE owner = ?1 AND "
                                "provider = ?2 AND request_key = ?3",
                                owner, provider, request_key, external_shipment_id, tracking_number, service, now),
                     "mark created");
}

SqlStatus pending_shipment_note(sqlite3* connection, std::string_view owner, std::string_view provider,
                                std::string_view request_key, const std::optional<std::string>& tracking_number,
                                const std::optional<std::string>& service, std::string_view now) {
  // Both values are replaced at once, without COALESCE: with a stored tracking number and only a
  // service passed in, the tracking number becomes NULL. A caller that has news of one must pass
  // the known value of the other again. The state is left as it is.
  return changed_one(db_execute(connection,
                                "UPDATE carrier_pending_shipments SET tracking_number = ?4, service = ?5, "
                                "updated_at = ?6 WHERE owner = ?1 AND provider = ?2 AND request_key = ?3",
                                owner, provider, request_key, tracking_number, service, now),
                     "note");
}

SqlStatus pending_shipment_mark_recorded(sqlite3* connection, std::string_view owner, std::string_view provider,
                                         std::string_view request_key, std::string_view now) {
  // Changes just the state and the time, so the shipment id, tracking number and body stay
  // readable until the row is removed.
  return changed_one(db_execute(connection,
                                "UPDATE carrier_pending_shipments SET state = 'recorded', updated_at = ?4 WHERE "
                                "owner = ?1 AND provider = ?2 AND request_key = ?3",
                                owner, provider, request_key, now),
                     "mark recorded");
}

SqlStatus pending_shipment_remove(sqlite3* connection, std::string_view owner, std::string_view provider,
                                  std::string_view request_key) {
  // The count isn't checked, unlike in the marking calls: removing a row that is already gone
  // succeeds, so a cleanup can be repeated after an interruption. The state isn't checked either,
  // so the caller must know that the row is no longer needed.
  auto changed = db_execute(connection,
                            "DELETE FROM carrier_pending_shipments WHERE owner = ?1 AND provider = ?2 AND "
                            "request_key = ?3",
                            owner, provider, request_key);
  if (!changed) return sql_fail(std::move(changed).error());
  return {};
}

SqlResult<bool> shipment_is_recorded(sqlite3* connection, std::string_view owner, std::string_view provider,
                                     std::string_view external_shipment_id) {
  // EXISTS gives one row holding 0 or 1 even when nothing matches, so a missing shipment reads as
  // false and not as a missing row. This asks the shipments table, not the pending one, and so can
  // tell whether a shipment was stored before its pending row was marked.
  return TRY(db_query_i64(connection,
                          "SELECT EXISTS(SELECT 1 FROM shipments WHERE owner = ?1 AND provider = ?2 AND "
                          "external_shipment_id = ?3)",
                          owner, provider, external_shipment_id)) == 1;
}

SqlResult<std::vector<PendingShipment>> pending_shipments_of_order(sqlite3* connection, std::string_view owner,
                                                                   std::string_view provider,
                                                                   std::int64_t order_db_id) {
  // Keys are collected first and the rows loaded afterwards through pending_shipment_load, which
  // keeps the column mapping and the state check in one place. The inner block ends the key query
  // before the loads begin.
  std::vector<std::string> keys;
  {
    // rowid settles the order of rows that share a started_at. "Oldest first" rests on callers
    // passing times as texts that sort in time order.
    auto statement = TRY(Statement::prepare(connection,
                                            "SELECT request_key FROM carrier_pending_shipments WHERE owner = ?1 AND "
                                            "provider = ?2 AND order_db_id = ?3 ORDER BY started_at, rowid"));
    TRY_STATUS(statement.bind_all(owner, provider, order_db_id));
    while (TRY(statement.step())) keys.push_back(TRY(row_get_string(statement.row(), 0)));
  }
  std::vector<PendingShipment> rows;
  for (const auto& key : keys) {
    // A key whose row is gone by now is skipped, while a row that can't be read fails the whole
    // call.
    if (auto row = TRY(pending_shipment_load(connection, owner, provider, key))) rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace kx::shipments
