// domain/orders/order_sync_start.cpp
#include "domain/orders/order_sync_start.h"

#include "db/settings.h"
#include "support/log.h"
#include "support/text_helpers.h"
#include "support/unicode.h"

namespace kx::orders {

// Gathers what a synchronisation run needs, in dependent steps: the gate is entered for the owner
// just read, so a failure before that point returns with no ticket taken.
Result<OrderSyncStart> order_sync_start(Database& database, const std::function<StepStatus()>& refresh_tokens,
                                        const std::optional<std::string>& account, const OrderSyncStartRules& rules) {
  if (refresh_tokens) {
    if (auto refreshed = refresh_tokens(); !refreshed) {
      if (rules.refresh == TokenRefresh::Required) return fail(app_error_from_step(std::move(refreshed).error()));
      // The error is still whole here: only the Required branch above moves it out, and that
      // branch returns.
      app_log("WARN", rules.log_target, "hydrate_failed detail=" + refreshed.error().text);
    }
  }
  std::string owner = TRY(account_current_owner(database));
  OwnerWorkGate::Ticket syncing = database.work_gate().enter_sync(owner);
  std::optional<std::string> filter;
  if (account) {
    // `trimmed` only views the caller's text, hence the copy below; " shop " gives "shop", "  "
    // gives no filter.
    const std::string_view trimmed = rules.trim == FilterTrim::Unicode ? utf8_trim(*account) : ascii_trim(*account);
    if (!trimmed.empty()) filter = std::string(trimmed);
  }
  return OrderSyncStart{std::move(owner), std::move(syncing), std::move(filter)};
}

}  // namespace kx::orders
