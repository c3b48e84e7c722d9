// integrations/inpost_merchant/tracking.h
//
// The tracking refresh at the end of a merchant order synchronisation: the
// owner's newest open shipments of provider "inpost_merchant" (at most 300)
// are asked at ShipX's public tracking, 8 lookups at a time, and the status
// words that came back are applied to the register in one pass. The lock is
// taken once to read the candidates and once to apply; never while a lookup
// runs. The refresh never fails its caller: its outcome is one log line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shipments/shipment_status.h"
#include "support/http_client.h"

namespace kx {
class Database;
}

namespace kx::inpost_merchant {

inline constexpr std::size_t kTrackingBatchSize = 8;
inline constexpr std::int64_t kTrackingRefreshLimit = 300;

// The status word of one shipment, none when the lookup gave nothing.
struct InpostTrackingResult {
  std::string external_shipment_id;
  std::optional<std::string> status;
};

// Lower-cased word -> status: "avizo" ready; created/confirmed/prepared/
// offer_selected/offers_prepared created; delivered/picked_up/
// pickup_confirmed/taken_by_receiver delivered; canceled/cancelled/
// canceled_by_sender canceled; "ready_to_pickup*" or "*stored*" ready;
// "returned*", "undelivered*", "rejected*" or "*error*" failed; else in
// transit.
shipments::ShipmentStatus inpost_tracking_status_from_text(std::string_view text);

// GET "{shipx_base}/v1/tracking/{number}" with only the ASCII letters and
// digits of the number (none left: no request), no credentials. The
// top-level "status" when it is a non-empty text; none on any failure.
InpostTrackingResult shipx_fetch_tracking_status(const HttpClient& client, std::string_view shipx_base,
                                                 std::string external_shipment_id, std::string_view tracking_number);

// The whole refresh; the number of shipments that changed, or none when it
// failed (logged "tracking_refresh_failed detail=..."). Target
// "orders.sync.inpost_merchant".
std::optional<std::size_t> inpost_merchant_refresh_tracking(const HttpClient& client, std::string_view shipx_base,
                                                            std::string_view owner, Database& database);

}  // namespace kx::inpost_merchant
