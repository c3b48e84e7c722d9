#include "domain/maintenance/purge.h"

#include <array>

#include "db/checkpointer.h"
#include "db/settings.h"
#include "db/statement.h"
#include "domain/integration_state/integration_accounts.h"
#include "domain/maintenance/maintenance_files.h"
#include "domain/maintenance/sql_steps.h"
#include "lib/app_context.h"

namespace kx {

using maintenance::CollectKeys;

namespace {

// The cascade works on sets: the listed ids that are orders of the owner go
// into a temporary table, and each step is one statement over that set.
// Foreign-key actions are carried out by the statements themselves (see
// ForeignKeysOff), so the order of the steps is the order of the keys:
// shipment links and shipments, the rows hanging off the order, the
// references that only clear, the order, then the detail rows it pointed to
// and any reference to those.
constexpr std::string_view kCreateSets =
    "CREATE TEMP TABLE IF NOT EXISTS maintenance_order_ids (id INTEGER PRIMARY KEY);"
    "CREATE TEMP TABLE IF NOT EXISTS maintenance_detail_ids ("
    "kind INTEGER NOT NULL, id INTEGER NOT NULL, PRIMARY KEY (kind, id)) WITHOUT ROWID;"
    "DELETE FROM temp.maintenance_order_ids;"
    "DELETE FROM temp.maintenance_detail_ids;";
constexpr std::string_view kClearSets =
    "DELETE FROM temp.maintenance_order_ids;"
    "DELETE FROM temp.maintenance_detail_ids;";
constexpr std::string_view kAddOrder =
    "INSERT OR IGNORE INTO temp.maintenance_order_ids (id) SELECT id FROM orders WHERE id = ?1 AND owner = ?2";

#define KX_ORDER_SET "(SELECT id FROM temp.maintenance_order_ids)"
// The detail rows the orders hold, by kind: 0 buyers, 1 delivery, 2 invoice
// requests, 3 pickup points, 4 payments.
constexpr std::string_view kCollectDetails =
    "INSERT OR IGNORE INTO temp.maintenance_detail_ids (kind, id) "
    "SELECT 0, buyer_id FROM orders WHERE id IN " KX_ORDER_SET
    " AND buyer_id IS NOT NULL "
    "UNION ALL SELECT 1, delivery_id FROM orders WHERE id IN " KX_ORDER_SET
    " AND delivery_id IS NOT NULL "
    "UNION ALL SELECT 2, invoice_id FROM orders WHERE id IN " KX_ORDER_SET
    " AND invoice_id IS NOT NULL "
    "UNION ALL SELECT 3, pickup_id FROM orders WHERE id IN " KX_ORDER_SET
    " AND pickup_id IS NOT NULL "
    "UNION ALL SELECT 4, payment_detail_id FROM orders WHERE id IN " KX_ORDER_SET " AND payment_detail_id IS NOT NULL";
// With the owner as ?1.
constexpr std::array<std::string_view, 2> kDeleteOwnerShipments = {
    "DELETE FROM pickup_shipments WHERE EXISTS ("
    "SELECT 1 FROM shipments s "
    "WHERE s.provider = pickup_shipments.provider "
    "AND s.external_shipment_id = pickup_shipments.external_shipment_id "
    "AND s.owner = ?1 AND s.order_db_id IN " KX_ORDER_SET ")",
    "DELETE FROM shipments WHERE owner = ?1 AND order_db_id IN " KX_ORDER_SET,
};
// What the ON DELETE CASCADE and SET NULL keys that refer to orders do.
// Shipments are indexed by owner first: the shipments of any owner that
// point at the orders are found owner by owner, the owners walked one index
// step each.
constexpr std::array<std::string_view, 7> kDeleteOrderChildren = {
    "WITH RECURSIVE owners(name) AS (SELECT MIN(owner) FROM shipments UNION ALL "
    "SELECT (SELECT MIN(owner) FROM shipments WHERE owner > owners.name) FROM owners WHERE owners.name IS NOT NULL) "
    "DELETE FROM shipments WHERE owner IN (SELECT name FROM owners WHERE name IS NOT NULL) "
    "AND order_db_id IN " KX_ORDER_SET,
    "DELETE FROM order_delivery_overrides WHERE order_db_id IN " KX_ORDER_SET,
    // The journal of the orders' shipment commands goes with them, as its
    // key says: a purged order is no longer shipped from here.
    "DELETE FROM pending_shipment_commands WHERE order_db_id IN " KX_ORDER_SET,
    "DELETE FROM order_items WHERE order_db_id IN " KX_ORDER_SET,
    "DELETE FROM order_platform_params WHERE order_db_id IN " KX_ORDER_SET,
    "UPDATE sales_invoices SET order_db_id = NULL WHERE order_db_id IN " KX_ORDER_SET,
    "UPDATE customer_returns SET order_db_id = NULL WHERE order_db_id IN " KX_ORDER_SET,
};
// By row id ("+owner" keeps the owner's index out: it would walk every
// order of the owner).
constexpr std::string_view kDeleteOrders = "DELETE FROM orders WHERE +owner = ?1 AND id IN " KX_ORDER_SET;
#undef KX_ORDER_SET

#define KX_DETAIL_SET(kind) "(SELECT id FROM temp.maintenance_detail_ids WHERE kind = " #kind ")"
constexpr std::array<std::string_view, 6> kDeleteDetails = {
    "DELETE FROM buyers WHERE id IN " KX_DETAIL_SET(0),
    "DELETE FROM delivery WHERE id IN " KX_DETAIL_SET(1),
    "DELETE FROM invoices WHERE id IN " KX_DETAIL_SET(2),
    "DELETE FROM pickup_details WHERE id IN " KX_DETAIL_SET(3),
    "DELETE FROM payment_details WHERE id IN " KX_DETAIL_SET(4),
    // The detail rows' SET NULL keys, for another order that shared one.
    "UPDATE orders SET "
    "buyer_id = CASE WHEN buyer_id IN " KX_DETAIL_SET(0) " THEN NULL ELSE buyer_id END, "
    "delivery_id = CASE WHEN delivery_id IN " KX_DETAIL_SET(1) " THEN NULL ELSE delivery_id END, "
    "invoice_id = CASE WHEN invoice_id IN " KX_DETAIL_SET(2) " THEN NULL ELSE invoice_id END, "
    "pickup_id = CASE WHEN pickup_id IN " KX_DETAIL_SET(3) " THEN NULL ELSE pickup_id END, "
    "payment_detail_id = CASE WHEN payment_detail_id IN " KX_DETAIL_SET(4) " THEN NULL ELSE payment_detail_id END "
    "WHERE buyer_id IN " KX_DETAIL_SET(0) " OR delivery_id IN " KX_DETAIL_SET(1) " OR invoice_id IN " KX_DETAIL_SET(2)
    " OR pickup_id IN " KX_DETAIL_SET(3) " OR payment_detail_id IN " KX_DETAIL_SET(4),
};
#undef KX_DETAIL_SET

constexpr std::string_view kReadKey = "maintenance.order_delete.read";
constexpr std::string_view kDeleteKey = "maintenance.order_delete.delete";

template <class... Args>
Result<int> execute(sqlite3* connection, std::string_view sql, std::string_view event, const Args&... values) {
  return db_result(db_execute(connection, sql, values...), event);
}

}  // namespace

namespace maintenance {

ForeignKeysOff::ForeignKeysOff(sqlite3* connection) {
  // The setting cannot change inside a transaction; there the keys stay on
  // and simply repeat what the statements already did.
  if (sqlite3_get_autocommit(connection) == 0) return;
  auto enabled = db_query_i64(connection, "PRAGMA foreign_keys");
  if (!enabled || *enabled == 0) return;
  if (db_exec(connection, "PRAGMA foreign_keys = OFF")) connection_ = connection;
}

ForeignKeysOff::~ForeignKeysOff() {
  // Foreign keys are set only outside a transaction, where this cannot
  // fail but on a broken connection; the next command's statements then
  // fail and report it.
  if (connection_) warn_if_failed(db_exec(connection_, "PRAGMA foreign_keys = ON"), "maintenance.foreign_keys.restore");
}

}  // namespace maintenance

Result<std::uint64_t> order_delete_with_dependents(sqlite3* connection, std::string_view owner,
                                                   const std::vector<std::int64_t>& order_ids) {
  if (order_ids.empty()) return 0;
  maintenance::ForeignKeysOff keys_off(connection);
  auto savepoint = TRY(db_result(Transaction::begin(connection), "maintenance.order_delete.begin"));
  TRY_STATUS(db_result(db_exec(connection, kCreateSets), kReadKey));
  {
    auto add = TRY(db_result(Statement::prepare(connection, kAddOrder), kReadKey));
    for (std::int64_t id : order_ids) {
      TRY_STATUS(db_result(add.bind_all(id, owner), kReadKey));
      TRY(db_result(add.execute(), kReadKey));
    }
  }
  TRY(execute(connection, kCollectDetails, kReadKey));
  for (std::string_view sql : kDeleteOwnerShipments) TRY(execute(connection, sql, kDeleteKey, owner));
  for (std::string_view sql : kDeleteOrderChildren) TRY(execute(connection, sql, kDeleteKey));
  auto removed = static_cast<std::uint64_t>(TRY(execute(connection, kDeleteOrders, kDeleteKey, owner)));
  for (std::string_view sql : kDeleteDetails) TRY(execute(connection, sql, kDeleteKey));
  TRY_STATUS(db_result(db_exec(connection, kClearSets), kDeleteKey));
  TRY_STATUS(db_result(savepoint.commit(), "maintenance.order_delete.commit"));
  return removed;
}

namespace maintenance {

// A checkpoint that cannot run (a reader holds the log) leaves the log for
// the next checkpoint; the purge itself is already committed.
void checkpoint_wal(sqlite3* connection) {
  warn_if_failed(db_exec(connection, "PRAGMA wal_checkpoint(TRUNCATE)"), "maintenance.checkpoint");
}

void compact_database(sqlite3* connection) {
  {
    MappedReads mapped(connection);
    // A compaction that cannot run leaves the freed pages for later reuse;
    // the purge itself is already committed.
    warn_if_failed(db_exec(connection, "VACUUM"), "maintenance.compact");
  }
  checkpoint_wal(connection);
}

}  // namespace maintenance

namespace {

// The owner's rows outside the orders, children before parents. The keys
// are off (ForeignKeysOff), so the children a CASCADE key would take are
// named by their parent as well as by owner. Two self-references are cut
// first, since with the keys on a parent and its child removed by one
// statement trip their RESTRICT key: corrections pointing at the invoice
// they correct, and warehouse places inside other places.
#define KX_OWNER_RETURNS "(SELECT id FROM customer_returns WHERE owner = ?1)"
#define KX_OWNER_INVOICES "(SELECT id FROM sales_invoices WHERE owner = ?1)"
#define KX_OWNER_PRODUCTS "(SELECT id FROM stock_products WHERE owner = ?1)"
constexpr std::array<std::string_view, 22> kPurgeAllStatements = {
    "DELETE FROM customer_return_items WHERE return_id IN " KX_OWNER_RETURNS,
    "DELETE FROM return_stock_receipts WHERE return_id IN " KX_OWNER_RETURNS,
    "DELETE FROM customer_returns WHERE owner = ?1",
    "DELETE FROM sales_invoice_items WHERE invoice_id IN " KX_OWNER_INVOICES,
    "DELETE FROM invoice_attachments WHERE owner = ?1 OR invoice_id IN " KX_OWNER_INVOICES,
    "DELETE FROM invoice_ksef_events WHERE owner = ?1 OR invoice_id IN " KX_OWNER_INVOICES,
    "UPDATE sales_invoices SET corrected_invoice_id = NULL WHERE owner = ?1 AND corrected_invoice_id IS NOT NULL",
    "DELETE FROM sales_invoices WHERE owner = ?1",
    "DELETE FROM invoice_number_sequences WHERE owner = ?1",
    "DELETE FROM offers WHERE owner = ?1",
    "DELETE FROM offer_image_cache WHERE owner = ?1",
    "DELETE FROM commerce_events WHERE owner = ?1",
    "DELETE FROM integration_outbox WHERE owner = ?1",
    "DELETE FROM pickup_shipments WHERE pickup_db_id IN (SELECT id FROM pickups WHERE owner = ?1)",
    "DELETE FROM pickups WHERE owner = ?1",
    "DELETE FROM stock_history WHERE owner = ?1 OR product_id IN " KX_OWNER_PRODUCTS,
    "DELETE FROM stock_product_locations WHERE owner = ?1 OR product_id IN " KX_OWNER_PRODUCTS,
    "DELETE FROM stock_product_offers WHERE owner = ?1 OR product_id IN " KX_OWNER_PRODUCTS,
    "DELETE FROM stock_products WHERE owner = ?1",
    "UPDATE stock_locations SET parent_id = NULL WHERE owner = ?1 AND parent_id IS NOT NULL",
    "DELETE FROM stock_locations WHERE owner = ?1",
    "DELETE FROM shipments WHERE owner = ?1",
};

// Rows of other owners that a RESTRICT key lets keep one of the owner's rows:
// a stock receipt of another owner's return, another owner's correction, a
// place of another owner inside one of the owner's places. The purge keeps
// everything then, as the keys would have made it.
constexpr std::string_view kProtectedRows =
    "SELECT "
    "(SELECT COUNT(*) FROM return_stock_receipts WHERE product_id IN " KX_OWNER_PRODUCTS
    " AND return_id NOT IN " KX_OWNER_RETURNS
    ") + "
    "(SELECT COUNT(*) FROM sales_invoices WHERE owner <> ?1 AND corrected_invoice_id IN " KX_OWNER_INVOICES
    ") + "
    "(SELECT COUNT(*) FROM stock_locations WHERE owner <> ?1 AND parent_id IN "
    "(SELECT id FROM stock_locations WHERE owner = ?1))";
#undef KX_OWNER_RETURNS
#undef KX_OWNER_INVOICES
#undef KX_OWNER_PRODUCTS

// Label files of the owner's shipments and return labels, read before their
// rows go.
constexpr std::string_view kOwnerLabelPaths =
    "SELECT label_path FROM shipments WHERE owner = ?1 AND label_path IS NOT NULL AND TRIM(label_path) <> '' "
    "UNION "
    "SELECT return_label_path FROM customer_returns WHERE owner = ?1 "
    "AND return_label_path IS NOT NULL AND TRIM(return_label_path) <> ''";

}  // namespace

Result<PurgeResult> purge_all_local_data(const AppContext& app, Database& database) {
  std::string owner = TRY(account_current_owner(database));
  std::filesystem::path data_dir = TRY(maintenance_data_dir(app));
  auto locked = TRY(db_lock_connection(database, "maintenance.database_lock"));
  sqlite3* connection = locked.connection;

  // No checkpoint but the purge's own (this one and the one after the
  // VACUUM): one between would copy pages the VACUUM replaces.
  CheckpointHold own_checkpoints_only(database, connection);
  maintenance::checkpoint_wal(connection);
  auto size_before = static_cast<std::int64_t>(file_size_or_zero(data_dir / kDatabaseFileName));

  PurgeResult result;
  std::vector<std::string> label_paths;
  {
    maintenance::LargePageCache cache(connection);
    maintenance::ForeignKeysOff keys_off(connection);
    auto savepoint = TRY(db_result(Transaction::begin(connection), "maintenance.purge_all.begin"));
    if (TRY(db_result(db_query_i64(connection, kProtectedRows, owner), "maintenance.purge_all.protected")) > 0)
      return fail(AppError::database("maintenance.purge_all.protected",
                                     "rows of another owner still refer to this owner's rows"));
    auto order_ids = TRY(maintenance::collect_ids(
        connection, "SELECT id FROM orders WHERE owner = ?1",
        CollectKeys{"maintenance.prepare_all_orders", "maintenance.query_all_orders", "maintenance.read_all_orders"},
        owner));
    label_paths = TRY(maintenance::collect_texts(
        connection, kOwnerLabelPaths,
        CollectKeys{"maintenance.prepare_labels", "maintenance.query_labels", "maintenance.read_labels"}, owner));
    result.orders = TRY(order_delete_with_dependents(connection, owner, order_ids));
    // Every account's next synchronisation reads its first window again, or
    // the orders removed here would never be fetched again.
    TRY_STATUS(
        db_result(integration_state::owner_sync_restart(connection, owner), "maintenance.purge_all.sync_restart"));
    for (std::string_view sql : kPurgeAllStatements)
      TRY(db_result(db_execute(connection, sql, owner), "maintenance.purge_all.delete"));
    TRY_STATUS(db_result(savepoint.commit(), "maintenance.purge_all.commit"));
  }

  result.labels_deleted = remove_label_files(data_dir / kLabelFolderName, label_paths);
  maintenance::compact_database(connection);
  auto size_after = static_cast<std::int64_t>(file_size_or_zero(data_dir / kDatabaseFileName));
  result.freed_bytes = size_before - size_after;
  return result;
}

std::optional<std::pair<std::string, std::string>> integration_platform_login(Database& database,
                                                                              std::string_view owner,
                                                                              std::string_view integration_id) {
  auto locked = database.lock();
  // A broken lock reads as "no such account": the callers then fail with
  // their own not-found code, and nothing is touched.
  if (locked.poisoned()) return std::nullopt;
  auto statement = Statement::prepare(
      locked.connection, "SELECT platform, login FROM integrations WHERE integration_id = ?1 AND owner = ?2");
  if (!statement || !statement->bind_all(integration_id, owner)) return std::nullopt;
  auto has_row = statement->step();
  if (!has_row || !*has_row) return std::nullopt;
  auto platform = row_get_string(statement->row(), 0);
  auto login = row_get_string(statement->row(), 1);
  if (!platform || !login) return std::nullopt;
  return std::pair{std::move(*platform), std::move(*login)};
}

Result<std::uint64_t> purge_account_stock_links(sqlite3* connection, std::string_view owner,
                                                std::string_view marketplace, std::string_view account) {
  constexpr std::string_view kDeleteKey = "maintenance.stock_links.delete";
  auto savepoint = TRY(db_result(Transaction::begin(connection), "maintenance.stock_links.begin"));
  auto product_ids = TRY(maintenance::collect_ids(
      connection,
      "SELECT DISTINCT product_id FROM stock_product_offers WHERE owner = ?1 AND marketplace = ?2 AND account = ?3",
      CollectKeys{"maintenance.stock_links.prepare", "maintenance.stock_links.query", "maintenance.stock_links.read"},
      owner, marketplace, account));
  TRY(db_result(
      db_execute(connection, "DELETE FROM stock_product_offers WHERE owner = ?1 AND marketplace = ?2 AND account = ?3",
                 owner, marketplace, account),
      kDeleteKey));
  std::uint64_t removed = 0;
  for (std::int64_t product_id : product_ids) {
    auto remaining = TRY(db_result(
        db_query_i64(connection, "SELECT COUNT(*) FROM stock_product_offers WHERE product_id = ?1", product_id),
        "maintenance.stock_links.count"));
    if (remaining > 0) continue;
    // One product at a time: a product that a foreign key still protects
    // (a return's stock receipt) keeps its history and placements too.
    auto product = TRY(db_result(Transaction::begin(connection), "maintenance.stock_links.begin"));
    auto history = db_execute(connection, "DELETE FROM stock_history WHERE product_id = ?1", product_id);
    auto locations =
        history ? db_execute(connection, "DELETE FROM stock_product_locations WHERE product_id = ?1", product_id)
                : history;
    auto card =
        locations ? db_execute(connection, "DELETE FROM stock_products WHERE id = ?1 AND owner = ?2", product_id, owner)
                  : locations;
    if (!card) {
      if (!card.error().is_constraint()) return fail(app_error_from_sqlite(kDeleteKey, std::move(card).error()));
      product.rollback();
      continue;
    }
    TRY_STATUS(db_result(product.commit(), "maintenance.stock_links.commit"));
    if (*card > 0) removed += 1;
  }
  TRY_STATUS(db_result(savepoint.commit(), "maintenance.stock_links.commit"));
  return removed;
}

}  // namespace kx
