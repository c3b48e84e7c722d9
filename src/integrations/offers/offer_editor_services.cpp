// integrations/offers/offer_editor_services.cpp
#include "integrations/offers/offer_editor_services.h"

#include "integrations/erli/commands.h"
#include "lib/app_context.h"
#include "server/account/account_request.h"
#include "server/account/token_lookup.h"

namespace kx::commerce {

// Gathers what one editor run needs: the clock and the merchant platform's offer base are set at
// once, while that platform's tokens and the connected logins stay callbacks. Those callbacks
// refer to the two arguments instead of copying them, so the set cannot be used after either is
// gone.
OfferEditorServices offer_editor_services(AppContext& context, const AccountServer& server) {
  OfferEditorServices services;
  services.clock = &context.clock();
  services.allegro = allegro::allegro_offer_services(context, server);
  services.erli = erli::erli_command_services(context, server);
  services.inpost_merchant.offer_api_base = inpost_merchant::inpost_merchant_offer_api_base(context.settings);
  services.inpost_merchant.clock = &context.clock();
  // Looked up at each call, for the organisation the step names, so building the set asks for no
  // token of this platform.
  services.inpost_merchant.token_source = [&server, &context](std::string_view organisation) {
    return account_integration_token(server, context.clock(), "inpost_merchant", organisation);
  };
  services.platform_logins = [&server](std::string_view platform) {
    return account_platform_logins(server.database, platform);
  };
  return services;
}

}  // namespace kx::commerce
