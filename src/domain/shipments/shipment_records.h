// domain/shipments/shipment_records.h
//
// How a carrier flow hands a new shipment to the register: the flow's
// `ShipmentDraft` and the scope it works in (`ShipmentMappingContext`) become
// a `ShipmentRecord` checked against the register's limits. Nothing here
// touches the database (shipment_repository.h stores the record).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shipments/shipment_status.h"
#include "support/app_error.h"

namespace kx::shipments {

// What a carrier flow has after creating a shipment.
struct ShipmentDraft {
  std::string external_shipment_id;  // the shipment's id at the carrier
  std::optional<std::string> tracking_number;
  std::optional<std::string> carrier;
  std::optional<std::string> service;
  std::optional<std::string> label_path;       // full path of the saved label file
  std::optional<std::string> external_status;  // the carrier's own status word
  ShipmentStatus status = ShipmentStatus::Created;
};

// The order the flow works for.
struct ShipmentMappingContext {
  std::string marketplace;  // as in orders.marketplace
  std::string owner;
  std::int64_t order_db_id = 0;
};

// A shipment ready to store; the owner travels beside it.
struct ShipmentRecord {
  std::string marketplace;
  std::string provider;  // the carrier channel: "allegro_wza", "inpost_shipx", "inpost_merchant", "erli", ...
  std::string external_shipment_id;
  std::optional<std::string> tracking_number;
  std::optional<std::string> carrier;
  std::optional<std::string> service;
  std::optional<std::string> label_path;
  std::optional<std::string> external_status;
  std::int64_t order_db_id = 0;
  ShipmentStatus status = ShipmentStatus::Created;
};

// Limits, in UTF-8 bytes, the first failing one reported (kind Shipment):
//   1. owner not blank and order_db_id > 0        "shipment.model.invalid_identity"
//   2. external_shipment_id not blank, <= 256      "shipment.model.invalid_external_id"
//   3. each present optional field not blank and within its limit
//      (tracking_number 256, carrier 64, service 256, label_path 4096,
//      external_status 256)                         "shipment.model.invalid_field"
// Blank is empty or Unicode white space only.
[[nodiscard]] Status shipment_record_validate(const ShipmentRecord& record, std::string_view owner);

// The record of a draft: marketplace and order from the context, provider
// from the argument, every other field from the draft; then validated with
// the context's owner.
[[nodiscard]] Result<ShipmentRecord> shipment_from_adapter(std::string provider, ShipmentDraft draft,
                                                           const ShipmentMappingContext& context);

}  // namespace kx::shipments
