/*
 * Each repair looks for its flag in app_settings, does nothing when it is set, and otherwise
 * writes the new rows before the flag, so an interrupted run is repeated. The two moves out of
 * JSON columns first collect the old rows through the shared readers, then write rows and flag in
 * one transaction. The stock copy and the purge open no transaction of their own; the purge logs a
 * failed statement and goes on, while the others return the first failed write.
 */
#include "db/repairs.h"

#include <string>

#include "db/migrate.h"
#include "db/readers.h"
#include "db/statement.h"
#include "db/values.h"
#include "support/log.h"
#include "support/time.h"

namespace kx {
namespace {

// True when the flag row exists with a non-NULL value; a failed query counts
// as not set.
bool flag_has_value(sqlite3* connection, std::string_view sql, std::string_view key = {}) {
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return false;
  if (!key.empty() && !statement->bind_all(key)) return false;
  auto has_row = statement->step();
  if (!has_row || !*has_row) return false;
  return sqlite3_column_type(statement->raw(), 0) != SQLITE_NULL;
}

// A line of the orphan purge in the application log.
void log_repair_line(std::string_view level, std::string message) { app_log(level, "db.repairs", std::move(message)); }

// The shipment id of an element of a legacy carrier list: a JSON string as
// it is, any other value as its compact JSON text without leading and
// trailing '"'.
std::string legacy_shipment_id(const nlohmann::json& value) {
  // The JSON string "77" and the number 77 both end as the text 77, so either form names the same
  // shipment. Strings skip dump(), which would add quotes and escapes.
  if (value.is_string()) return value.get<std::string>();
  std::string text = value.dump();
  size_t start = text.find_first_not_of('"');
  if (start == std::string::npos) return std::string();
  size_t end = text.find_last_not_of('"');
  return text.substr(start, end - start + 1);
}

std::optional<std::string> string_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

SqlStatus move_order_shipments(sqlite3* connection, const std::vector<LegacyOrderShipmentRefsRow>& orders,
                               const std::string& now) {
  auto allegro = TRY(Statement::prepare(
      connection,
      "INSERT OR IGNORE INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id, status, "
      "created_at) VALUES (?1, ?2, ?3, 'allegro_wza', ?4, 'CREATED', ?5)"));
  auto carrier = TRY(Statement::prepare(
      connection,
      "INSERT OR IGNORE INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id, "
      "tracking_number, label_path, status, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'CREATED', ?8)"));
  auto shipped = TRY(Statement::prepare(connection, "UPDATE orders SET local_status = 'SHIPPED' WHERE id = ?1"));

  for (const auto& order : orders) {
    // Set once an insert ran without error, even if OR IGNORE found the row already there, so a
    // shipment known beforehand still marks the order SHIPPED.
    bool inserted = false;
    if (order.shipment_ids) {
      for (const auto& id : parse_string_list_or_empty(*order.shipment_ids)) {
        TRY_STATUS(allegro.bind_all(order.owner, order.id, order.marketplace, id, now));
        TRY(allegro.execute());
        inserted = true;
      }
    }
    // Used for the inpost_shipments list; ids from shipment_ids go in as allegro_wza whatever the
    // marketplace. Marketplace erli gives provider erli, while an empty marketplace gives
    // inpost_shipx.
    std::string_view provider = order.marketplace == "inpost_merchant" ? "inpost_merchant"
                                : order.marketplace == "erli"          ? "erli"
                                                                       : "inpost_shipx";
    if (order.inpost_shipments) {
      auto list = json_parse_bounded(*order.inpost_shipments);
      // Text that does not parse or is no array is passed over, so one damaged column does not
      // stop the whole move.
      if (list && list->is_array()) {
        for (const auto& element : *list) {
          if (!element.is_object() || !element.contains("id")) continue;
          TRY_STATUS(carrier.bind_all(order.owner, order.id, order.marketplace, provider,
                                      legacy_shipment_id(element.at("id")), string_member(element, "tracking"),
                                      string_member(element, "labelPath"), now));
          TRY(carrier.execute());
          inserted = true;
        }
      }
    }
    // One update per order after both lists; an order that listed no usable shipment keeps its
    // local_status.
    if (inserted) {
      TRY_STATUS(shipped.bind_all(order.id));
      TRY(shipped.execute());
    }
  }
  return {};
}

}  // namespace

SqlStatus repair_shipments_from_orders(sqlite3* connection) {
  if (flag_has_value(connection, "SELECT value FROM app_settings WHERE key = 'shipments_migrated_v1'")) return {};
  // The reader takes owner and marketplace as required text and fails on NULL, so COALESCE turns
  // NULL into an empty string; the two list columns may stay NULL.
  auto select = TRY(Statement::prepare(connection,
                                       "SELECT id, COALESCE(owner, ''), COALESCE(marketplace, ''), "
                                       "shipment_ids, inpost_shipments FROM orders"));
  auto orders = TRY(db_read_legacy_order_shipment_refs(select));
  std::string now = rfc3339_utc_now();
  auto transaction = TRY(Transaction::begin(connection));
  TRY_STATUS(move_order_shipments(connection, orders, now));
  // The flag shares the transaction with the shipments, so both become permanent at the commit or
  // neither does.
  TRY(db_execute(connection, "INSERT INTO app_settings (key, value) VALUES ('shipments_migrated_v1', ?1)", now));
  return transaction.commit();
}

SqlStatus repair_pickup_shipments(sqlite3* connection) {
  if (flag_has_value(connection, "SELECT value FROM app_settings WHERE key = ?1", "pickups_migrated_v1")) return {};
  auto select =
      TRY(Statement::prepare(connection, "SELECT id, COALESCE(provider, 'legacy'), shipment_ids FROM pickups"));
  auto pickups = TRY(db_read_legacy_pickup_refs(select));
  auto transaction = TRY(Transaction::begin(connection));
  auto insert = TRY(Statement::prepare(
      connection,
      "INSERT OR IGNORE INTO pickup_shipments (pickup_db_id, provider, external_shipment_id) VALUES (?1, ?2, ?3)"));
  for (const auto& pickup : pickups) {
    if (!pickup.shipment_ids) continue;
    for (const auto& id : parse_string_list_or_empty(*pickup.shipment_ids)) {
      TRY_STATUS(insert.bind_all(pickup.id, pickup.provider, id));
      TRY(insert.execute());
    }
  }
  // Written even when no pickup had a list, so later starts skip the scan.
  TRY(db_execute(connection, "INSERT OR REPLACE INTO app_settings (key, value) VALUES (?1, ?2)", "pickups_migrated_v1",
                 rfc3339_utc_now()));
  return transaction.commit();
}

SqlStatus repair_stock_placements(sqlite3* connection) {
  auto has_settings = db_query_i64(
      connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'app_settings')");
  if (!has_settings || *has_settings != 1) return {};
  auto done = db_query_i64(connection, "SELECT EXISTS(SELECT 1 FROM app_settings WHERE key = 'stock_placements_v1')");
  // Here the row's existence is enough, even with a NULL value, unlike in flag_has_value. If this
  // query fails the copy goes ahead, and OR IGNORE passes over places already stored.
  if (done && *done == 1) return {};
  // The first stock step of a start runs before the add-column steps that
  // give an old stock_products its qty and location; the copy then waits for
  // the second stock step of the same start.
  auto columns = TRY(db_table_columns(connection, "stock_products"));
  for (const char* column : {"location", "qty", "archived_at"})
    if (!columns.contains(column)) return {};
  std::string now = rfc3339_utc_now();
  // A location of ' a-1 ' with qty -3 is stored as code A-1 with qty 0. Blank locations and
  // archived products give no row.
  TRY(db_execute(connection,
                 "INSERT OR IGNORE INTO stock_product_locations (owner, product_id, code, qty, updated_at) "
                 "SELECT owner, id, UPPER(TRIM(location)), MAX(qty, 0), ?1 FROM stock_products "
                 "WHERE location IS NOT NULL AND TRIM(location) <> '' AND archived_at IS NULL",
                 now));
  TRY(db_execute(connection,
                 "INSERT INTO app_settings (key, value) VALUES ('stock_placements_v1', ?1) "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                 now));
  return {};
}

void repair_purge_orphans(sqlite3* connection) {
  if (flag_has_value(connection, "SELECT value FROM app_settings WHERE key = 'orphans_purged_v1'")) return;
  static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
      {"buyers", "buyer_id"},
      {"delivery", "delivery_id"},
      {"invoices", "invoice_id"},
      {"pickup_details", "pickup_id"},
      {"payment_details", "payment_detail_id"},
  };
  std::int64_t total = 0;
  for (const auto& [table, column] : kPairs) {
    // The IS NOT NULL filter is essential: with a NULL in the list, 5 NOT IN (1, NULL) is NULL
    // rather than true, and no row would be deleted. Table and column names cannot be bound as
    // parameters, so they are joined in from the fixed pairs above.
    std::string sql = "DELETE FROM " + std::string(table) + " WHERE id NOT IN (SELECT " + std::string(column) +
                      " FROM orders WHERE " + std::string(column) + " IS NOT NULL)";
    auto deleted = db_execute(connection, sql);
    // A failure in one table is logged and the next is still purged; the total counts just the
    // deletes that succeeded.
    if (deleted)
      total += *deleted;
    else
      log_repair_line("WARN", "[MIGRACJA] czyszczenie sierot " + std::string(table) + ": " + deleted.error().message);
  }
  // Without the mark the purge runs again at the next start, where it finds
  // nothing more to delete; the failure is only written out.
  if (auto marked = db_execute(connection,
                               "INSERT INTO app_settings (key, value) VALUES ('orphans_purged_v1', ?1) "
                               "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                               rfc3339_utc_now());
      !marked)
    log_repair_line("WARN", "[MIGRACJA] znacznik czyszczenia sierot: " + marked.error().message);
  // SQLite refuses VACUUM inside a transaction, so the caller must not hold one open here. It runs
  // even when no row was deleted.
  if (auto vacuum = db_exec(connection, "VACUUM"); !vacuum)
    log_repair_line("WARN", "[MIGRACJA] VACUUM po czyszczeniu sierot: " + vacuum.error().message);
  if (total > 0)
    log_repair_line("INFO", "[MIGRACJA] usunięto " + std::to_string(total) + " osieroconych wierszy-satelitów");
}

}  // namespace kx
