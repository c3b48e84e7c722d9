#include "domain/maintenance/storage_stats.h"

#include <array>
#include <future>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>

#include "db/settings.h"
#include "db/statement.h"
#include "domain/maintenance/maintenance_files.h"
#include "domain/maintenance/sql_steps.h"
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
// one, the marketplace's last-change time; the figure is the smallest of
// these, compared as stored text. Taken in two index-served steps instead of
// one pass over every order: the earliest line of the owner's orders (the
// lines by purchase time, so the first line of the owner ends the walk),
// then, below it, the earliest last-change time of an owner's order without
// a dated line. The second, when there is one, is the smaller: it is the
// answer; otherwise the first is.
constexpr std::string_view kOldestLine =
    "SELECT oi.bought_at FROM order_items oi CROSS JOIN orders o ON o.id = oi.order_db_id "
    "WHERE o.owner = ?1 AND oi.bought_at IS NOT NULL ORDER BY oi.bought_at LIMIT 1";
#define KX_WITHOUT_DATED_LINE \
  "NOT EXISTS (SELECT 1 FROM order_items oi WHERE oi.order_db_id = o.id AND oi.bought_at IS NOT NULL)"
constexpr std::string_view kOldestUndatedBelow =
    "SELECT o.external_updated_at FROM orders o WHERE o.owner = ?1 AND o.external_updated_at < ?2 "
    "AND " KX_WITHOUT_DATED_LINE " ORDER BY o.external_updated_at LIMIT 1";
constexpr std::string_view kOldestUndated =
    "SELECT o.external_updated_at FROM orders o WHERE o.owner = ?1 AND o.external_updated_at IS NOT NULL "
    "AND " KX_WITHOUT_DATED_LINE " ORDER BY o.external_updated_at LIMIT 1";
#undef KX_WITHOUT_DATED_LINE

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
  auto line = TRY(db_result(Statement::prepare(connection, kOldestLine), kKey));
  TRY_STATUS(db_result(line.bind_all(owner), kKey));
  bool has_line = TRY(db_result(line.step(), kKey));
  auto undated = TRY(db_result(Statement::prepare(connection, has_line ? kOldestUndatedBelow : kOldestUndated), kKey));
  TRY_STATUS(db_result(undated.bind_all(owner), kKey));
  // The line's value as stored (text, or whatever else the column holds),
  // so the bound is compared exactly as the column values are.
  if (has_line && sqlite3_bind_value(undated.raw(), 2, sqlite3_column_value(line.raw(), 0)) != SQLITE_OK)
    return fail(AppError::database(kKey, sqlite3_errmsg(connection)));
  if (TRY(db_result(undated.step(), kKey))) return db_result(row_get_opt_string(undated.row(), 0), kKey);
  if (!has_line) return std::nullopt;
  return db_result(row_get_opt_string(line.row(), 0), kKey);
}

// What the table sizes depend on: the file's page count and free pages, its
// schema, the commits of other connections and every row this connection
// changed. While none of these moves, the pages of every b-tree are the
// same, and so is the list.
struct FileState {
  std::string file;
  std::int64_t page_count = 0, freelist = 0, schema_version = 0, data_version = 0, changes = 0;
  bool operator==(const FileState&) const = default;
};

std::optional<FileState> file_state(sqlite3* connection) {
  FileState state;
  const char* file = sqlite3_db_filename(connection, "main");
  if (!file || !*file) return std::nullopt;  // a memory database: nothing to key on
  state.file = file;
  auto read = [&](const char* sql, std::int64_t& into) {
    auto value = db_query_i64(connection, sql);
    if (value) into = *value;
    return value.has_value();
  };
  if (!read("PRAGMA main.page_count", state.page_count) || !read("PRAGMA main.freelist_count", state.freelist) ||
      !read("PRAGMA main.schema_version", state.schema_version) ||
      !read("PRAGMA main.data_version", state.data_version))
    return std::nullopt;
  state.changes = sqlite3_total_changes64(connection);
  return state;
}

