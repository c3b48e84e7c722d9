// domain/orders/order_receiver.h
//
// The receiver of one stored order as every carrier body needs it: names,
// e-mail, phone, pickup point and delivery address, each field taken from
// the first source that is not NULL, in this order:
//
//   field          override (order_delivery_overrides)  delivery         buyer
//   first_name     first_name                           delivery_first_  buyer_first_name
//   last_name      last_name                            delivery_last_   buyer_last_name
//   email          -                                    -                buyer_email
//   phone          phone                                delivery_phone   buyer_phone
//   pickup_point   (pickup_details.pickup_point_id only)
//   street, city,  street, city, zip_code,              delivery_*       -
//   zip, country   country_code
//
// The test is for NULL, not for empty text: an empty override column wins.
// The address never falls back to the buyer. Names are empty texts when
// every source is NULL; the rest stay absent. The order's marketplace comes
// along.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/app_error.h"

namespace kx::orders {

struct OrderReceiver {
  std::string first_name;
  std::string last_name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> pickup_point_id;
  std::optional<std::string> street;
  std::optional<std::string> city;
  std::optional<std::string> zip_code;
  std::optional<std::string> country_code;
  std::string marketplace;  // the order's, so a carrier flow can refuse another platform's order
  bool operator==(const OrderReceiver&) const = default;
};

// The receiver of the owner's order `order_db_id`, read on the held
// connection (the caller holds the Database lock and releases it right
// after). A failing statement, a column that is neither text nor NULL, and
// no such order of this owner fail alike: kind Shipment,
// "shipment.repository.load_order_data", detail the database's text.
[[nodiscard]] Result<OrderReceiver> order_receiver_load(sqlite3* connection, std::int64_t order_db_id,
                                                        std::string_view owner);

}  // namespace kx::orders
