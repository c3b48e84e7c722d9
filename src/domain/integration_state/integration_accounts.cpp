/*
 * Reads and changes an owner's accounts in `integrations` and counts or removes the local rows
 * tied to them. Local data is matched by owner, platform and login, so a caller that has only an
 * integration id gets the other two from integration_account first. Reads that build lists skip a
 * row they cannot decode but fail when the statement itself fails. The two removals collect ids
 * first, then delete dependent rows and parents in one transaction. The restart functions open no
 * transaction of their own, so their steps are atomic only inside one that the caller holds.
 */
#include "domain/integration_state/integration_accounts.h"

#include "db/database.h"
#include "db/statement.h"

namespace kx::integration_state {
namespace {

// The ids of column 0 of every readable row.
template <class... Args>
SqlResult<std::vector<std::int64_t>> collect_ids(sqlite3* connection, std::string_view sql, const Args&... values) {
  // The values bind in the order given, so they must follow the numbering of the placeholders in
  // `sql`.
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(values...); !bound) return sql_fail(std::move(bound).error());
  std::vector<std::int64_t> ids;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return sql_fail(std::move(has_row).error());
    if (!*has_row) break;
    // An id that cannot be read is left out without an error, so the result may be shorter than
    // the set of matching rows.
    if (auto id = row_get_i64(statement->row(), 0)) ids.push_back(*id);
  }
  return ids;
}

template <class... Args>
std::uint64_t count_or_zero(sqlite3* connection, std::string_view sql, const Args&... values) {
  auto count = db_query_i64(connection, sql, values...);
  // A failed query and a true zero both give 0, so the result must not be taken as proof that
  // nothing is stored. The sign is tested before the cast because a negative value would wrap to a
  // huge unsigned one.
  return count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
}

// Without the test, -1 would turn into 18446744073709551615 removed rows.
std::uint64_t changed_count(int changed) { return changed > 0 ? static_cast<std::uint64_t>(changed) : 0; }

}  // namespace

std::expected<std::vector<IntegrationListRow>, IntegrationListFailure> integration_list(sqlite3* connection,
                                                                                        std::string_view owner) {
  using Failure = std::unexpected<IntegrationListFailure>;
  // NULLIF turns an empty display name into NULL, so COALESCE falls back to the login for both ''
  // and NULL. An account with login "shop1" and no name is listed as "shop1". A NULL
  // collect_orders reads as 1, the default.
  auto statement = Statement::prepare(
      connection,
      "SELECT integration_id, platform, login, COALESCE(NULLIF(display_name, ''), login), status, error_action, "
      "error_message, COALESCE(collect_orders, 1) FROM integrations WHERE owner = ?1 ORDER BY platform, login");
  // Only this return reports `prepared` as false; failures of binding and stepping below report
  // true, which lets the caller tell a query that did not compile from one that failed while
  // running.
  if (!statement) return Failure({false, std::move(statement).error()});
  if (auto bound = statement->bind_all(owner); !bound) return Failure({true, std::move(bound).error()});
  std::vector<IntegrationListRow> rows;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return Failure({true, std::move(has_row).error()});
    if (!*has_row) break;
    const Row row = statement->row();
    auto id = row_get_string(row, 0);
    auto platform = row_get_string(row, 1);
    auto login = row_get_string(row, 2);
    auto name = row_get_string(row, 3);
    auto status = row_get_opt_string(row, 4);
    auto action = row_get_opt_string(row, 5);
    auto message = row_get_opt_string(row, 6);
    auto collect = row_get_i64(row, 7);
    // This tests whether each column could be read, not whether it holds a value: a NULL status,
    // action or message is a good read with an empty optional, and its row stays in the list.
    if (!id || !platform || !login || !name || !status || !action || !message || !collect) continue;
    rows.push_back({std::move(*id), std::move(*platform), std::move(*login), std::move(*name), std::move(*status),
                    std::move(*action), std::move(*message), *collect != 0});
  }
  return rows;
}

