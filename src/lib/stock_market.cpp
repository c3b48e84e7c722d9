// lib/stock_market.cpp
#include "lib/stock_market.h"

#include <memory>

#include "db/database.h"
#include "integrations/allegro/stock_market.h"
#include "integrations/erli/client.h"
#include "integrations/erli/stock_market.h"
#include "integrations/inpost_merchant/offer_details.h"
#include "integrations/inpost_merchant/stock_market.h"
#include "lib/app_context.h"
#include "server/account/account_request.h"
#include "server/account/token_lookup.h"
#include "support/integration_http.h"

namespace kx {
namespace {

// The services with the account server they reach it through, kept together
// so that the one outlives the other's calls.
struct HeldServices {
  AccountServer server;
  stockcore::StockMarketServices services;
};

}  // namespace

void stock_market_wire(stockcore::StockMarketServices& services) {
  services.operations.allegro_quantity = allegro::stock_quantity_command;
  services.operations.erli_quantity = erli::stock_quantity_change;
  services.operations.allegro_listing = allegro::stock_listing;
  services.operations.erli_listing = erli::stock_listing;
  services.operations.inpost_merchant_listing = inpost_merchant::stock_listing;
}

stockcore::StockMarketSource stock_market_source() {
  return [](AppContext& context, Database& database) -> std::shared_ptr<const stockcore::StockMarketServices> {
    auto held =
        std::make_shared<HeldServices>(HeldServices{AccountServer{context.settings.account_server_url, database}, {}});
    const AccountServer& server = held->server;
    Clock& clock = context.clock();
    stockcore::StockMarketServices& services = held->services;
    services.allegro_api_base = context.settings.allegro_api_url;
    while (!services.allegro_api_base.empty() && services.allegro_api_base.back() == '/')
      services.allegro_api_base.pop_back();
    services.erli_api_base = erli::erli_api_base(context.settings);
    services.inpost_offer_api_base = inpost_merchant::inpost_merchant_offer_api_base(context.settings);
    services.client_identification = integration_client_identification(context.settings);
    services.clock = &clock;
    // The refresh's own outcome is not looked at: a token it could not bring
    // is reported by the look-up that follows.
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
    stock_market_wire(services);
    return std::shared_ptr<const stockcore::StockMarketServices>(held, &held->services);
  };
}

}  // namespace kx
