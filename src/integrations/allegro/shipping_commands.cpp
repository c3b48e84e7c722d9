// integrations/allegro/shipping_commands.cpp
#include "integrations/allegro/shipping_commands.h"

#include <utility>

#include "db/database.h"
#include "integrations/allegro/shipping.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/account/token_lookup.h"
#include "support/integration_http.h"
#include "support/json/reply_writer.h"

namespace kx {
namespace {

// Without a database (never once the window shows) the commands answer as
// without a session, as the other Allegro commands do.
constexpr AppErrorKey kShippingNoDatabase = AppErrorKey::ServerNoSession;

// The services of one command run; `server` must outlive them.
allegro::AllegroShippingServices services_of(AppContext& context, const AccountServer& server) {
  allegro::AllegroShippingServices services;
  services.api_base = context.settings.allegro_api_url;
  services.client_identification = integration_client_identification(context.settings);
  services.data_dir = context.data_dir;
  // Held by address, so the context's clock must live as long as the services. The create flow
  // stamps its journal entries through it.
  services.clock = &context.clock();
  // The token is fetched when the source is called, not here. The lambda keeps both `server` and
  // `context` by reference, and takes the login per call, so one set of services can serve several
  // accounts.
  services.token_source = [&server, &context](std::string_view login) {
    return account_integration_token(server, context.clock(), "allegro", login);
  };
  return services;
}

// Gives a plain string result the (value, writer) shape that `write_reply` takes; the label and
// protocol commands share it.
void write_text(const std::string& text, json::ReplyWriter& out) { out.string(text); }

}  // namespace

allegro::AllegroShippingServices allegro_shipping_services(AppContext& context, const AccountServer& server) {
  return services_of(context, server);
}

// Every handler keeps one order: arguments, database, `server` on the stack, then the call. A bad
// argument is thus answered before a missing database is, and `server` outlives the temporary
// services that refer to it.
void register_allegro_shipping_commands(Router& router) {
  router.task("get_delivery_services", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto login = ARG(args.text("login"));
    Database* database = OK_OR_REPLY(database_of(context, "allegro.shipments.database", kShippingNoDatabase));
    // Even a command that only reads from Allegro needs the database, since the account server
    // that gives the token is built on it.
    AccountServer server{context.settings.account_server_url, *database};
    // The reply adds a display name for the carrier of each service: the key "orlen" becomes
    // "ORLEN Paczka", and a key outside the table becomes "Inny".
    return write_reply(allegro::allegro_get_delivery_services(services_of(context, server), login),
                       allegro::write_delivery_services_json);
  });

