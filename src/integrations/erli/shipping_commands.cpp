// integrations/erli/shipping_commands.cpp
//
// See shipping_commands.h. Without a database (never once the window shows)
// every command answers as without a session.

#include "integrations/erli/shipping_commands.h"

#include <utility>

#include "db/database.h"
#include "integrations/erli/client.h"
#include "integrations/erli/mark_shipped.h"
#include "integrations/erli/parcels.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/account/token_bundle.h"
#include "server/account/token_lookup.h"
#include "support/json/reply_writer.h"
#include "support/log.h"

namespace kx {
namespace {

// The services of one command: keys and refused-key reports through the
// account server.
erli::ErliServices shipping_services(AppContext& context, const AccountServer& server) {
  erli::ErliServices services;
  services.api_base = erli::erli_api_base(context.settings);
  services.site_url = context.settings.erli_site_url;
  Clock* clock = &context.clock();
  services.clock = clock;
  // Both callbacks keep a reference to `server`, and this one also the clock pointer, so the
  // returned services must not outlive either. The account name is passed in at each call, which
  // lets one set of services serve any Erli account.
  services.token_source = [&server, clock](std::string_view account) {
    return account_integration_token(server, *clock, "erli", account);
  };
  services.report_auth_error = [&server](std::string_view account, std::uint16_t status, std::string_view message) {
    // The command's own failure is what the seller sees; this one is only
    // logged.
    if (auto reported = account_report_integration_auth_error(server, "erli", account, status, message); !reported) {
      app_log("WARN", "erli.shipments",
              "auth_report_failed account=" + std::string(account) + " detail=" + reported.error().text);
    }
  };
  return services;
}

}  // namespace

// The three handlers share one sequence: read the arguments, get the database, build the account
// server and the services, open a client, call the Erli function and turn its result into a reply.
// ARG and OK_OR_REPLY leave the handler early with a reply, so a malformed call is answered before
// the database or the network is touched.
void register_erli_shipping_commands(Router& router) {
  router.task("create_erli_parcel", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    using erli::CreateErliParcelRequest;
    auto request = ARG(args.record<CreateErliParcelRequest>("request", arg_reader<CreateErliParcelRequest>()));
    // A missing database ends the command here, which is why the pointer is dereferenced below
    // without a further check.
    Database* database = OK_OR_REPLY(database_of(context, "erli.shipments.database", AppErrorKey::ServerNoSession));
    // Must be declared before `services`: locals are destroyed in reverse order, so the callbacks
    // that refer to the server go first.
    const AccountServer server{context.settings.account_server_url, *database};
    const erli::ErliServices services = shipping_services(context, server);
    const HttpClient client = erli::erli_http_client();
    // Of the three commands only this one hands on the data directory.
    return write_reply(erli::create_erli_parcel(*database, services, context.data_dir, client, request),
                       erli::write_create_erli_parcel_result_json);
  });

  router.task("get_erli_posting_points", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto account = ARG(args.text("account"));
    Database* database = OK_OR_REPLY(database_of(context, "erli.shipments.database", AppErrorKey::ServerNoSession));
    const AccountServer server{context.settings.account_server_url, *database};
    const erli::ErliServices services = shipping_services(context, server);
    const HttpClient client = erli::erli_http_client();
    // Gets no database of its own; local data is reached only through `server`, by way of the
    // token callbacks.
    auto points = erli::get_erli_posting_points(services, client, account);
    // The failure has to be answered first, because `*points` may be read only when the result
    // holds a value.
    if (!points) return CommandReply::from_error(points.error());
    return json_reply(*points);
  });

  router.task("erli_mark_shipped", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    // orderId is read as text and orderDbId as an integer. The first argument that cannot be read
    // ends the handler, so a half-filled input never reaches erli_mark_shipped.
    erli::ErliMarkShippedInput input;
    input.account = ARG(args.text("account"));
    input.order_id = ARG(args.text("orderId"));
    input.order_db_id = ARG(args.integer("orderDbId"));
    input.vendor = ARG(args.text("vendor"));
    input.tracking_number = ARG(args.text("trackingNumber"));
    Database* database = OK_OR_REPLY(database_of(context, "erli.shipments.database", AppErrorKey::ServerNoSession));
    const AccountServer server{context.settings.account_server_url, *database};
    const erli::ErliServices services = shipping_services(context, server);
    const HttpClient client = erli::erli_http_client();
    // There is no value to give back, so success is answered with null.
    return null_reply(erli::erli_mark_shipped(*database, services, client, input));
  });
}

}  // namespace kx