SqlResult<std::vector<std::pair<std::string, std::string>>> integration_display_name_candidates(
    sqlite3* connection, std::string_view owner) {
  // The login counts as a missing name for InPost only. With login and display name both "shop1",
  // an 'inpost' account is a candidate, while an 'allegro' account is not.
  auto statement = Statement::prepare(
      connection,
      "SELECT platform, login FROM integrations WHERE owner=?1 AND platform IN ('allegro','inpost','inpost_merchant') "
      "AND (display_name IS NULL OR display_name='' OR (platform IN ('inpost','inpost_merchant') AND "
      "display_name=login))");
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(owner); !bound) return sql_fail(std::move(bound).error());
  std::vector<std::pair<std::string, std::string>> candidates;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return sql_fail(std::move(has_row).error());
    if (!*has_row) break;
    auto platform = row_get_string(statement->row(), 0);
    auto login = row_get_string(statement->row(), 1);
    if (platform && login) candidates.emplace_back(std::move(*platform), std::move(*login));
  }
  return candidates;
}

SqlStatus integration_set_display_name(sqlite3* connection, std::string_view owner, std::string_view platform,
                                       std::string_view login, std::string_view name) {
  // The name is stored without a check. An InPost account given its own login as the name
  // therefore stays among the candidates of integration_display_name_candidates.
  auto changed =
      db_execute(connection, "UPDATE integrations SET display_name=?4 WHERE owner=?1 AND platform=?2 AND login=?3",
                 owner, platform, login, name);
  if (!changed) return sql_fail(std::move(changed).error());
  return {};
}

SqlResult<std::int64_t> integration_collect_orders(sqlite3* connection, std::string_view owner,
                                                   std::string_view platform, std::string_view login) {
  // COALESCE covers a row whose option is NULL, but not a missing row: with no row there is
  // nothing to coalesce, and the query reports that as its error.
  return db_query_i64(
      connection,
      "SELECT COALESCE(collect_orders, 1) FROM integrations WHERE owner = ?1 AND platform = ?2 AND login = ?3", owner,
      platform, login);
}

bool integration_collect_orders_enabled(Database& database, std::string_view owner, std::string_view platform,
                                        std::string_view login) {
  auto locked = database.lock();
  // A poisoned lock is answered before its connection is touched.
  if (locked.poisoned()) return true;
  // Unknown or unreadable: orders are collected, as for an account never set.
  auto value = integration_collect_orders(locked.connection, owner, platform, login);
  // Only a stored 0 that was read successfully switches collecting off; an error and any other
  // number leave it on.
  return !value || *value != 0;
}

SqlResult<std::optional<IntegrationAccount>> integration_account(sqlite3* connection, std::string_view owner,
                                                                 std::string_view integration_id) {
  // The owner is part of the match, so an integration id that belongs to another owner gives none,
  // like an unknown id.
  auto statement = Statement::prepare(
      connection,
      "SELECT platform, login, COALESCE(collect_orders, 1) FROM integrations WHERE integration_id = ?1 AND owner = ?2");
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(integration_id, owner); !bound) return sql_fail(std::move(bound).error());
  auto has_row = statement->step();
  if (!has_row) return sql_fail(std::move(has_row).error());
  if (!*has_row) return std::nullopt;
  auto platform = row_get_string(statement->row(), 0);
  auto login = row_get_string(statement->row(), 1);
  auto collect = row_get_i64(statement->row(), 2);
  // Platform and login are what other functions match local data by, so an account without either
  // is useless to the caller and reported as absent. The option alone has a default, which the
  // return below applies when it cannot be read.
  if (!platform || !login) return std::nullopt;
  return IntegrationAccount{std::move(*platform), std::move(*login), !collect || *collect != 0};
}

SqlResult<int> integration_set_collect_orders(sqlite3* connection, std::string_view owner,
                                              std::string_view integration_id, bool enabled) {
  // SQLite counts the rows an UPDATE matches, even if the value stays the same. Enabling an
  // account that is already enabled therefore gives 1, and 0 means there is no such account for
  // this owner.
  return db_execute(connection, "UPDATE integrations SET collect_orders = ?3 WHERE integration_id = ?1 AND owner = ?2",
                    integration_id, owner, enabled ? 1 : 0);
}

