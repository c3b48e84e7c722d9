#include "domain/maintenance/purge.h"

#include <array>

#include "db/settings.h"
#include "db/statement.h"
#include "domain/maintenance/maintenance_files.h"
#include "domain/maintenance/sql_steps.h"
#include "lib/app_context.h"

namespace kx {

using maintenance::CollectKeys;
using maintenance::Savepoint;

namespace {

// The statements of the cascade, prepared once per call and reused for
// every order of the list. Order: shipment links and shipments, then the
// rows hanging off the order, then the order, then the detail rows it
// pointed to (their foreign keys only clear the order's reference).
constexpr std::string_view kOrderDetails =
    "SELECT buyer_id, delivery_id, invoice_id, pickup_id, payment_detail_id "
    "FROM orders WHERE id = ?1 AND owner = ?2";
constexpr std::string_view kDeletePickupLinks =
    "DELETE FROM pickup_shipments "
    "WHERE EXISTS ("
    "SELECT 1 FROM shipments s "
    "WHERE s.provider = pickup_shipments.provider "
    "AND s.external_shipment_id = pickup_shipments.external_shipment_id "
    "AND s.owner = ?1 AND s.order_db_id = ?2"
    ")";
constexpr std::string_view kDeleteShipments = "DELETE FROM shipments WHERE owner = ?1 AND order_db_id = ?2";
constexpr std::array<std::string_view, 3> kDeleteOrderChildren = {
    "DELETE FROM order_delivery_overrides WHERE order_db_id = ?1",
    "DELETE FROM order_items WHERE order_db_id = ?1",
    "DELETE FROM order_platform_params WHERE order_db_id = ?1",
};
constexpr std::string_view kDeleteOrder = "DELETE FROM orders WHERE id = ?1 AND owner = ?2";
// In the column order of kOrderDetails.
constexpr std::array<std::string_view, 5> kDeleteDetails = {
    "DELETE FROM buyers WHERE id = ?1",        "DELETE FROM delivery WHERE id = ?1",
    "DELETE FROM invoices WHERE id = ?1",      "DELETE FROM pickup_details WHERE id = ?1",
    "DELETE FROM payment_details WHERE id = ?1",
};

constexpr std::string_view kReadKey = "maintenance.order_delete.read";
constexpr std::string_view kDeleteKey = "maintenance.order_delete.delete";

Result<Statement> prepare(sqlite3* connection, std::string_view sql, std::string_view event) {
  return db_result(Statement::prepare(connection, sql), event);
}

template <class... Args>
Result<int> run(Statement& statement, std::string_view event, const Args&... values) {
  TRY_STATUS(db_result(statement.bind_all(values...), event));
  return db_result(statement.execute(), event);
}

struct CascadeStatements {
  Statement details, pickup_links, shipments, order;
  std::vector<Statement> children, detail_rows;
};

Result<CascadeStatements> prepare_cascade(sqlite3* connection) {
  CascadeStatements s{TRY(prepare(connection, kOrderDetails, kReadKey)),
                      TRY(prepare(connection, kDeletePickupLinks, kDeleteKey)),
                      TRY(prepare(connection, kDeleteShipments, kDeleteKey)),
                      TRY(prepare(connection, kDeleteOrder, kDeleteKey)),
                      {},
                      {}};
  for (std::string_view sql : kDeleteOrderChildren) s.children.push_back(TRY(prepare(connection, sql, kDeleteKey)));
  for (std::string_view sql : kDeleteDetails) s.detail_rows.push_back(TRY(prepare(connection, sql, kDeleteKey)));
  return s;
}

// The detail-row ids the order holds, or absent when the owner has no such order.
Result<std::optional<std::array<std::optional<std::int64_t>, 5>>> read_details(Statement& statement,
                                                                                std::int64_t id,
                                                                                std::string_view owner) {
  TRY_STATUS(db_result(statement.bind_all(id, owner), kReadKey));
  auto has_row = statement.step();
  if (!has_row || !*has_row) {
    statement.reset();
    if (!has_row) return fail(app_error_from_sqlite(kReadKey, std::move(has_row).error()));
    return std::nullopt;
  }
  std::array<std::optional<std::int64_t>, 5> details;
  for (int column = 0; column < 5; ++column) {
    auto value = row_get_opt_i64(statement.row(), column);
    if (!value) {
      statement.reset();
      return fail(app_error_from_sqlite(kReadKey, std::move(value).error()));
    }
    details[static_cast<size_t>(column)] = *value;
  }
  statement.reset();
  return details;
}

}  // namespace

Result<std::uint64_t> order_delete_with_dependents(sqlite3* connection, std::string_view owner,
                                                   const std::vector<std::int64_t>& order_ids) {
  if (order_ids.empty()) return 0;
  auto savepoint = TRY(Savepoint::begin(connection, "order_delete", "maintenance.order_delete.begin"));
  auto s = TRY(prepare_cascade(connection));
  std::uint64_t removed = 0;
  for (std::int64_t id : order_ids) {
    auto details = TRY(read_details(s.details, id, owner));
    if (!details) continue;
    TRY(run(s.pickup_links, kDeleteKey, owner, id));
    TRY(run(s.shipments, kDeleteKey, owner, id));
    for (Statement& child : s.children) TRY(run(child, kDeleteKey, id));
    if (TRY(run(s.order, kDeleteKey, id, owner)) > 0) removed += 1;
    for (size_t index = 0; index < details->size(); ++index) {
      if ((*details)[index]) TRY(run(s.detail_rows[index], kDeleteKey, *(*details)[index]));
    }
  }
  TRY_STATUS(savepoint.release("maintenance.order_delete.commit"));
  return removed;
}

namespace maintenance {

void checkpoint_wal(sqlite3* connection) { (void)db_exec(connection, "PRAGMA wal_checkpoint(TRUNCATE)"); }

void compact_database(sqlite3* connection) {
  (void)db_exec(connection, "VACUUM");
  checkpoint_wal(connection);
}

}  // namespace maintenance

namespace {

// The owner's rows outside the orders, children before parents. Two
// self-references are cut first, since a parent and its child removed by
// one statement would trip their RESTRICT keys: corrections pointing at the
// invoice they correct, and warehouse places inside other places.
constexpr std::array<std::string_view, 22> kPurgeAllStatements = {
    "DELETE FROM customer_return_items WHERE return_id IN (SELECT id FROM customer_returns WHERE owner = ?1)",
    "DELETE FROM return_stock_receipts WHERE return_id IN (SELECT id FROM customer_returns WHERE owner = ?1)",
    "DELETE FROM customer_returns WHERE owner = ?1",
    "DELETE FROM sales_invoice_items WHERE invoice_id IN (SELECT id FROM sales_invoices WHERE owner = ?1)",
    "DELETE FROM invoice_attachments WHERE owner = ?1",
    "DELETE FROM invoice_ksef_events WHERE owner = ?1",
    "UPDATE sales_invoices SET corrected_invoice_id = NULL WHERE owner = ?1 AND corrected_invoice_id IS NOT NULL",
    "DELETE FROM sales_invoices WHERE owner = ?1",
    "DELETE FROM invoice_number_sequences WHERE owner = ?1",
    "DELETE FROM offers WHERE owner = ?1",
    "DELETE FROM offer_image_cache WHERE owner = ?1",
    "DELETE FROM commerce_events WHERE owner = ?1",
    "DELETE FROM integration_outbox WHERE owner = ?1",
    "DELETE FROM pickup_shipments WHERE pickup_db_id IN (SELECT id FROM pickups WHERE owner = ?1)",
    "DELETE FROM pickups WHERE owner = ?1",
    "DELETE FROM stock_history WHERE owner = ?1",
    "DELETE FROM stock_product_locations WHERE owner = ?1",
    "DELETE FROM stock_product_offers WHERE owner = ?1",
    "DELETE FROM stock_products WHERE owner = ?1",
    "UPDATE stock_locations SET parent_id = NULL WHERE owner = ?1 AND parent_id IS NOT NULL",
    "DELETE FROM stock_locations WHERE owner = ?1",
    "DELETE FROM shipments WHERE owner = ?1",
};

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

