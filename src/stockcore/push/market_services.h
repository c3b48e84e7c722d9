// stockcore/push/market_services.h
//
// What the stock register's marketplace steps (the quantity push, the
// listing imports) need from outside: the API bases, the client
// identification Allegro wants as User-Agent, the access token of an
// account, the logins of a platform, the report of a refused token and the
// clock the Allegro retries wait on. The commands fill them from the
// settings and the account server; tests put their own in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/step_error.h"
#include "support/time.h"

namespace kx {
struct AppContext;
struct AccountServer;
}  // namespace kx

namespace kx::stockcore {

struct StockMarketServices {
  std::string allegro_api_base;       // a host
  std::string erli_api_base;          // a host followed by "/svc/shop-api"
  std::string inpost_offer_api_base;  // the InPost merchant host followed by "/inpsa"
  std::string client_identification;  // "kartonix/1.0.0 (+...)"
  Clock* clock = nullptr;             // none: the system clock
  // The bundle refresh before an import; its outcome is not looked at.
  std::function<void()> hydrate_tokens;
  // The access token of (platform, account): login, display name or id.
  std::function<StepResult<std::string>(std::string_view platform, std::string_view account)> token;
  // The logins of the owner's integrations of a platform that are not in ERROR.
  std::function<std::vector<std::string>(std::string_view platform)> platform_logins;
  // A 401 or 403 of a platform: the account goes into the reconnect state.
  std::function<void(std::string_view platform, std::string_view account, std::uint16_t status,
                     std::string_view message)>
      report_auth_error;
  // A new Allegro command id (UUID v4); empty: a random one.
  std::function<std::string()> new_command_id;

  Clock& clock_or_system() const { return clock ? *clock : system_clock_source(); }
};

// The services of a command: bases from the context's settings, tokens,
// logins and reports through `server`. Both must outlive the services.
StockMarketServices stock_market_services(AppContext& context, const AccountServer& server);

}  // namespace kx::stockcore
