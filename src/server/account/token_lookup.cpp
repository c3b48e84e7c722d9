/*
 * Hands out integration access tokens from the local rows and refreshes those rows from the
 * account server when they no longer serve. A token request reads the row for its key first, and
 * only if that gives nothing usable does it run a hydrate and read the row again. A process-wide
 * time gate, guarded by its own mutex, records when a hydrate last counted, so that
 * account_ensure_tokens_hydrated can skip one that comes too soon. Database locks are taken in
 * short scopes and released before a request goes out.
 */
#include "server/account/token_lookup.h"

#include <mutex>

#include "db/database.h"
#include "db/settings.h"
#include "db/values.h"
#include "domain/integration_state/integration_tokens.h"
#include "platform/secret_protect.h"
#include "server/account/token_bundle.h"
#include "support/integration_http.h"
#include "support/log.h"

namespace kx {

using integration_state::integration_id_by_key;
using integration_state::integration_mark_reconnect_required;
using integration_state::integration_token_by_key;
using integration_state::integration_usable_logins;

namespace {

std::mutex& gate_mutex() {
  static std::mutex mutex;
  return mutex;
}
// Read and written only under gate_mutex(). An empty value means that no hydrate counts yet, so
// the next ensure call runs one.
std::optional<MonoTime>& gate() {
  static std::optional<MonoTime> instant;
  return instant;
}

}  // namespace

void integration_hydration_gate_touch(Clock& clock) {
  std::lock_guard lock(gate_mutex());
  gate() = clock.now_monotonic();
}

void integration_hydration_gate_reset() {
  std::lock_guard lock(gate_mutex());
  gate().reset();
}

StepStatus account_ensure_tokens_hydrated(const AccountServer& server, Clock& clock) {
  {
    std::lock_guard lock(gate_mutex());
    // The cast truncates to whole seconds: 7.9 s counts as 7 and skips the hydrate, 8.0 s runs it.
    if (gate() && std::chrono::duration_cast<std::chrono::seconds>(clock.now_monotonic() - *gate()).count() < 8)
      return {};
  }
  // A failed hydrate returns here, before the gate moves, so the next call tries again at once.
  TRY_STATUS(account_hydrate_integration_tokens(server, clock));
  integration_hydration_gate_touch(clock);
  return {};
}

std::optional<IntegrationTokenRow> integration_token_row(Database& database, std::string_view owner,
                                                         std::string_view platform, std::string_view key) {
  auto locked = database.lock();
  if (locked.poisoned()) return std::nullopt;
  // A row that cannot be read counts as none: the caller fetches the bundle.
  auto row = integration_token_by_key(locked.connection, owner, platform, key);
  // The outer test is a failed read, the inner one a key that matches no row.
  if (!row || !*row) return std::nullopt;
  return IntegrationTokenRow{unprotect_stored_secret((*row)->sealed_token), (*row)->expires_at, (*row)->status};
}

StepResult<std::string> account_integration_token(const AccountServer& server, Clock& clock, std::string_view platform,
                                                  std::string_view key) {
  auto owner = TRY(account_current_user_id(server.database));
  std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(clock.now_utc().time_since_epoch()).count();
  auto row = integration_token_row(server.database, owner, platform, key);
  // An account already in the error state fails here without a hydrate.
  if (row && row->status == "ERROR") return step_fail(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable));
  // With now = 1000, a token expiring at 1060 is returned and one expiring at 1059 leads to a
  // hydrate.
  if (row && !row->access_token.empty() && row->expires_at >= now + 60) return row->access_token;

  // This does not consult the 8-second gate, since the token at hand is missing or about to
  // expire. Touching the gate afterwards spares the next ensure call a second fetch.
  TRY_STATUS(account_hydrate_integration_tokens(server, clock));
  integration_hydration_gate_touch(clock);
  row = integration_token_row(server.database, owner, platform, key);
  // Expiry is not tested again: whatever token the hydrate left is returned, even one with under a
  // minute to go.
  if (row && row->status != "ERROR" && !row->access_token.empty()) return row->access_token;
  // The hydrate can report success and still leave a fetch error behind; that reason is preferred
  // to the general one.
  if (auto reason = last_token_fetch_error()) return step_fail(std::move(*reason));
  return step_fail(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable));
}

StepStatus account_report_integration_auth_error(const AccountServer& server, std::string_view platform,
                                                 std::string_view key, std::uint16_t status, std::string_view message) {
  if (status != 401 && status != 403) return {};
  auto owner = TRY(account_current_user_id(server.database));
  // The id is copied out so that the lock can be released before the message is built and the
  // request sent.
  std::optional<std::string> integration_id;
  {
    auto locked = server.database.lock();
    if (!locked.poisoned()) {
      // An unreadable row is reported as an unknown account.
      auto found = integration_id_by_key(locked.connection, owner, platform, key);
      if (found) integration_id = std::move(*found);
    }
  }
  if (!integration_id) return step_fail(StepError::of(StepFailure::NotFound, "err_account_not_found"));

  std::string stored = utf8_trim_to(message, 300);
  if (stored.empty())
    stored = "Provider " + std::string(platform) + " zwrocil " + std::to_string(status) + " dla tokenu integracji.";
  {
    auto locked = server.database.lock();
    // The server is told below in any case and sets the same state in the
    // next list; a local write that failed only delays it, so it is logged.
    if (!locked.poisoned())
      if (auto marked = integration_mark_reconnect_required(locked.connection, owner, *integration_id, stored); !marked)
        app_log("WARN", "account.token_error", "zapis stanu ERROR nieudany: " + marked.error().message);
  }
  auto client = TRY(account_http_client());
  // A failed request is returned to the caller, although the local state may already have been
  // changed above.
  TRY(account_authed_request(
      client, server, "POST", "/api/integrations/" + percent_encode_url_component(*integration_id) + "/error",
      nlohmann::json{{"reason", status == 401 ? "TOKEN_EXPIRED" : "TOKEN_INVALID"}, {"message", stored}}));
  return {};
}

// Every failure, a missing signed-in owner included, becomes an empty list, so callers cannot tell
// it from having no account.
std::vector<std::string> account_platform_logins(Database& database, std::string_view platform) {
  auto owner = account_current_user_id(database);
  if (!owner) return {};
  auto locked = database.lock();
  if (locked.poisoned()) return {};
  // Unreadable rows: no usable account, as for none.
  auto logins = integration_usable_logins(locked.connection, *owner, platform);
  if (!logins) return {};
  return std::move(*logins);
}

std::vector<std::string> account_platform_logins(Database& database, std::string_view platform,
                                                 const std::optional<std::string>& only) {
  std::vector<std::string> logins;
  for (auto& login : account_platform_logins(database, platform))
    if (!only || login == *only) logins.push_back(std::move(login));
  return logins;
}

StepResult<std::string> bearer_header_value(std::string_view token) {
  // The bytes are read as unsigned because a signed char would make those from 0x80 up negative
  // and so refuse them as control characters. CR and LF are refused, as either would break the
  // header line.
  for (unsigned char c : token)
    if ((c < 0x20 && c != '\t') || c == 0x7F)
      return step_fail(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable));
  return "Bearer " + std::string(token);
}

}  // namespace kx
