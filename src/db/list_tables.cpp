#include "db/list_tables.h"

#include <string>
#include <vector>

#include "db/migrate.h"
#include "db/statement.h"

namespace kx {
namespace {

// Bumped whenever a definition below changes: a file with another set gets
// the tables rebuilt at the next start.
constexpr std::string_view kSentinelTrigger = "list_v1_orders_insert";

constexpr std::string_view kTables = R"sql(
CREATE TABLE order_list_rows (
    order_id INTEGER PRIMARY KEY,
    owner TEXT NOT NULL,
    marketplace TEXT NOT NULL,
    account_name TEXT NOT NULL,
    carrier TEXT NOT NULL,
    external_updated_at TEXT,
    delivery_method_name TEXT,
    bought_at TEXT,
    bought_day TEXT,
    eff_fulfillment TEXT,
    has_shipment INTEGER NOT NULL,
    bucket TEXT,
    haystack TEXT NOT NULL
);
CREATE INDEX order_list_rows_updated ON order_list_rows(owner, external_updated_at DESC, order_id DESC);
CREATE INDEX order_list_rows_day ON order_list_rows(owner, bought_day);
CREATE TABLE shipment_list_rows (
    ship_row_id INTEGER PRIMARY KEY,
    owner TEXT NOT NULL,
    order_id INTEGER NOT NULL,
    tracking TEXT NOT NULL,
    created_at TEXT,
    marketplace TEXT NOT NULL,
    account_name TEXT NOT NULL,
    carrier_key TEXT NOT NULL,
    dup_count INTEGER NOT NULL,
    status_rank INTEGER NOT NULL,
    haystack TEXT NOT NULL
);
CREATE INDEX shipment_list_rows_created ON shipment_list_rows(owner, created_at DESC, ship_row_id DESC);
CREATE INDEX shipment_list_rows_order ON shipment_list_rows(order_id);
)sql";

// Lookups that the foreign keys make on every delete of a detail row (SET
// NULL in orders) and the repository's delete of an order's parameters;
// without them each is a scan of the whole table.
constexpr std::string_view kSupportIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_orders_buyer ON orders(buyer_id);
CREATE INDEX IF NOT EXISTS idx_orders_delivery ON orders(delivery_id);
CREATE INDEX IF NOT EXISTS idx_orders_invoice ON orders(invoice_id);
CREATE INDEX IF NOT EXISTS idx_orders_pickup ON orders(pickup_id);
CREATE INDEX IF NOT EXISTS idx_orders_payment ON orders(payment_detail_id);
CREATE INDEX IF NOT EXISTS idx_order_platform_params_order ON order_platform_params(order_db_id);
CREATE INDEX IF NOT EXISTS idx_shipments_order_db ON shipments(order_db_id);
)sql";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Recomputes the list rows of the orders `o` that satisfy {WHERE} (a
// condition on o.id); orders that no longer exist are left to the delete
// triggers.
// (A conflict clause inside a trigger gives way to the firing statement's,
// so the old row is deleted first rather than replaced.)
constexpr std::string_view kOrderRefresh = R"sql(
DELETE FROM order_list_rows WHERE order_id IN (SELECT o.id FROM orders o WHERE {WHERE});
INSERT INTO order_list_rows (order_id, owner, marketplace, account_name, carrier, external_updated_at,
    delivery_method_name, bought_at, bought_day, eff_fulfillment, has_shipment, bucket, haystack)
SELECT x.id, x.owner, x.marketplace, x.account_name, x.carrier, x.external_updated_at, x.delivery_method_name,
    x.bought_at, date(x.bought_at), x.eff, x.has_shipment,
    CASE WHEN x.local_status = 'ARCHIVED' THEN 'archiwum'
         WHEN x.canonical_status = 'CANCELED' OR x.eff = 'CANCELED' THEN 'anulowane'
         WHEN x.canonical_status = 'PENDING_PAYMENT' THEN 'nieoplacone'
         WHEN x.local_status = 'SHIPPED' OR x.eff IN ('SHIPPED', 'DELIVERED') THEN 'wyslane' END,
    x.haystack
