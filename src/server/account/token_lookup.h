// server/account/token_lookup.h
//
// Integration access tokens for the marketplace and carrier clients: when a
// hydrate of the bundle is due (at most once per 8 s unless a token is
// missing or expires within 60 s), which row an account key names (login,
// then display name, then integration id), and the reconnect state a
// platform's 401 or 403 puts an account into. Results are values or
// StepErrors (interface codes or account-server failures, account_request.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/account/account_request.h"
#include "support/time.h"

namespace kx {

inline constexpr std::string_view kTokenUnavailable = "err_marketplace_token_unavailable";

// Runs the hydrate unless the last one that counts ended less than 8 s ago.
[[nodiscard]] StepStatus account_ensure_tokens_hydrated(const AccountServer& server, Clock& clock);
// Moves the 8-second gate to now (the integration commands after their own hydrates).
void integration_hydration_gate_touch(Clock& clock);
// Empties the gate (tests).
void integration_hydration_gate_reset();

struct IntegrationTokenRow {
  std::string access_token;  // plain; empty when it cannot be unprotected
  std::int64_t expires_at = 0;
  std::optional<std::string> status;
};
std::optional<IntegrationTokenRow> integration_token_row(Database& database, std::string_view owner,
                                                         std::string_view platform, std::string_view key);

// The plain token of the signed-in owner's account, never empty, never of
// an account in the "ERROR" state (that one, and a token that cannot be had,
// fail with "err_marketplace_token_unavailable", kind Failed, unless the last
// bundle fetch failed as Unauthorized or Unavailable: then with that failure).
[[nodiscard]] StepResult<std::string> account_integration_token(const AccountServer& server, Clock& clock,
                                                                std::string_view platform, std::string_view key);

// After a platform refused a token: 401 and 403 put the account into the
// reconnect state and tell the server; other statuses do nothing. An
// unknown account fails with "err_account_not_found" (NotFound).
[[nodiscard]] StepStatus account_report_integration_auth_error(const AccountServer& server, std::string_view platform,
                                                               std::string_view key, std::uint16_t status,
                                                               std::string_view message);

std::vector<std::string> account_platform_logins(Database& database, std::string_view platform);
// The same narrowed to `only` when one is given: that login alone, or none
// when it is not among them (an order synchronisation's account filter).
std::vector<std::string> account_platform_logins(Database& database, std::string_view platform,
                                                 const std::optional<std::string>& only);

// "Bearer {token}", or "err_marketplace_token_unavailable" for a token that
// cannot stand in a header (control characters other than tab, DEL).
[[nodiscard]] StepResult<std::string> bearer_header_value(std::string_view token);

}  // namespace kx