AccountDataCounts account_data_counts(sqlite3* connection, std::string_view owner, std::string_view platform,
                                      std::string_view login) {
  // Each count runs as its own statement and falls back to 0 by itself, so one failing table does
  // not spoil the other numbers. The tables name the platform and account columns differently,
  // which is why the conditions are not shared.
  AccountDataCounts counts;
  counts.orders = count_or_zero(
      connection, "SELECT COUNT(*) FROM orders WHERE owner = ?1 AND marketplace = ?2 AND account_name = ?3", owner,
      platform, login);
  // Stock links are stored per offer, so DISTINCT counts a product once: three offers of the
  // account linked to the same product add 1.
  counts.products = count_or_zero(connection,
                                  "SELECT COUNT(DISTINCT product_id) FROM stock_product_offers WHERE owner = ?1 AND "
                                  "marketplace = ?2 AND account = ?3",
                                  owner, platform, login);
  counts.offers = count_or_zero(
      connection, "SELECT COUNT(*) FROM offers WHERE owner = ?1 AND source_platform = ?2 AND account_name = ?3", owner,
      platform, login);
  counts.returns = count_or_zero(
      connection,
      "SELECT COUNT(*) FROM customer_returns WHERE owner = ?1 AND source_platform = ?2 AND account_name = ?3", owner,
      platform, login);
  return counts;
}

SqlResult<std::vector<std::int64_t>> account_order_ids(sqlite3* connection, std::string_view owner,
                                                       std::string_view platform, std::string_view login) {
  // No order is asked for, so callers must not rely on the sequence of the ids.
  return collect_ids(connection, "SELECT id FROM orders WHERE owner = ?1 AND marketplace = ?2 AND account_name = ?3",
                     owner, platform, login);
}

SqlResult<std::uint64_t> account_remove_offers(sqlite3* connection, std::string_view owner, std::string_view platform,
                                               std::string_view login) {
  struct OfferRef {
    std::int64_t id;
    std::optional<std::string> external_id;
  };
  // The references are read before anything is deleted, because the outbox, event and image rows
  // carry no account name and can be found only through the offers.
  std::vector<OfferRef> offers;
  {
    // The inner block ends this statement's life before the transaction starts, so no read of
    // `offers` is still open while its rows are deleted.
    auto statement = Statement::prepare(
        connection,
        "SELECT id, external_offer_id FROM offers WHERE owner = ?1 AND source_platform = ?2 AND account_name = ?3");
    if (!statement) return sql_fail(std::move(statement).error());
    if (auto bound = statement->bind_all(owner, platform, login); !bound) return sql_fail(std::move(bound).error());
    while (true) {
      auto has_row = statement->step();
      if (!has_row) return sql_fail(std::move(has_row).error());
      if (!*has_row) break;
      auto id = row_get_i64(statement->row(), 0);
      auto external = row_get_opt_string(statement->row(), 1);
      // An external id that cannot be read is treated like NULL: the offer's outbox entries and
      // events are still removed, but no image rows are looked up for it.
      if (id) offers.push_back({*id, external ? *external : std::nullopt});
    }
  }
  // Every error return below leaves before the commit, so a failure halfway keeps the offers
  // together with their traces.
  auto transaction = Transaction::begin(connection);
  if (!transaction) return sql_fail(std::move(transaction).error());
  for (const auto& offer : offers) {
    // The aggregate type is needed beside the id because offers and returns have separate ids:
    // offer 7 and return 7 both write aggregate_id 7, and without the type one would lose the
    // other's rows.
    for (std::string_view sql :
         {"DELETE FROM integration_outbox WHERE owner = ?1 AND aggregate_type = 'OFFER' AND aggregate_id = ?2",
          "DELETE FROM commerce_events WHERE owner = ?1 AND aggregate_type = 'OFFER' AND aggregate_id = ?2"})
      if (auto removed = db_execute(connection, sql, owner, offer.id); !removed)
        return sql_fail(std::move(removed).error());
    // Cached images are keyed by the marketplace's offer id, not by the local `id`, so an offer
    // without an external id has nothing to delete here.
    if (offer.external_id)
      if (auto removed = db_execute(connection, "DELETE FROM offer_image_cache WHERE owner = ?1 AND offer_id = ?2",
                                    owner, *offer.external_id);
          !removed)
        return sql_fail(std::move(removed).error());
  }
  // The offers go last, in one statement matched by account, and its row count becomes the result.
  // Two offers with five events between them give 2, not 7.
  auto removed =
      db_execute(connection, "DELETE FROM offers WHERE owner = ?1 AND source_platform = ?2 AND account_name = ?3",
                 owner, platform, login);
  if (!removed) return sql_fail(std::move(removed).error());
  if (auto committed = transaction->commit(); !committed) return sql_fail(std::move(committed).error());
  return changed_count(*removed);
}

