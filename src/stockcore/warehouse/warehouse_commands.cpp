// stockcore/warehouse/warehouse_commands.cpp
#include "stockcore/warehouse/warehouse_commands.h"

#include <nlohmann/json.hpp>

#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "stockcore/placements/placement_commands.h"
#include "stockcore/placements/stock_reply.h"
#include "stockcore/warehouse/location_map.h"
#include "stockcore/warehouse/locations.h"
#include "stockcore/warehouse/starter_layout.h"
#include "support/json/json.h"

namespace kx::stockcore {

// Ties the map commands to the functions that do the database work. Handlers that take arguments
// read them first; the work then runs in a lambda that with_owner_connection supplies with a
// connection and the owner, and its result is turned into a reply. The handlers hold no state and
// no rules of their own, so refusals about locations come from the called functions.
void register_stock_warehouse_commands(Router& router) {
  router.quick("stock_upsert_location", [](AppContext& context, const CommandArgs& args) {
    auto input = ARG(args.record<LocationInput>("input", arg_reader<LocationInput>()));
    // The upsert checks the input before it writes anything.
    auto id =
        with_owner_connection(context, "stock.location.upsert.database_lock",
                              [&](sqlite3* connection, const std::string& owner) -> StockResult<std::int64_t> {
                                // The clock is read inside the lambda, so the stamp is the time of
                                // the write and not of the command's arrival.
                                return stock_upsert_location_on(connection, owner, input, context.clock().now_utc());
                              });
    // The id goes out as bare digits, which is already a valid JSON number: id 42 replies 42,
    // without quotes.
    return stock_reply(id, [](std::int64_t written) { return CommandReply::success(std::to_string(written)); });
  });
  router.quick("stock_delete_location", [](AppContext& context, const CommandArgs& args) {
    auto id = ARG(args.integer("id"));
    // A StockStatus carries no value, so a successful delete has only null to reply.
    return stock_null_reply(with_owner_connection(context, "stock.location.delete.database_lock",
                                                  [&](sqlite3* connection, const std::string& owner) -> StockStatus {
                                                    return stock_delete_location_on(connection, owner, id);
                                                  }));
  });
  router.quick("stock_location_map", [](AppContext& context, const CommandArgs&) {
    return stock_text_reply(
        with_owner_connection(context, "stock.location.map.database_lock",
                              [&](sqlite3* connection, const std::string& owner) -> StockResult<std::string> {
                                return stock_location_map_on(connection, owner);
                              }));
  });
  router.quick("stock_create_starter_layout", [](AppContext& context, const CommandArgs&) {
    return stock_null_reply(with_owner_connection(context, "stock.location.starter_layout.database_lock",
                                                  [&](sqlite3* connection, const std::string& owner) -> StockStatus {
                                                    return stock_create_starter_layout_on(connection, owner,
                                                                                          context.clock().now_utc());
                                                  }));
  });
  // Placement commands come along with this call, so registering them separately on the same
  // router would do it twice. The scan command is not included and has its own register function.
  register_stock_placement_commands(router);
}

}  // namespace kx::stockcore
