// integrations/inpost_merchant/commands.cpp
//
// See commands.h. Without a database (never once the window shows) every
// command answers as without a session.

#include "integrations/inpost_merchant/commands.h"

#include <utility>

#include "db/database.h"
#include "integrations/inpost_merchant/shipment.h"
#include "integrations/inpost_merchant/shipment_request.h"
#include "integrations/inpost_merchant/sync.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/account/token_bundle.h"
#include "server/account/token_lookup.h"
#include "support/json/reply_writer.h"
#include "support/log.h"

namespace kx {

// Both tasks follow one pattern: read the arguments, get the database, fill a services record from
// the settings and callbacks, then run the operation and write its result as the reply.
void register_inpost_merchant_commands(Router& router) {
  router.task("sync_inpost_merchant_orders", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto account = ARG(args.optional_text("account"));
    Database* database =
        OK_OR_REPLY(database_of(context, "inpost_merchant.orders.database", AppErrorKey::ServerNoSession));
    Clock& clock = context.clock();
    // Holds a reference to the database and is itself captured by reference in the callbacks
    // below, so it has to live in this frame until the sync returns.
    AccountServer server{context.settings.account_server_url, *database};
    inpost_merchant::MerchantSyncServices services;
    services.api_base = context.settings.inpost_merchant_api_url;
    services.shipx_base = context.settings.shipx_api_url;
    services.clock = &clock;
    // The callbacks keep the account server out of the sync code, which sees only functions. They
    // capture locals by reference and must not be kept beyond this call.
    services.hydrate_tokens = [&] { return account_ensure_tokens_hydrated(server, clock); };
    // The provider text "inpost_merchant" has to be the same here and in the error report below,
    // since both address the same integration's token by login.
    services.token_source = [&](std::string_view login) {
      return account_integration_token(server, clock, "inpost_merchant", login);
    };
    services.report_auth_error = [&](std::string_view login, std::uint16_t status, std::string_view message) {
      // The page's own failure is what the command reports; this one is
      // only logged.
      if (auto reported = account_report_integration_auth_error(server, "inpost_merchant", login, status, message);
          !reported) {
        // Logs the organisation and the error text, not the token. The callback then returns
        // normally, so a failed report cannot replace the sync's own result.
        app_log("WARN", "orders.sync.inpost_merchant",
                "auth_report_failed org_id=" + std::string(login) + " detail=" + reported.error().text);
      }
    };
    const HttpClient client = inpost_merchant::inpost_merchant_sync_client();
    // `account` is moved because this is its last use; an absent value is passed on as absent.
    return write_reply(inpost_merchant::inpost_merchant_sync_orders(*database, services, client, std::move(account)),
                       inpost_merchant::write_inpost_merchant_sync_result_json);
  });

  router.task("create_inpost_merchant_shipment", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    using inpost_merchant::CreateInpostMerchantShipmentRequest;
    // The request is read into its typed record before the database is looked up, so the shipment
    // code works with parsed fields rather than raw arguments.
    auto request = ARG(
        args.record<CreateInpostMerchantShipmentRequest>("request", arg_reader<CreateInpostMerchantShipmentRequest>()));
    Database* database =
        OK_OR_REPLY(database_of(context, "inpost_merchant.shipments.database", AppErrorKey::ServerNoSession));
    Clock& clock = context.clock();
    AccountServer server{context.settings.account_server_url, *database};
    inpost_merchant::MerchantShipmentServices services;
    services.api_base = context.settings.inpost_merchant_api_url;
    // Set for shipments only: creating one needs the local data directory, which the order sync is
    // not given.
    services.data_dir = context.data_dir;
    services.clock = &clock;
    // The one callback this operation gets. Unlike the sync it has no hydration step and no
    // reporting of authorisation errors, so the token lookup is its sole path to the account
    // server.
    services.token_source = [&](std::string_view account) {
      return account_integration_token(server, clock, "inpost_merchant", account);
    };
    // Each task builds its own client from its own factory, so settings for shipment requests can
    // differ from those of the order sync.
    const HttpClient client = inpost_merchant::inpost_merchant_shipment_client();
    return write_reply(inpost_merchant::create_inpost_merchant_shipment(*database, services, client, request),
                       inpost_merchant::write_merchant_shipment_reply_json);
  });
}

}  // namespace kx
