// domain/orders/order_repository.cpp
#include "domain/orders/order_repository.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "db/statement.h"
#include "domain/shipments/shipment_repository.h"
#include "support/json/datetime.h"

namespace kx::orders {
namespace {

using shipments::ShipmentStatus;

// Raises the reported fulfilment to what the imported shipments prove and never lowers it. An
// order reported as unshipped with one CREATED and one FAILED shipment is stored as Shipped; if
// another one is DELIVERED, the result is Delivered. Without imported shipments the reported value
// stands.
CanonicalFulfillmentStatus fulfillment_to_store(const CanonicalOrder& order) {
  CanonicalFulfillmentStatus status = order.canonical_fulfillment_status;
  // Cancellation comes first: on a cancelled order or fulfilment the shipments are ignored, so a
  // parcel that already exists cannot turn it back into a sent one.
  if (order.canonical_status == CanonicalOrderStatus::Canceled || status == CanonicalFulfillmentStatus::Canceled)
    return status;
  for (const auto& shipment : order.imported_shipments) {
    switch (shipment.status) {
      case ShipmentStatus::Created:
      case ShipmentStatus::InTransit:
      case ShipmentStatus::ReadyForPickup:
        // The guard protects a Delivered that the platform itself reported; one found among the
        // shipments has already ended the loop below.
        if (status != CanonicalFulfillmentStatus::Delivered) status = CanonicalFulfillmentStatus::Shipped;
        break;
      case ShipmentStatus::Delivered: return CanonicalFulfillmentStatus::Delivered;
      case ShipmentStatus::Canceled:
      // Cancelled and failed shipments prove nothing about fulfilment and leave the status as it
      // is.
      case ShipmentStatus::Failed: break;
    }
  }
  return status;
}

// What a save needs to know about the row it replaces: the id to keep, the time for the staleness
// test, and the detail rows that become orphans once the order points at new ones.
struct StoredOrder {
  std::int64_t id = 0;
  std::optional<std::string> external_updated_at;
  // buyer, delivery, invoice, pickup, payment: the detail rows it points at.
  std::array<std::optional<std::int64_t>, 5> details;
};

// Looks the order up by the same four columns that the upsert uses as its conflict target, so both
// always mean the same row. An order not stored yet gives an empty optional, not an error.
Result<std::optional<StoredOrder>> read_previous(sqlite3* connection, const CanonicalOrder& order) {
  constexpr std::string_view kEvent = "order.repository.read_previous";
  auto statement = TRY(db_result(Statement::prepare_cached(connection,
                                                           "SELECT id, external_updated_at, buyer_id, delivery_id, "
                                                           "invoice_id, pickup_id, payment_detail_id FROM orders WHERE "
                                                           "owner = ?1 AND marketplace = ?2 AND account_name = ?3 AND "
                                                           "external_order_id = ?4"),
                                 kEvent));
  TRY_STATUS(db_result(statement.bind_all(order.owner, order.marketplace, order.account_name, order.external_order_id),
                       kEvent));
  if (!TRY(db_result(statement.step(), kEvent))) return std::optional<StoredOrder>{};
  StoredOrder stored;
  Row row = statement.row();
  stored.id = TRY(db_result(row_get_i64(row, 0), kEvent));
  stored.external_updated_at = TRY(db_result(row_get_opt_string(row, 1), kEvent));
  // Columns 2 to 6 of the SELECT fill slots 0 to 4. This order is shared with the DELETE list in
  // `delete_previous_details`; changing only one of them would delete rows from the wrong tables.
  for (int index = 0; index < 5; ++index)
    stored.details[static_cast<size_t>(index)] = TRY(db_result(row_get_opt_i64(row, index + 2), kEvent));
  return std::optional<StoredOrder>(std::move(stored));
}

// Whether the stored snapshot is newer: a stored time and none now, or a new
// time strictly before the stored one. A time that does not read never
// blocks a save.
bool is_stale(const std::optional<std::string>& stored, const std::optional<std::string>& incoming) {
  // Without a stored time there is nothing to compare with, so the incoming snapshot is accepted,
  // even when it has no time either.
  if (!stored) return false;
  if (!incoming) return true;
  json::DateTime stored_time, incoming_time;
  if (json::parse_rfc3339(*stored, stored_time) != nullptr) return false;
  if (json::parse_rfc3339(*incoming, incoming_time) != nullptr) return false;
  // Equal times do not count as stale: a snapshot fetched again with the same update time is saved
  // again, which lets changed lines or shipments through.
  return incoming_time < stored_time;
}

// Runs one INSERT for a detail table and returns the new row's id, wrapped in an optional so that
// it can be assigned directly to a field of `DetailIds`.
template <class... Args>
Result<std::optional<std::int64_t>> insert_detail(sqlite3* connection, std::string_view sql, std::string_view event,
                                                  const Args&... values) {
  TRY(db_result(db_execute_cached(connection, sql, values...), event));
  // The row id belongs to the connection and not to the statement, so it must be read before any
  // other insert runs on this connection.
  return std::optional<std::int64_t>(sqlite3_last_insert_rowid(connection));
}

// Together with `currency_of` this splits an optional sum into two columns. Both are derived from
// the same value, so a missing sum leaves both NULL and never an amount without its currency.
std::optional<std::string> amount_of(const std::optional<MoneyData>& money) {
  return money ? std::optional<std::string>(money->amount) : std::nullopt;
}
std::optional<std::string> currency_of(const std::optional<MoneyData>& money) {
  return money ? std::optional<std::string>(money->currency) : std::nullopt;
}

// The rows inserted for this save. A part that the order lacks stays empty and becomes NULL in the
// order row, which also detaches a part that the platform no longer sends.
struct DetailIds {
  std::optional<std::int64_t> buyer, delivery, invoice, pickup, payment;
};

// Inserts fresh rows on every save instead of updating the old ones, so no column of an earlier
// snapshot can survive. The old rows are removed later by `delete_previous_details`. A failure
// part way returns at once, and the caller's transaction must then undo the rows already inserted.
Result<DetailIds> insert_details(sqlite3* connection, const CanonicalOrder& order) {
  DetailIds ids;
  if (const auto& b = order.buyer) {
    ids.buyer =
        TRY(insert_detail(connection,
                          "INSERT INTO buyers (buyer_id, buyer_login, buyer_email, buyer_first_name, "
                          "buyer_last_name, buyer_company_name, buyer_street, buyer_city, buyer_zip_code, "
                          "buyer_country, buyer_phone) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                          "order.repository.insert_buyer", b->buyer_id, b->login, b->email, b->first_name, b->last_name,
                          b->company_name, b->street, b->city, b->zip_code, b->country, b->phone));
  }
  if (const auto& d = order.delivery) {
    ids.delivery =
        TRY(insert_detail(connection,
                          "INSERT INTO delivery (delivery_method_id, delivery_method_name, "
                          "delivery_first_name, delivery_last_name, delivery_street, delivery_city, "
                          "delivery_zip_code, delivery_country_code, delivery_company, delivery_phone) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                          "order.repository.insert_delivery", d->method_id, d->method_name, d->first_name, d->last_name,
                          d->street, d->city, d->zip_code, d->country_code, d->company, d->phone));
  }
  if (const auto& i = order.invoice) {
    ids.invoice = TRY(insert_detail(connection,
                                    "INSERT INTO invoices (required, street, city, zip_code, country, company, "
                                    "company_id_type, company_id_value, vat_payer_status, tax_id, first_name, "
                                    "last_name, due_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                                    "?12, ?13)",
                                    "order.repository.insert_invoice", i->required, i->street, i->city, i->zip_code,
                                    i->country, i->company, i->company_id_type, i->company_id_value,
                                    i->vat_payer_status, i->tax_id, i->first_name, i->last_name, i->due_date));
  }
  if (const auto& p = order.pickup) {
    ids.pickup = TRY(insert_detail(connection,
                                   "INSERT INTO pickup_details (pickup_point_id, pickup_name, pickup_description, "
                                   "pickup_street, pickup_zip_code, pickup_city, pickup_country) VALUES (?1, ?2, ?3, "
                                   "?4, ?5, ?6, ?7)",
                                   "order.repository.insert_pickup", p->id, p->name, p->description, p->street,
                                   p->zip_code, p->city, p->country));
  }
  if (const auto& p = order.payment) {
    ids.payment = TRY(insert_detail(connection,
                                    "INSERT INTO payment_details (payment_id, payment_type, payment_provider, "
                                    "payment_finished_at, payment_amount, payment_currency) VALUES (?1, ?2, ?3, ?4, "
                                    "?5, ?6)",
                                    "order.repository.insert_payment", p->id, p->type, p->provider, p->finished_at,
                                    amount_of(p->paid_amount), currency_of(p->paid_amount)));
  }
  return ids;
}

// Inserts the order or overwrites its platform columns, keeping the row id on a conflict.
// local_status is not among the columns written, so the state it holds survives a new import.
// `fulfillment` is the value from `fulfillment_to_store`, not the one in `order`.
Result<std::int64_t> upsert_order_row(sqlite3* connection, const CanonicalOrder& order, const DetailIds& ids,
                                      CanonicalFulfillmentStatus fulfillment) {
  constexpr std::string_view kEvent = "order.repository.upsert";
  auto statement = TRY(db_result(
      Statement::prepare_cached(
          connection,
          "INSERT INTO orders (owner, marketplace, account_name, external_order_id, message_to_seller, pickup_id, "
          "delivery_cost, delivery_currency, status, fulfillment_status, canonical_status, "
          "canonical_fulfillment_status, payment_detail_id, total_to_pay, currency, external_updated_at, carrier, "
          "buyer_id, delivery_id, invoice_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
          "?15, ?16, ?17, ?18, ?19, ?20) ON CONFLICT(owner, marketplace, account_name, external_order_id) DO UPDATE "
          "SET message_to_seller = excluded.message_to_seller, pickup_id = excluded.pickup_id, "
          "delivery_cost = excluded.delivery_cost, delivery_currency = excluded.delivery_currency, "
          "status = excluded.status, fulfillment_status = excluded.fulfillment_status, "
          "canonical_status = excluded.canonical_status, "
          "canonical_fulfillment_status = excluded.canonical_fulfillment_status, "
          "payment_detail_id = excluded.payment_detail_id, total_to_pay = excluded.total_to_pay, "
          "currency = excluded.currency, external_updated_at = excluded.external_updated_at, "
          "carrier = excluded.carrier, buyer_id = excluded.buyer_id, delivery_id = excluded.delivery_id, "
          "invoice_id = excluded.invoice_id RETURNING id"),
      kEvent));
  // The values follow the column list and not the order of `DetailIds`: pickup is ?6, payment ?13,
  // and buyer, delivery and invoice are ?18 to ?20. The ids are all integers, so a swap would bind
  // without an error.
  TRY_STATUS(
      db_result(statement.bind_all(order.owner, order.marketplace, order.account_name, order.external_order_id,
                                   order.message_to_seller, ids.pickup, amount_of(order.delivery_cost),
                                   currency_of(order.delivery_cost), order.status, order.fulfillment_status,
                                   canonical_order_status_text(order.canonical_status),
                                   canonical_fulfillment_status_text(fulfillment), ids.payment,
                                   amount_of(order.total_to_pay), currency_of(order.total_to_pay),
                                   order.external_updated_at, order.carrier, ids.buyer, ids.delivery, ids.invoice),
                kEvent));
  // RETURNING gives the id for both the insert and the update. The last insert row id would not do
  // here, since an update does not set it and it would still name a detail row.
  if (!TRY(db_result(statement.step(), kEvent)))
    return fail(app_error_new_str(AppErrorKey::Database, kEvent, "the order row was not returned"));
  auto id = TRY(db_result(row_get_i64(statement.row(), 0), kEvent));
  // Runs the statement to its end so that the write is complete before the next one.
  TRY(db_result(statement.step(), kEvent));
  return id;
}

// Must run after the order row has been written: until then the order still points at these rows.
// Each save inserts its own detail rows, so the old ones have no other order to serve.
Status delete_previous_details(sqlite3* connection, const StoredOrder& stored) {
  constexpr std::array<std::string_view, 5> kDeletes{
      "DELETE FROM buyers WHERE id = ?1", "DELETE FROM delivery WHERE id = ?1", "DELETE FROM invoices WHERE id = ?1",
      "DELETE FROM pickup_details WHERE id = ?1", "DELETE FROM payment_details WHERE id = ?1"};
  for (size_t index = 0; index < kDeletes.size(); ++index) {
    // An empty slot means the previous snapshot had no such part, so there is no row to delete.
    if (!stored.details[index]) continue;
    TRY(db_result(db_execute_cached(connection, kDeletes[index], *stored.details[index]),
                  "order.repository.delete_previous"));
  }
  return {};
}

// `replacing`: the order was stored before. A new order's id has never been
// used (AUTOINCREMENT), so it has no lines or parameters to delete.
Status replace_lines_and_params(sqlite3* connection, const CanonicalOrder& order, std::int64_t order_id,
                                bool replacing) {
  // Lines are replaced as a whole instead of being matched one by one, so a line that the platform
  // dropped disappears and the ids of the order_items rows change with each save.
  if (replacing)
    TRY(db_result(db_execute_cached(connection, "DELETE FROM order_items WHERE order_db_id = ?1", order_id),
                  "order.repository.delete_items"));
  // An empty list skips the insert but not the delete above, so an order can end up without lines.
  if (!order.items.empty()) {
    constexpr std::string_view kEvent = "order.repository.insert_item";
    auto insert =
        TRY(db_result(Statement::prepare_cached(connection,
                                                "INSERT INTO order_items (order_db_id, external_offer_id, "
                                                "product_name, quantity, price, currency, bought_at, product_url, "
                                                "image_url) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"),
                      kEvent));
    for (const auto& item : order.items) {
      // The statement is prepared once for all lines. SQLite refuses to bind to a statement that
      // has been stepped and not reset, so the reset comes before the binding on every pass.
      insert.reset();
      TRY_STATUS(db_result(
          insert.bind_all(order_id, item.external_offer_id, item.product_name, item.quantity, item.price.amount,
                          item.price.currency, item.bought_at, item.product_url, item.image_url),
          kEvent));
      TRY(db_result(insert.execute(), kEvent));
    }
  }
  if (replacing)
    TRY(db_result(db_execute_cached(connection, "DELETE FROM order_platform_params WHERE order_db_id = ?1", order_id),
                  "order.repository.delete_params"));
  if (!order.platform_params.empty()) {
    constexpr std::string_view kEvent = "order.repository.insert_param";
    auto insert =
        TRY(db_result(Statement::prepare_cached(connection,
                                                "INSERT INTO order_platform_params (order_db_id, platform, key, "
                                                "value) VALUES (?1, ?2, ?3, ?4)"),
                      kEvent));
    for (const auto& param : order.platform_params) {
      insert.reset();
      // The parameter's platform column is filled with the order's marketplace; a parameter itself
      // carries only key and value.
      TRY_STATUS(db_result(insert.bind_all(order_id, order.marketplace, param.key, param.value), kEvent));
      TRY(db_result(insert.execute(), kEvent));
    }
  }
  return {};
}

// A shipment's creation time: the platform's time for it in UTC when it
// reads as RFC 3339 and is not later than now, else now.
std::string shipment_created_text(const ImportedShipment& shipment, WallTime now) {
  json::DateTime at;
  // The parser returns null on success, hence the comparison with nullptr; `at` may be read only
  // after that test.
  if (shipment.created_at && json::parse_rfc3339(*shipment.created_at, at) == nullptr && at <= now)
    return format_rfc3339_utc(at);
  return format_rfc3339_utc(now);
}

// Inserts a shipment reported by the platform or merges it into the row with the same owner,
// provider and external id. NULLs in the report do not erase known values, and origin is left
// alone on a merge, so a row first stored with another origin is not turned into a source
// shipment. The status only moves in permitted directions: CANCELED and DELIVERED are final, and
// IN_TRANSIT with a reported CREATED stays IN_TRANSIT, while CREATED with a reported IN_TRANSIT
// moves on.
Status merge_source_shipment(sqlite3* connection, std::string_view owner, std::int64_t order_id,
                             std::string_view marketplace, const ImportedShipment& shipment, WallTime now) {
  constexpr std::string_view kEvent = "order.repository.import_shipment";
  auto merge = TRY(
      db_result(Statement::prepare_cached(
                    connection,
                    "INSERT INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id, "
                    "tracking_number, carrier, service, status, external_status, created_at, origin, source_seen_at) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'SOURCE', ?12) "
                    "ON CONFLICT(owner, provider, external_shipment_id) DO UPDATE SET "
                    "order_db_id = excluded.order_db_id, marketplace = excluded.marketplace, "
                    "tracking_number = COALESCE(excluded.tracking_number, shipments.tracking_number), "
                    "carrier = COALESCE(excluded.carrier, shipments.carrier), "
                    "service = COALESCE(excluded.service, shipments.service), "
                    "external_status = COALESCE(excluded.external_status, shipments.external_status), "
                    "source_seen_at = excluded.source_seen_at, "
                    // A source shipment stored with a later time (the import's
                    // own, before the platform's was read) takes the earlier.
                    "created_at = CASE WHEN shipments.origin = 'SOURCE' AND (shipments.created_at IS NULL OR "
                    "julianday(excluded.created_at) < julianday(shipments.created_at)) THEN excluded.created_at "
                    "ELSE shipments.created_at END, "
                    "status = CASE WHEN shipments.status IN ('CANCELED', 'DELIVERED') THEN shipments.status "
                    "WHEN shipments.status IN ('IN_TRANSIT', 'READY_FOR_PICKUP') AND excluded.status = 'CREATED' "
                    "THEN shipments.status ELSE excluded.status END"),
                kEvent));
  // The creation time and the time last seen are both derived from the same `now`, so a shipment
  // without a usable platform time gets two equal values.
  TRY_STATUS(db_result(merge.bind_all(owner, order_id, marketplace, shipment.provider, shipment.external_shipment_id,
                                      shipment.tracking_number, shipment.carrier, shipment.service,
                                      shipments::shipment_status_text(shipment.status), shipment.external_status,
                                      shipment_created_text(shipment, now), format_rfc3339_utc(now)),
                       kEvent));
  TRY(db_result(merge.execute(), kEvent));
  return {};
}

// Merges the shipments in list order and stops at the first error. One listed twice meets its own
// row the second time and is merged, not duplicated.
Status import_shipments(sqlite3* connection, const CanonicalOrder& order, std::int64_t order_id, WallTime now) {
  for (const auto& shipment : order.imported_shipments)
    TRY_STATUS(merge_source_shipment(connection, order.owner, order_id, order.marketplace, shipment, now));
  return {};
}

// Cancels the source shipments of the snapshot providers that the snapshot
// no longer lists; the number cancelled.
Result<int> reconcile_shipments(sqlite3* connection, const CanonicalOrder& order, std::int64_t order_id, WallTime now) {
  int cancelled = 0;
  for (const auto& provider : order.shipment_snapshot_providers) {
    // The views point into `order.imported_shipments`, which stays unchanged for the whole call,
    // so no ids are copied.
    std::vector<std::string_view> listed;
    for (const auto& shipment : order.imported_shipments)
      if (shipment.provider == provider) listed.push_back(shipment.external_shipment_id);
    // Rows already CANCELED or FAILED are left out, so repeating the same snapshot cancels nothing
    // again and the returned number counts real changes. The origin test protects shipments that
    // did not come from the platform.
    auto statement =
        TRY(db_result(Statement::prepare_cached(connection,
                                                "SELECT external_shipment_id FROM shipments WHERE owner = ?1 "
                                                "AND order_db_id = ?2 AND provider = ?3 AND origin = 'SOURCE' "
                                                "AND status NOT IN ('CANCELED', 'FAILED')"),
                      "order.repository.prepare_reconcile_shipments"));
    TRY_STATUS(
        db_result(statement.bind_all(order.owner, order_id, provider), "order.repository.query_reconcile_shipments"));
    // The missing ids are collected first and updated after the SELECT has run to its end, because
    // the UPDATE changes the status column by which the SELECT filters.
    std::vector<std::string> missing;
    while (TRY(db_result(statement.step(), "order.repository.query_reconcile_shipments"))) {
      auto id = TRY(db_result(row_get_string(statement.row(), 0), "order.repository.row_reconcile_shipments"));
      if (std::find(listed.begin(), listed.end(), id) == listed.end()) missing.push_back(std::move(id));
    }
    for (const auto& id : missing) {
      // The three key columns identify one row, the same ones as in the conflict target of the
      // merge. 'MISSING_FROM_SOURCE' records that the cancellation was concluded from absence and
      // not reported by the platform.
      TRY(db_result(
          db_execute_cached(connection,
                            "UPDATE shipments SET status = 'CANCELED', external_status = 'MISSING_FROM_SOURCE', "
                            "canceled_at = ?1 WHERE owner = ?2 AND provider = ?3 AND external_shipment_id = ?4",
                            format_rfc3339_utc(now), order.owner, provider, id),
          "order.repository.reconcile_shipment"));
      ++cancelled;
    }
  }
  return cancelled;
}

}  // namespace

