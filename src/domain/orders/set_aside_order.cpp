// domain/orders/set_aside_order.cpp
//
// See set_aside_order.h.

#include "domain/orders/set_aside_order.h"

#include "support/json/reply_writer.h"

namespace kx::orders {

// Streams the list straight into `out` in its given order, one object of three strings per order;
// an empty list still writes the key, followed by an empty array.
void write_set_aside_orders(json::ReplyWriter& out, std::string_view key, const std::vector<SetAsideOrder>& orders) {
  out.key(key);
  out.begin_array();
  for (const auto& order : orders) {
    out.begin_object();
    json::json_map_entry_str(out, "account", order.account);
    json::json_map_entry_str(out, "orderId", order.order_id);
    json::json_map_entry_str(out, "reason", order.reason);
    out.end_object();
  }
  out.end_array();
}

}  // namespace kx::orders
