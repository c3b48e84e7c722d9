// integrations/allegro/pickup_commands.cpp
//
// See pickup_commands.h. Without a database every command answers as
// without a session, as the other Allegro commands do.

#include "integrations/allegro/pickup_commands.h"

#include <utility>

#include "db/database.h"
#include "db/settings.h"
#include "domain/shipments/pickup_repository.h"
#include "integrations/allegro/pickups.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/account/token_lookup.h"
#include "support/integration_http.h"
#include "support/json/reply_writer.h"

namespace kx {
namespace {

constexpr AppErrorKey kPickupNoDatabase = AppErrorKey::ServerNoSession;
constexpr std::string_view kPickupListPoisoned = "poisoned lock: another task failed inside";

// The services of one command run; `server` must outlive them.
allegro::AllegroPickupServices pickup_services(AppContext& context, AccountServer& server) {
  allegro::AllegroPickupServices services;
  services.endpoints = {context.settings.allegro_api_url, context.settings.allegro_site_url,
                        integration_client_identification(context.settings)};
  Clock& clock = context.clock();
  services.clock = &clock;
  // Captures the server and the clock by reference, so the function must not be kept beyond the
  // command. The token is looked up when a command body calls it, with the login given then, not
  // while the services are put together.
  services.token_source = [&server, &clock](std::string_view login) {
    return account_integration_token(server, clock, "allegro", login);
  };
  return services;
}

// Steps run in a fixed order: database, owner, lock, list. The owner lookup takes the Database
// itself, so it comes before the lock, which is then held until the rows are loaded.
Result<std::vector<PickupRow>> pickups_of_owner(AppContext& context) {
  Database* database = TRY(database_of(context, "pickup.repository.database", kPickupNoDatabase));
  auto owner = account_current_user_id(*database);
  if (!owner) return fail(app_error_from_step(std::move(owner).error()));
  auto locked = database->lock();
  if (locked.poisoned()) return fail(app_error_from_message(kPickupListPoisoned));
  return shipments::pickups_list(locked.connection, *owner);
}

}  // namespace

// Rows are written in the order given; sorting is left to the caller's list. Each row carries its
// login, because the list is loaded per owner and can span several accounts. Some keys differ from
// the field names: `pickup_date` goes out as "date" and `shipment_count` as "count". That count is
// the stored optional number, not the length of `shipmentIds`.
void write_pickups_json(const std::vector<PickupRow>& pickups, json::ReplyWriter& out) {
  out.begin_array();
  for (const auto& pickup : pickups) {
    out.begin_object();
    json::json_map_entry_str(out, "login", pickup.login);
    json::json_map_entry_opt_str(out, "pickupId", pickup.pickup_id);
    json::json_map_entry_opt_str(out, "date", pickup.pickup_date);
    json::json_map_entry_opt_str(out, "minTime", pickup.min_time);
    json::json_map_entry_opt_str(out, "maxTime", pickup.max_time);
    json::json_entry_opt_i64(out, "count", pickup.shipment_count);
    json::json_map_entry_opt_str(out, "createdAt", pickup.created_at);
    json::json_map_entry_str(out, "provider", pickup.provider);
    json::json_entry_str_list(out, "shipmentIds", pickup.shipment_ids);
    out.end_object();
  }
  out.end_array();
}

void register_allegro_pickup_commands(Router& router) {
  router.task("get_courier_data", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    // Arguments are read before the database is asked for, here and in the two tasks below, so a
    // bad argument is answered first even when there is no database.
    auto login = ARG(args.text("login"));
    Database* database = OK_OR_REPLY(database_of(context, "allegro.pickups.database", kPickupNoDatabase));
    // A local of the handler, because the token function from pickup_services refers to it; it
    // lives until the reply has been written.
    AccountServer server{context.settings.account_server_url, *database};
    return write_reply(allegro::allegro_courier_data(*database, pickup_services(context, server), login),
                       allegro::write_courier_data_json);
  });

  router.task("get_pickup_times", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto login = ARG(args.text("login"));
    auto shipment_ids = ARG(args.text_list("shipmentIds"));
    // Any JSON value, null included; only a missing key is refused.
    auto address = ARG(args.record<nlohmann::json>(
        "address", [](const nlohmann::json& value) -> json::JsonResult<nlohmann::json> { return value; }));
    // The database serves only the token lookup through AccountServer here; allegro_pickup_times
    // itself is not given it, unlike the bodies of the other two tasks.
    Database* database = OK_OR_REPLY(database_of(context, "allegro.pickups.database", kPickupNoDatabase));
    AccountServer server{context.settings.account_server_url, *database};
    return write_reply(allegro::allegro_pickup_times(pickup_services(context, server), login, shipment_ids, address),
                       allegro::write_pickup_times_json);
  });

  router.task("create_pickup", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    // The whole request is read as one record by its own reader, so a request that reader refuses
    // ends the command before a token is looked up or a pickup is sent.
    auto request =
        ARG(args.record<allegro::CreatePickupRequest>("request", arg_reader<allegro::CreatePickupRequest>()));
    Database* database = OK_OR_REPLY(database_of(context, "allegro.pickups.database", kPickupNoDatabase));
    AccountServer server{context.settings.account_server_url, *database};
    return write_reply(allegro::allegro_create_pickup(*database, pickup_services(context, server), request),
                       allegro::write_pickup_booking_json);
  });

  // Takes no arguments and needs neither a token nor an HTTP call: it reads stored rows alone,
  // which is why it can be quick while the others are tasks.
  router.quick("get_pickups", [](AppContext& context, const CommandArgs&) -> CommandReply {
    return write_reply(pickups_of_owner(context), write_pickups_json);
  });
}

}  // namespace kx
