// domain/integration_state/allegro_offer_sync_state.cpp
//
// See allegro_offer_sync_state.h.

#include "domain/integration_state/allegro_offer_sync_state.h"

#include <utility>

#include "db/row.h"
#include "db/statement.h"

namespace kx::integration_state {

// Reads and writes the offer synchronisation columns of an account's row in `integrations`, using
// cached statements and returning each failure as the SQL error it was. The three stores go
// through one helper, and none of them opens a transaction, so a caller that needs two of them to
// take effect together has to arrange that itself. Storing a full sync clears the event cursor, so
// a cursor meant to survive has to be stored after that call, not before it.
SqlResult<std::vector<std::string>> allegro_offer_sync_logins(sqlite3* connection, std::string_view owner,
                                                              const std::optional<std::string>& filter) {
  // A NULL filter makes the first test true and lists every login; otherwise only the login is
  // compared, not the display name or integration id.
  auto statement = Statement::prepare_cached(connection,
                                             "SELECT login FROM integrations WHERE owner = ?1 AND platform = "
                                             "'allegro' AND (?2 IS NULL OR login = ?2) ORDER BY login");
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(owner, filter); !bound) return sql_fail(std::move(bound).error());
  std::vector<std::string> logins;
  // A step gives an error, true for a row or false at the end. A failure midway drops the logins
  // gathered so far, so the caller never gets a partial list.
  while (true) {
    auto more = statement->step();
    if (!more) return sql_fail(std::move(more).error());
    if (!*more) break;
    auto login = row_get_string(statement->row(), 0);
    if (!login) return sql_fail(std::move(login).error());
    logins.push_back(std::move(*login));
  }
  return logins;
}

// The outer optional tells whether the account's row exists, the inner ones whether each time was
// set: a row with both columns NULL gives a schedule with two empty fields, not an empty result.
SqlResult<std::optional<AllegroOfferSchedule>> allegro_offer_schedule_load(sqlite3* connection, std::string_view owner,
                                                                           std::string_view login) {
  auto statement = Statement::prepare_cached(connection,
                                             "SELECT last_offer_event_polled_at, last_offer_full_sync_at FROM "
                                             "integrations WHERE owner = ?1 AND platform = 'allegro' AND login = ?2");
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(owner, login); !bound) return sql_fail(std::move(bound).error());
  auto found = statement->step();
  if (!found) return sql_fail(std::move(found).error());
  if (!*found) return std::optional<AllegroOfferSchedule>{};
  auto polled = row_get_opt_string(statement->row(), 0);
  if (!polled) return sql_fail(std::move(polled).error());
  auto full = row_get_opt_string(statement->row(), 1);
  if (!full) return sql_fail(std::move(full).error());
  return std::optional<AllegroOfferSchedule>(AllegroOfferSchedule{std::move(*polled), std::move(*full)});
}

// A missing row and a NULL cursor look the same to the caller here; allegro_offer_schedule_load is
// the one that tells a missing account apart.
SqlResult<std::optional<std::string>> allegro_offer_event_cursor_load(sqlite3* connection, std::string_view owner,
                                                                      std::string_view login) {
  auto statement = Statement::prepare_cached(connection,
                                             "SELECT last_offer_event_id FROM integrations WHERE owner = ?1 AND "
                                             "platform = 'allegro' AND login = ?2");
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(owner, login); !bound) return sql_fail(std::move(bound).error());
  auto found = statement->step();
  if (!found) return sql_fail(std::move(found).error());
  if (!*found) return std::optional<std::string>{};
  return row_get_opt_string(statement->row(), 0);
}

namespace {

// The statements passed here share one numbering, ?1 owner, ?2 login and ?3 value, and a new one
// must keep it. The result is checked for failure only, so an account that does not exist still
// gives success.
SqlStatus execute_for_account(sqlite3* connection, std::string_view sql, std::string_view owner, std::string_view login,
                              std::optional<std::string_view> value) {
  auto changed = db_execute_cached(connection, sql, owner, login, value);
  if (!changed) return sql_fail(std::move(changed).error());
  return {};
}

}  // namespace

// One UPDATE sets both columns, so the new time is never stored beside the old cursor. Afterwards
// allegro_offer_event_cursor_load gives none until a cursor is stored again.
SqlStatus allegro_offer_full_sync_store(sqlite3* connection, std::string_view owner, std::string_view login,
                                        std::string_view at) {
  return execute_for_account(connection,
                             "UPDATE integrations SET last_offer_full_sync_at = ?3, last_offer_event_id = NULL "
                             "WHERE owner = ?1 AND platform = 'allegro' AND login = ?2",
                             owner, login, at);
}

// Replaces the stored cursor without comparing the two, so calls must come in the order of the
// events.
SqlStatus allegro_offer_event_cursor_store(sqlite3* connection, std::string_view owner, std::string_view login,
                                           std::string_view cursor) {
  return execute_for_account(connection,
                             "UPDATE integrations SET last_offer_event_id = ?3 WHERE owner = ?1 AND platform = "
                             "'allegro' AND login = ?2",
                             owner, login, cursor);
}

// Leaves the cursor alone, so a poll that brought no events can still be recorded.
SqlStatus allegro_offer_events_polled_store(sqlite3* connection, std::string_view owner, std::string_view login,
                                            std::string_view at) {
  return execute_for_account(connection,
                             "UPDATE integrations SET last_offer_event_polled_at = ?3 WHERE owner = ?1 AND "
                             "platform = 'allegro' AND login = ?2",
                             owner, login, at);
}

}  // namespace kx::integration_state