FROM (SELECT o.id, o.owner, o.marketplace, COALESCE(o.account_name, '') AS account_name,
        COALESCE(NULLIF(o.carrier, ''), 'other') AS carrier, o.external_updated_at, d.delivery_method_name,
        (SELECT MIN(oi.bought_at) FROM order_items oi WHERE oi.order_db_id = o.id) AS bought_at,
        CASE WHEN EXISTS (SELECT 1 FROM shipments s WHERE s.owner = o.owner AND s.order_db_id = o.id
                          AND s.status = 'DELIVERED') THEN 'DELIVERED'
             WHEN EXISTS (SELECT 1 FROM shipments s WHERE s.owner = o.owner AND s.order_db_id = o.id
                          AND s.status IN ('CREATED', 'IN_TRANSIT', 'READY_FOR_PICKUP')) THEN 'SHIPPED'
             ELSE o.canonical_fulfillment_status END AS eff,
        EXISTS (SELECT 1 FROM shipments s WHERE s.owner = o.owner AND s.order_db_id = o.id
                AND s.status NOT IN ('CANCELED', 'FAILED')) AS has_shipment,
        o.local_status, o.canonical_status,
        o.external_order_id || ' ' || COALESCE(bu.buyer_login, '') || ' ' || COALESCE(bu.buyer_email, '') || ' ' ||
        COALESCE(bu.buyer_first_name, '') || ' ' || COALESCE(bu.buyer_last_name, '') || ' ' ||
        COALESCE(ov.first_name, d.delivery_first_name, '') || ' ' || COALESCE(ov.last_name, d.delivery_last_name, '') ||
        ' ' || COALESCE(ov.city, d.delivery_city, '') || ' ' || COALESCE(o.account_name, '') AS haystack
      FROM orders o
      LEFT JOIN buyers bu ON bu.id = o.buyer_id
      LEFT JOIN delivery d ON d.id = o.delivery_id
      LEFT JOIN order_delivery_overrides ov ON ov.order_db_id = o.id
      WHERE {WHERE}) x;
)sql";

// Only the purchase time of one order ({ID}).
constexpr std::string_view kOrderBoughtRefresh = R"sql(
UPDATE order_list_rows SET (bought_at, bought_day) =
    (SELECT m, date(m) FROM (SELECT MIN(bought_at) AS m FROM order_items WHERE order_db_id = {ID}))
WHERE order_id = {ID};
)sql";

// Rebuilds the shipment groups of the orders that satisfy {WHERE} (a
// condition on o.id). A shipment counts for its order only when both carry
// the same owner.
constexpr std::string_view kShipmentGroupsRefresh = R"sql(
DELETE FROM shipment_list_rows WHERE order_id IN (SELECT o.id FROM orders o WHERE {WHERE});
INSERT INTO shipment_list_rows (ship_row_id, owner, order_id, tracking, created_at, marketplace, account_name,
    carrier_key, dup_count, status_rank, haystack)
SELECT g.ship_row_id, g.owner, g.order_id, g.tracking, g.created_at, g.marketplace, g.account_name, g.carrier_key,
    g.dup_count, g.group_rank,
    o.external_order_id || ' ' || COALESCE(w.tracking_number, '') || ' ' || w.external_shipment_id || ' ' ||
    COALESCE(ov.first_name, d.delivery_first_name, b.buyer_first_name, '') || ' ' ||
    COALESCE(ov.last_name, d.delivery_last_name, b.buyer_last_name, '') || ' ' || COALESCE(b.buyer_login, '') || ' ' ||
    COALESCE(b.buyer_email, '') || ' ' || COALESCE(b.buyer_company_name, '') || ' ' ||
    COALESCE(ov.zip_code, d.delivery_zip_code, '') || ' ' || COALESCE(ov.city, d.delivery_city, '') || ' ' ||
    COALESCE(p.pickup_point_id, '') || ' ' || COALESCE(w.carrier, '') || ' ' || COALESCE(d.delivery_method_name, '') ||
    ' ' || w.provider || ' ' || o.marketplace || ' ' || COALESCE(o.account_name, '')
