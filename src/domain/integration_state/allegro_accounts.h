// domain/integration_state/allegro_accounts.h
//
// The owner's Allegro accounts in the `integrations` table as the Allegro
// integration reads and writes them: the accounts one synchronisation takes
// (with their tokens and event cursors), the account list the interface
// shows, and the event cursor a synchronisation moves. Each function works on
// a connection its caller holds under the Database lock and never waits on
// the network; the rows are mapped by the shared readers of db/readers.h.
// Every statement names platform 'allegro': another platform's account may
// share a login or a display name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/readers.h"
#include "db/sqlite_error.h"
#include "support/app_error.h"

struct sqlite3;

namespace kx::integration_state {

// Sets the event cursor (last_event_id; none writes NULL) of the owner's
// Allegro account with that login. No such account changes nothing and is
// no failure. The failure is the statement's own (no AppError is made): the
// synchronisation decides what a cursor that was not written means.
[[nodiscard]] SqlStatus allegro_event_cursor_save(sqlite3* connection, std::string_view owner, std::string_view login,
                                                  const std::optional<std::string>& cursor);

// The owner's Allegro accounts that collect orders (collect_orders NULL or
// 1), in table order: all of them, or those whose login, display name or
// integration id is `filter`. Failures are AppErrors: a statement that does
// not compile is an Integration error with its message (as the
// synchronisation always reported it); binding and stepping are of kind Database under
// "allegro.orders.query_accounts", a column that does not read under
// "allegro.orders.read_account".
[[nodiscard]] Result<std::vector<AllegroSyncAccountRow>> allegro_sync_accounts_load(
    sqlite3* connection, std::string_view owner, const std::optional<std::string>& filter);

// Every Allegro account of the owner for the account list, in table order;
// the account name is the display name unless that is NULL or "", then the
// login. Failures are of kind Database under "allegro.accounts.prepare",
// ".query" (binding) and ".read_row" (stepping and reading).
[[nodiscard]] Result<std::vector<AllegroAccountRow>> allegro_accounts_load(sqlite3* connection, std::string_view owner);

}  // namespace kx::integration_state
