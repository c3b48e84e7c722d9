#include "db/list_tables.h"

#include <algorithm>
#include <string>
#include <vector>

#include "db/migrate.h"
#include "db/statement.h"
#include "support/log.h"

namespace kx {
namespace {

// Bumped whenever a definition below changes: a file with another set gets
// the tables rebuilt at the next start.
constexpr std::string_view kSentinelTrigger = "list_v5_orders_insert";

// Both list tables are clustered by owner, so that one owner's rows are read
// in one run; the counts tables hold the number of rows per group of the
// columns the pages count by.
constexpr std::string_view kTables = R"sql(
CREATE TABLE order_list_dirty (order_id INTEGER PRIMARY KEY);
CREATE TABLE order_list_rows (
    owner TEXT NOT NULL,
    order_id INTEGER NOT NULL,
    marketplace TEXT NOT NULL,
    account_name TEXT NOT NULL,
    carrier TEXT NOT NULL,
    external_updated_at TEXT,
    delivery_method_name TEXT,
    bought_at TEXT,
    bought_ns INTEGER,
    bought_day TEXT,
    eff_fulfillment TEXT,
    has_shipment INTEGER NOT NULL,
    bucket TEXT,
    counted INTEGER NOT NULL,
    currency TEXT NOT NULL,
    revenue REAL NOT NULL,
    units INTEGER NOT NULL,
    haystack TEXT NOT NULL,
    PRIMARY KEY (owner, order_id)
) WITHOUT ROWID;
CREATE INDEX order_list_rows_order ON order_list_rows(order_id);
CREATE INDEX order_list_rows_updated ON order_list_rows(owner, external_updated_at DESC, order_id DESC, bucket,
    bought_at, has_shipment, carrier, delivery_method_name, marketplace, account_name);
CREATE INDEX order_list_rows_waiting ON order_list_rows(owner, bought_ns, carrier, delivery_method_name,
    marketplace, account_name, bucket) WHERE bucket IS NULL;
CREATE INDEX order_list_rows_day ON order_list_rows(owner, bought_day, counted, marketplace, carrier, account_name,
    currency, revenue, units);
CREATE VIRTUAL TABLE order_list_search USING fts5(haystack, content='', tokenize='trigram');
CREATE TABLE order_list_waiting (
    owner TEXT NOT NULL,
    bought_day INTEGER NOT NULL,
    carrier TEXT NOT NULL,
    delivery_method_name TEXT,
    marketplace TEXT NOT NULL,
    account_name TEXT NOT NULL,
    n INTEGER NOT NULL
);
CREATE INDEX order_list_waiting_group ON order_list_waiting(owner, bought_day, carrier, delivery_method_name,
    marketplace, account_name);
CREATE TABLE order_list_days (
    owner TEXT NOT NULL,
    bought_day TEXT NOT NULL,
    marketplace TEXT NOT NULL,
    carrier TEXT NOT NULL,
    account_name TEXT NOT NULL,
    currency TEXT NOT NULL,
    n INTEGER NOT NULL,
    units INTEGER NOT NULL,
    revenue_micros INTEGER NOT NULL
);
CREATE INDEX order_list_days_group ON order_list_days(owner, bought_day, marketplace, carrier, account_name,
    currency);
CREATE TABLE order_list_lines (
    owner TEXT NOT NULL,
    bought_day TEXT NOT NULL,
    order_id INTEGER NOT NULL,
    line_id INTEGER NOT NULL,
    marketplace TEXT NOT NULL,
    account_name TEXT NOT NULL,
    currency TEXT NOT NULL,
    offer_id TEXT,
    product_name TEXT,
    quantity INTEGER,
    amount REAL,
    PRIMARY KEY (owner, bought_day, order_id, line_id)
) WITHOUT ROWID;
CREATE INDEX order_list_lines_order ON order_list_lines(order_id);
CREATE TABLE order_list_counts (
    owner TEXT NOT NULL,
    bucket TEXT,
    carrier TEXT NOT NULL,
    delivery_method_name TEXT,
    marketplace TEXT NOT NULL,
    account_name TEXT NOT NULL,
    n INTEGER NOT NULL
);
CREATE INDEX order_list_counts_group ON order_list_counts(owner, bucket, carrier, delivery_method_name, marketplace,
    account_name);
CREATE TABLE shipment_list_rows (
    owner TEXT NOT NULL,
    ship_row_id INTEGER NOT NULL,
    order_id INTEGER NOT NULL,
    tracking TEXT NOT NULL,
    missing INTEGER NOT NULL,
    created_at TEXT,
    marketplace TEXT NOT NULL,
    account_name TEXT NOT NULL,
    carrier_key TEXT NOT NULL,
    dup_count INTEGER NOT NULL,
    status_rank INTEGER NOT NULL,
    haystack TEXT NOT NULL,
    PRIMARY KEY (owner, ship_row_id)
) WITHOUT ROWID;
CREATE INDEX shipment_list_rows_order ON shipment_list_rows(order_id);
CREATE INDEX shipment_list_rows_created ON shipment_list_rows(owner, created_at DESC, ship_row_id DESC, status_rank,
    tracking, carrier_key, marketplace, account_name);
CREATE INDEX shipment_list_rows_active ON shipment_list_rows(owner, created_at, status_rank, carrier_key,
    marketplace, account_name, missing) WHERE status_rank <= 2;
CREATE VIRTUAL TABLE shipment_list_search USING fts5(haystack, content='', tokenize='trigram');
CREATE TABLE shipment_list_counts (
    owner TEXT NOT NULL,
    status_rank INTEGER NOT NULL,
    carrier_key TEXT NOT NULL,
    marketplace TEXT NOT NULL,
    account_name TEXT NOT NULL,
    missing INTEGER NOT NULL,
    n INTEGER NOT NULL
);
CREATE INDEX shipment_list_counts_group ON shipment_list_counts(owner, status_rank, carrier_key, marketplace,
    account_name, missing);
)sql";

// Indexes of the list tables added after their current set: made at the
// first start that lacks them, without rebuilding the set. The archive's
// page walks the rows that can read as archived (kOrderArchiveCandidatesSql,
// the same words) in the page's order.
constexpr std::string_view kLaterListIndexes = R"sql(
CREATE INDEX IF NOT EXISTS order_list_rows_archive ON order_list_rows(owner, external_updated_at DESC,
    order_id DESC, bucket, bought_ns, bought_at) WHERE (bucket IS NULL OR bucket = 'archiwum');
)sql";

