// integrations/allegro/tracking.h
//
// The state of the parcels Allegro reports for an order, from Allegro's
// carrier tracking: one waybill looked up (sent once, never retried), the
// table of tracking codes, and the pass over an account's open parcels
// ("allegro_order_tracking" shipments still CREATED, IN_TRANSIT or
// READY_FOR_PICKUP; the 500 seen most recently) that writes their new state
// into the register. Every problem means "no result": nothing here fails
// the synchronisation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/shipments/shipment_status.h"

namespace kx::allegro {

struct AllegroSyncContext;

inline constexpr int kTrackingRefreshLimit = 500;

struct AllegroTrackingResult {
  shipments::ShipmentStatus status = shipments::ShipmentStatus::Created;
  std::string external_status;  // "{code}: {description}" or the code alone
  bool operator==(const AllegroTrackingResult&) const = default;
};

// Trimmed and upper-cased first; unknown codes (and "") are CREATED.
shipments::ShipmentStatus allegro_tracking_code_status(std::string_view code);

// The newest status of the waybill: the latest "occurredAt" (later in the
// reply among equals; a status without a time is older than any with one).
// None for a blank carrier or waybill, the carrier "OTHER" in any case, a
// failed request, another status than 2xx, an unreadable body or no status.
std::optional<AllegroTrackingResult> allegro_fetch_carrier_tracking(const AllegroSyncContext& context,
                                                                    std::string_view carrier_id,
                                                                    std::string_view waybill);

// Looks up the account's open parcels and applies what changed.
void allegro_refresh_tracking(const AllegroSyncContext& context);

}  // namespace kx::allegro
