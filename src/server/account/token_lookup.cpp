#include "server/account/token_lookup.h"

#include <mutex>

#include "db/database.h"
#include "db/settings.h"
#include "db/statement.h"
#include "db/values.h"
#include "platform/secret_protect.h"
#include "server/account/token_bundle.h"
#include "support/integration_http.h"

namespace kx {
namespace {

std::mutex& gate_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<MonoTime>& gate() {
  static std::optional<MonoTime> instant;
  return instant;
}

constexpr const char* kRowMatch =
    "FROM integrations WHERE owner=?1 AND platform=?2 AND (login=?3 OR display_name=?3 OR integration_id=?3) "
    "ORDER BY CASE WHEN login=?3 THEN 0 WHEN display_name=?3 THEN 1 ELSE 2 END LIMIT 1";

}  // namespace

void integration_hydration_gate_touch(Clock& clock) {
  std::lock_guard lock(gate_mutex());
  gate() = clock.now_monotonic();
}

void integration_hydration_gate_reset() {
  std::lock_guard lock(gate_mutex());
  gate().reset();
}

std::expected<void, std::string> account_ensure_tokens_hydrated(const AccountServer& server, Clock& clock) {
  {
    std::lock_guard lock(gate_mutex());
    if (gate() &&
        std::chrono::duration_cast<std::chrono::seconds>(clock.now_monotonic() - *gate()).count() < 8)
      return {};
  }
  TRY(account_hydrate_integration_tokens(server, clock));
  integration_hydration_gate_touch(clock);
  return {};
}

std::optional<IntegrationTokenRow> integration_token_row(Database& database, std::string_view owner,
                                                         std::string_view platform, std::string_view key) {
  auto locked = database.lock();
  if (locked.poisoned()) return std::nullopt;
  auto statement =
      Statement::prepare(locked.connection, std::string("SELECT access_token, expires_at, status ") + kRowMatch);
  if (!statement || !statement->bind_all(owner, platform, key)) return std::nullopt;
  auto has_row = statement->step();
  if (!has_row || !*has_row) return std::nullopt;
  auto token = row_get_string(statement->row(), 0);
  auto expires = row_get_i64(statement->row(), 1);
  auto status = row_get_opt_string(statement->row(), 2);
  if (!token || !expires || !status) return std::nullopt;
  return IntegrationTokenRow{unprotect_stored_secret(*token), *expires, *status};
}

std::expected<std::string, std::string> account_integration_token(const AccountServer& server, Clock& clock,
                                                                  std::string_view platform, std::string_view key) {
  auto current = account_current_user_id(server.database);
  if (!current) return std::unexpected(std::move(current).error().text);
  const std::string& owner = *current;
  std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(clock.now_utc().time_since_epoch()).count();
  auto row = integration_token_row(server.database, owner, platform, key);
  if (row && row->status == "ERROR") return std::unexpected(std::string(kTokenUnavailable));
  if (row && !row->access_token.empty() && row->expires_at >= now + 60) return row->access_token;

  TRY(account_hydrate_integration_tokens(server, clock));
  integration_hydration_gate_touch(clock);
  row = integration_token_row(server.database, owner, platform, key);
  if (row && row->status != "ERROR" && !row->access_token.empty()) return row->access_token;
  if (auto reason = last_token_fetch_error()) return std::unexpected(*reason);
  return std::unexpected(std::string(kTokenUnavailable));
}

std::expected<void, std::string> account_report_integration_auth_error(const AccountServer& server,
                                                                       std::string_view platform, std::string_view key,
                                                                       std::uint16_t status, std::string_view message) {
  if (status != 401 && status != 403) return {};
  auto current = account_current_user_id(server.database);
  if (!current) return std::unexpected(std::move(current).error().text);
  const std::string& owner = *current;
  std::optional<std::string> integration_id;
  {
    auto locked = server.database.lock();
    if (!locked.poisoned()) {
      auto statement = Statement::prepare(locked.connection, std::string("SELECT integration_id ") + kRowMatch);
      if (statement && statement->bind_all(owner, platform, key)) {
        auto has_row = statement->step();
        if (has_row && *has_row)
          if (auto id = row_get_string(statement->row(), 0)) integration_id = *id;
      }
    }
  }
  if (!integration_id) return std::unexpected(std::string("err_account_not_found"));

  std::string stored = utf8_trim_to(message, 300);
  if (stored.empty())
    stored = "Provider " + std::string(platform) + " zwrocil " + std::to_string(status) + " dla tokenu integracji.";
  {
    auto locked = server.database.lock();
    if (!locked.poisoned())
      (void)db_execute(locked.connection,
                       "UPDATE integrations SET status='ERROR', error_action='RECONNECT_REQUIRED', error_message=?3 "
                       "WHERE owner=?1 AND integration_id=?2",
                       owner, *integration_id, stored);
  }
  auto client = TRY(account_http_client());
  TRY(account_authed_request(client, server, "POST", "/api/integrations/" + percent_encode_url_component(*integration_id) + "/error",
                             nlohmann::json{{"reason", status == 401 ? "TOKEN_EXPIRED" : "TOKEN_INVALID"},
                                            {"message", stored}}));
  return {};
}

std::vector<std::string> account_platform_logins(Database& database, std::string_view platform) {
  std::vector<std::string> logins;
  auto owner = account_current_user_id(database);
  if (!owner) return logins;
  auto locked = database.lock();
  if (locked.poisoned()) return logins;
  auto statement = Statement::prepare(
      locked.connection,
      "SELECT login FROM integrations WHERE owner=?1 AND platform=?2 AND COALESCE(status, '') <> 'ERROR'");
  if (!statement || !statement->bind_all(*owner, platform)) return logins;
  while (true) {
    auto has_row = statement->step();
    if (!has_row || !*has_row) break;
    if (auto login = row_get_string(statement->row(), 0)) logins.push_back(*login);
  }
  return logins;
}

std::expected<std::string, std::string> bearer_header_value(std::string_view token) {
  for (unsigned char c : token)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return std::unexpected(std::string(kTokenUnavailable));
  return "Bearer " + std::string(token);
}

}  // namespace kx