  router.task("get_delivery_proposal", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto login = ARG(args.text("login"));
    auto order_id = ARG(args.text("orderId"));
    Database* database = OK_OR_REPLY(database_of(context, "allegro.shipments.database", kShippingNoDatabase));
    AccountServer server{context.settings.account_server_url, *database};
    auto proposal = OK_OR_REPLY(allegro::allegro_get_delivery_proposal(services_of(context, server), login, order_id));
    // Allegro's proposal is passed on as parsed JSON, without a writer of its own.
    return json_reply(proposal);
  });

  router.task("create_shipment", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto login = ARG(args.text("login"));
    auto order_id = ARG(args.text("orderId"));
    // `orderDbId` is the local row and `orderId` the order at Allegro. The create flow fails
    // before sending a create unless the row belongs to the current user, is an Allegro order and
    // holds that same id.
    auto order_db_id = ARG(args.integer("orderDbId"));
    auto input = ARG(args.any("input"));
    // Blank counts as absent, and the checkout form's method is then used. With "A" here and
    // method "B" with point "P1" on the form, "A" goes out and the receiver's point is left as
    // given; with a blank here, "B" and "P1" are written.
    auto delivery_method_id = ARG(args.optional_text("deliveryMethodId"));
    Database* database = OK_OR_REPLY(database_of(context, "allegro.shipments.database", kShippingNoDatabase));
    AccountServer server{context.settings.account_server_url, *database};
    allegro::CreateShipmentRequest request{std::move(order_id), order_db_id, std::move(input),
                                           std::move(delivery_method_id)};
    // A repeated call first settles the order's open command. If that one turns out to have made a
    // shipment, the reply names it and the new `input` is not sent.
    return write_reply(
        allegro::allegro_create_shipment(services_of(context, server), *database, login, std::move(request)),
        allegro::write_created_shipment_json);
  });

  router.task("create_shipments_for_orders", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto login = ARG(args.text("login"));
    auto orders = ARG(
        args.record<std::vector<allegro::BulkOrderRef>>("orders", arg_reader<std::vector<allegro::BulkOrderRef>>()));
    Database* database = OK_OR_REPLY(database_of(context, "allegro.shipments.database", kShippingNoDatabase));
    AccountServer server{context.settings.account_server_url, *database};
    // Orders run one after another and a failed one does not stop the rest. For three orders where
    // the second already has an active shipment, the reply has three entries in the same order,
    // the second with `error`. A failure to get the token or the HTTP client fails the whole
    // command instead.
    return write_reply(
        allegro::allegro_create_shipments_for_orders(services_of(context, server), *database, login, orders),
        allegro::write_bulk_outcomes_json);
  });

  router.task("get_label", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto login = ARG(args.text("login"));
    auto shipment_ids = ARG(args.text_list("shipmentIds"));
    auto page_size = ARG(args.optional_text("pageSize"));
    auto file_name = ARG(args.text("fileName"));
    Database* database = OK_OR_REPLY(database_of(context, "allegro.shipments.database", kShippingNoDatabase));
    AccountServer server{context.settings.account_server_url, *database};
    // The database serves only the account server here; the call itself is not given it.
    return write_reply(
        allegro::allegro_get_label(services_of(context, server), login, shipment_ids, std::move(page_size), file_name),
        write_text);
  });

  router.task("get_shipment_protocol", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto login = ARG(args.text("login"));
    auto shipment_ids = ARG(args.text_list("shipmentIds"));
    Database* database = OK_OR_REPLY(database_of(context, "allegro.shipments.database", kShippingNoDatabase));
    AccountServer server{context.settings.account_server_url, *database};
    return write_reply(allegro::allegro_get_shipment_protocol(services_of(context, server), login, shipment_ids),
                       write_text);
  });

  router.task("get_shipments_info", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto login = ARG(args.text("login"));
    auto shipment_ids = ARG(args.text_list("shipmentIds"));
    Database* database = OK_OR_REPLY(database_of(context, "allegro.shipments.database", kShippingNoDatabase));
    AccountServer server{context.settings.account_server_url, *database};
    return write_reply(
        allegro::allegro_get_shipments_info(services_of(context, server), *database, login, shipment_ids),
        allegro::write_shipments_info_json);
  });

  router.task("sync_shipment_details", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    // An absent limit is handed on as absent; no default is chosen here. No login is read either,
    // unlike in the other commands.
    auto limit = ARG(args.optional_unsigned_integer("limit"));
    Database* database = OK_OR_REPLY(database_of(context, "allegro.shipments.database", kShippingNoDatabase));
    AccountServer server{context.settings.account_server_url, *database};
    // The reply is the bare number, not an object.
    return write_reply(allegro::allegro_sync_shipment_details(services_of(context, server), *database, limit),
                       [](std::int64_t count, json::ReplyWriter& out) { out.integer(count); });
  });

  router.task("cancel_shipment", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto login = ARG(args.text("login"));
    auto shipment_id = ARG(args.text("shipmentId"));
    auto order_id = ARG(args.text("orderId"));
    auto order_db_id = ARG(args.integer("orderDbId"));
    Database* database = OK_OR_REPLY(database_of(context, "allegro.shipments.database", kShippingNoDatabase));
    AccountServer server{context.settings.account_server_url, *database};
    // Success carries no value, so the reply is null and only a failure has something to tell.
    return null_reply(allegro::allegro_cancel_shipment(services_of(context, server), *database, login, shipment_id,
                                                       order_id, order_db_id));
  });

  router.task("mark_order_sent", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto login = ARG(args.text("login"));
    auto order_id = ARG(args.text("orderId"));
    auto order_db_id = ARG(args.integer("orderDbId"));
    Database* database = OK_OR_REPLY(database_of(context, "allegro.shipments.database", kShippingNoDatabase));
    AccountServer server{context.settings.account_server_url, *database};
    // The body gets no shipment id, only the order under its Allegro id and its local row id.
    return null_reply(
        allegro::allegro_mark_order_sent(services_of(context, server), *database, login, order_id, order_db_id));
  });
}

}  // namespace kx
