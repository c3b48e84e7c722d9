// domain/integration_state/allegro_accounts.cpp
//
// See allegro_accounts.h.

#include "domain/integration_state/allegro_accounts.h"

#include <utility>

#include "db/statement.h"

namespace kx::integration_state {

// Runs one UPDATE and two SELECTs on the Allegro rows of `integrations`. Both loads prepare a
// statement, bind the owner and pass it to a shared reader that steps and maps the rows, and they
// turn a failure at any of these stages into an AppError. The cursor save hands back the SQL error
// unchanged, and an UPDATE that matches no row counts as success.
SqlStatus allegro_event_cursor_save(sqlite3* connection, std::string_view owner, std::string_view login,
                                    const std::optional<std::string>& cursor) {
  auto changed = db_execute(connection,
                            "UPDATE integrations SET last_event_id = ?1 WHERE login = ?2 AND owner = ?3 AND "
                            "platform = 'allegro'",
                            cursor, login, owner);
  if (!changed) return sql_fail(std::move(changed).error());
  return {};
}

Result<std::vector<AllegroSyncAccountRow>> allegro_sync_accounts_load(sqlite3* connection, std::string_view owner,
                                                                      const std::optional<std::string>& filter) {
  // The single bound filter serves four tests: NULL makes the first one true and takes every
  // account, while "shop" takes a row where any of the three names equals it.
  auto statement =
      Statement::prepare(connection,
                         "SELECT login, access_token, expires_at, last_event_id FROM integrations WHERE owner = ?1 AND "
                         "platform = 'allegro' AND COALESCE(collect_orders, 1) = 1 AND (?2 IS NULL OR login = ?2 OR "
                         "display_name = ?2 OR integration_id = ?2)");
  if (!statement) return fail(app_error_from_message(statement.error().message));
  if (auto bound = statement->bind_all(owner, filter); !bound) {
    return fail(AppError::database("allegro.orders.query_accounts", bound.error().message));
  }
  auto rows = db_read_allegro_sync_accounts(*statement);
  if (!rows) {
    // Only Kind::Failure is reported as the query failing; any other kind is taken as a column
    // that did not read.
    const bool read_failure = rows.error().kind != SqliteError::Kind::Failure;
    return fail(AppError::database(read_failure ? "allegro.orders.read_account" : "allegro.orders.query_accounts",
                                   rows.error().message));
  }
  return std::move(*rows);
}

Result<std::vector<AllegroAccountRow>> allegro_accounts_load(sqlite3* connection, std::string_view owner) {
  // NULLIF turns an empty display name into NULL so that COALESCE falls through: '' with login
  // 'shop1' gives 'shop1', and 'Toys' with 'shop1' gives 'Toys'.
  auto statement = Statement::prepare(connection,
                                      "SELECT integration_id, login, first_name, last_name, email, "
                                      "COALESCE(NULLIF(display_name, ''), login) FROM integrations "
                                      "WHERE owner = ?1 AND platform = 'allegro'");
  if (!statement) return fail(AppError::database("allegro.accounts.prepare", statement.error().message));
  if (auto bound = statement->bind_all(owner); !bound) {
    return fail(AppError::database("allegro.accounts.query", bound.error().message));
  }
  auto rows = db_read_allegro_accounts(*statement);
  if (!rows) return fail(AppError::database("allegro.accounts.read_row", rows.error().message));
  return std::move(*rows);
}

}  // namespace kx::integration_state
