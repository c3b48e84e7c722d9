// domain/shipments/shipment_status.h
//
// The state of one shipment as the register stores it (shipments.status)
// and as the order and shipment replies write it. CANCELED and FAILED
// shipments are inactive; DELIVERED and CANCELED are final.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kx::shipments {

enum class ShipmentStatus : std::uint8_t { Created, InTransit, ReadyForPickup, Delivered, Canceled, Failed };

// "CREATED", "IN_TRANSIT", "READY_FOR_PICKUP", "DELIVERED", "CANCELED", "FAILED".
std::string_view shipment_status_text(ShipmentStatus status);
// The status of exactly one of those texts (case-sensitive), else none.
std::optional<ShipmentStatus> shipment_status_from_text(std::string_view text);

constexpr bool shipment_status_active(ShipmentStatus status) {
  return status != ShipmentStatus::Canceled && status != ShipmentStatus::Failed;
}
constexpr bool shipment_status_final(ShipmentStatus status) {
  return status == ShipmentStatus::Delivered || status == ShipmentStatus::Canceled;
}

}  // namespace kx::shipments
