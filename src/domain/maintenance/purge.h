// domain/maintenance/purge.h
//
// Removal of the signed-in owner's local data: the order delete cascade
// (an order with every row that belongs to it), the whole-data purge, and
// the two helpers of the per-account purges of the account server client.
// Each purge runs in one transaction, children before parents, so it either
// removes everything it set out to remove or nothing; only after it commits
// are the owner's label files removed (files cannot be rolled back).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/database.h"
#include "domain/maintenance/retention.h"
#include "support/app_error.h"

namespace kx {

struct AppContext;

// Removes each listed order of `owner` with its shipment links, shipments,
// delivery override, lines, platform parameters and its buyer, delivery,
// invoice-request, pickup-point and payment rows; ids of other owners or of
// no order are skipped, a repeated id counts once. The caller holds the lock.
// Atomic: on a failure nothing of the list is removed and the failure
// (kind Database, "maintenance.order_delete.*") is returned.
[[nodiscard]] Result<std::uint64_t> order_delete_with_dependents(sqlite3* connection, std::string_view owner,
                                                                 const std::vector<std::int64_t>& order_ids);

// Empties the owner's registers (orders, shipments, pickups, returns, sales
// invoices, offers, stock) and removes the owner's label files, keeping
// integrations, settings, seller profiles and the print journal; clears
// the event cursors and backfill markers of the owner's accounts, so the
// next synchronisation reads each account's first window again; then
// compacts the database file. The caller keeps synchronisations of the
// owner out (Database::work_gate).
[[nodiscard]] Result<PurgeResult> purge_all_local_data(const AppContext& app, Database& database);

// The (platform, login) of the owner's integration, or absent (no such row,
// a NULL column, a failure, or a broken lock). Takes the lock itself.
std::optional<std::pair<std::string, std::string>> integration_platform_login(Database& database,
                                                                              std::string_view owner,
                                                                              std::string_view integration_id);

// Removes the owner's stock links of one marketplace account, and the
// products that no other link keeps, with their history and placements; the
// number of products removed. A product that something still protects (a
// return's stock receipt) stays, whole. The caller holds the lock. Atomic:
// a failure removes nothing and is returned ("maintenance.stock_links.*").
[[nodiscard]] Result<std::uint64_t> purge_account_stock_links(sqlite3* connection, std::string_view owner,
                                                              std::string_view marketplace, std::string_view account);

namespace maintenance {

// Foreign-key enforcement off for the life of the guard, so a purge does not
// pay a scan of every referring table for each removed row (most of those
// keys have no index on the referring column). Only for statements that do
// what the keys would do themselves. Has no effect inside a transaction
// (SQLite ignores the switch there): create it before the savepoint.
class ForeignKeysOff {
 public:
  explicit ForeignKeysOff(sqlite3* connection);
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;
  ~ForeignKeysOff();

 private:
  sqlite3* connection_ = nullptr;  // set when the keys were on and are to be restored
};

// Moves every page of the write-ahead log into the database file, so that
// the file's size is the size of the data (failures ignored).
void checkpoint_wal(sqlite3* connection);
// "VACUUM", then a checkpoint so the file shrinks now (failures ignored).
void compact_database(sqlite3* connection);

}  // namespace maintenance

}  // namespace kx
