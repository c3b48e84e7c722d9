// domain/integration_state/integration_accounts.h
//
// The accounts side of the `integrations` rows: the owner's list as the
// integrations view shows it, the display names asked of the platforms,
// the "collect orders" option, and the local data that belongs to one
// account (its orders, offers, customer returns and stock links counted,
// its offers and returns removed; its orders are removed with their
// dependents by domain/maintenance/purge.h).
//
// Every function but integration_collect_orders_enabled takes the held
// connection; the caller holds the Database lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite_error.h"

namespace kx {
class Database;
}  // namespace kx

namespace kx::integration_state {

struct IntegrationListRow {
  std::string integration_id, platform, login;
  std::string display_name;  // the stored display name, else the login
  std::optional<std::string> status, error_action, error_message;
  bool collect_orders = true;
};

// A failure of the list; `prepared` is false when its statement did not compile.
struct IntegrationListFailure {
  bool prepared = true;
  SqliteError error;
};

// The owner's rows by platform, then login; a row of which a column cannot
// be read is left out.
[[nodiscard]] std::expected<std::vector<IntegrationListRow>, IntegrationListFailure> integration_list(
    sqlite3* connection, std::string_view owner);

// (platform, login) of the owner's Allegro and InPost accounts whose display
// name is still to be asked of the platform: none stored, or for InPost the
// login itself.
[[nodiscard]] SqlResult<std::vector<std::pair<std::string, std::string>>> integration_display_name_candidates(
    sqlite3* connection, std::string_view owner);
[[nodiscard]] SqlStatus integration_set_display_name(sqlite3* connection, std::string_view owner,
                                                     std::string_view platform, std::string_view login,
                                                     std::string_view name);

// The account's "collect orders" option (1 when never set); NoRow for an
// unknown account.
[[nodiscard]] SqlResult<std::int64_t> integration_collect_orders(sqlite3* connection, std::string_view owner,
                                                                 std::string_view platform, std::string_view login);
// Whether the account collects orders, read under the Database's own lock:
// an unknown or unreadable account (or a broken lock) collects them, as an
// account never set.
bool integration_collect_orders_enabled(Database& database, std::string_view owner, std::string_view platform,
                                        std::string_view login);

struct IntegrationAccount {
  std::string platform, login;
  bool collect_orders = true;  // also when the stored value cannot be read
};
// The owner's account with this integration id; none when there is no such
// row or its platform or login cannot be read.
[[nodiscard]] SqlResult<std::optional<IntegrationAccount>> integration_account(sqlite3* connection,
                                                                               std::string_view owner,
                                                                               std::string_view integration_id);
// The number of rows changed (0 for an unknown account).
[[nodiscard]] SqlResult<int> integration_set_collect_orders(sqlite3* connection, std::string_view owner,
                                                            std::string_view integration_id, bool enabled);

// The local data of one account (platform, login). A count that cannot be
// read counts 0.
struct AccountDataCounts {
  std::uint64_t orders = 0, products = 0, offers = 0, returns = 0;
};
AccountDataCounts account_data_counts(sqlite3* connection, std::string_view owner, std::string_view platform,
                                      std::string_view login);

// The ids of the account's orders.
[[nodiscard]] SqlResult<std::vector<std::int64_t>> account_order_ids(sqlite3* connection, std::string_view owner,
                                                                     std::string_view platform, std::string_view login);
// Removes the account's offers with their outbox entries, events and cached
// images; the number of offers removed. All or nothing.
[[nodiscard]] SqlResult<std::uint64_t> account_remove_offers(sqlite3* connection, std::string_view owner,
                                                             std::string_view platform, std::string_view login);
// Removes the account's customer returns with their items, outbox entries
// and events; the number of returns removed. All or nothing.
[[nodiscard]] SqlResult<std::uint64_t> account_remove_returns(sqlite3* connection, std::string_view owner,
                                                              std::string_view platform, std::string_view login);

// The app_settings key of the marker of an Allegro account's shipments
// backfill: "allegro_order_shipments_backfill_v1::{owner}::{login}".
std::string allegro_backfill_marker_key(std::string_view owner, std::string_view login);

// Makes the next synchronisation of the owner's `platform` account `login`
// start afresh, as for a newly connected account: its event cursor is
// cleared and, for Allegro, its shipments backfill marker removed. A purge
// the seller asks for runs this with the removal of the account's orders;
// the retention purge of old orders does not. No such account is no failure.
[[nodiscard]] SqlStatus account_sync_restart(sqlite3* connection, std::string_view owner, std::string_view platform,
                                             std::string_view login);
// The same for every account of the owner.
[[nodiscard]] SqlStatus owner_sync_restart(sqlite3* connection, std::string_view owner);

}  // namespace kx::integration_state
