// integrations/offers/offer_sync_commands.cpp
//
// See offer_sync_commands.h. Without a database (never once the window
// shows) the command answers as without a session.

#include "integrations/offers/offer_sync_commands.h"

#include <utility>

#include "db/database.h"
#include "integrations/allegro/offer_sync.h"
#include "integrations/erli/commands.h"
#include "integrations/erli/offer_sync.h"
#include "integrations/inpost_merchant/offer_details.h"
#include "integrations/inpost_merchant/offer_sync.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/account/account_request.h"
#include "server/account/token_lookup.h"
#include "support/integration_http.h"
#include "support/json/reply_writer.h"

namespace kx::offer_sync {

namespace {

HttpClient client_or_default(Result<HttpClient> client) {
  if (client) return std::move(*client);
  if (auto plain = HttpClient::create(HttpClientOptions{})) return *plain;
  std::abort();  // libcurl cannot be initialised at all
}

}  // namespace

OfferSyncRoutines offer_sync_routines(AppContext& context, Database& database, const AccountServer& server) {
  OfferSyncRoutines routines;
  routines.erli = [&context, &database, &server](const std::optional<std::string>& filter) {
    const erli::ErliServices services = erli::erli_command_services(context, server);
    const HttpClient client = client_or_default(integration_http_client());
    return erli::erli_offer_sync(database, services, client, filter);
  };
  routines.inpost_merchant = [&context, &database, &server](const std::optional<std::string>& filter) {
    Clock& clock = context.clock();
    inpost_merchant::MerchantSyncServices services;
    // Every offer call of the merchant platform goes to its offer API.
    services.api_base = inpost_merchant::inpost_merchant_offer_api_base(context.settings);
    services.clock = &clock;
    services.hydrate_tokens = [&server, &clock] { return account_ensure_tokens_hydrated(server, clock); };
    services.token_source = [&server, &clock](std::string_view login) {
      return account_integration_token(server, clock, "inpost_merchant", login);
    };
    const HttpClient client = client_or_default(integration_http_client());
    const std::string api_base = services.api_base;
    const inpost_merchant::OfferAttachmentsFetch attachments =
        [&client, &api_base](std::string_view login, std::string_view offer_id, std::string_view token,
                             nlohmann::json offer) {
          return inpost_merchant::inpost_merchant_offer_sync_attachments(api_base, client, login, offer_id, token,
                                                                        std::move(offer));
        };
    return inpost_merchant::inpost_merchant_offer_sync(database, services, client, attachments, filter);
  };
  routines.allegro = [&context, &database, &server](const std::optional<std::string>& filter) {
    Clock& clock = context.clock();
    allegro::AllegroOfferSyncServices services;
    services.offers = allegro::allegro_offer_services(context, server);
    services.hydrate_tokens = [&server, &clock] { return account_ensure_tokens_hydrated(server, clock); };
    const HttpClient client = allegro::allegro_http_client();
    return allegro::allegro_offer_sync(database, services, client, filter);
  };
  return routines;
}

}  // namespace kx::offer_sync

namespace kx {

void register_offer_sync_commands(Router& router) {
  router.task("sync_marketplace_offer_platform", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto platform = ARG(args.text("platform"));
    auto account = ARG(args.optional_text("account"));
    Database* database =
        OK_OR_REPLY(database_of(context, "offers.sync.database", AppErrorKey::ServerNoSession));
    AccountServer server{context.settings.account_server_url, *database};
    const offer_sync::OfferSyncRoutines routines = offer_sync::offer_sync_routines(context, *database, server);
    return write_reply(offer_sync::offer_sync_run(platform, account, routines, context.clock()),
                       offers::write_offer_sync_summary_json);
  });
}

}  // namespace kx
