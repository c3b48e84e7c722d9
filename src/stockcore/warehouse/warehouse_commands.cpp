// stockcore/warehouse/warehouse_commands.cpp
#include "stockcore/warehouse/warehouse_commands.h"

#include <nlohmann/json.hpp>

#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "stockcore/placements/placement_commands.h"
#include "stockcore/placements/stock_session.h"
#include "stockcore/warehouse/location_map.h"
#include "stockcore/warehouse/locations.h"
#include "stockcore/warehouse/starter_layout.h"
#include "support/json/json.h"

namespace kx::stockcore {

void register_stock_warehouse_commands(Router& router) {
  router.quick("stock_upsert_location", [](AppContext& context, const CommandArgs& args) {
    auto input = ARG(args.record<LocationInput>("input", arg_reader<LocationInput>()));
    auto owner = stock_owner(context);
    if (!owner) return CommandReply::failure(owner.error());
    // The checks of the input come before the lock.
    if (auto refusal = stock_location_input_refusal(input)) return CommandReply::failure(*refusal);
    auto session = stock_session(context);
    if (!session) return CommandReply::failure(session.error());
    auto id = stock_upsert_location_on(session->connection(), session->owner, input);
    if (!id) return CommandReply::failure(id.error());
    return CommandReply::success(std::to_string(*id));
  });
  router.quick("stock_delete_location", [](AppContext& context, const CommandArgs& args) {
    auto id = ARG(args.integer("id"));
    auto session = stock_session(context);
    if (!session) return CommandReply::failure(session.error());
    auto deleted = stock_delete_location_on(session->connection(), session->owner, id);
    if (!deleted) return CommandReply::failure(deleted.error());
    return CommandReply::success("null");
  });
  router.quick("stock_location_map", [](AppContext& context, const CommandArgs&) {
    auto session = stock_session(context);
    if (!session) return CommandReply::failure(session.error());
    auto map = stock_location_map_on(session->connection(), session->owner);
    if (!map) return CommandReply::failure(map.error());
    return CommandReply::success(std::move(*map));
  });
  router.quick("stock_create_starter_layout", [](AppContext& context, const CommandArgs&) {
    auto session = stock_session(context);
    if (!session) return CommandReply::failure(session.error());
    auto created = stock_create_starter_layout_on(session->connection(), session->owner);
    if (!created) return CommandReply::failure(created.error());
    return CommandReply::success("null");
  });
  register_stock_placement_commands(router);
}

}  // namespace kx::stockcore
