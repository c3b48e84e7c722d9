// stockcore/analytics/analytics_commands.cpp
#include "stockcore/analytics/analytics_commands.h"

#include "lib/router.h"
#include "stockcore/analytics/analytics.h"
#include "stockcore/catalog/stock_frame.h"

namespace kx::stockcore {

void register_stock_analytics_commands(Router& router) {
  router.quick("stock_overview", [](AppContext& context, const CommandArgs&) -> CommandReply {
    Database* database = STOCK_TRY(stock_database(context));
    const std::string owner = STOCK_TRY(account_current_user_id(*database));
    auto locked = STOCK_TRY(stock_lock(*database));
    return json_reply(STOCK_TRY(stock_overview_json(locked.connection, owner)));
  });
  router.quick("stock_movements", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    MovementsQuery query;
    query.days = ARG(args.optional_integer("days"));
    query.reason = ARG(args.optional_text("reason"));
    query.search = ARG(args.optional_text("search"));
    query.page = ARG(args.optional_integer("page"));
    query.page_size = ARG(args.optional_integer("pageSize"));
    Database* database = STOCK_TRY(stock_database(context));
    const std::string owner = STOCK_TRY(account_current_user_id(*database));
    auto locked = STOCK_TRY(stock_lock(*database));
    return json_reply(STOCK_TRY(stock_movements_json(locked.connection, owner, query, context.clock().now_utc())));
  });
}

}  // namespace kx::stockcore