SqlResult<std::uint64_t> account_remove_returns(sqlite3* connection, std::string_view owner, std::string_view platform,
                                                std::string_view login) {
  // The ids must be known before the deletes, since items, outbox entries and events refer to a
  // return only by its id.
  auto returns = collect_ids(
      connection, "SELECT id FROM customer_returns WHERE owner = ?1 AND source_platform = ?2 AND account_name = ?3",
      owner, platform, login);
  if (!returns) return sql_fail(std::move(returns).error());
  auto transaction = Transaction::begin(connection);
  if (!transaction) return sql_fail(std::move(transaction).error());
  for (std::int64_t id : *returns) {
    // Items are matched by return id alone; the owner is already ensured by the query that
    // collected the ids.
    if (auto removed = db_execute(connection, "DELETE FROM customer_return_items WHERE return_id = ?1", id); !removed)
      return sql_fail(std::move(removed).error());
    for (std::string_view sql :
         {"DELETE FROM integration_outbox WHERE owner = ?1 AND aggregate_type = 'RETURN' AND aggregate_id = ?2",
          "DELETE FROM commerce_events WHERE owner = ?1 AND aggregate_type = 'RETURN' AND aggregate_id = ?2"})
      if (auto removed = db_execute(connection, sql, owner, id); !removed) return sql_fail(std::move(removed).error());
  }
  auto removed = db_execute(
      connection, "DELETE FROM customer_returns WHERE owner = ?1 AND source_platform = ?2 AND account_name = ?3", owner,
      platform, login);
  if (!removed) return sql_fail(std::move(removed).error());
  // The count is reported only once the commit has succeeded; a failed commit is returned as the
  // error instead.
  if (auto committed = transaction->commit(); !committed) return sql_fail(std::move(committed).error());
  return changed_count(*removed);
}

std::string allegro_backfill_marker_key(std::string_view owner, std::string_view login) {
  // owner_sync_restart builds the same text in SQL, so prefix and separators must change in both
  // places together. Owner "anna" with login "shop1" gives
  // "allegro_order_shipments_backfill_v1::anna::shop1".
  return "allegro_order_shipments_backfill_v1::" + std::string(owner) + "::" + std::string(login);
}

SqlStatus account_sync_restart(sqlite3* connection, std::string_view owner, std::string_view platform,
                               std::string_view login) {
  // NULL is the state of an account that has no cursor yet; for 'erli' it makes
  // erli_order_cursor_load return none. The separate time in `erli_order_sync_marks` is not
  // touched here.
  if (auto cleared = db_execute(connection,
                                "UPDATE integrations SET last_event_id = NULL WHERE owner = ?1 AND platform = ?2 AND "
                                "login = ?3",
                                owner, platform, login);
      !cleared)
    return sql_fail(std::move(cleared).error());
  if (platform != "allegro") return {};
  // If this delete fails, the cursor above is already cleared, and only a rollback by the caller
  // brings it back.
  if (auto removed =
          db_execute(connection, "DELETE FROM app_settings WHERE key = ?1", allegro_backfill_marker_key(owner, login));
      !removed)
    return sql_fail(std::move(removed).error());
  return {};
}

SqlStatus owner_sync_restart(sqlite3* connection, std::string_view owner) {
  // The markers first: their keys are built from the logins of the rows.
  if (auto removed = db_execute(connection,
                                "DELETE FROM app_settings WHERE key IN (SELECT "
                                "'allegro_order_shipments_backfill_v1::' || ?1 || '::' || login FROM integrations "
                                "WHERE owner = ?1 AND platform = 'allegro')",
                                owner);
      !removed)
    return sql_fail(std::move(removed).error());
  // Cursors are cleared for every platform of the owner, while the markers above concern Allegro
  // only.
  if (auto cleared = db_execute(connection, "UPDATE integrations SET last_event_id = NULL WHERE owner = ?1", owner);
      !cleared)
    return sql_fail(std::move(cleared).error());
  return {};
}

}  // namespace kx::integration_state
