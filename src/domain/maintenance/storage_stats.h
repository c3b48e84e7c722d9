// domain/maintenance/storage_stats.h
//
// How much room the local data takes: the database file, its write-ahead
// log and the label folder (whole installation), the signed-in owner's row
// counts of the main registers and oldest order time, and the eight largest
// tables of the file (pages of an index count for its table).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "support/app_error.h"

namespace kx {

struct AppContext;

struct TableSize {
  std::string name;
  std::int64_t bytes = 0;
  bool operator==(const TableSize&) const = default;
};

struct StorageStats {
  std::uint64_t db_bytes = 0;
  std::uint64_t wal_bytes = 0;
  std::uint64_t labels_bytes = 0;
  std::uint64_t labels_files = 0;
  std::int64_t orders = 0;
  std::int64_t order_items = 0;
  std::int64_t shipments = 0;
  std::int64_t offers = 0;
  std::int64_t returns = 0;
  std::int64_t invoices = 0;
  std::int64_t stock_products = 0;
  std::optional<std::string> oldest_order;  // as stored; absent without orders
  std::vector<TableSize> tables;            // at most 8, largest first
};

inline constexpr int kStorageTopTables = 8;

[[nodiscard]] Result<StorageStats> get_storage_stats(const AppContext& app, Database& database);

// The largest tables of the whole file from SQLite's dbstat table; empty when
// SQLite cannot serve it. The caller holds the lock.
std::vector<TableSize> storage_top_tables(sqlite3* connection);

}  // namespace kx
