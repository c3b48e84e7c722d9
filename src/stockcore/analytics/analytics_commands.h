// stockcore/analytics/analytics_commands.h
//
// `stock_overview` and `stock_movements` {days, reason, search, page,
// pageSize} (all optional): quick commands under the database lock, failing
// with plain texts (analytics.h).
#pragma once

namespace kx {
class Router;
}

namespace kx::stockcore {

void register_stock_analytics_commands(Router& router);

}  // namespace kx::stockcore