// The last list of each connection with the state it was read in: dbstat
// reads and decodes every page of the file, the one slow step of the
// statistics, and the settings view asks again without anything changed.
struct TopTablesCache {
  std::mutex mutex;
  std::map<sqlite3*, std::pair<FileState, std::vector<TableSize>>> lists;
};
TopTablesCache& top_tables_cache() {
  static auto* cache = new TopTablesCache;
  return *cache;
}

std::vector<TableSize> read_top_tables(sqlite3* connection) {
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

// The same statement on a read-only connection of its own. That one sees
// the committed file, so it stands in for the caller's connection only
// while the caller has no transaction open.
std::vector<TableSize> read_top_tables_apart(const std::string& file) {
  sqlite3* reader = nullptr;
  std::vector<TableSize> tables;
  if (sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(reader, 1000);
    // Pages read from a mapping of the file rather than copied out of it
    // one system call each: about a quarter less time for a walk of the
    // whole file. A failure leaves the plain reads.
    maintenance::warn_if_failed(db_exec(reader, "PRAGMA mmap_size = 2147418112"), "maintenance.stats.mapped_reads");
    tables = read_top_tables(reader);
  }
  sqlite3_close_v2(reader);
  return tables;
}

// The table-size list of one statistics call. Begun before the counts and
// finished after them: a kept list is taken as it is; otherwise the walk
// runs on its own connection and thread beside the counts when it may, and
// on the caller's connection in finish() when not (a memory database, an
// open transaction, a reader that failed).
class TopTablesRead {
 public:
  explicit TopTablesRead(sqlite3* connection) : connection_(connection), before_(file_state(connection)) {
    if (before_) {
      TopTablesCache& cache = top_tables_cache();
      std::lock_guard lock(cache.mutex);
      auto found = cache.lists.find(connection);
      if (found != cache.lists.end() && found->second.first == *before_) {
        tables_ = found->second.second;
        kept_ = true;
        return;
      }
    }
    if (!before_ || sqlite3_get_autocommit(connection) == 0) return;
    try {
      apart_ = std::async(std::launch::async, read_top_tables_apart, before_->file);
    } catch (const std::system_error&) {
      // No thread to be had: finish() walks on the caller's connection.
    }
  }
  TopTablesRead(const TopTablesRead&) = delete;
  TopTablesRead& operator=(const TopTablesRead&) = delete;
  // A call that failed before finish() still waits for its reader.
  ~TopTablesRead() {
    if (apart_.valid()) apart_.wait();
  }

  // The caller's connection is still locked and has changed nothing since
  // the constructor.
  std::vector<TableSize> finish() {
    if (kept_) return std::move(tables_);
    if (apart_.valid()) tables_ = apart_.get();
    if (tables_.empty()) tables_ = read_top_tables(connection_);
    // Kept only when nothing moved while it was read and it was read whole:
    // then the reader's file was the one the state describes.
    std::optional<FileState> after = file_state(connection_);
    TopTablesCache& cache = top_tables_cache();
    std::lock_guard lock(cache.mutex);
    if (before_ && after == before_ && !tables_.empty())
      cache.lists[connection_] = {*before_, tables_};
    else
      cache.lists.erase(connection_);
    return std::move(tables_);
  }

 private:
  sqlite3* connection_;
  std::optional<FileState> before_;
  std::vector<TableSize> tables_;
  bool kept_ = false;
  std::future<std::vector<TableSize>> apart_;
};

}  // namespace

std::vector<TableSize> storage_top_tables(sqlite3* connection) { return TopTablesRead(connection).finish(); }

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
  TopTablesRead tables(locked.connection);
  stats.db_bytes = file_size_or_zero(data_dir / kDatabaseFileName);
  stats.wal_bytes = file_size_or_zero(data_dir / kDatabaseWalFileName);
  std::array<std::int64_t*, 7> counts = {&stats.orders,  &stats.order_items, &stats.shipments,     &stats.offers,
                                         &stats.returns, &stats.invoices,    &stats.stock_products};
  for (size_t index = 0; index < kOwnerCounts.size(); ++index)
    *counts[index] = TRY(db_result(db_query_i64(locked.connection, kOwnerCounts[index], owner), "maintenance.count"));
  stats.oldest_order = TRY(oldest_order_time(locked.connection, owner));
  stats.tables = tables.finish();
  return stats;
}

}  // namespace kx
