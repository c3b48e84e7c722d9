// domain/orders/order_receiver.h
//
// The receiver of one order as the InPost shipment bodies need it, read in
// one statement: per field the seller's delivery override, else the
// delivery that came with the order, else (names and phone only) the
// buyer. The test is for NULL, not for empty text. The e-mail comes only
// from the buyer, the pickup point only from the order's pickup details.
// Works on a connection its caller holds under the Database lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/app_error.h"

struct sqlite3;

namespace kx::orders {

struct OrderReceiver {
  std::string first_name;  // empty when every source is NULL
  std::string last_name;
  std::optional<std::string> email, phone, pickup_point_id, street, city, zip_code, country_code;
  std::string marketplace;  // the order's, so a carrier flow can refuse another platform's order
  bool operator==(const OrderReceiver&) const = default;
};

// Kind Shipment, "shipment.repository.load_order_data", with the database's
// text, for a failing statement, a column of another type or no such order
// of the owner.
[[nodiscard]] Result<OrderReceiver> order_receiver_load(sqlite3* connection, std::int64_t order_db_id,
                                                        std::string_view owner);

}  // namespace kx::orders
