// domain/integration_state/erli_order_sync.h
//
// What the Erli order synchronisation keeps per owner and account login:
// the API's last cursor (last_event_id of the account's `integrations` row,
// platform 'erli'), which tells whether the account was synchronised
// before, and the time up to which every changed order of the account is
// stored (`erli_order_sync_marks`). Each function works on a connection its
// caller holds under the Database lock; failures are the statement's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite_error.h"

struct sqlite3;

namespace kx::integration_state {

// The stored cursor; none for no row or NULL.
[[nodiscard]] SqlResult<std::optional<std::string>> erli_order_cursor_load(sqlite3* connection, std::string_view owner,
                                                                           std::string_view login);

// Writes the cursor; no such account changes nothing and is no failure.
[[nodiscard]] SqlStatus erli_order_cursor_save(sqlite3* connection, std::string_view owner, std::string_view login,
                                               std::string_view cursor);

// The account's stored-through time (RFC 3339), none before its first run
// that ended without a failure.
[[nodiscard]] SqlResult<std::optional<std::string>> erli_stored_through_load(sqlite3* connection,
                                                                             std::string_view owner,
                                                                             std::string_view login);

[[nodiscard]] SqlStatus erli_stored_through_save(sqlite3* connection, std::string_view owner, std::string_view login,
                                                 std::string_view at);

// Forgets the account's mark (its local orders removed).
[[nodiscard]] SqlStatus erli_stored_through_remove(sqlite3* connection, std::string_view owner, std::string_view login);

}  // namespace kx::integration_state
