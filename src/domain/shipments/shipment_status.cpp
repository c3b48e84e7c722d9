// domain/shipments/shipment_status.cpp
#include "domain/shipments/shipment_status.h"

#include <array>
#include <utility>

namespace kx::shipments {
namespace {

// Rows must stay in the order of the enumerators, because the lookup below indexes by enum value:
// Delivered is 3 and row 3 holds "DELIVERED".
constexpr std::array<std::pair<std::string_view, ShipmentStatus>, 6> kTexts{{
    {"CREATED", ShipmentStatus::Created},
    {"IN_TRANSIT", ShipmentStatus::InTransit},
    {"READY_FOR_PICKUP", ShipmentStatus::ReadyForPickup},
    {"DELIVERED", ShipmentStatus::Delivered},
    {"CANCELED", ShipmentStatus::Canceled},
    {"FAILED", ShipmentStatus::Failed},
}};

}  // namespace

// The index is unchecked, so the argument must be a declared enumerator.
std::string_view shipment_status_text(ShipmentStatus status) { return kTexts[static_cast<std::size_t>(status)].first; }

// Whole-string comparison: "DELIVERED " with a trailing space gives none.
std::optional<ShipmentStatus> shipment_status_from_text(std::string_view text) {
  for (const auto& [name, status] : kTexts) {
    if (name == text) return status;
  }
  return std::nullopt;
}

}  // namespace kx::shipments
