// integrations/allegro/tracking.cpp
//
// See tracking.h.

#include "integrations/allegro/tracking.h"

#include <vector>

#include "db/database.h"
#include "db/readers.h"
#include "domain/shipments/shipment_repository.h"
#include "domain/shipments/tracking_candidates.h"
#include "integrations/allegro/checkout_adapter.h"
#include "integrations/allegro/records_events.h"
#include "integrations/allegro/sync.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/log.h"
#include "support/text_helpers.h"

namespace kx::allegro {
namespace {

// Looks up parcels at the carrier tracking endpoint and writes their state into the shipment
// register. The refresh loads the open parcels under one lock, then for each one sends a request
// without the lock and takes it again to apply the result. A lookup picks the newest status from
// the reply and translates its code through a fixed table. Problems with one parcel skip that
// parcel, and a failure to load the list ends the pass with a log line, so the caller gets no
// error to handle.
constexpr std::string_view kTarget = "allegro.orders.tracking_refresh";
constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";

bool blank(std::string_view text) { return ascii_trim(text).empty(); }

bool is_other(std::string_view carrier) { return ascii_iequals(carrier, "OTHER"); }

}  // namespace

// Several codes share one status: a parcel out for delivery still counts as in transit, and a
// notice left counts as ready for pickup. The raw code is not lost, since the lookup keeps it in
// external_status.
shipments::ShipmentStatus allegro_tracking_code_status(std::string_view code) {
  using shipments::ShipmentStatus;
  const std::string key = ascii_upper(ascii_trim(code));
  if (key == "DELIVERED") return ShipmentStatus::Delivered;
  if (key == "IN_TRANSIT" || key == "RELEASED_FOR_DELIVERY") return ShipmentStatus::InTransit;
  if (key == "AVAILABLE_FOR_PICKUP" || key == "NOTICE_LEFT") return ShipmentStatus::ReadyForPickup;
  if (key == "RETURNED" || key == "ISSUE") return ShipmentStatus::Failed;
  return ShipmentStatus::Created;
}

std::optional<AllegroTrackingResult> allegro_fetch_carrier_tracking(const AllegroSyncContext& context,
                                                                    std::string_view carrier_id,
                                                                    std::string_view waybill) {
  // These checks come before the request is built, so a parcel that cannot be looked up costs no
  // network call.
  if (blank(carrier_id) || blank(waybill)) return std::nullopt;
  if (is_other(carrier_id)) return std::nullopt;
  auto request =
      allegro_request("GET",
                      allegro_url(context.endpoints.api_base,
                                  "/order/carriers/" + percent_encode_url_component(carrier_id) + "/tracking",
                                  {{"waybill", std::string(waybill)}}),
                      context.access_token, context.endpoints.client_identification);
  if (!request) return std::nullopt;
  auto response = context.client.send(*request);  // once: tracking is not worth a wait
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  auto reply = json::from_bytes<TrackingResp>(response->body);
  if (!reply) return std::nullopt;

  // Points into reply, which must stay alive and unchanged until the result has been built from
  // it.
  const TrackingStatus* newest = nullptr;
  for (const auto& waybill_entry : reply->waybills) {
    // A waybill without details is passed over; the search runs across the statuses of the
    // remaining waybills together, not waybill by waybill.
    if (!waybill_entry.tracking_details) continue;
    // Take statuses timed 10:00, none, 12:00 and 12:00 in that order: the first is taken, the
    // untimed one loses to it, 12:00 replaces 10:00, and the second 12:00 replaces the first. If
    // none has a time, the last one read wins.
    for (const auto& status : waybill_entry.tracking_details->statuses) {
      // ">=": among equal times the later one in the reply wins.
      if (!newest || (status.occurred_at && (!newest->occurred_at || *status.occurred_at >= *newest->occurred_at)) ||
          (!status.occurred_at && !newest->occurred_at)) {
        newest = &status;
      }
    }
  }
  if (!newest) return std::nullopt;
  AllegroTrackingResult result;
  result.status = allegro_tracking_code_status(newest->code);
  // A missing or blank description leaves the code alone, so the text never ends in a bare colon.
  // With the description "Left depot", IN_TRANSIT becomes "IN_TRANSIT: Left depot".
  result.external_status =
      newest->description && !blank(*newest->description) ? newest->code + ": " + *newest->description : newest->code;
  return result;
}

void allegro_refresh_tracking(const AllegroSyncContext& context) {
  const std::string provider(kAllegroTrackingProvider);
  std::vector<AllegroTrackingCandidateRow> candidates;
  {
    // The lock covers the load alone; the candidates are moved out so that the slow requests below
    // run without it.
    auto locked = context.database.lock();
    if (locked.poisoned()) {
      app_log("WARN", kTarget, "database_lock login=" + context.login + " detail=" + std::string(kPoisoned));
      return;
    }
    auto loaded = shipments::allegro_open_parcels_load(locked.connection, context.owner, kAllegroPlatform,
                                                       context.login, provider, kTrackingRefreshLimit);
    if (!loaded) {
      app_log("WARN", kTarget, "load_failed login=" + context.login + " detail=" + loaded.error().display());
      return;
    }
    candidates = std::move(*loaded);
  }
  if (candidates.empty()) return;

  std::size_t checked = 0, changed = 0;
  for (const auto& candidate : candidates) {
    // A present service is the carrier id even when blank: such a parcel
    // is skipped rather than looked up under its carrier's name.
    const std::optional<std::string>& chosen = candidate.service ? candidate.service : candidate.carrier;
    if (!chosen || ascii_trim(*chosen).empty()) continue;
    // Counts lookups attempted, not requests sent: the carrier OTHER is counted here although the
    // lookup returns at once. With 10 pending parcels of which 2 have a blank carrier id, checked
    // is 8.
    ++checked;
    auto result = allegro_fetch_carrier_tracking(context, ascii_trim(*chosen), candidate.tracking_number);
    // No result leaves the register untouched, so the parcel keeps its last known state.
    if (!result) continue;
    // Taken anew for each parcel and released at the end of the iteration, before the next request
    // goes out.
    auto locked = context.database.lock();
    if (locked.poisoned()) {
      app_log("WARN", kTarget, "database_lock_apply login=" + context.login + " detail=" + std::string(kPoisoned));
      // Goes on to the next parcel rather than ending the pass, so the closing summary is still
      // logged.
      continue;
    }
    auto applied =
        shipments::shipment_tracking_apply(locked.connection, context.owner, provider, candidate.external_shipment_id,
                                           result->external_status, result->status);
    if (!applied) {
      app_log("WARN", kTarget,
              "apply_failed login=" + context.login + " shipment=" + candidate.external_shipment_id +
                  " detail=" + applied.error().display());
    } else if (*applied) {
      // Counts a parcel only when the register reports true for the update; a successful call that
      // returns false is left out.
      ++changed;
    }
  }
  app_log("INFO", kTarget,
          "done login=" + context.login + " pending=" + std::to_string(candidates.size()) +
              " checked=" + std::to_string(checked) + " changed=" + std::to_string(changed));
}

}  // namespace kx::allegro
