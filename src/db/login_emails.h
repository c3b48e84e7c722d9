// db/login_emails.h
//
// The recent sign-in addresses (`recent_login_emails`): the eight used last,
// newest first, offered by the sign-in form. The caller holds the Database
// lock and passes the held connection.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite_error.h"

namespace kx {

inline constexpr int kRecentLoginEmailLimit = 8;

// The stored addresses by last use, newest first, at most eight; a row whose
// address is not TEXT is skipped.
[[nodiscard]] SqlResult<std::vector<std::string>> db_recent_login_emails(sqlite3* connection);

// Records a use of `email` at `used_at` (a new row with count 1, or the
// row's time replaced and its count raised).
[[nodiscard]] SqlStatus db_remember_login_email(sqlite3* connection, std::string_view email, std::string_view used_at);

// Removes every address but the eight used last.
[[nodiscard]] SqlStatus db_prune_login_emails(sqlite3* connection);

}  // namespace kx
