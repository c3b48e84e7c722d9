// domain/orders/orders_commands.h
//
// The register's quick commands, run on the calling (event-loop) thread:
// get_orders_page, get_orders_ready_to_ship, get_order_details,
// get_dashboard_stats, update_order_delivery, get_shipments_page. Each reads
// the signed-in owner first, takes the Database lock once for all its
// statements under its own ".database_lock" key, releases it, and only then
// writes its reply. Failures reach the interface as "i18n:" and the code.
#pragma once

namespace kx {
class Router;
void register_orders_commands(Router& router);
}  // namespace kx
