/*
 * Finds integration accounts by a loose key, hands out their stored tokens and keeps their
 * connection status. Token and id lookups share one matching rule, so the same key leads both to
 * the same kind of match. A status of 'ERROR' takes an account out of the usable logins until an
 * upsert brings a new token or another status. Tokens pass through as stored text; nothing here
 * seals or opens them. Another group lists an owner's accounts, fills in display names and deletes
 * accounts missing from a given list.
 */
#include "domain/integration_state/integration_tokens.h"

#include "db/statement.h"

namespace kx::integration_state {
namespace {

// The row an account key names: login first, then display name, then id.
constexpr std::string_view kRowMatch =
    "FROM integrations WHERE owner=?1 AND platform=?2 AND (login=?3 OR display_name=?3 OR integration_id=?3) "
    "ORDER BY CASE WHEN login=?3 THEN 0 WHEN display_name=?3 THEN 1 ELSE 2 END LIMIT 1";

// Hands back a bound statement that has not been stepped yet; the caller steps it once and reads
// the columns it named. With key "shop1", a row whose login is "shop1" wins over one that merely
// displays that name. Rows of equal rank have no further tie-break.
SqlResult<Statement> matching_row(sqlite3* connection, std::string_view columns, std::string_view owner,
                                  std::string_view platform, std::string_view key) {
  // `columns` becomes part of the SQL text and must start with SELECT, so it has to be a fixed
  // text of this code; outside values belong in the bound parameters.
  auto statement = Statement::prepare(connection, std::string(columns) + " " + std::string(kRowMatch));
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(owner, platform, key); !bound) return sql_fail(std::move(bound).error());
  return statement;
}

}  // namespace

SqlResult<std::optional<StoredIntegrationToken>> integration_token_by_key(sqlite3* connection, std::string_view owner,
                                                                          std::string_view platform,
                                                                          std::string_view key) {
  // The status does not filter the match: a token of an account in 'ERROR' is returned too, with
  // the status beside it for the caller to judge. Expiry is not checked either.
  auto statement = matching_row(connection, "SELECT access_token, expires_at, status", owner, platform, key);
  if (!statement) return sql_fail(std::move(statement).error());
  auto has_row = statement->step();
  if (!has_row) return sql_fail(std::move(has_row).error());
  if (!*has_row) return std::nullopt;
  auto token = row_get_string(statement->row(), 0);
  // Unlike the list functions below, a column that cannot be read is a failure here, so a damaged
  // row is not mistaken for an unknown account.
  if (!token) return sql_fail(std::move(token).error());
  auto expires = row_get_i64(statement->row(), 1);
  if (!expires) return sql_fail(std::move(expires).error());
  auto status = row_get_opt_string(statement->row(), 2);
  if (!status) return sql_fail(std::move(status).error());
  return StoredIntegrationToken{std::move(*token), *expires, std::move(*status)};
}

SqlResult<std::optional<std::string>> integration_id_by_key(sqlite3* connection, std::string_view owner,
                                                            std::string_view platform, std::string_view key) {
  auto statement = matching_row(connection, "SELECT integration_id", owner, platform, key);
  if (!statement) return sql_fail(std::move(statement).error());
  auto has_row = statement->step();
  if (!has_row) return sql_fail(std::move(has_row).error());
  // None means that no login, display name or id of this owner and platform equals the key.
  if (!*has_row) return std::nullopt;
  auto id = row_get_string(statement->row(), 0);
  if (!id) return sql_fail(std::move(id).error());
  return std::move(*id);
}

SqlStatus integration_mark_reconnect_required(sqlite3* connection, std::string_view owner,
                                              std::string_view integration_id, std::string_view message) {
  // The token and its expiry stay in place; only the status fields change. The account then drops
  // out of integration_usable_logins, and integration_upsert with a non-empty token and no status
  // clears all three fields again.
  auto changed = db_execute(connection,
                            "UPDATE integrations SET status='ERROR', error_action='RECONNECT_REQUIRED', "
                            "error_message=?3 WHERE owner=?1 AND integration_id=?2",
                            owner, integration_id, message);
  if (!changed) return sql_fail(std::move(changed).error());
  return {};
}

SqlResult<std::vector<std::string>> integration_usable_logins(sqlite3* connection, std::string_view owner,
                                                              std::string_view platform) {
  // In SQL, NULL <> 'ERROR' is not true, so without COALESCE the accounts that have no status
  // would be left out.
  auto statement = Statement::prepare(
      connection, "SELECT login FROM integrations WHERE owner=?1 AND platform=?2 AND COALESCE(status, '') <> 'ERROR'");
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(owner, platform); !bound) return sql_fail(std::move(bound).error());
  std::vector<std::string> logins;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return sql_fail(std::move(has_row).error());
    if (!*has_row) break;
    if (auto login = row_get_string(statement->row(), 0)) logins.push_back(std::move(*login));
  }
  return logins;
}

