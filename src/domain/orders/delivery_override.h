// domain/orders/delivery_override.h
//
// The seller's correction of one order's delivery address, kept in
// order_delivery_overrides beside the address the marketplace sent. Every
// reader lays it over the stored address column by column (a NULL column
// shows the marketplace's value). A request replaces the whole override.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "support/app_error.h"
#include "support/json/record.h"
#include "support/time.h"

namespace kx::orders {

// The `request` argument of `update_order_delivery`.
struct DeliveryOverrideRequest {
  std::int64_t order_id = 0;
  std::optional<std::string> first_name, last_name, street, city, zip_code, country, company, phone;
  bool operator==(const DeliveryOverrideRequest&) const = default;
};
constexpr auto json_record(std::type_identity<DeliveryOverrideRequest>) {
  using namespace kx::json;
  using R = DeliveryOverrideRequest;
  return record<R>("DeliveryOverrideRequest", field("orderId", &R::order_id), field("firstName", &R::first_name),
                   field("lastName", &R::last_name), field("street", &R::street), field("city", &R::city),
                   field("zipCode", &R::zip_code), field("country", &R::country), field("company", &R::company),
                   field("phone", &R::phone));
}

// Trims every field (Unicode white space; a blank field counts as absent),
// checks that the order is the owner's (kind InvalidOrderData,
// "order.delivery_override.not_found") and writes the override with
// updated_at = now. The caller holds the Database lock.
[[nodiscard]] Status delivery_override_save(sqlite3* connection, std::string_view owner,
                                            DeliveryOverrideRequest request, WallTime now);

}  // namespace kx::orders

KX_JSON_EXTERN_READERS(kx::orders::DeliveryOverrideRequest);