// Lookups that the foreign keys make on every delete of a detail row (SET
// NULL in orders) and the repository's delete of an order's parameters;
// without them each is a scan of the whole table. The lines' purchase time
// and the orders' last-change time per owner serve the oldest-order figure
// and the retention purge's selection of old orders.
constexpr std::string_view kSupportIndexes = R"sql(
CREATE INDEX IF NOT EXISTS idx_orders_buyer ON orders(buyer_id);
CREATE INDEX IF NOT EXISTS idx_orders_delivery ON orders(delivery_id);
CREATE INDEX IF NOT EXISTS idx_orders_invoice ON orders(invoice_id);
CREATE INDEX IF NOT EXISTS idx_orders_pickup ON orders(pickup_id);
CREATE INDEX IF NOT EXISTS idx_orders_payment ON orders(payment_detail_id);
CREATE INDEX IF NOT EXISTS idx_order_platform_params_order ON order_platform_params(order_db_id);
CREATE INDEX IF NOT EXISTS idx_order_items_bought ON order_items(bought_at, order_db_id);
CREATE INDEX IF NOT EXISTS idx_orders_owner_updated ON orders(owner, external_updated_at);
)sql";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Recomputes the list rows of the orders whose ids {IDS} selects; an id
// whose order is gone only loses its rows. The order's columns are
// materialised once: flattened into the outer select, the shipment lookups
// behind `eff` would run again for each of its three uses. (These
// statements run on the program's own connections only, so they may use its
// SQL functions; the triggers may not.)
constexpr std::string_view kOrderRefresh = R"sql(
DELETE FROM order_list_rows WHERE order_id IN ({IDS});
INSERT INTO order_list_rows (order_id, owner, marketplace, account_name, carrier, external_updated_at,
    delivery_method_name, bought_at, bought_ns, bought_day, eff_fulfillment, has_shipment, bucket, counted,
    currency, revenue, units, haystack)
