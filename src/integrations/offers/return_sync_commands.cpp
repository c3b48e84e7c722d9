// integrations/offers/return_sync_commands.cpp
//
// See return_sync_commands.h.

#include "integrations/offers/return_sync_commands.h"

#include <utility>

#include "db/database.h"
#include "integrations/erli/commands.h"
#include "integrations/offers/offer_adapters.h"
#include "integrations/offers/return_platform.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/account/token_lookup.h"
#include "support/integration_http.h"
#include "support/text_helpers.h"

namespace kx::commerce {

Result<returns::ReturnSyncSummary> sync_marketplace_return_platform(Database& database,
                                                                    const ReturnSyncServices& services,
                                                                    std::string_view platform,
                                                                    const std::optional<std::string>& account) {
  // return_adapter_for matches exactly, so the text is normalised first: " Allegro " becomes
  // "allegro". A missing-adapter failure then names the normalised text, not the one typed.
  const std::string name = ascii_lower(ascii_trim(platform));
  // The Sync scope guarantees that return_sync is not null, which the call below relies on.
  const ReturnAdapter served = TRY(return_adapter_for("returns sync", name, ReturnOperationScope::Sync));
  return offer_adapter(served).return_sync(database, services, account);
}

void register_return_sync_commands(Router& router) {
  router.task("sync_marketplace_return_platform", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto platform = ARG(args.text("platform"));
    auto account = ARG(args.optional_text("account"));
    // Overrides the default kind, so an unopened database is reported here as a missing server
    // session.
    Database* database = OK_OR_REPLY(database_of(context, "returns.sync.database", AppErrorKey::ServerNoSession));
    Clock& clock = context.clock();
    // The token lambdas below and the Erli services are built on this local, so it has to stay
    // alive until the sync has returned.
    AccountServer server{context.settings.account_server_url, *database};
    ReturnSyncServices services;
    services.allegro.endpoints = {context.settings.allegro_api_url, context.settings.allegro_site_url,
                                  integration_client_identification(context.settings)};
    services.allegro.clock = &clock;
    services.allegro.hydrate_tokens = [&] { return account_ensure_tokens_hydrated(server, clock); };
    services.allegro.token_source = [&](std::string_view login) {
      return account_integration_token(server, clock, "allegro", login);
    };
    // Both branches are filled in whatever the platform, because the platform text is only
    // resolved inside sync_marketplace_return_platform.
    services.erli = erli::erli_command_services(context, server);
    // Kept as a named local because the services hold only a pointer to it; a temporary would
    // leave that pointer dangling during the sync.
    const HttpClient erli_client = erli::erli_http_client();
    services.erli_client = &erli_client;
    return write_reply(sync_marketplace_return_platform(*database, services, platform, account),
                       returns::write_return_sync_summary_json);
  });
}

}  // namespace kx::commerce
