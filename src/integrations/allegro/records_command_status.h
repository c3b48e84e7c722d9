// integrations/allegro/records_command_status.h
//
// The state of an asynchronous shipment-management command, polled from the
// reply text: shipment creation and cancellation (GET .../shipments/
// create-commands/{id} and .../cancel-commands/{id}) and pickup booking
// (GET .../pickups/create-commands/{id}). Every field may be left out, also
// at the end of the array form. The two records differ in one point: a null
// "errors" is no list for a shipment command and a failed read for a pickup
// command. The callers read "code" and "details" from each error.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json/record.h"

namespace kx::allegro {

struct CreateShipmentCommandStatus {
  std::optional<std::string> status;                  // "IN_PROGRESS", "SUCCESS", "ERROR"
  std::optional<std::string> shipment_id;             // given on success
  std::optional<std::vector<nlohmann::json>> errors;  // each kept as sent
  bool operator==(const CreateShipmentCommandStatus&) const = default;
};
constexpr auto json_record(std::type_identity<CreateShipmentCommandStatus>) {
  using namespace kx::json;
  using R = CreateShipmentCommandStatus;
  return record<R>("CreateShipmentCommandStatus", field("status", &R::status).absent_at_end(),
                   field("shipmentId", &R::shipment_id).absent_at_end(), field("errors", &R::errors).absent_at_end());
}

struct PickupCommandStatus {
  std::optional<std::string> status;
  std::optional<std::string> pickup_id;
  std::vector<nlohmann::json> errors;  // missing: none; null is refused
  bool operator==(const PickupCommandStatus&) const = default;
};
constexpr auto json_record(std::type_identity<PickupCommandStatus>) {
  using namespace kx::json;
  using R = PickupCommandStatus;
  return record<R>("PickupCommandStatus", field("status", &R::status).absent_at_end(),
                   field("pickupId", &R::pickup_id).absent_at_end(), defaulted("errors", &R::errors));
}

}  // namespace kx::allegro

KX_JSON_EXTERN_READERS(kx::allegro::CreateShipmentCommandStatus);
KX_JSON_EXTERN_READERS(kx::allegro::PickupCommandStatus);
