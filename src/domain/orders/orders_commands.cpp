// domain/orders/orders_commands.cpp
#include "domain/orders/orders_commands.h"

#include <functional>

#include "db/database.h"
#include "db/settings.h"
#include "domain/orders/dashboard.h"
#include "domain/orders/delivery_override.h"
#include "domain/orders/orders_page.h"
#include "domain/orders/shipments_page.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "support/json/json.h"

namespace kx {
namespace {

using orders::OrderReadContext;

// Reads the clock anew on each call. The handlers call it inside their connection callback, so
// `now` is the time at which the rows are read, not the time at which the command arrived or
// waited for the lock.
OrderReadContext read_context(AppContext& context) {
  return OrderReadContext{context.clock().now_utc(), context.settings.erli_site_url};
}

}  // namespace

// Each handler follows one path: arguments are read first, the loader runs inside the
// `with_owner_connection` callback, and the reply is built from the returned result. The callbacks
// capture the handler's locals by reference, which holds because the result is used in the same
// handler right after the call.
void register_orders_commands(Router& router) {
  router.quick("get_orders_page", [](AppContext& context, const CommandArgs& args) {
    auto query = ARG(args.record<orders::OrdersQuery>("query", arg_reader<orders::OrdersQuery>()));
    auto page =
        with_owner_connection(context, "order.page.database_lock", [&](sqlite3* connection, const std::string& owner) {
          // Out-of-range paging is corrected by the loader, not refused: a page size of 500
          // becomes 200 and 0 becomes 1, and with 45 matching orders at 20 a page, page 9 is
          // served as page 3.
          return orders::orders_page_load(connection, owner, query, read_context(context));
        });
    return write_reply(page, orders::write_orders_page_json);
  });

  router.quick("get_orders_ready_to_ship", [](AppContext& context, const CommandArgs& args) {
    auto marketplace = ARG(args.optional_text("marketplace"));
    auto account = ARG(args.optional_text("account"));
    auto list =
        with_owner_connection(context, "order.ready.database_lock", [&](sqlite3* connection, const std::string& owner) {
          // An absent filter and an empty one mean the same to the loader. The marketplace is
          // compared in lower case, the account exactly as given, and the list stops at 1000
          // orders.
          return orders::orders_ready_to_ship_load(connection, owner, marketplace, account, read_context(context));
        });
    return write_reply(list, [](const std::vector<orders::OrderView>& records, json::ReplyWriter& out) {
      orders::write_order_record_list_json(records, out);
    });
  });

  router.quick("get_order_details", [](AppContext& context, const CommandArgs& args) {
    std::int64_t order_id = ARG(args.integer("orderId"));
    auto record = with_owner_connection(
        context, "order.details.database_lock",
        [&](sqlite3* connection, const std::string& owner) -> Result<std::optional<orders::OrderView>> {
          // The loader takes a list of ids, so the single id is passed as a span of length one
          // over the local `order_id`, which outlives the call.
          auto records =
              TRY(orders::order_records_load(connection, owner, std::span(&order_id, 1), read_context(context)));
          // No record for this owner is a successful empty optional, kept apart from a failed
          // read, which `TRY` returns as the error.
          if (records.empty()) return std::optional<orders::OrderView>{};
          return std::optional<orders::OrderView>(std::move(records.front()));
        });
    return write_reply(record, orders::write_order_details_json);
  });

  router.quick("get_dashboard_stats", [](AppContext& context, const CommandArgs& args) {
    std::int64_t days = ARG(args.integer("days"));
    auto stats = with_owner_connection(
        context, "order.dashboard.database_lock", [&](sqlite3* connection, const std::string& owner) {
          return orders::dashboard_stats_load(connection, owner, days, context.clock().now_utc());
        });
    // The reply text is built from the value itself here, so the failure has to be answered before
    // `*stats` is read.
    if (!stats) return CommandReply::from_error(stats.error());
    return CommandReply::success(orders::dashboard_stats_json(*stats));
  });

  router.quick("update_order_delivery", [](AppContext& context, const CommandArgs& args) {
    auto request =
        ARG(args.record<orders::DeliveryOverrideRequest>("request", arg_reader<orders::DeliveryOverrideRequest>()));
    auto saved = with_owner_connection(
        context, "order.delivery_override.database_lock", [&](sqlite3* connection, const std::string& owner) {
          return orders::delivery_override_save(connection, owner, request, context.clock().now_utc());
        });
    if (!saved) return CommandReply::from_error(saved.error());
    // The save has no value to give back, so success is the JSON literal null.
    return CommandReply::success("null");
  });

  router.quick("get_shipments_page", [](AppContext& context, const CommandArgs& args) {
    auto query = ARG(args.record<shipments::ShipmentsQuery>("query", arg_reader<shipments::ShipmentsQuery>()));
    auto page = with_owner_connection(
        context, "shipment.page.database_lock", [&](sqlite3* connection, const std::string& owner) {
          // The page is loaded with the same kind of context as the orders, though its query type
          // lives in the `shipments` namespace.
          return orders::shipments_page_load(connection, owner, query, read_context(context));
        });
    return write_reply(page, orders::write_shipments_page_json);
  });
}

}  // namespace kx
