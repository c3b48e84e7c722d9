#include "db/settings.h"

#include "db/statement.h"
#include "support/log.h"

namespace kx {

namespace {
constexpr std::string_view kSelect = "SELECT value FROM app_settings WHERE key = ?1";
constexpr std::string_view kUpsert =
    "INSERT INTO app_settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
}  // namespace

SqlResult<std::optional<std::string>> app_settings_read(sqlite3* connection, std::string_view key) {
  auto statement = TRY(Statement::prepare(connection, kSelect));
  TRY_STATUS(statement.bind_all(key));
  if (!TRY(statement.step())) return std::optional<std::string>();
  return row_get_opt_string(statement.row(), 0);
}

SqlStatus app_settings_upsert(sqlite3* connection, std::string_view key, std::string_view value) {
  TRY(db_execute(connection, kUpsert, key, value));
  return {};
}

std::optional<std::string> app_settings_get(Database& database, std::string_view key) {
  auto locked = db_lock_connection_or_fault(database, "lock");
  auto value = app_settings_read(locked.connection, key);
  if (!value || !*value || (*value)->empty()) return std::nullopt;
  return std::move(*value);
}

void app_settings_set(Database& database, std::string_view key, std::string_view value) {
  auto locked = db_lock_connection_or_fault(database, "lock");
  // The writer's callers (the account server client) have no failure to
  // answer with; the value is kept as it was and the failure logged under the
  // key's name (without a per-owner suffix, which names the owner).
  if (auto written = app_settings_upsert(locked.connection, key, value); !written)
    app_log("WARN", "settings.write", std::string(key.substr(0, key.find(':'))) + ": " + written.error().message);
}

StepResult<std::string> account_current_user_id(Database& database) {
  auto id = app_settings_get(database, "srv_user_id");
  if (!id) return step_fail(StepError::of(StepFailure::NoSession, std::string(kNoSessionCode)));
  return std::move(*id);
}

Result<std::string> account_current_owner(Database& database) {
  auto id = account_current_user_id(database);
  if (!id) return fail(app_error_from_step(std::move(id).error()));
  return std::move(*id);
}

}  // namespace kx
