// domain/shipments/shipment_management.cpp
#include "domain/shipments/shipment_management.h"

#include "db/statement.h"
#include "domain/shipments/shipment_repository.h"

namespace kx::shipments {
namespace {

// The blanks a stored column is trimmed of (SQLite's TRIM takes only spaces
// by default).
#define KX_BLANKS "char(32, 9, 10, 11, 12, 13)"

}  // namespace

// An order of another owner gives none, the same as an id that does not exist, because both are
// matched in one WHERE. Only a failing statement is an error, so a caller must test the optional
// as well as the result.
Result<std::optional<OrderBinding>> order_binding_load(sqlite3* connection, std::string_view owner,
                                                       std::int64_t order_db_id) {
  constexpr std::string_view kEvent = "shipment.repository.order_binding";
  auto statement = TRY(
      db_result(Statement::prepare_cached(
                    connection,
                    "SELECT marketplace, external_order_id, local_status, account_name FROM orders WHERE id = ?1 AND "
                    "owner = ?2"),
                kEvent));
  TRY_STATUS(db_result(statement.bind_all(order_db_id, owner), kEvent));
  if (!TRY(db_result(statement.step(), kEvent))) return std::optional<OrderBinding>{};
  OrderBinding binding;
  // Columns are read by their position in the SELECT, whose order differs from the struct's:
  // local_status is 2 and account_name is 3. Adding or moving a column means renumbering these
  // reads.
  binding.marketplace = TRY(db_result(row_get_string(statement.row(), 0), kEvent));
  binding.external_order_id = TRY(db_result(row_get_string(statement.row(), 1), kEvent));
  // Read as optional because an order may have no local status: shipment_refresh_order_state
  // writes an empty one when no active shipment is left.
  binding.local_status = TRY(db_result(row_get_opt_string(statement.row(), 2), kEvent));
  binding.account_name = TRY(db_result(row_get_string(statement.row(), 3), kEvent));
  return std::optional<OrderBinding>(std::move(binding));
}

// Takes one provider's shipments only; an order may still be held by another provider's shipment,
// which active_shipment_providers shows. Ordering by the row id gives the ids in the order the
// register first stored them.
Result<std::vector<std::string>> active_shipment_ids(sqlite3* connection, std::string_view owner,
                                                     std::int64_t order_db_id, std::string_view provider) {
  auto statement =
      TRY(db_result(Statement::prepare_cached(connection,
                                              "SELECT external_shipment_id FROM shipments WHERE owner = ?1 AND "
                                              "order_db_id = ?2 AND provider = ?3 AND status NOT IN "
                                              "('CANCELED', 'FAILED') ORDER BY id"),
                    "shipment.repository.prepare_active"));
  TRY_STATUS(db_result(statement.bind_all(owner, order_db_id, provider), "shipment.repository.query_active"));
  std::vector<std::string> ids;
  // step gives true while there is a row, so an order without active shipments leaves the list
  // empty and is no failure.
  while (TRY(db_result(statement.step(), "shipment.repository.query_active")))
    ids.push_back(TRY(db_result(row_get_string(statement.row(), 0), "shipment.repository.row_active")));
  return ids;
}

// Grouping gives each provider once, and MIN(id) ranks it by its oldest row that passed the
// filter. With active rows 3 allegro_wza, 5 inpost_shipx and 8 allegro_wza the result is
// allegro_wza, inpost_shipx. Were row 3 CANCELED, it would drop out before the grouping and the
// order would turn round: inpost_shipx (5), then allegro_wza (8).
Result<std::vector<std::string>> active_shipment_providers(sqlite3* connection, std::string_view owner,
                                                           std::int64_t order_db_id) {
  constexpr std::string_view kEvent = "shipment.repository.active_providers";
  auto statement = TRY(db_result(Statement::prepare_cached(connection,
                                                           "SELECT provider FROM shipments WHERE owner = ?1 AND "
                                                           "order_db_id = ?2 AND status NOT IN ('CANCELED', 'FAILED') "
                                                           "GROUP BY provider ORDER BY MIN(id)"),
                                 kEvent));
  TRY_STATUS(db_result(statement.bind_all(owner, order_db_id), kEvent));
  std::vector<std::string> providers;
  while (TRY(db_result(statement.step(), kEvent)))
    providers.push_back(TRY(db_result(row_get_string(statement.row(), 0), kEvent)));
  return providers;
}

Result<std::int64_t> shipment_details_store(sqlite3* connection, std::string_view owner, std::string_view provider,
                                            std::span<const ShipmentDetailsFacts> facts) {
  constexpr std::string_view kEvent = "shipment.details.persist";
  std::int64_t changed = 0;
  // The transaction is opened inside the loop, so a failure at the third fact leaves the first two
  // committed. The count is then lost to the caller, who gets only the error.
  for (const auto& fact : facts) {
    auto transaction = TRY(db_result(Transaction::begin(connection), kEvent));
    // Each column is decided on its own. A stored tracking number of "123" with a tab after it is
    // written back as "123" and the fact's waybill is ignored; a stored blank one takes the
    // waybill. The canceled flag works one way: 1 sets CANCELED, while 0 leaves status and
    // canceled_at alone, so a later fact can't revive a canceled shipment. KX_BLANKS is a macro so
    // that it joins the neighbouring literals into one SQL text.
    auto update = TRY(db_result(
        Statement::prepare_cached(connection,
                                  "UPDATE shipments SET "
                                  "tracking_number = CASE WHEN TRIM(COALESCE(tracking_number, ''), " KX_BLANKS
                                  ") <> '' THEN TRIM(tracking_number, " KX_BLANKS ") ELSE ?4 END, "
                                  "carrier = CASE WHEN TRIM(COALESCE(carrier, ''), " KX_BLANKS
                                  ") <> '' THEN TRIM(carrier, " KX_BLANKS ") ELSE ?5 END, "
                                  "created_at = CASE WHEN TRIM(COALESCE(created_at, ''), " KX_BLANKS
                                  ") <> '' THEN TRIM(created_at, " KX_BLANKS ") ELSE ?6 END, "
                                  "status = CASE WHEN ?7 = 1 THEN 'CANCELED' ELSE status END, "
                                  "canceled_at = CASE WHEN ?7 = 1 THEN COALESCE(canceled_at, ?8) ELSE canceled_at "
                                  "END WHERE owner = ?1 AND provider = ?2 AND external_shipment_id = ?3"),
        kEvent));
    // The arguments follow the numbers ?1 to ?8 in the SQL: the first three find the row, the next
    // three fill blanks, the last two carry the cancellation. Swapping two of them would still
    // compile.
    TRY_STATUS(db_result(update.bind_all(owner, provider, fact.id, fact.waybill, fact.carrier, fact.created_date,
                                         fact.canceled, fact.canceled_date),
                         kEvent));
    // SQLite counts the rows the WHERE matched, even when the new values equal the old ones. A
    // fact for a shipment that is not in the register gives 0 and is passed over without an error.
    const int rows = TRY(db_result(update.execute(), kEvent));
    changed += rows;
    // The order is refreshed only for a cancellation, since filling in a number, carrier or date
    // can't change how many active shipments it has. The rows test also keeps the lookup below
    // from running for a shipment that isn't stored.
    if (rows > 0 && fact.canceled) {
      // A cancellation learnt here moves the order as a cancel does.
      auto order = TRY(db_result(db_query_i64(connection,
                                              "SELECT order_db_id FROM shipments WHERE owner = ?1 AND provider = ?2 "
                                              "AND external_shipment_id = ?3",
                                              owner, provider, fact.id),
                                 kEvent));
      // Runs before the commit, so the shipment's CANCELED status and the order's new local_status
      // are stored together or not at all.
      TRY_STATUS(shipment_refresh_order_state(connection, owner, order));
    }
    TRY_STATUS(db_result(transaction.commit(), kEvent));
  }
  return changed;
}

Result<std::vector<std::pair<std::string, std::string>>> shipment_details_candidates(sqlite3* connection,
                                                                                     std::string_view owner,
                                                                                     std::string_view provider,
                                                                                     std::int64_t limit) {
  // A shipment leaves the list only when three things hold: final status, a tracking number and a
  // carrier. A DELIVERED one without a carrier is still given, and so is a complete one that is
  // still moving, since its cancellation may yet be learnt. The inner join drops shipments whose
  // order is not the owner's. Rows without created_at sort by the order's external_updated_at, and
  // s.id settles ties.
  auto statement = TRY(db_result(
      Statement::prepare_cached(
          connection,
          "SELECT o.account_name, s.external_shipment_id FROM shipments s JOIN orders o ON o.id = s.order_db_id "
          "AND o.owner = s.owner WHERE s.owner = ?1 AND s.provider = ?2 AND TRIM(COALESCE(o.account_name, '')) <> '' "
          "AND NOT (s.status IN ('DELIVERED', 'CANCELED', 'FAILED') AND TRIM(COALESCE(s.tracking_number, '')) <> '' "
          "AND TRIM(COALESCE(s.carrier, '')) <> '') ORDER BY COALESCE(s.created_at, o.external_updated_at) DESC, "
          "s.id DESC LIMIT ?3"),
      "shipment.details.prepare_candidates"));
  // SQLite reads a negative LIMIT as no limit, so `limit` must be zero or more to bound the list.
  TRY_STATUS(db_result(statement.bind_all(owner, provider, limit), "shipment.details.query_candidates"));
  std::vector<std::pair<std::string, std::string>> rows;
  while (TRY(db_result(statement.step(), "shipment.details.read_candidates"))) {
    auto account = TRY(db_result(row_get_string(statement.row(), 0), "shipment.details.read_candidates"));
    auto id = TRY(db_result(row_get_string(statement.row(), 1), "shipment.details.read_candidates"));
    rows.emplace_back(std::move(account), std::move(id));
  }
  return rows;
}

Result<LocalCancel> shipment_cancel_local(sqlite3* connection, std::string_view owner, std::string_view provider,
                                          std::string_view shipment_id, WallTime now) {
  auto transaction = TRY(db_result(Transaction::begin(connection), "shipment.repository.begin_cancel"));
  LocalCancel outcome;
  // The lookup comes before the update because an UPDATE that matches nothing is no error in
  // SQLite; this is what turns an unknown shipment into "cancel_not_found". It also gives the
  // order id that the next steps need.
  outcome.order_db_id = TRY(db_result(db_query_i64(connection,
                                                   "SELECT order_db_id FROM shipments WHERE owner = ?1 AND "
                                                   "provider = ?2 AND external_shipment_id = ?3",
                                                   owner, provider, shipment_id),
                                      "shipment.repository.cancel_not_found", AppErrorKey::Shipment));
  // The status is overwritten whatever it was, and canceled_at becomes `now` even when one was
  // set. shipment_details_store differs here: it keeps the first canceled_at.
  TRY(db_result(db_execute(connection,
                           "UPDATE shipments SET status = 'CANCELED', canceled_at = ?1 WHERE owner = ?2 AND "
                           "provider = ?3 AND external_shipment_id = ?4",
                           format_rfc3339_utc(now), owner, provider, shipment_id),
                "shipment.repository.cancel"));
  // Must follow the update, because it counts the active rows as they now stand. With two active
  // shipments, canceling one leaves active_left at 1 and the order SHIPPED; canceling the other
  // gives 0 and clears local_status, unless the order is ARCHIVED.
  TRY_STATUS(shipment_refresh_order_state(connection, owner, outcome.order_db_id));
  outcome.active_left = TRY(db_result(db_query_i64(connection,
                                                   "SELECT COUNT(*) FROM shipments WHERE owner = ?1 AND "
                                                   "order_db_id = ?2 AND status NOT IN ('CANCELED', 'FAILED')",
                                                   owner, outcome.order_db_id),
                                      "shipment.repository.count_active"));
  // The outcome is returned only once the commit succeeded, so a caller never acts on a cancel
  // that was not stored.
  TRY_STATUS(db_result(transaction.commit(), "shipment.repository.commit_cancel"));
  return outcome;
}

Status order_mark_shipped(sqlite3* connection, std::string_view owner, std::int64_t order_db_id) {
  // The changed flag is dropped on purpose of the signature: a missing or ARCHIVED order counts as
  // success here. Callers that must tell the difference use order_mark_shipped_changed.
  TRY(order_mark_shipped_changed(connection, owner, order_db_id, "allegro.order.mark_sent_local"));
  return {};
}

Result<bool> order_mark_shipped_changed(sqlite3* connection, std::string_view owner, std::int64_t order_db_id,
                                        std::string_view event) {
  // COALESCE matters for orders without a local status: in SQL, NULL <> 'ARCHIVED' is not true, so
  // the bare comparison would skip them. An order already SHIPPED matches too and is counted as
  // changed.
  const int changed = TRY(db_result(db_execute(connection,
                                               "UPDATE orders SET local_status = 'SHIPPED' WHERE id = ?1 AND "
                                               "owner = ?2 AND COALESCE(local_status, '') <> 'ARCHIVED'",
                                               order_db_id, owner),
                                    event));
  return changed > 0;
}

}  // namespace kx::shipments
