// domain/integration_state/allegro_set_aside.h
//
// The Allegro checkout forms an order synchronisation set aside (the table
// `allegro_set_aside_forms`): forms that could not be read, mapped or
// fetched, kept per owner and account login with the last failure's message
// until a later run stores them. A record is written before the account's
// event cursor passes its form and removed only after the form is stored,
// so a form the cursor passed is always either stored or listed here. Each
// function works on a connection its caller holds under the Database lock;
// failures are the statement's own (no AppError is made).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite_error.h"

struct sqlite3;

namespace kx::integration_state {

struct AllegroSetAsideForm {
  std::string form_id;
  std::string message;       // the last try's failure
  std::string set_aside_at;  // RFC 3339, the first time
  std::string tried_at;      // RFC 3339, the last try
  bool operator==(const AllegroSetAsideForm&) const = default;
};

// Records the form, or updates the message and `tried_at` of one already
// listed (its `set_aside_at` stays).
[[nodiscard]] SqlStatus allegro_set_aside_save(sqlite3* connection, std::string_view owner, std::string_view login,
                                               std::string_view form_id, std::string_view message, std::string_view at);

// The account's set-aside forms, oldest first (then by form id).
[[nodiscard]] SqlResult<std::vector<AllegroSetAsideForm>> allegro_set_aside_load(sqlite3* connection,
                                                                                 std::string_view owner,
                                                                                 std::string_view login);

// Takes one form off the list; one not listed changes nothing.
[[nodiscard]] SqlStatus allegro_set_aside_remove(sqlite3* connection, std::string_view owner, std::string_view login,
                                                 std::string_view form_id);

// Takes every form of the account off the list (the account's local data
// removed).
[[nodiscard]] SqlStatus allegro_set_aside_remove_account(sqlite3* connection, std::string_view owner,
                                                         std::string_view login);

}  // namespace kx::integration_state
