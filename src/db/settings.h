// db/settings.h
//
// The key-value settings table `app_settings` (key TEXT PRIMARY KEY, value
// TEXT) and the signed-in owner. Global keys are bare names; per-owner keys
// are the name, ":" and the owner id. All values are texts.
//
// `app_settings_get` and `app_settings_set` take the Database lock themselves
// (fatal form: a broken lock throws DatabaseLockFault("lock")), so call them
// before taking the lock for a step of work, never while holding it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"
#include "db/sqlite_error.h"
#include "support/step_error.h"

namespace kx {

// A value only when the row exists, is not NULL and is not empty; a missing
// row and every SQLite failure give no value. Reports no failure.
std::optional<std::string> app_settings_get(Database& database, std::string_view key);

// Inserts or replaces the value; a failed write keeps the old value and is
// only logged (WARN "settings.write"), no failure is returned (the account
// server client's writer; other writers use `app_settings_upsert`).
void app_settings_set(Database& database, std::string_view key, std::string_view value);

// The same upsert on a connection the caller already holds, with its failure
// for the caller to turn into its own AppError.
[[nodiscard]] SqlStatus app_settings_upsert(sqlite3* connection, std::string_view key, std::string_view value);

// The same read on a held connection: the value as stored (NULL -> absent,
// empty text kept), or the failure.
[[nodiscard]] SqlResult<std::optional<std::string>> app_settings_read(sqlite3* connection, std::string_view key);

inline constexpr std::string_view kNoSessionCode = "err_server_no_session";

// Per owner ("orders_removed_before:<owner>"): the latest cutoff, RFC 3339
// UTC, before which a retention purge removed some of the owner's orders.
// The register's figures of a period that starts before it are incomplete.
inline constexpr std::string_view kOrdersRemovedBefore = "orders_removed_before";

// The "srv_user_id" setting, or a StepFailure::NoSession failure with the
// text "err_server_no_session" when it is missing, NULL or empty.
[[nodiscard]] StepResult<std::string> account_current_user_id(Database& database);

// The same as a command result: the no-session failure becomes kind
// ServerNoSession through app_error_from_step (not logged: a known code).
[[nodiscard]] Result<std::string> account_current_owner(Database& database);

}  // namespace kx
