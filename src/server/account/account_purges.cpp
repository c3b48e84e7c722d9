#include "server/account/account_purges.h"

#include <vector>

#include "db/database.h"
#include "db/settings.h"
#include "db/statement.h"
#include "domain/maintenance/purge.h"

namespace kx {
namespace {

constexpr std::string_view kAccountNotFound = "err_account_not_found";

// The ids of column 0 of every readable row; a failing statement gives none.
template <class... Args>
std::vector<std::int64_t> collect_ids(sqlite3* connection, std::string_view sql, const Args&... values) {
  std::vector<std::int64_t> ids;
  auto statement = Statement::prepare(connection, sql);
  if (!statement || !statement->bind_all(values...)) return ids;
  while (true) {
    auto has_row = statement->step();
    if (!has_row || !*has_row) break;
    if (auto id = row_get_i64(statement->row(), 0)) ids.push_back(*id);
  }
  return ids;
}

template <class... Args>
std::uint64_t count_or_zero(sqlite3* connection, std::string_view sql, const Args&... values) {
  auto count = db_query_i64(connection, sql, values...);
  return count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
}

template <class... Args>
std::uint64_t deleted_or_zero(sqlite3* connection, std::string_view sql, const Args&... values) {
  auto changed = db_execute(connection, sql, values...);
  return changed && *changed > 0 ? static_cast<std::uint64_t>(*changed) : 0;
}

}  // namespace

bool is_marketplace_platform(std::string_view platform) {
  return platform == "allegro" || platform == "erli" || platform == "inpost" || platform == "inpost_merchant";
}

std::uint64_t account_purge_orders(sqlite3* connection, std::string_view owner, std::string_view platform,
                                   std::string_view login) {
  auto ids = collect_ids(connection, "SELECT id FROM orders WHERE owner = ?1 AND marketplace = ?2 AND account_name = ?3",
                         owner, platform, login);
  if (ids.empty()) return 0;
  auto removed = order_delete_with_dependents(connection, owner, ids);
  return removed ? *removed : 0;
}

MarketplacePurgeCounts account_purge_marketplace_data(sqlite3* connection, std::string_view owner,
                                                      std::string_view platform, std::string_view login) {
  MarketplacePurgeCounts counts;
  if (!is_marketplace_platform(platform)) return counts;
  counts.orders = account_purge_orders(connection, owner, platform, login);

  struct OfferRef {
    std::int64_t id;
    std::optional<std::string> external_id;
  };
  std::vector<OfferRef> offers;
  if (auto statement = Statement::prepare(
          connection, "SELECT id, external_offer_id FROM offers WHERE owner = ?1 AND source_platform = ?2 AND account_name = ?3");
      statement && statement->bind_all(owner, platform, login)) {
    while (true) {
      auto has_row = statement->step();
      if (!has_row || !*has_row) break;
      auto id = row_get_i64(statement->row(), 0);
      auto external = row_get_opt_string(statement->row(), 1);
      if (id) offers.push_back({*id, external ? *external : std::nullopt});
    }
  }
  for (const auto& offer : offers) {
    (void)db_execute(connection,
                     "DELETE FROM integration_outbox WHERE owner = ?1 AND aggregate_type = 'OFFER' AND aggregate_id = ?2",
                     owner, offer.id);
    (void)db_execute(connection,
                     "DELETE FROM commerce_events WHERE owner = ?1 AND aggregate_type = 'OFFER' AND aggregate_id = ?2",
                     owner, offer.id);
    if (offer.external_id)
      (void)db_execute(connection, "DELETE FROM offer_image_cache WHERE owner = ?1 AND offer_id = ?2", owner,
                       *offer.external_id);
  }
  counts.offers = deleted_or_zero(
      connection, "DELETE FROM offers WHERE owner = ?1 AND source_platform = ?2 AND account_name = ?3", owner, platform,
      login);

  auto returns = collect_ids(
      connection, "SELECT id FROM customer_returns WHERE owner = ?1 AND source_platform = ?2 AND account_name = ?3",
      owner, platform, login);
  for (std::int64_t id : returns) {
    (void)db_execute(connection, "DELETE FROM customer_return_items WHERE return_id = ?1", id);
    (void)db_execute(connection,
                     "DELETE FROM integration_outbox WHERE owner = ?1 AND aggregate_type = 'RETURN' AND aggregate_id = ?2",
                     owner, id);
    (void)db_execute(connection,
                     "DELETE FROM commerce_events WHERE owner = ?1 AND aggregate_type = 'RETURN' AND aggregate_id = ?2",
                     owner, id);
  }
  counts.returns = deleted_or_zero(
      connection, "DELETE FROM customer_returns WHERE owner = ?1 AND source_platform = ?2 AND account_name = ?3", owner,
      platform, login);
  return counts;
}

AccountReply get_account_options(Database& database, std::string_view integration_id) {
  auto current = account_current_user_id(database);
  if (!current) return std::unexpected(std::move(current).error().text);
  const std::string& owner = *current;
  auto locked = database.lock();
  if (locked.poisoned()) return std::unexpected(std::string(kAccountNotFound));
  auto statement = Statement::prepare(
      locked.connection,
      "SELECT platform, login, COALESCE(collect_orders, 1) FROM integrations WHERE integration_id = ?1 AND owner = ?2");
  if (!statement || !statement->bind_all(integration_id, owner)) return std::unexpected(std::string(kAccountNotFound));
  auto has_row = statement->step();
  if (!has_row || !*has_row) return std::unexpected(std::string(kAccountNotFound));
  auto platform = row_get_string(statement->row(), 0);
  auto login = row_get_string(statement->row(), 1);
  auto collect = row_get_i64(statement->row(), 2);
  if (!platform || !login) return std::unexpected(std::string(kAccountNotFound));
  sqlite3* connection = locked.connection;
  nlohmann::json reply{
      {"login", *login},
      {"collectOrders", !collect || *collect != 0},
      {"orders", count_or_zero(connection, "SELECT COUNT(*) FROM orders WHERE owner = ?1 AND marketplace = ?2 AND account_name = ?3",
                               owner, *platform, *login)},
      {"products", count_or_zero(connection,
                                 "SELECT COUNT(DISTINCT product_id) FROM stock_product_offers WHERE owner = ?1 AND marketplace = ?2 AND account = ?3",
                                 owner, *platform, *login)},
      {"offers", count_or_zero(connection, "SELECT COUNT(*) FROM offers WHERE owner = ?1 AND source_platform = ?2 AND account_name = ?3",
                               owner, *platform, *login)},
      {"returns", count_or_zero(connection,
                                "SELECT COUNT(*) FROM customer_returns WHERE owner = ?1 AND source_platform = ?2 AND account_name = ?3",
                                owner, *platform, *login)}};
  return reply;
}

AccountReply set_account_collect_orders(Database& database, std::string_view integration_id, bool enabled) {
  auto current = account_current_user_id(database);
  if (!current) return std::unexpected(std::move(current).error().text);
  const std::string& owner = *current;
  auto locked = database.lock();
  if (locked.poisoned()) return std::unexpected(std::string("zapis ustawienia: poisoned lock"));
  auto changed = db_execute(locked.connection,
                            "UPDATE integrations SET collect_orders = ?3 WHERE integration_id = ?1 AND owner = ?2",
                            integration_id, owner, enabled ? 1 : 0);
  if (!changed) return std::unexpected("zapis ustawienia: " + changed.error().message);
  return nullptr;
}

namespace {

template <class Work>
AccountReply with_account(Database& database, std::string_view integration_id, Work work) {
  auto current = account_current_user_id(database);
  if (!current) return std::unexpected(std::move(current).error().text);
  const std::string& owner = *current;
  auto account = integration_platform_login(database, owner, integration_id);
  if (!account) return std::unexpected(std::string(kAccountNotFound));
  auto locked = database.lock();
  // A broken lock: refuse rather than purge through a connection whose last
  // holder failed half-way.
  if (locked.poisoned()) return std::unexpected(std::string("err_backend_database"));
  return work(locked.connection, owner, account->first, account->second);
}

std::uint64_t stock_links_or_zero(sqlite3* connection, std::string_view owner, std::string_view platform,
                                  std::string_view login) {
  auto removed = purge_account_stock_links(connection, owner, platform, login);
  return removed ? *removed : 0;
}

}  // namespace

AccountReply purge_account_orders(Database& database, std::string_view integration_id) {
  return with_account(database, integration_id, [](sqlite3* connection, const std::string& owner,
                                                   const std::string& platform, const std::string& login) {
    return AccountReply(account_purge_orders(connection, owner, platform, login));
  });
}

AccountReply purge_account_stock(Database& database, std::string_view integration_id) {
  return with_account(database, integration_id, [](sqlite3* connection, const std::string& owner,
                                                   const std::string& platform, const std::string& login) {
    return AccountReply(stock_links_or_zero(connection, owner, platform, login));
  });
}

AccountReply purge_account_all(Database& database, std::string_view integration_id) {
  return with_account(database, integration_id, [](sqlite3* connection, const std::string& owner,
                                                   const std::string& platform, const std::string& login) {
    auto counts = account_purge_marketplace_data(connection, owner, platform, login);
    std::uint64_t products = stock_links_or_zero(connection, owner, platform, login);
    return AccountReply(nlohmann::json{
        {"orders", counts.orders}, {"offers", counts.offers}, {"returns", counts.returns}, {"products", products}});
  });
}

}  // namespace kx