// Saves one order with everything that belongs to it in one transaction and returns its row id.
// The steps depend on each other: the detail rows must exist before the order row points at them,
// and the order's id is needed for lines, parameters and shipments. A failing step returns before
// the commit.
Result<std::int64_t> order_repository_upsert(sqlite3* connection, CanonicalOrder order, WallTime now) {
  // Validation and the fulfilment are settled before the transaction opens, so an order that is
  // refused touches no table.
  TRY_STATUS(canonical_order_validate(order));
  CanonicalFulfillmentStatus fulfillment = fulfillment_to_store(order);
  auto transaction = TRY(db_result(Transaction::begin(connection), "order.repository.begin"));
  auto stored = TRY(read_previous(connection, order));
  // An outdated snapshot changes nothing, including its shipments. The caller still gets the id of
  // the stored order and cannot tell this case from a real save.
  if (stored && is_stale(stored->external_updated_at, order.external_updated_at)) {
    TRY_STATUS(db_result(transaction.commit(), "order.repository.commit_stale"));
    return stored->id;
  }
  DetailIds ids = TRY(insert_details(connection, order));
  std::int64_t order_id = TRY(upsert_order_row(connection, order, ids, fulfillment));
  // Only now has the order row let go of its former details. `stored` was read before the upsert,
  // so it still holds the old ids and not the new ones.
  if (stored) TRY_STATUS(delete_previous_details(connection, *stored));
  TRY_STATUS(replace_lines_and_params(connection, order, order_id, stored.has_value()));
  TRY_STATUS(import_shipments(connection, order, order_id, now));
  // An order whose last active source shipment went missing must not stay
  // "sent": its local_status follows what is left.
  // (A new order's only shipments are the ones just reported: nothing to reconcile.)
  if (stored && TRY(reconcile_shipments(connection, order, order_id, now)) > 0)
    TRY_STATUS(shipments::shipment_refresh_order_state(connection, order.owner, order_id));
  TRY_STATUS(db_result(transaction.commit(), "order.repository.commit"));
  return order_id;
}

