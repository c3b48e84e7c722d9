// domain/shipments/tracking_candidates.h
//
// The parcels of one Allegro account whose carrier tracking is still worth
// asking for: the account's shipments of a tracking provider with a waybill
// that are CREATED, IN_TRANSIT or READY_FOR_PICKUP, newest seen first. The
// tracking refresh reads them here and writes what it learns through the
// shipment register (shipment_tracking_apply). Works on a connection its
// caller holds under the Database lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/readers.h"
#include "support/app_error.h"

struct sqlite3;

namespace kx::shipments {

// At most `limit` parcels of `provider` on the owner's orders of
// (`marketplace`, account `login`), by source_seen_at then id, descending.
// Failures are of kind Database under "shipment.repository.
// prepare_pending_records", ".query_pending_records" (binding, stepping) and
// ".row_pending_records" (a column that does not read).
[[nodiscard]] Result<std::vector<AllegroTrackingCandidateRow>> allegro_open_parcels_load(
    sqlite3* connection, std::string_view owner, std::string_view marketplace, std::string_view login,
    std::string_view provider, std::int64_t limit);

// An open shipment whose public tracking is still worth asking for.
struct TrackingNumberCandidate {
  std::string external_shipment_id;
  std::string tracking_number;
  bool operator==(const TrackingNumberCandidate&) const = default;
};

// At most `limit` of the owner's shipments of `provider` with a tracking
// number that are CREATED, IN_TRANSIT or READY_FOR_PICKUP, newest row first.
// Failures are of kind Database under "shipment.repository.
// prepare_pending_tracking", ".query_pending_tracking" and
// ".row_pending_tracking".
[[nodiscard]] Result<std::vector<TrackingNumberCandidate>> open_tracking_numbers_load(sqlite3* connection,
                                                                                      std::string_view owner,
                                                                                      std::string_view provider,
                                                                                      std::int64_t limit);

}  // namespace kx::shipments