  maintenance::checkpoint_wal(connection);
  auto size_before = static_cast<std::int64_t>(file_size_or_zero(data_dir / kDatabaseFileName));

  PurgeResult result;
  std::vector<std::string> label_paths;
  {
    auto savepoint = TRY(Savepoint::begin(connection, "purge_all", "maintenance.purge_all.begin"));
    auto order_ids = TRY(maintenance::collect_ids(
        connection, "SELECT id FROM orders WHERE owner = ?1",
        CollectKeys{"maintenance.prepare_all_orders", "maintenance.query_all_orders", "maintenance.read_all_orders"},
        owner));
    label_paths = TRY(maintenance::collect_texts(
        connection, kOwnerLabelPaths,
        CollectKeys{"maintenance.prepare_labels", "maintenance.query_labels", "maintenance.read_labels"}, owner));
    result.orders = TRY(order_delete_with_dependents(connection, owner, order_ids));
    for (std::string_view sql : kPurgeAllStatements)
      TRY(db_result(db_execute(connection, sql, owner), "maintenance.purge_all.delete"));
    TRY_STATUS(savepoint.release("maintenance.purge_all.commit"));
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
  auto savepoint = TRY(Savepoint::begin(connection, "stock_links", "maintenance.stock_links.begin"));
  auto product_ids = TRY(maintenance::collect_ids(
      connection,
      "SELECT DISTINCT product_id FROM stock_product_offers WHERE owner = ?1 AND marketplace = ?2 AND account = ?3",
      CollectKeys{"maintenance.stock_links.prepare", "maintenance.stock_links.query", "maintenance.stock_links.read"},
      owner, marketplace, account));
  TRY(db_result(db_execute(connection,
                           "DELETE FROM stock_product_offers WHERE owner = ?1 AND marketplace = ?2 AND account = ?3",
                           owner, marketplace, account),
                kDeleteKey));
  std::uint64_t removed = 0;
  for (std::int64_t product_id : product_ids) {
    auto remaining =
        TRY(db_result(db_query_i64(connection, "SELECT COUNT(*) FROM stock_product_offers WHERE product_id = ?1",
                                   product_id),
                      "maintenance.stock_links.count"));
    if (remaining > 0) continue;
    // One product at a time: a product that a foreign key still protects
    // (a return's stock receipt) keeps its history and placements too.
    auto product = TRY(Savepoint::begin(connection, "stock_product", "maintenance.stock_links.begin"));
    auto history = db_execute(connection, "DELETE FROM stock_history WHERE product_id = ?1", product_id);
    auto locations =
        history ? db_execute(connection, "DELETE FROM stock_product_locations WHERE product_id = ?1", product_id)
                : history;
    auto card = locations ? db_execute(connection, "DELETE FROM stock_products WHERE id = ?1 AND owner = ?2",
                                       product_id, owner)
                          : locations;
    if (!card) {
      if (!card.error().is_constraint()) return fail(app_error_from_sqlite(kDeleteKey, std::move(card).error()));
      product.rollback();
      continue;
    }
    TRY_STATUS(product.release("maintenance.stock_links.commit"));
    if (*card > 0) removed += 1;
  }
  TRY_STATUS(savepoint.release("maintenance.stock_links.commit"));
  return removed;
}

}  // namespace kx