// Adds or updates a single shipment of an order that is already stored. One shipment is no full
// snapshot, so nothing is reconciled and no other shipment is cancelled. The order's state is
// refreshed after the merge so that it sees the new row, and both take effect with the same
// commit.
Status order_repository_import_shipment(sqlite3* connection, std::string_view owner, std::int64_t order_db_id,
                                        std::string_view marketplace, const ImportedShipment& shipment, WallTime now) {
  auto transaction = TRY(db_result(Transaction::begin(connection), "order.repository.begin_shipment"));
  TRY_STATUS(merge_source_shipment(connection, owner, order_db_id, marketplace, shipment, now));
  TRY_STATUS(shipments::shipment_refresh_order_state(connection, owner, order_db_id));
  return db_result(transaction.commit(), "order.repository.commit_shipment");
}

// Keeps the orders alive in its own parameter while the other overload works on them. The explicit
// span matters: passing the vector itself would select this overload again and recurse without
// end.
OrderBatchOutcome order_repository_upsert_batch(sqlite3* connection, std::vector<CanonicalOrder> orders, WallTime now) {
  return order_repository_upsert_batch(connection, std::span<CanonicalOrder>(orders), now);
}

// Saves the orders in sequence and stops at the first failure, but keeps what was saved before it.
// With five orders of which the third fails, `saved` is 2, `failure` holds the third one's error,
// and the last two are not tried. The elements are moved from, so the caller must not use their
// contents afterwards.
OrderBatchOutcome order_repository_upsert_batch(sqlite3* connection, std::span<CanonicalOrder> orders, WallTime now) {
  OrderBatchOutcome outcome;
  // An empty batch opens no transaction and reports zero saved without a failure.
  if (orders.empty()) return outcome;
  auto transaction = db_result(Transaction::begin(connection), "order.repository.begin");
  if (!transaction) {
    outcome.failure = std::move(transaction).error();
    return outcome;
  }
  for (auto& order : orders) {
    // Each save is a savepoint of the transaction above.
    auto saved = order_repository_upsert(connection, std::move(order), now);
    if (!saved) {
      outcome.failure = std::move(saved).error();
      break;
    }
    // An order skipped as stale counts here too, because its save returns an id like any other.
    ++outcome.saved;
  }
  // The commit also runs after a failed order, since it is what keeps the earlier ones. If it
  // fails itself, none of them is stored: the count goes back to 0 and the commit's error replaces
  // an earlier one.
  if (auto committed = db_result(transaction->commit(), "order.repository.commit"); !committed) {
    outcome.saved = 0;
    outcome.failure = std::move(committed).error();
  }
  return outcome;
}

}  // namespace kx::orders
