// stockcore/push/market_services.cpp
#include "stockcore/push/market_services.h"

#include "db/database.h"
#include "integrations/erli/client.h"
#include "integrations/inpost_merchant/offer_details.h"
#include "lib/app_context.h"
#include "server/account/token_lookup.h"
#include "support/integration_http.h"

namespace kx::stockcore {

// Builds the bundle through which stock steps reach marketplace accounts: addresses are copied out
// of the settings once, while tokens and logins are looked up through callbacks at each call.
StockMarketServices stock_market_services(AppContext& context, const AccountServer& server) {
  Clock& clock = context.clock();
  StockMarketServices services;
  services.allegro_api_base = context.settings.allegro_api_url;
  // A base ending in "//" loses both slashes; the empty check keeps back() off an empty string.
  while (!services.allegro_api_base.empty() && services.allegro_api_base.back() == '/')
    services.allegro_api_base.pop_back();
  services.erli_api_base = erli::erli_api_base(context.settings);
  services.inpost_offer_api_base = inpost_merchant::inpost_merchant_offer_api_base(context.settings);
  services.client_identification = integration_client_identification(context.settings);
  services.clock = &clock;
  // The captures refer to the server and clock objects themselves, so both must outlive the
  // returned services.
  services.hydrate_tokens = [&server, &clock] { (void)account_ensure_tokens_hydrated(server, clock); };
  services.token = [&server, &clock](std::string_view platform, std::string_view account) {
    return account_integration_token(server, clock, platform, account);
  };
  services.platform_logins = [&server](std::string_view platform) {
    return account_platform_logins(server.database, platform);
  };
  // The report's own outcome is not looked at (the stock steps log nothing).
  services.report_auth_error = [&server](std::string_view platform, std::string_view account, std::uint16_t status,
                                         std::string_view message) {
    (void)account_report_integration_auth_error(server, platform, account, status, message);
  };
  // The operations and new_command_id are still empty here; until they are set, a quantity push
  // words its platform as not wired.
  return services;
}

}  // namespace kx::stockcore