SqlResult<std::optional<std::string>> integration_newest_usable_login(sqlite3* connection, std::string_view owner,
                                                                      std::string_view platform) {
  // Newest means the highest row id. NULL logins are excluded inside the query because LIMIT 1
  // could otherwise pick such a row and hide an older account that has a login.
  auto statement = Statement::prepare(connection,
                                      "SELECT login FROM integrations WHERE owner=?1 AND platform=?2 AND "
                                      "COALESCE(status, '') <> 'ERROR' AND login IS NOT NULL ORDER BY id DESC LIMIT 1");
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(owner, platform); !bound) return sql_fail(std::move(bound).error());
  auto has_row = statement->step();
  if (!has_row) return sql_fail(std::move(has_row).error());
  if (!*has_row) return std::optional<std::string>();
  auto login = row_get_string(statement->row(), 0);
  if (!login) return sql_fail(std::move(login).error());
  return std::optional<std::string>(std::move(*login));
}

SqlStatus integration_upsert(sqlite3* connection, const IntegrationUpsert& row) {
  // On an existing integration id, an empty token keeps the stored token with its expiry, so the
  // two never come from different calls. The status fields move together: a given status replaces
  // all three, even with a NULL action or message; else a new token clears them; else they stay.
  // An 'ERROR' row upserted with no token and no status thus remains in 'ERROR'. Columns not named
  // in the update, such as refresh_token and display_name, keep their values.
  auto changed = db_execute(
      connection,
      "INSERT INTO integrations (integration_id, owner, platform, login, access_token, refresh_token, "
      "expires_at, status, error_action, error_message) VALUES (?1, ?2, ?3, ?4, ?5, '', ?6, ?7, ?8, ?9) "
      "ON CONFLICT(integration_id) DO UPDATE SET owner = excluded.owner, platform = excluded.platform, "
      "login = excluded.login, "
      "access_token = CASE WHEN excluded.access_token <> '' THEN excluded.access_token ELSE integrations.access_token "
      "END, "
      "expires_at = CASE WHEN excluded.access_token <> '' THEN excluded.expires_at ELSE integrations.expires_at END, "
      "status = CASE WHEN excluded.status IS NOT NULL THEN excluded.status WHEN excluded.access_token <> '' THEN NULL "
      "ELSE integrations.status END, "
      "error_action = CASE WHEN excluded.status IS NOT NULL THEN excluded.error_action WHEN excluded.access_token <> "
      "'' "
      "THEN NULL ELSE integrations.error_action END, "
      "error_message = CASE WHEN excluded.status IS NOT NULL THEN excluded.error_message WHEN excluded.access_token <> "
      "'' "
      "THEN NULL ELSE integrations.error_message END",
      row.integration_id, row.owner, row.platform, row.login, row.sealed_token, row.expires_at, row.status, row.action,
      row.message);
  if (!changed) return sql_fail(std::move(changed).error());
  return {};
}

SqlStatus integration_adopt_server_name(sqlite3* connection, std::string_view owner, std::string_view integration_id,
                                        std::string_view name, std::string_view login) {
  // Only a missing name or one equal to the passed login is replaced. With login "shop1", a
  // display name "shop1" gives way to the new name, while "Main shop" stays. The comparison uses
  // the argument, not the row's login column.
  auto changed = db_execute(connection,
                            "UPDATE integrations SET display_name=?3 WHERE owner=?1 AND integration_id=?2 AND "
                            "(display_name IS NULL OR display_name='' OR display_name=?4)",
                            owner, integration_id, name, login);
  if (!changed) return sql_fail(std::move(changed).error());
  return {};
}

SqlResult<std::vector<IntegrationKey>> integration_keys(sqlite3* connection, std::string_view owner) {
  auto statement =
      Statement::prepare(connection, "SELECT integration_id, platform, login FROM integrations WHERE owner = ?1");
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(owner); !bound) return sql_fail(std::move(bound).error());
  std::vector<IntegrationKey> keys;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return sql_fail(std::move(has_row).error());
    if (!*has_row) break;
    auto id = row_get_string(statement->row(), 0);
    auto platform = row_get_opt_string(statement->row(), 1);
    auto login = row_get_string(statement->row(), 2);
    // A NULL platform becomes an empty text and the row stays listed, whereas a row whose id or
    // login cannot be read is skipped.
    if (id && platform && login) keys.push_back({std::move(*id), platform->value_or(""), std::move(*login)});
  }
  return keys;
}

SqlResult<int> integration_remove_except(sqlite3* connection, std::string_view owner,
                                         std::span<const std::string> kept) {
  // An empty list keeps nothing, so every account of the owner is deleted; a caller whose list
  // failed to load must not pass it on as empty. Only `integrations` rows go, not the orders or
  // offers of the accounts.
  if (kept.empty()) return db_execute(connection, "DELETE FROM integrations WHERE owner = ?1", owner);
  std::string sql = "DELETE FROM integrations WHERE owner = ? AND integration_id NOT IN (";
  // One placeholder is written per kept id: three ids give "NOT IN (?,?,?)". SQLite limits the
  // number of parameters, and a list beyond that limit fails at prepare, before anything is
  // deleted.
  for (std::size_t i = 0; i < kept.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_text(1, owner); !bound) return sql_fail(std::move(bound).error());
  // SQLite numbers parameters from 1 and the owner takes the first, so kept[0] binds at 2 and
  // kept[2] at 4.
  for (std::size_t i = 0; i < kept.size(); ++i)
    if (auto bound = statement->bind_text(static_cast<int>(i + 2), kept[i]); !bound)
      return sql_fail(std::move(bound).error());
  return statement->execute();
}

}  // namespace kx::integration_state
