// integrations/erli/commands.cpp
//
// See commands.h. Without a database (never once the window shows) every
// command answers as without a session.

#include "integrations/erli/commands.h"

#include <utility>

#include "db/database.h"
#include "integrations/erli/sync.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/account/token_bundle.h"
#include "server/account/token_lookup.h"
#include "support/json/reply_writer.h"
#include "support/log.h"
#include "support/settings.h"

namespace kx {

// The lambdas keep references to the server and the clock, not copies. The base and site addresses
// are copied, so a later change of the settings does not reach services already built.
erli::ErliServices erli::erli_command_services(AppContext& context, const AccountServer& server) {
  Clock& clock = context.clock();
  ErliServices services;
  services.api_base = erli_api_base(context.settings);
  services.site_url = context.settings.erli_site_url;
  services.clock = &clock;
  services.hydrate_tokens = [&server, &clock] { return account_ensure_tokens_hydrated(server, clock); };
  services.token_source = [&server, &clock](std::string_view account) {
    return account_integration_token(server, clock, kErliPlatform, account);
  };
  services.report_auth_error = [&server](std::string_view account, std::uint16_t status, std::string_view message) {
    // The request's own failure is what the command reports; this one is
    // only logged.
    if (auto reported = account_report_integration_auth_error(server, kErliPlatform, account, status, message);
        !reported) {
      app_log("WARN", "erli.auth_report",
              "auth_report_failed account=" + std::string(account) + " detail=" + reported.error().text);
    }
  };
  return services;
}

void register_erli_commands(Router& router) {
  // The argument is read first and the database second, so a bad argument is answered before the
  // session is looked at. Each run builds its own server, services and client.
  router.task("sync_erli_orders", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto account = ARG(args.optional_text("account"));
    Database* database = OK_OR_REPLY(database_of(context, "erli.orders.database", AppErrorKey::ServerNoSession));
    // Must be declared before the services, whose callbacks refer to it: locals are destroyed in
    // reverse order, so the server is still there as long as the services are. The synchronisation
    // finishes within this statement block, before either goes away.
    AccountServer server{context.settings.account_server_url, *database};
    const erli::ErliServices services = erli::erli_command_services(context, server);
    const HttpClient client = erli::erli_http_client();
    return write_reply(erli::erli_orders_sync(*database, services, client, std::move(account)),
                       erli::write_erli_order_sync_result_json);
  });
}

}  // namespace kx
