// domain/orders/set_aside_order.h
//
// An order a marketplace synchronisation set aside (it could not be read,
// mapped or stored) while the account's other orders went on, as the sync
// replies name it: {"account","orderId","reason"}.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kx::json {
class ReplyWriter;
}

namespace kx::orders {

struct SetAsideOrder {
  std::string account;   // the login
  std::string order_id;  // the marketplace's id (a position when it has none)
  std::string reason;    // the last failure's text
  bool operator==(const SetAsideOrder&) const = default;
};

// `key` and the array of the orders, as a member of the object being written.
void write_set_aside_orders(json::ReplyWriter& out, std::string_view key, const std::vector<SetAsideOrder>& orders);

}  // namespace kx::orders
