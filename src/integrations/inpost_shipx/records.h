// integrations/inpost_shipx/records.h
//
// ShipX replies read from the response bytes, in the carrier's snake_case:
// the organisations of an account (to check a token and name the
// organisation) and a shipment while its state is polled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/json/record.h"

namespace kx::shipx {

struct ShipxOrg {
  std::int64_t id = 0;
  std::optional<std::string> name;
  bool operator==(const ShipxOrg&) const = default;
};
constexpr auto json_record(std::type_identity<ShipxOrg>) {
  using namespace kx::json;
  return record<ShipxOrg>("ShipxOrg", field("id", &ShipxOrg::id), field("name", &ShipxOrg::name));
}

// The reply of GET /v1/organizations.
struct ShipxOrgList {
  std::vector<ShipxOrg> items;
  bool operator==(const ShipxOrgList&) const = default;
};
constexpr auto json_record(std::type_identity<ShipxOrgList>) {
  using namespace kx::json;
  return record<ShipxOrgList>("ShipxOrgList", field("items", &ShipxOrgList::items));
}

struct ShipxShipment {
  std::int64_t id = 0;
  std::optional<std::string> status;
  std::optional<std::string> tracking_number;  // present once ShipX assigned one
  std::optional<std::string> service;
  bool operator==(const ShipxShipment&) const = default;
};
constexpr auto json_record(std::type_identity<ShipxShipment>) {
  using namespace kx::json;
  using R = ShipxShipment;
  return record<R>("ShipxShipment", field("id", &R::id), field("status", &R::status),
                   field("tracking_number", &R::tracking_number), field("service", &R::service));
}

// The reply of GET /v1/organizations/{id}/shipments?reference=...: the
// organisation's shipments of one reference (asked after a create whose
// outcome is unknown).
struct ShipxShipmentList {
  std::vector<ShipxShipment> items;
  bool operator==(const ShipxShipmentList&) const = default;
};
constexpr auto json_record(std::type_identity<ShipxShipmentList>) {
  using namespace kx::json;
  return record<ShipxShipmentList>("ShipxShipmentList", field("items", &ShipxShipmentList::items));
}

}  // namespace kx::shipx

KX_JSON_EXTERN_READERS(kx::shipx::ShipxShipmentList);
KX_JSON_EXTERN_READERS(kx::shipx::ShipxOrgList);
KX_JSON_EXTERN_READERS(kx::shipx::ShipxShipment);