WITH x AS MATERIALIZED (SELECT o.id, o.owner, o.marketplace, COALESCE(o.account_name, '') AS account_name,
        COALESCE(NULLIF(o.carrier, ''), 'other') AS carrier, o.external_updated_at, d.delivery_method_name,
        (SELECT MIN(oi.bought_at) FROM order_items oi WHERE oi.order_db_id = o.id) AS bought_at,
        CASE WHEN EXISTS (SELECT 1 FROM shipments s WHERE s.owner = o.owner AND s.order_db_id = o.id
                          AND s.status = 'DELIVERED') THEN 'DELIVERED'
             WHEN EXISTS (SELECT 1 FROM shipments s WHERE s.owner = o.owner AND s.order_db_id = o.id
                          AND s.status IN ('CREATED', 'IN_TRANSIT', 'READY_FOR_PICKUP')) THEN 'SHIPPED'
             ELSE o.canonical_fulfillment_status END AS eff,
        EXISTS (SELECT 1 FROM shipments s WHERE s.owner = o.owner AND s.order_db_id = o.id
                AND s.status NOT IN ('CANCELED', 'FAILED')) AS has_shipment,
        o.local_status, o.canonical_status, o.canonical_fulfillment_status, o.currency, o.total_to_pay,
        kx_lower(o.external_order_id || ' ' || COALESCE(bu.buyer_login, '') || ' ' || COALESCE(bu.buyer_email, '') ||
        ' ' || COALESCE(bu.buyer_first_name, '') || ' ' || COALESCE(bu.buyer_last_name, '') || ' ' ||
        COALESCE(ov.first_name, d.delivery_first_name, '') || ' ' || COALESCE(ov.last_name, d.delivery_last_name, '') ||
        ' ' || COALESCE(ov.city, d.delivery_city, '') || ' ' || COALESCE(o.account_name, '')) AS haystack
      FROM orders o
      LEFT JOIN buyers bu ON bu.id = o.buyer_id
      LEFT JOIN delivery d ON d.id = o.delivery_id
      LEFT JOIN order_delivery_overrides ov ON ov.order_db_id = o.id
      WHERE o.id IN ({IDS}))
SELECT x.id, x.owner, x.marketplace, x.account_name, x.carrier, x.external_updated_at, x.delivery_method_name,
    x.bought_at, COALESCE(kx_instant_ns(x.bought_at), 9223372036854775807), date(x.bought_at), x.eff, x.has_shipment,
    CASE WHEN x.local_status = 'ARCHIVED' THEN 'archiwum'
         WHEN x.canonical_status = 'CANCELED' OR x.eff = 'CANCELED' THEN 'anulowane'
         WHEN x.canonical_status = 'PENDING_PAYMENT' THEN 'nieoplacone'
         WHEN x.local_status = 'SHIPPED' OR x.eff IN ('SHIPPED', 'DELIVERED') THEN 'wyslane' END,
    x.canonical_status <> 'CANCELED' AND x.canonical_fulfillment_status <> 'CANCELED',
    COALESCE(NULLIF(x.currency, ''), 'PLN'), CAST(COALESCE(NULLIF(x.total_to_pay, ''), '0') AS REAL),
    (SELECT COALESCE(SUM(oi.quantity), 0) FROM order_items oi WHERE oi.order_db_id = x.id),
    x.haystack
FROM x;
DELETE FROM order_list_lines WHERE order_id IN ({IDS});
INSERT INTO order_list_lines (owner, bought_day, order_id, line_id, marketplace, account_name, currency, offer_id,
    product_name, quantity, amount)
