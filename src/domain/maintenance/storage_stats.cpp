#include "domain/maintenance/storage_stats.h"

#include <array>
#include <string_view>

#include "db/settings.h"
#include "db/statement.h"
#include "domain/maintenance/maintenance_files.h"
#include "lib/app_context.h"

namespace kx {

namespace {

// In the order of the reply's fields, each with the owner as ?1.
constexpr std::array<std::string_view, 7> kOwnerCounts = {
    "SELECT COUNT(*) FROM orders WHERE owner = ?1",
    "SELECT COUNT(*) FROM order_items oi JOIN orders o ON o.id = oi.order_db_id WHERE o.owner = ?1",
    "SELECT COUNT(*) FROM shipments WHERE owner = ?1",
    "SELECT COUNT(*) FROM offers WHERE owner = ?1",
    "SELECT COUNT(*) FROM customer_returns WHERE owner = ?1",
    "SELECT COUNT(*) FROM sales_invoices WHERE owner = ?1",
    "SELECT COUNT(*) FROM stock_products WHERE owner = ?1",
};

// An order's time is the earliest purchase time of its lines, or, without
// one, the marketplace's last-change time; compared as stored text.
constexpr std::string_view kOldestOrder =
    "SELECT MIN(COALESCE("
    "(SELECT MIN(oi.bought_at) FROM order_items oi WHERE oi.order_db_id = o.id),"
    "o.external_updated_at)) FROM orders o WHERE o.owner = ?1";

// dbstat in its aggregate form: one row per b-tree with its pages summed,
// the same figures as one row per page at a fraction of the work.
constexpr std::string_view kTopTables =
    "SELECT COALESCE(m.tbl_name, d.name) AS tbl, SUM(d.pgsize) AS bytes "
    "FROM dbstat('main', 1) d "
    "LEFT JOIN sqlite_master m ON m.name = d.name "
    "GROUP BY tbl "
    "ORDER BY bytes DESC "
    "LIMIT 8";

Result<std::optional<std::string>> oldest_order_time(sqlite3* connection, std::string_view owner) {
  constexpr std::string_view kKey = "maintenance.oldest_order";
  auto statement = TRY(db_result(Statement::prepare(connection, kOldestOrder), kKey));
  TRY_STATUS(db_result(statement.bind_all(owner), kKey));
  if (!TRY(db_result(statement.step(), kKey))) return std::nullopt;
  return db_result(row_get_opt_string(statement.row(), 0), kKey);
}

}  // namespace

std::vector<TableSize> storage_top_tables(sqlite3* connection) {
  std::vector<TableSize> tables;
  auto statement = Statement::prepare(connection, kTopTables);
  if (!statement || sqlite3_bind_parameter_count(statement->raw()) != 0) return tables;
  for (;;) {
    auto has_row = statement->step();
    if (!has_row || !*has_row) break;
    auto name = row_get_string(statement->row(), 0);
    auto bytes = row_get_opt_i64(statement->row(), 1);
    if (!name || !bytes) continue;
    tables.push_back(TableSize{std::move(*name), bytes->value_or(0)});
  }
  return tables;
}

Result<StorageStats> get_storage_stats(const AppContext& app, Database& database) {
  std::string owner = TRY(account_current_owner(database));
  std::filesystem::path data_dir = TRY(maintenance_data_dir(app));
  StorageStats stats;
  // Without the lock: the folder is not the database's, and the figures of a
  // moment later may differ slightly.
  FolderUsage labels = folder_usage(data_dir / kLabelFolderName);
  stats.labels_bytes = labels.bytes;
  stats.labels_files = labels.files;

  auto locked = TRY(db_lock_connection(database, "maintenance.database_lock"));
  stats.db_bytes = file_size_or_zero(data_dir / kDatabaseFileName);
  stats.wal_bytes = file_size_or_zero(data_dir / kDatabaseWalFileName);
  std::array<std::int64_t*, 7> counts = {&stats.orders, &stats.order_items, &stats.shipments,     &stats.offers,
                                         &stats.returns, &stats.invoices,   &stats.stock_products};
  for (size_t index = 0; index < kOwnerCounts.size(); ++index)
    *counts[index] = TRY(db_result(db_query_i64(locked.connection, kOwnerCounts[index], owner), "maintenance.count"));
  stats.oldest_order = TRY(oldest_order_time(locked.connection, owner));
  stats.tables = storage_top_tables(locked.connection);
  return stats;
}

}  // namespace kx