FROM (SELECT f.*,
          ROW_NUMBER() OVER (PARTITION BY f.group_key ORDER BY f.priority DESC, f.created_at DESC NULLS LAST,
                                                               f.ship_row_id DESC) AS rn,
          MAX(f.status_rank) OVER (PARTITION BY f.group_key) AS group_rank,
          COUNT(*) OVER (PARTITION BY f.group_key) AS dup_count
      FROM (SELECT s.id AS ship_row_id, s.owner, s.order_db_id AS order_id,
                COALESCE(trim(s.tracking_number), '') AS tracking,
                COALESCE(NULLIF(trim(s.created_at), ''), o.external_updated_at,
                         (SELECT MIN(oi.bought_at) FROM order_items oi WHERE oi.order_db_id = o.id)) AS created_at,
                CASE s.status WHEN 'DELIVERED' THEN 5 WHEN 'CANCELED' THEN 4 WHEN 'FAILED' THEN 3
                              WHEN 'READY_FOR_PICKUP' THEN 2 WHEN 'IN_TRANSIT' THEN 1 ELSE 0 END AS status_rank,
                CASE WHEN s.provider = 'allegro_wza' THEN 2 WHEN trim(COALESCE(s.label_path, '')) <> '' THEN 1
                     ELSE 0 END AS priority,
                o.marketplace, COALESCE(o.account_name, '') AS account_name,
                COALESCE(NULLIF(trim(s.carrier), ''), NULLIF(trim(o.carrier), ''),
                         NULLIF(trim(d.delivery_method_name), ''), '') AS carrier_key,
                CASE WHEN COALESCE(trim(s.tracking_number), '') <> ''
                     THEN 'T' || s.order_db_id || ':' || lower(trim(s.tracking_number))
                     ELSE 'S' || s.id END AS group_key
            FROM orders o
            JOIN shipments s ON s.owner = o.owner AND s.order_db_id = o.id
            LEFT JOIN delivery d ON d.id = o.delivery_id
            WHERE {WHERE}) f) g
JOIN shipments w ON w.id = g.ship_row_id
JOIN orders o ON o.id = g.order_id
LEFT JOIN delivery d ON d.id = o.delivery_id
LEFT JOIN buyers b ON b.id = o.buyer_id
LEFT JOIN pickup_details p ON p.id = o.pickup_id
LEFT JOIN order_delivery_overrides ov ON ov.order_db_id = o.id
WHERE g.rn = 1;
)sql";

std::string order_refresh(std::string_view where) { return replace_all(std::string(kOrderRefresh), "{WHERE}", where); }
std::string groups_refresh(std::string_view where) {
  return replace_all(std::string(kShipmentGroupsRefresh), "{WHERE}", where);
}
std::string both_refresh(std::string_view where) { return order_refresh(where) + groups_refresh(where); }

std::string trigger(std::string_view name, std::string_view event, std::string_view when, const std::string& body) {
  std::string sql = "CREATE TRIGGER list_v1_" + std::string(name) + " AFTER " + std::string(event);
  if (!when.empty()) sql += " WHEN " + std::string(when);
  return sql + " BEGIN\n" + body + "END;\n";
}

// The columns of orders that the list rows read.
constexpr std::string_view kOrderListColumns =
    "owner, marketplace, account_name, carrier, external_updated_at, external_order_id, delivery_id, buyer_id, "
    "pickup_id, local_status, canonical_status, canonical_fulfillment_status, id";