SELECT f.owner, f.bought_day, f.order_id, oi.id, COALESCE(NULLIF(f.marketplace, ''), 'other'), f.account_name,
    f.currency, oi.external_offer_id, oi.product_name, oi.quantity,
    CAST(COALESCE(NULLIF(oi.price, ''), '0') AS REAL) * oi.quantity
FROM order_list_rows f JOIN order_items oi ON oi.order_db_id = f.order_id
WHERE f.order_id IN ({IDS}) AND f.counted = 1 AND f.bought_day IS NOT NULL;
)sql";

// Rebuilds the shipment groups of the orders whose ids {IDS} selects. A
// shipment counts for its order only when both carry the same owner.
constexpr std::string_view kShipmentGroupsRefresh = R"sql(
DELETE FROM shipment_list_rows WHERE order_id IN ({IDS});
INSERT INTO shipment_list_rows (ship_row_id, owner, order_id, tracking, missing, created_at, marketplace,
    account_name, carrier_key, dup_count, status_rank, haystack)
SELECT g.ship_row_id, g.owner, g.order_id, g.tracking, g.tracking = '', g.created_at, g.marketplace, g.account_name,
    g.carrier_key, g.dup_count, g.group_rank,
    kx_lower(o.external_order_id || ' ' || COALESCE(w.tracking_number, '') || ' ' || w.external_shipment_id || ' ' ||
    COALESCE(ov.first_name, d.delivery_first_name, b.buyer_first_name, '') || ' ' ||
    COALESCE(ov.last_name, d.delivery_last_name, b.buyer_last_name, '') || ' ' || COALESCE(b.buyer_login, '') || ' ' ||
    COALESCE(b.buyer_email, '') || ' ' || COALESCE(b.buyer_company_name, '') || ' ' ||
    COALESCE(ov.zip_code, d.delivery_zip_code, '') || ' ' || COALESCE(ov.city, d.delivery_city, '') || ' ' ||
    COALESCE(p.pickup_point_id, '') || ' ' || COALESCE(w.carrier, '') || ' ' || COALESCE(d.delivery_method_name, '') ||
    ' ' || w.provider || ' ' || o.marketplace || ' ' || COALESCE(o.account_name, ''))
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
            WHERE o.id IN ({IDS})) f) g
JOIN shipments w ON w.id = g.ship_row_id
JOIN orders o ON o.id = g.order_id
LEFT JOIN delivery d ON d.id = o.delivery_id
LEFT JOIN buyers b ON b.id = o.buyer_id
LEFT JOIN pickup_details p ON p.id = o.pickup_id
LEFT JOIN order_delivery_overrides ov ON ov.order_db_id = o.id
WHERE g.rn = 1;
)sql";

std::string refresh_sql(std::string_view ids) {
  return replace_all(std::string(kOrderRefresh), "{IDS}", ids) +
         replace_all(std::string(kShipmentGroupsRefresh), "{IDS}", ids);
}

std::string trigger(std::string_view name, std::string_view event, std::string_view when, const std::string& body) {
  std::string sql = "CREATE TRIGGER list_v5_" + std::string(name) + " AFTER " + std::string(event);
  if (!when.empty()) sql += " WHEN " + std::string(when);
  return sql + " BEGIN\n" + body + "END;\n";
}

// Marks the order `id` for a refresh. No conflict clause: inside a trigger
// it would give way to the firing statement's.
std::string mark(std::string_view id) {
  std::string i(id);
  return "INSERT INTO order_list_dirty (order_id) SELECT " + i +
         " WHERE NOT EXISTS (SELECT 1 FROM order_list_dirty WHERE order_id = " + i + ");\n";
}
// Marks the orders that point at a changed detail row.
std::string mark_referring(std::string_view column) {
  return "INSERT INTO order_list_dirty (order_id) SELECT o.id FROM orders o WHERE o." + std::string(column) +
         " = NEW.id AND NOT EXISTS (SELECT 1 FROM order_list_dirty d WHERE d.order_id = o.id);\n";
}

