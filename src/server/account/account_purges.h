// server/account/account_purges.h
//
// Account options and the per-account purges: one connected marketplace
// account (an `integrations` row named by its integration id) at a time.
// The routines that take a connection expect the caller to hold the
// Database lock for their whole run; the command forms take it themselves.
// Results are JSON replies or StepErrors whose texts go to the interface as
// they are (an unknown account: "err_account_not_found", NotFound).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "server/account/account_request.h"
#include "support/app_error.h"

namespace kx {

struct MarketplacePurgeCounts {
  std::uint64_t orders = 0, offers = 0, returns = 0;
};

// allegro, erli, inpost, inpost_merchant (exact).
bool is_marketplace_platform(std::string_view platform);

// The account's orders with everything that belongs to them; any platform.
// A failure is an AppError (logged and reported when made); nothing of the
// orders is removed then.
[[nodiscard]] Result<std::uint64_t> account_purge_orders(sqlite3* connection, std::string_view owner,
                                                         std::string_view platform, std::string_view login);
// Orders, offers and customer returns of the account, each part all or
// nothing; zeros and no change for a platform outside the four marketplaces.
// The first part that fails stops the purge with its AppError (events
// "maintenance.order_delete.*", "account.purge.orders", "account.purge.offers",
// "account.purge.returns"); the parts before it stay done.
[[nodiscard]] Result<MarketplacePurgeCounts> account_purge_marketplace_data(sqlite3* connection, std::string_view owner,
                                                                            std::string_view platform,
                                                                            std::string_view login);

// The purge commands answer a purge that failed (its AppError made) with
// "err_backend_database", as for a broken lock.
[[nodiscard]] AccountReply get_account_options(Database& database, std::string_view integration_id);
[[nodiscard]] AccountReply set_account_collect_orders(Database& database, std::string_view integration_id,
                                                      bool enabled);
[[nodiscard]] AccountReply purge_account_orders(Database& database, std::string_view integration_id);
[[nodiscard]] AccountReply purge_account_stock(Database& database, std::string_view integration_id);
[[nodiscard]] AccountReply purge_account_all(Database& database, std::string_view integration_id);

}  // namespace kx
