/*
 * Reads and changes the options of one connected account and deletes the data stored for it. Each
 * command first resolves the signed-in user, then works on the locked connection with that user as
 * owner. The purge commands share one wrapper, which looks up the account's platform and login,
 * enters the purge gate, takes the Database lock and turns a failure of the work into one
 * interface error. The routines that take a bare connection do the deleting, and the commands
 * choose which of them to run.
 */
#include "server/account/account_purges.h"

#include <vector>

#include "db/database.h"
#include "db/settings.h"
#include "domain/integration_state/integration_accounts.h"
#include "domain/maintenance/purge.h"
#include "domain/maintenance/sql_steps.h"

namespace kx {

using integration_state::account_data_counts;
using integration_state::account_order_ids;
using integration_state::account_remove_offers;
using integration_state::account_remove_returns;
using integration_state::account_sync_restart;
using integration_state::integration_account;
using integration_state::integration_set_collect_orders;
using integration_state::IntegrationAccount;

namespace {

constexpr std::string_view kAccountNotFound = "err_account_not_found";
constexpr std::string_view kBackendDatabase = "err_backend_database";

StepError account_not_found() { return StepError::of(StepFailure::NotFound, std::string(kAccountNotFound)); }

}  // namespace

bool is_marketplace_platform(std::string_view platform) {
  return platform == "allegro" || platform == "erli" || platform == "inpost" || platform == "inpost_merchant";
}

// Runs inside a savepoint: each TRY that returns early leaves it uncommitted, so a failed delete
// also undoes the cursor restart made just before it.
Result<std::uint64_t> account_purge_orders(sqlite3* connection, std::string_view owner, std::string_view platform,
                                           std::string_view login) {
  // The orders go with the account's cursor: a cursor kept past them would
  // have the next synchronisation fetch nothing, and the orders gone for
  // good. Both or neither.
  auto savepoint = TRY(db_result(Transaction::begin(connection), "account.purge.orders"));
  TRY_STATUS(db_result(account_sync_restart(connection, owner, platform, login), "account.purge.sync_restart"));
  auto ids = TRY(db_result(account_order_ids(connection, owner, platform, login), "account.purge.orders"));
  // An account without orders skips the delete and counts 0, but the restarted cursor is still
  // committed.
  std::uint64_t removed = ids.empty() ? 0 : TRY(order_delete_with_dependents(connection, owner, ids));
  TRY_STATUS(db_result(savepoint.commit(), "account.purge.orders"));
  return removed;
}

// The three parts are not wrapped in a common transaction here, so an early return keeps what
// earlier parts removed.
Result<MarketplacePurgeCounts> account_purge_marketplace_data(sqlite3* connection, std::string_view owner,
                                                              std::string_view platform, std::string_view login) {
  MarketplacePurgeCounts counts;
  if (!is_marketplace_platform(platform)) return counts;
  counts.orders = TRY(account_purge_orders(connection, owner, platform, login));
  counts.offers = TRY(db_result(account_remove_offers(connection, owner, platform, login), "account.purge.offers"));
  counts.returns = TRY(db_result(account_remove_returns(connection, owner, platform, login), "account.purge.returns"));
  return counts;
}

AccountReply get_account_options(Database& database, std::string_view integration_id) {
  auto owner = TRY(account_current_user_id(database));
  auto locked = database.lock();
  if (locked.poisoned()) return step_fail(account_not_found());
  // The result has two layers: whether the query worked, and whether the owner has such an
  // account. Both misses get the same not-found reply, and only after both checks is the double
  // dereference below valid.
  auto account = integration_account(locked.connection, owner, integration_id);
  if (!account || !*account) return step_fail(account_not_found());
  const IntegrationAccount& found = **account;
  auto counts = account_data_counts(locked.connection, owner, found.platform, found.login);
  return nlohmann::json{{"login", found.login},    {"collectOrders", found.collect_orders},
                        {"orders", counts.orders}, {"products", counts.products},
                        {"offers", counts.offers}, {"returns", counts.returns}};
}

AccountReply set_account_collect_orders(Database& database, std::string_view integration_id, bool enabled) {
  auto owner = TRY(account_current_user_id(database));
  auto locked = database.lock();
  if (locked.poisoned()) return step_fail(std::string("zapis ustawienia: poisoned lock"));
  auto changed = integration_set_collect_orders(locked.connection, owner, integration_id, enabled);
  // Unlike the purge commands, the reply carries the database's own message behind the prefix.
  if (!changed) return step_fail("zapis ustawienia: " + changed.error().message);
  // Success is the JSON value null, not an empty reply.
  return nullptr;
}

namespace {

// Common frame of the purge commands. `work` gets the locked connection, the owner and the
// account's platform and login, and returns the JSON reply. It must not take the Database lock
// itself, since that is already held around the call.
template <class Work>
AccountReply with_account(Database& database, std::string_view integration_id, Work work) {
  auto owner = TRY(account_current_user_id(database));
  // This lookup takes the Database rather than a connection, so it comes before the lock below is
  // held.
  auto account = integration_platform_login(database, owner, integration_id);
  if (!account) return step_fail(account_not_found());
  // Never beside a synchronisation of the owner: it would store again what
  // the purge removes, and move its cursor past it.
  auto purging = database.work_gate().try_enter_purge(owner);
  if (!purging) return step_fail(std::string(kSyncInProgressCode));
  auto locked = database.lock();
  // A broken lock: refuse rather than purge through a connection whose last
  // holder failed half-way.
  if (locked.poisoned()) return step_fail(StepError::telling(AppErrorKey::Database));
  Result<nlohmann::json> reply = work(locked.connection, owner, account->first, account->second);
  // The AppError was logged and reported when it was made; the interface
  // gets the same answer as for a broken lock.
  if (!reply) return step_fail(StepError::telling(AppErrorKey::Database));
  return std::move(*reply);
}

}  // namespace

AccountReply purge_account_orders(Database& database, std::string_view integration_id) {
  return with_account(database, integration_id,
                      [](sqlite3* connection, const std::string& owner, const std::string& platform,
                         const std::string& login) -> Result<nlohmann::json> {
                        // The bare count becomes the JSON reply, so the interface receives a
                        // number here and an object from the full purge.
                        return TRY(account_purge_orders(connection, owner, platform, login));
                      });
}

AccountReply purge_account_stock(Database& database, std::string_view integration_id) {
  return with_account(database, integration_id,
                      [](sqlite3* connection, const std::string& owner, const std::string& platform,
                         const std::string& login) -> Result<nlohmann::json> {
                        return TRY(purge_account_stock_links(connection, owner, platform, login));
                      });
}

// Marketplace data goes first, then the stock links. For a platform outside the four marketplaces
// the first step returns zeros and the stock step still runs. If the stock step fails, the reply
// is only the database error and the counts already collected are not reported.
AccountReply purge_account_all(Database& database, std::string_view integration_id) {
  return with_account(
      database, integration_id,
      [](sqlite3* connection, const std::string& owner, const std::string& platform,
         const std::string& login) -> Result<nlohmann::json> {
        auto counts = TRY(account_purge_marketplace_data(connection, owner, platform, login));
        std::uint64_t products = TRY(purge_account_stock_links(connection, owner, platform, login));
        return nlohmann::json{
            {"orders", counts.orders}, {"offers", counts.offers}, {"returns", counts.returns}, {"products", products}};
      });
}

}  // namespace kx
