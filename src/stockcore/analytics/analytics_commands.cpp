// stockcore/analytics/analytics_commands.cpp
#include "stockcore/analytics/analytics_commands.h"

#include "lib/command_frame.h"
#include "lib/router.h"
#include "stockcore/analytics/analytics.h"
#include "stockcore/placements/stock_reply.h"

namespace kx::stockcore {

// Binds the two stock reports to their command names. Each handler gets a connection and the owner
// from with_owner_connection, calls the matching report function inside that callback and turns
// the outcome into the reply. The time is taken from the context's clock within the callback, and
// the report uses it both to stamp deductions and, for movements, to place the period.
void register_stock_analytics_commands(Router& router) {
  router.quick("stock_overview", [](AppContext& context, const CommandArgs&) -> CommandReply {
    return json_value_reply(
        with_owner_connection(context, "stock.overview.database_lock",
                              [&](sqlite3* connection, const std::string& owner) -> StockResult<nlohmann::json> {
                                return stock_overview_json(connection, owner, context.clock().now_utc());
                              }));
  });
  router.quick("stock_movements", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    // Values pass through unchecked for range. Missing ones stay empty, and stock_movements_json
    // applies the defaults and limits: 30 days, page 1, 20 rows.
    MovementsQuery query;
    query.days = ARG(args.optional_integer("days"));
    query.reason = ARG(args.optional_text("reason"));
    query.search = ARG(args.optional_text("search"));
    query.page = ARG(args.optional_integer("page"));
    query.page_size = ARG(args.optional_integer("pageSize"));
    return json_value_reply(
        with_owner_connection(context, "stock.movements.database_lock",
                              [&](sqlite3* connection, const std::string& owner) -> StockResult<nlohmann::json> {
                                return stock_movements_json(connection, owner, query, context.clock().now_utc());
                              }));
  });
}

}  // namespace kx::stockcore
