// integrations/inpost_shipx/shipx_commands.cpp
//
// See shipx_commands.h.

#include "integrations/inpost_shipx/shipx_commands.h"

#include "db/database.h"
#include "integrations/allegro/shipping.h"
#include "integrations/allegro/shipping_commands.h"
#include "integrations/inpost_shipx/allegro_shipment.h"
#include "integrations/inpost_shipx/return_label.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/account/token_lookup.h"
#include "support/json/reply_writer.h"

namespace kx {

// Registers three handlers with the router, each of which turns a call's arguments and the
// application context into a JSON reply. The handlers share no state: each one asks the context
// for the database when it is called, and the two label tasks build their AccountServer and
// services as locals that last for that call only. An argument that cannot be read or a database
// that is not available ends a handler before any service is built.
void register_shipx_commands(Router& router) {
  router.quick("get_inpost_integration", [](AppContext& context, const CommandArgs&) -> CommandReply {
    Database* database = OK_OR_REPLY(database_of(context, "inpost_shipx.integration.database"));
    const bool connected = !account_platform_logins(*database, "inpost").empty();
    json::ReplyWriter out;
    out.begin_object();
    json::json_entry_bool(out, "connected", connected);
    // Both keys are written as explicit nulls, so the reply has the same three members whether or
    // not an account is connected.
    out.key("orgId");
    out.null();
    out.key("orgName");
    out.null();
    out.end_object();
    return CommandReply::success(out.take());
  });

  router.task("create_inpost_shipment", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto request = ARG(
        args.record<shipx::CreateInpostShipmentRequest>("request", arg_reader<shipx::CreateInpostShipmentRequest>()));
    Database* database = OK_OR_REPLY(database_of(context, "inpost_shipx.shipments.database"));
    AccountServer server{context.settings.account_server_url, *database};
    // The Allegro services and the ShipX ones are both given `server`, so it is declared before
    // them. Locals are destroyed in reverse order, which keeps it alive until both are gone.
    const auto allegro = allegro_shipping_services(context, server);
    const shipx::InpostShipmentServices services{server, context.settings.shipx_api_url, allegro};
    return write_reply(shipx::create_inpost_shipment(services, *database, request), shipx::write_inpost_shipment_json);
  });

  router.task("create_return_label", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto request =
        ARG(args.record<returns::CreateReturnLabelRequest>("request", arg_reader<returns::CreateReturnLabelRequest>()));
    Database* database = OK_OR_REPLY(database_of(context, "inpost_shipx.return_label.database"));
    AccountServer server{context.settings.account_server_url, *database};
    const shipx::ReturnLabelServices services{server, context.settings.shipx_api_url, context.data_dir,
                                              context.clock()};
    // The label is made and its result written within this one statement, while `services` and
    // `server` are still in scope.
    return write_reply(shipx::shipx_create_return_label(services, *database, request), shipx::write_return_label_json);
  });
}

}  // namespace kx