std::string triggers_sql() {
  std::string sql;
  std::string order_columns(kOrderListColumns);
  sql += trigger("orders_insert", "INSERT ON orders", "", both_refresh("o.id = NEW.id"));
  sql += trigger("orders_update", "UPDATE OF " + order_columns + " ON orders", "", both_refresh("o.id = NEW.id"));
  sql += trigger("orders_update_id", "UPDATE OF id ON orders", "OLD.id <> NEW.id",
                 "DELETE FROM order_list_rows WHERE order_id = OLD.id;\n"
                 "DELETE FROM shipment_list_rows WHERE order_id = OLD.id;\n");
  sql += trigger("orders_delete", "DELETE ON orders", "",
                 "DELETE FROM order_list_rows WHERE order_id = OLD.id;\n"
                 "DELETE FROM shipment_list_rows WHERE order_id = OLD.id;\n");

  // A line changes the purchase time; the shipment groups read it only for
  // a record without a date of its own on an order without an update time.
  auto lines = [&](std::string_view name, std::string_view event, std::string_view row) {
    std::string id = std::string(row) + ".order_db_id";
    sql += trigger(std::string("items_") + std::string(name), event, "",
                   replace_all(std::string(kOrderBoughtRefresh), "{ID}", id));
    sql += trigger(std::string("items_") + std::string(name) + "_groups", event,
                   "EXISTS (SELECT 1 FROM orders o JOIN shipments s ON s.owner = o.owner AND s.order_db_id = o.id "
                   "WHERE o.id = " + id + " AND o.external_updated_at IS NULL AND NULLIF(trim(s.created_at), '') IS NULL)",
                   groups_refresh("o.id = " + id));
  };
  lines("insert", "INSERT ON order_items", "NEW");
  lines("delete", "DELETE ON order_items", "OLD");
  lines("update_new", "UPDATE OF bought_at, order_db_id ON order_items", "NEW");
  sql += trigger("items_update_old", "UPDATE OF order_db_id ON order_items", "OLD.order_db_id <> NEW.order_db_id",
                 replace_all(std::string(kOrderBoughtRefresh), "{ID}", "OLD.order_db_id") +
                     groups_refresh("o.id = OLD.order_db_id"));

  sql += trigger("shipments_insert", "INSERT ON shipments", "", both_refresh("o.id = NEW.order_db_id"));
  sql += trigger("shipments_delete", "DELETE ON shipments", "", both_refresh("o.id = OLD.order_db_id"));
  sql += trigger("shipments_update", "UPDATE ON shipments", "", both_refresh("o.id = NEW.order_db_id"));
  sql += trigger("shipments_update_old", "UPDATE OF order_db_id ON shipments", "OLD.order_db_id <> NEW.order_db_id",
                 both_refresh("o.id = OLD.order_db_id"));

  sql += trigger("overrides_insert", "INSERT ON order_delivery_overrides", "", both_refresh("o.id = NEW.order_db_id"));
  sql += trigger("overrides_update", "UPDATE ON order_delivery_overrides", "", both_refresh("o.id = NEW.order_db_id"));
  sql += trigger("overrides_delete", "DELETE ON order_delivery_overrides", "", both_refresh("o.id = OLD.order_db_id"));

  // Detail rows are written once by the order repository and replaced, not
  // changed, on the next save; a change made by anyone else still reaches
  // the orders that point at the row.
  sql += trigger("buyers_update", "UPDATE ON buyers", "", both_refresh("o.buyer_id = NEW.id"));
  sql += trigger("delivery_update", "UPDATE ON delivery", "", both_refresh("o.delivery_id = NEW.id"));
  sql += trigger("pickup_update", "UPDATE ON pickup_details", "", groups_refresh("o.pickup_id = NEW.id"));
  return sql;
}

SqlResult<bool> current_set_present(sqlite3* connection) {
  auto statement = TRY(Statement::prepare(connection, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = ?1"));
  TRY_STATUS(statement.bind_all(kSentinelTrigger));
  TRY(statement.step());
  return TRY(row_get_i64(statement.row(), 0)) == 1;
}

SqlStatus drop_previous_set(sqlite3* connection) {
  auto statement = TRY(Statement::prepare(
      connection, "SELECT type, name FROM sqlite_master WHERE (type = 'trigger' AND name LIKE 'list\\_%' ESCAPE '\\') "
                  "OR (type = 'table' AND name IN ('order_list_rows', 'shipment_list_rows'))"));
  std::vector<std::string> drops;
  while (TRY(statement.step())) {
    auto type = TRY(row_get_string(statement.row(), 0));
    auto name = TRY(row_get_string(statement.row(), 1));
    drops.push_back((type == "trigger" ? "DROP TRIGGER \"" : "DROP TABLE \"") + name + "\"");
  }
  for (const auto& drop : drops) TRY_STATUS(db_exec(connection, drop));
  return {};
}

}  // namespace

SqlStatus db_ensure_list_tables(Database& database) {
  auto locked = db_lock_connection_or_fault(database, kMigrationLockFault);
  sqlite3* connection = locked.connection;
  TRY_STATUS(db_exec(connection, kSupportIndexes));
  if (TRY(current_set_present(connection))) return {};
  auto transaction = TRY(Transaction::begin(connection));
  TRY_STATUS(drop_previous_set(connection));
  TRY_STATUS(db_exec(connection, kTables));
  TRY_STATUS(db_exec(connection, order_refresh("1")));
  TRY_STATUS(db_exec(connection, groups_refresh("1")));
  TRY_STATUS(db_exec(connection, triggers_sql()));
  return transaction.commit();
}

}  // namespace kx