// The columns of orders that the list rows read.
constexpr std::string_view kOrderListColumns =
    "owner, marketplace, account_name, carrier, external_updated_at, external_order_id, delivery_id, buyer_id, "
    "pickup_id, local_status, canonical_status, canonical_fulfillment_status, currency, total_to_pay, id";

// One group of a counts table: its key columns and the row (NEW or OLD)
// whose group it is.
std::string counts_change(std::string_view table, std::string_view columns, std::string_view row, int delta) {
  std::string key, values;
  std::string list(columns);
  for (size_t start = 0; start < list.size();) {
    size_t comma = list.find(',', start);
    std::string column = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    while (!column.empty() && column.front() == ' ') column.erase(column.begin());
    key += (key.empty() ? "" : " AND ") + column + " IS " + std::string(row) + "." + column;
    values += (values.empty() ? "" : ", ") + std::string(row) + "." + column;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::string t(table);
  if (delta > 0)
    return "INSERT INTO " + t + " (" + list + ", n) SELECT " + values + ", 0 WHERE NOT EXISTS (SELECT 1 FROM " + t +
           " WHERE " + key + ");\nUPDATE " + t + " SET n = n + 1 WHERE " + key + ";\n";
  return "UPDATE " + t + " SET n = n - 1 WHERE " + key + ";\nDELETE FROM " + t + " WHERE " + key + " AND n <= 0;\n";
}

// A list row entering (`add`) or leaving the trigram index of its
// haystack, keyed by the row's `id` column. The index keeps no copy of the
// texts, so a row leaves it with the very text it entered with.
std::string search_change(std::string_view table, std::string_view id, std::string_view row, bool add) {
  const std::string t(table), r(row), key = r + "." + std::string(id);
  if (add) return "INSERT INTO " + t + " (rowid, haystack) VALUES (" + key + ", " + r + ".haystack);\n";
  return "INSERT INTO " + t + " (" + t + ", rowid, haystack) VALUES ('delete', " + key + ", " + r + ".haystack);\n";
}

// A list row's share of the daily figures (the dashboard's): its order,
// units and revenue (in millionths, summed exactly) added to or taken from
// its day's group, when the order counts and its day is known.
std::string days_change(std::string_view row, int delta) {
  const std::string r(row);
  const std::string key = "owner = " + r + ".owner AND bought_day = " + r + ".bought_day AND marketplace = " + r +
                          ".marketplace AND carrier = " + r + ".carrier AND account_name = " + r +
                          ".account_name AND currency = " + r + ".currency";
  const std::string counts = r + ".counted = 1 AND " + r + ".bought_day IS NOT NULL";
  const std::string sign = delta > 0 ? "+" : "-";
  std::string sql;
  if (delta > 0)
    sql +=
        "INSERT INTO order_list_days (owner, bought_day, marketplace, carrier, account_name, currency, n, units, "
        "revenue_micros) SELECT " +
        r + ".owner, " + r + ".bought_day, " + r + ".marketplace, " + r + ".carrier, " + r + ".account_name, " + r +
        ".currency, 0, 0, 0 WHERE " + counts + " AND NOT EXISTS (SELECT 1 FROM order_list_days WHERE " + key + ");\n";
  sql += "UPDATE order_list_days SET n = n " + sign + " 1, units = units " + sign + " " + r +
         ".units, revenue_micros = revenue_micros " + sign + " CAST(round(" + r +
         ".revenue * 1000000) AS INTEGER) "
         "WHERE " +
         counts + " AND " + key + ";\n";
  if (delta < 0) sql += "DELETE FROM order_list_days WHERE " + counts + " AND " + key + " AND n <= 0;\n";
  return sql;
}

// A list row without a stored bucket entering or leaving the count of its
// group and day (whole days of bought_ns, divided as SQLite divides
// integers).
std::string waiting_change(std::string_view row, int delta) {
  const std::string r(row);
  const std::string day = "(" + r + ".bought_ns / " + std::to_string(kWaitingDayNanoseconds) + ")";
  const std::string key = "owner = " + r + ".owner AND bought_day = " + day + " AND carrier = " + r +
                          ".carrier AND delivery_method_name IS " + r + ".delivery_method_name AND marketplace = " + r +
                          ".marketplace AND account_name = " + r + ".account_name";
  const std::string waits = r + ".bucket IS NULL";
  std::string sql;
  if (delta > 0)
    sql +=
        "INSERT INTO order_list_waiting (owner, bought_day, carrier, delivery_method_name, marketplace, "
        "account_name, n) SELECT " +
        r + ".owner, " + day + ", " + r + ".carrier, " + r + ".delivery_method_name, " + r + ".marketplace, " + r +
        ".account_name, 0 WHERE " + waits + " AND NOT EXISTS (SELECT 1 FROM order_list_waiting WHERE " + key + ");\n";
  sql += "UPDATE order_list_waiting SET n = n " + std::string(delta > 0 ? "+" : "-") + " 1 WHERE " + waits + " AND " +
         key + ";\n";
  if (delta < 0) sql += "DELETE FROM order_list_waiting WHERE " + waits + " AND " + key + " AND n <= 0;\n";
  return sql;
}

constexpr std::string_view kOrderCountColumns =
    "owner, bucket, carrier, delivery_method_name, marketplace, account_name";
constexpr std::string_view kShipmentCountColumns =
    "owner, status_rank, carrier_key, marketplace, account_name, missing";

std::string triggers_sql() {
  std::string sql;
  std::string order_columns(kOrderListColumns);
  sql += trigger("orders_insert", "INSERT ON orders", "", mark("NEW.id"));
  sql += trigger("orders_update", "UPDATE OF " + order_columns + " ON orders", "", mark("NEW.id") + mark("OLD.id"));
  sql += trigger("orders_delete", "DELETE ON orders", "", mark("OLD.id"));
  sql += trigger("items_insert", "INSERT ON order_items", "", mark("NEW.order_db_id"));
  sql += trigger("items_delete", "DELETE ON order_items", "", mark("OLD.order_db_id"));
  sql += trigger("items_update", "UPDATE OF bought_at, quantity, order_db_id ON order_items", "",
                 mark("NEW.order_db_id") + mark("OLD.order_db_id"));
  sql += trigger("shipments_insert", "INSERT ON shipments", "", mark("NEW.order_db_id"));
  sql += trigger("shipments_delete", "DELETE ON shipments", "", mark("OLD.order_db_id"));
  sql += trigger("shipments_update", "UPDATE ON shipments", "", mark("NEW.order_db_id") + mark("OLD.order_db_id"));
  sql += trigger("overrides_insert", "INSERT ON order_delivery_overrides", "", mark("NEW.order_db_id"));
  sql += trigger("overrides_update", "UPDATE ON order_delivery_overrides", "",
                 mark("NEW.order_db_id") + mark("OLD.order_db_id"));
  sql += trigger("overrides_delete", "DELETE ON order_delivery_overrides", "", mark("OLD.order_db_id"));
  // Detail rows are written once by the order repository and replaced, not
  // changed, on the next save; a change made by anyone else still reaches
  // the orders that point at the row.
  sql += trigger("buyers_update", "UPDATE ON buyers", "", mark_referring("buyer_id"));
  sql += trigger("delivery_update", "UPDATE ON delivery", "", mark_referring("delivery_id"));
  sql += trigger("pickup_update", "UPDATE ON pickup_details", "", mark_referring("pickup_id"));

  // The counts and the search indexes follow the list rows, which only the
  // refresh writes.
  const std::string order_search_add = search_change("order_list_search", "order_id", "NEW", true);
  const std::string order_search_remove = search_change("order_list_search", "order_id", "OLD", false);
  sql += trigger("order_rows_insert", "INSERT ON order_list_rows", "",
                 counts_change("order_list_counts", kOrderCountColumns, "NEW", 1) + order_search_add +
                     days_change("NEW", 1) + waiting_change("NEW", 1));
  sql += trigger("order_rows_delete", "DELETE ON order_list_rows", "",
                 counts_change("order_list_counts", kOrderCountColumns, "OLD", -1) + order_search_remove +
                     days_change("OLD", -1) + waiting_change("OLD", -1));
  sql += trigger("order_rows_update", "UPDATE ON order_list_rows", "",
                 counts_change("order_list_counts", kOrderCountColumns, "OLD", -1) +
                     counts_change("order_list_counts", kOrderCountColumns, "NEW", 1) + order_search_remove +
                     order_search_add + days_change("OLD", -1) + days_change("NEW", 1) + waiting_change("OLD", -1) +
                     waiting_change("NEW", 1));
  const std::string shipment_search_add = search_change("shipment_list_search", "ship_row_id", "NEW", true);
  const std::string shipment_search_remove = search_change("shipment_list_search", "ship_row_id", "OLD", false);
  sql += trigger("shipment_rows_insert", "INSERT ON shipment_list_rows", "",
                 counts_change("shipment_list_counts", kShipmentCountColumns, "NEW", 1) + shipment_search_add);
  sql += trigger("shipment_rows_delete", "DELETE ON shipment_list_rows", "",
                 counts_change("shipment_list_counts", kShipmentCountColumns, "OLD", -1) + shipment_search_remove);
  sql += trigger("shipment_rows_update", "UPDATE ON shipment_list_rows", "",
                 counts_change("shipment_list_counts", kShipmentCountColumns, "OLD", -1) +
                     counts_change("shipment_list_counts", kShipmentCountColumns, "NEW", 1) + shipment_search_remove +
                     shipment_search_add);
  return sql;
}

SqlResult<bool> current_set_present(sqlite3* connection) {
  auto statement =
      TRY(Statement::prepare(connection, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = ?1"));
  TRY_STATUS(statement.bind_all(kSentinelTrigger));
  TRY(statement.step());
  return TRY(row_get_i64(statement.row(), 0)) == 1;
}

SqlStatus drop_previous_set(sqlite3* connection) {
  auto statement = TRY(Statement::prepare(
      connection,
      "SELECT type, name FROM sqlite_master WHERE (type = 'trigger' AND name LIKE 'list\\_%' ESCAPE '\\') "
      "OR (type = 'table' AND name IN ('order_list_dirty', 'order_list_rows', 'order_list_counts', "
      "'shipment_list_rows', 'shipment_list_counts', 'order_list_search', 'shipment_list_search', "
      "'order_list_days', 'order_list_lines', 'order_list_waiting'))"));
  std::vector<std::string> drops;
  while (TRY(statement.step())) {
    auto type = TRY(row_get_string(statement.row(), 0));
    auto name = TRY(row_get_string(statement.row(), 1));
    drops.push_back((type == "trigger" ? "DROP TRIGGER IF EXISTS \"" : "DROP TABLE IF EXISTS \"") + name + "\"");
  }
  for (const auto& drop : drops) TRY_STATUS(db_exec(connection, drop));
  return {};
}

}  // namespace

SqlStatus db_ensure_list_tables(Database& database) {
  auto locked = db_lock_connection_or_fault(database, kMigrationLockFault);
  sqlite3* connection = locked.connection;
  TRY_STATUS(db_exec(connection, kSupportIndexes));
  if (TRY(current_set_present(connection))) return db_exec(connection, kLaterListIndexes);
  auto transaction = TRY(Transaction::begin(connection));
  TRY_STATUS(drop_previous_set(connection));
  TRY_STATUS(db_exec(connection, kTables));
  TRY_STATUS(db_exec(connection, kLaterListIndexes));
  TRY_STATUS(db_exec(connection, triggers_sql()));
  TRY_STATUS(db_exec(connection, refresh_sql("SELECT id FROM orders")));
  return transaction.commit();
}

SqlStatus db_refresh_list_tables(sqlite3* connection) {
  if (TRY(db_query_i64(connection, "SELECT EXISTS (SELECT 1 FROM order_list_dirty)")) == 0) return {};
  auto transaction = TRY(Transaction::begin(connection));
  TRY_STATUS(
      db_exec(connection, refresh_sql("SELECT order_id FROM order_list_dirty") + "DELETE FROM order_list_dirty;"));
  return transaction.commit();
}

SqlResult<bool> db_refresh_list_tables_step(sqlite3* connection, std::size_t max_orders) {
  max_orders = std::max<std::size_t>(max_orders, 1);
  // The step takes the marks up to the id of the `max_orders`-th lowest one
  // (all of them when fewer remain); within the transaction nothing but the
  // step writes the marks, so every statement below sees the same set.
  auto transaction = TRY(Transaction::begin(connection));
  std::int64_t bound = INT64_MAX;
  {
    auto statement = TRY(Statement::prepare_cached(
        connection, "SELECT order_id FROM order_list_dirty ORDER BY order_id LIMIT 1 OFFSET ?1"));
    TRY_STATUS(statement.bind_i64(1, static_cast<std::int64_t>(max_orders - 1)));
    if (TRY(statement.step())) bound = TRY(row_get_i64(statement.row(), 0));
  }
  // Kept compiled: a synchronisation runs them after every batch, and
  // compiling them (with the counts triggers they fire) costs as much as
  // running them for a batch.
  static const std::vector<std::string> kStepStatements = [] {
    std::vector<std::string> statements;
    std::string sql = refresh_sql("SELECT order_id FROM order_list_dirty WHERE order_id <= ?1") +
                      "DELETE FROM order_list_dirty WHERE order_id <= ?1;\n";
    for (std::size_t from = 0; from < sql.size();) {
      std::size_t end = sql.find(";\n", from);
      if (end == std::string::npos) end = sql.size();
      std::string statement = sql.substr(from, end - from);
      if (statement.find_first_not_of(" \n") != std::string::npos) statements.push_back(std::move(statement));
      from = end + 2;
    }
    return statements;
  }();
  for (const auto& text : kStepStatements) {
    auto statement = TRY(Statement::prepare_cached(connection, text));
    TRY_STATUS(statement.bind_i64(1, bound));
    TRY(statement.execute());
  }
  const bool more = TRY(db_query_i64(connection, "SELECT EXISTS (SELECT 1 FROM order_list_dirty)")) != 0;
  TRY_STATUS(transaction.commit());
  return more;
}

SqlResult<bool> db_trigram_search_narrows(sqlite3* connection, ListSearch search, std::string_view match) {
  const bool orders = search == ListSearch::Orders;
  std::int64_t rows = 0;
  {
    auto statement =
        TRY(Statement::prepare_cached(connection, orders ? "SELECT COALESCE(SUM(n), 0) FROM order_list_counts"
                                                         : "SELECT COALESCE(SUM(n), 0) FROM shipment_list_counts"));
    if (TRY(statement.step())) rows = TRY(row_get_i64(statement.row(), 0));
  }
  // The index's matches counted up to one past the bound: a text that
  // most rows hold stops the count early.
  const std::int64_t bound = rows / kTrigramShare;
  auto statement = TRY(Statement::prepare_cached(
      connection, orders ? "SELECT COUNT(*) FROM (SELECT rowid FROM order_list_search WHERE order_list_search MATCH "
                           "?1 LIMIT ?2)"
                         : "SELECT COUNT(*) FROM (SELECT rowid FROM shipment_list_search WHERE shipment_list_search "
                           "MATCH ?1 LIMIT ?2)"));
  TRY_STATUS(statement.bind_all(match, bound + 1));
  if (!TRY(statement.step())) return false;
  return TRY(row_get_i64(statement.row(), 0)) <= bound;
}

void db_catch_up_list_tables(Database& database) {
  for (;;) {
    auto locked = database.lock();
    if (locked.poisoned()) {
      app_log("WARN", "db.list_tables", "catch_up_skipped reason=poisoned_lock");
      return;
    }
    auto more = db_refresh_list_tables_step(locked.connection, kListRefreshStepOrders);
    if (!more) {
      app_log("WARN", "db.list_tables", "catch_up_failed detail=" + more.error().message);
      return;
    }
    if (!*more) return;
  }
}

}  // namespace kx
