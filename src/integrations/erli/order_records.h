// integrations/erli/order_records.h
//
// One Erli order as the order synchronisation reads it from the owned value
// of a page of the shop API's order search (kx::json::from_owned, or the
// readers of order_readers.h). Only "id" is required; every part is
// optional, null and absence alike. Every record here also reads from its
// array form, in field order, except the order line (records.h), which
// reads only from an object and keeps its undeclared keys. "cod" is the one
// field that refuses null: missing it is false. The first failure anywhere
// fails the whole order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "integrations/erli/records.h"
#include "support/json/record.h"

namespace kx::erli {

struct ErliAddress {
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> company_name;
  std::optional<std::string> street;
  std::optional<std::string> building_number;
  std::optional<std::string> zip;
  std::optional<std::string> city;
  std::optional<std::string> country;
  std::optional<std::string> phone;
  bool operator==(const ErliAddress&) const = default;
};
constexpr auto json_record(std::type_identity<ErliAddress>) {
  using namespace kx::json;
  using R = ErliAddress;
  return record<R>("ErliAddress", field("firstName", &R::first_name), field("lastName", &R::last_name),
                   field("companyName", &R::company_name), field("street", &R::street),
                   field("buildingNumber", &R::building_number), field("zip", &R::zip), field("city", &R::city),
                   field("country", &R::country), field("phone", &R::phone));
}

// The buyer.
struct ErliUser {
  std::optional<std::string> email;
  std::optional<ErliAddress> delivery_address;
  bool operator==(const ErliUser&) const = default;
};
constexpr auto json_record(std::type_identity<ErliUser>) {
  using namespace kx::json;
  return record<ErliUser>("ErliUser", field("email", &ErliUser::email),
                          field("deliveryAddress", &ErliUser::delivery_address));
}

struct ErliPickupPlace {
  std::optional<std::string> id;
  std::optional<std::string> name;
  bool operator==(const ErliPickupPlace&) const = default;
};
constexpr auto json_record(std::type_identity<ErliPickupPlace>) {
  using namespace kx::json;
  return record<ErliPickupPlace>("ErliPickupPlace", field("id", &ErliPickupPlace::id),
                                 field("name", &ErliPickupPlace::name));
}

// The delivery the buyer chose.
struct ErliDelivery {
  std::optional<std::string> name;
  std::optional<std::string> type_id;
  std::optional<std::int64_t> price;  // the integer Erli sends
  bool cod = false;                   // cash on delivery
  std::optional<ErliPickupPlace> pickup_place;
  bool operator==(const ErliDelivery&) const = default;
};
constexpr auto json_record(std::type_identity<ErliDelivery>) {
  using namespace kx::json;
  using R = ErliDelivery;
  return record<R>("ErliDelivery", field("name", &R::name), field("typeId", &R::type_id), field("price", &R::price),
                   defaulted("cod", &R::cod), field("pickupPlace", &R::pickup_place));
}

struct ErliPayment {
  std::optional<std::string> status;
  bool operator==(const ErliPayment&) const = default;
};
constexpr auto json_record(std::type_identity<ErliPayment>) {
  using namespace kx::json;
  return record<ErliPayment>("ErliPayment", field("status", &ErliPayment::status));
}

struct ErliTracking {
  std::optional<std::string> status;
  std::optional<std::string> tracking_number;
  std::optional<std::string> vendor;  // the carrier code the seller marked it sent with
  bool operator==(const ErliTracking&) const = default;
};
constexpr auto json_record(std::type_identity<ErliTracking>) {
  using namespace kx::json;
  return record<ErliTracking>("ErliTracking", field("status", &ErliTracking::status),
                              field("trackingNumber", &ErliTracking::tracking_number),
                              field("vendor", &ErliTracking::vendor).absent_at_end());
}

struct ErliOrder {
  std::string id;
  std::optional<std::string> status;
  std::optional<std::string> seller_status;
  std::optional<ErliUser> user;
  std::optional<std::vector<ErliItem>> items;
  std::optional<ErliDelivery> delivery;
  std::optional<std::int64_t> total_price;  // the integer Erli sends
  std::optional<ErliTracking> delivery_tracking;
  std::optional<ErliPayment> payment;
  std::optional<std::string> created;
  std::optional<std::string> updated;
  std::optional<std::string> comment;  // the buyer's
  std::optional<std::string> cursor;   // the order's place in search results
  bool operator==(const ErliOrder&) const = default;
};
constexpr auto json_record(std::type_identity<ErliOrder>) {
  using namespace kx::json;
  using R = ErliOrder;
  return record<R>("ErliOrder", field("id", &R::id), field("status", &R::status),
                   field("sellerStatus", &R::seller_status), field("user", &R::user), field("items", &R::items),
                   field("delivery", &R::delivery), field("totalPrice", &R::total_price),
                   field("deliveryTracking", &R::delivery_tracking), field("payment", &R::payment),
                   field("created", &R::created), field("updated", &R::updated), field("comment", &R::comment),
                   field("cursor", &R::cursor));
}

}  // namespace kx::erli

KX_JSON_EXTERN_READERS(kx::erli::ErliOrder);
KX_JSON_EXTERN_READERS(std::vector<kx::erli::ErliOrder>);
KX_JSON_EXTERN_READERS(std::optional<kx::erli::ErliUser>);
KX_JSON_EXTERN_READERS(std::optional<std::vector<kx::erli::ErliItem>>);
KX_JSON_EXTERN_READERS(std::optional<kx::erli::ErliDelivery>);
KX_JSON_EXTERN_READERS(std::optional<kx::erli::ErliTracking>);
KX_JSON_EXTERN_READERS(std::optional<kx::erli::ErliPayment>);
KX_JSON_EXTERN_READERS(std::optional<kx::erli::ErliAddress>);
KX_JSON_EXTERN_READERS(std::optional<kx::erli::ErliPickupPlace>);
