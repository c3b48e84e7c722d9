// domain/orders/order_sync_start.h
//
// The start every marketplace's order synchronisation shares (Allegro, Erli,
// the InPost merchant platform): the integration tokens refreshed from the
// account server, the signed-in owner, the owner's ticket of the work gate
// (held for the whole run, so that no purge of the owner runs beside it and
// the cursors read afterwards stay true) and the account filter. The
// platforms differ in two rules, each on purpose and chosen by the caller
// (they are what each platform's command has always answered):
//   - a failed token refresh fails the Allegro run with the refresh's
//     failure; Erli and the merchant platform go on with the tokens stored
//     before;
//   - the account filter is trimmed of ASCII white space for Allegro and the
//     merchant platform, and of Unicode white space for Erli.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"
#include "support/app_error.h"
#include "support/step_error.h"

namespace kx::orders {

enum class TokenRefresh {
  Required,    // a failure fails the run with its AppError
  BestEffort,  // a failure is logged (WARN "hydrate_failed detail=...") and the run goes on
};

enum class FilterTrim { Ascii, Unicode };

struct OrderSyncStartRules {
  std::string_view log_target;  // where a failed best-effort refresh is logged
  TokenRefresh refresh = TokenRefresh::Required;
  FilterTrim trim = FilterTrim::Ascii;
};

struct OrderSyncStart {
  std::string owner;
  OwnerWorkGate::Ticket syncing;      // leaves the gate when the run ends
  std::optional<std::string> filter;  // none: every account
};

// The steps in this order: the refresh (skipped when `refresh_tokens` is
// empty), the owner (its failure fails the run), the gate (waits while a
// purge of the owner runs), the filter (the trimmed account text, none when
// absent or blank).
[[nodiscard]] Result<OrderSyncStart> order_sync_start(Database& database,
                                                      const std::function<StepStatus()>& refresh_tokens,
                                                      const std::optional<std::string>& account,
                                                      const OrderSyncStartRules& rules);

}  // namespace kx::orders
