// integrations/allegro/order_shipments.cpp
//
// See order_shipments.h.

#include "integrations/allegro/order_shipments.h"

#include <set>

#include "db/database.h"
#include "db/settings.h"
#include "domain/integration_state/integration_accounts.h"
#include "integrations/allegro/checkout_adapter.h"
#include "integrations/allegro/order_images.h"
#include "integrations/allegro/sync.h"
#include "integrations/allegro/sync_set_aside.h"
#include "integrations/allegro/tracking.h"
#include "support/integration_http.h"
#include "support/json/datetime.h"
#include "support/json/json.h"
#include "support/log.h"
#include "support/text_helpers.h"

namespace kx::allegro {
namespace {

// Fetches the parcels of an order and, as a separate pass, goes back over recently updated orders
// that have sent items. Both share allegro_fetch_order_shipments, which asks for an order's
// parcels and then for the tracking of each one. The backfill reads its marker, collects the forms
// of a time window, stores them as orders with pictures and parcels, and moves the marker only
// when every parcel fetch succeeded. A failed fetch thus costs a repeated window, not a lost
// parcel.
constexpr std::string_view kShipmentsTarget = "allegro.orders.shipments";
constexpr std::string_view kBackfillTarget = "allegro.orders.shipments_backfill";

// Either sign is enough: a form with status "SENT" is read even when its summary is absent or says
// nothing was sent, and a summary of "SOME" is read whatever the status.
bool parcels_are_read(const OrderForm& form) {
  const auto& summary = form.fulfillment.shipment_summary;
  if (summary && summary->line_items_sent &&
      (*summary->line_items_sent == "ALL" || *summary->line_items_sent == "SOME")) {
    return true;
  }
  const std::string& status = form.fulfillment.status;
  return status == "SENT" || status == "READY_FOR_PICKUP" || status == "PICKED_UP";
}

// The state of a parcel without a tracking answer, from the form's status.
AllegroTrackingResult fallback_state(const OrderForm& form) {
  using shipments::ShipmentStatus;
  const std::string& status = form.fulfillment.status;
  // Stays Created for other statuses, which can occur here because a summary of "ALL" or "SOME"
  // also lets a form through.
  ShipmentStatus mapped = ShipmentStatus::Created;
  if (status == "SENT")
    mapped = ShipmentStatus::InTransit;
  else if (status == "READY_FOR_PICKUP")
    mapped = ShipmentStatus::ReadyForPickup;
  else if (status == "PICKED_UP")
    mapped = ShipmentStatus::Delivered;
  return {mapped, "ORDER_SHIPMENT"};
}

}  // namespace

std::string allegro_backfill_marker_key(std::string_view owner, std::string_view login) {
  return integration_state::allegro_backfill_marker_key(owner, login);
}

// Success has two shapes. No value means the form gave no reason to ask; a vector, even an empty
// one, means Allegro was asked. Errors are left to the caller, which decides between skipping and
// repeating.
StepResult<std::optional<std::vector<orders::ImportedShipment>>> allegro_fetch_order_shipments(
    const AllegroSyncContext& context, const OrderForm& form) {
  if (!parcels_are_read(form)) return std::optional<std::vector<orders::ImportedShipment>>();
  auto request =
      allegro_request("GET",
                      allegro_url(context.endpoints.api_base,
                                  "/order/checkout-forms/" + percent_encode_url_component(form.id) + "/shipments"),
                      context.access_token, context.endpoints.client_identification);
  if (!request) return step_fail(StepError::from_app_error(request.error()));
  auto response = TRY(allegro_send_with_retry(context.client, *request, context.clock));
  std::vector<orders::ImportedShipment> parcels;
  // Not found is taken as an order with no parcels, not as a failure, so it does not hold back the
  // backfill marker.
  if (response.status == 404) return parcels;
  if (response.status < 200 || response.status > 299) {
    return step_fail(StepError::of(
        StepFailure::Failed,
        "Błąd GET /order/checkout-forms/{id}/shipments: " + http_status_text(response.status) + " " + response.body,
        static_cast<int>(response.status)));
  }
  auto reply = json::from_bytes<OrderShipmentsResp>(response.body);
  if (!reply) return step_fail(std::move(reply).error());

  for (const auto& entry : reply->shipments) {
    if (!entry.waybill) continue;
    // Trimmed before the test, so a waybill of blanks is dropped like a missing one.
    std::string waybill(ascii_trim(*entry.waybill));
    if (waybill.empty()) continue;
    std::string service = entry.carrier_id ? std::string(ascii_trim(*entry.carrier_id)) : std::string();
    if (service.empty()) service = "OTHER";
    orders::ImportedShipment parcel;
    parcel.provider = std::string(kAllegroTrackingProvider);
    // Without a usable id the key is built from the trimmed parts: carrier id " X1 " and waybill "
    // 123 " give "X1:123", the same on each read, and a missing carrier id gives "OTHER:123".
    parcel.external_shipment_id = entry.id && !ascii_trim(*entry.id).empty() ? *entry.id : service + ":" + waybill;
    parcel.carrier = entry.carrier_name && !ascii_trim(*entry.carrier_name).empty() ? *entry.carrier_name : service;
    auto state = allegro_fetch_carrier_tracking(context, service, waybill);
    // Tracking is optional: without an answer the parcel is still kept, with a state taken from
    // the order's status.
    if (!state) state = fallback_state(form);
    parcel.status = state->status;
    parcel.external_status = std::move(state->external_status);
    // `waybill` and `service` are moved out last, because the id, the carrier name and the
    // tracking call above still read them.
    parcel.tracking_number = std::move(waybill);
    parcel.service = std::move(service);
    parcels.push_back(std::move(parcel));
  }
  return parcels;
}

// Turns a failure into a logged absence of parcels. The caller cannot tell it from a form whose
// parcels were not asked for, so one bad reply does not stop the order.
std::optional<std::vector<orders::ImportedShipment>> allegro_fetch_order_shipments_or_skip(
    const AllegroSyncContext& context, const OrderForm& form) {
  auto parcels = allegro_fetch_order_shipments(context, form);
  if (!parcels) {
    app_log("WARN", kShipmentsTarget, "skip order=" + form.id + " detail=" + parcels.error().text);
    return std::nullopt;
  }
  return std::move(*parcels);
}

// Works in four stages: choose the window, collect the forms, store them, move the marker. Parcel
// fetch failures still return the counts as success; failures in listing, setting aside or storing
// end the pass with an error. In all these cases the marker stays where it was.
StepResult<SyncCounts> allegro_shipments_backfill(const AllegroSyncContext& context) {
  const std::string key = allegro_backfill_marker_key(context.owner, context.login);
  std::optional<std::string> marker;
  {
    auto locked = context.database.lock();
    if (locked.poisoned()) return step_fail(std::string(kPoisonedLockText));
    auto read = app_settings_read(locked.connection, key);
    if (!read) return step_fail(read.error().message);
    marker = std::move(*read);
  }

  const WallTime now = context.clock.now_utc();
  WallTime start = now - std::chrono::seconds(kInitialWindowSeconds);
  json::DateTime marked{};
  // A missing or unreadable marker leaves the initial window in place. With a readable one, the
  // window starts somewhat before it, so neighbouring windows overlap and some forms are read
  // twice.
  if (marker && json::parse_rfc3339(*marker, marked) == nullptr) {
    start = marked - std::chrono::seconds(kBackfillOverlapSeconds);
  }
  const std::string gte = allegro_window_time(start);
  // Fixed before any request and later stored as the marker, so a form updated while this pass
  // runs falls into the next window.
  const std::string lte = allegro_window_time(now);
  app_log("INFO", kBackfillTarget, "start login=" + context.login + " gte=" + gte + " lte=" + lte);

  std::vector<OrderForm> collected;
  std::vector<UnreadableForm> unreadable;
  std::uint32_t without_id = 0;
  std::set<std::string> seen;
  // One query per value, with `seen` shared by both and by readable and unreadable forms. An order
  // returned by both queries is handled once, as the first one gave it.
  for (const char* sent : {"ALL", "SOME"}) {
    auto read = allegro_fetch_checkout_forms(
        context, {{"updatedAt.gte", gte}, {"updatedAt.lte", lte}, {"fulfillment.shipmentSummary.lineItemsSent", sent}});
    // Nothing has been stored yet at this point, so a failed listing leaves the orders untouched.
    if (!read) return step_fail(std::move(read).error());
    for (auto& form : read->forms) {
      if (seen.insert(form.id).second) collected.push_back(std::move(form));
    }
    for (auto& form : read->unreadable) {
      if (seen.insert(form.id).second) unreadable.push_back(std::move(form));
    }
    without_id += read->without_id;
  }

  SyncCounts counts;
  // Counts each form once, whatever became of it: 5 readable, 1 unreadable and 1 without an id
  // give 7.
  counts.fetched = static_cast<std::uint32_t>(collected.size() + unreadable.size()) + without_id;
  counts.without_id = without_id;
  // A form that does not read or map is set aside (tried again at the start
  // of every run) and does not hold the marker back.
  for (const auto& form : unreadable) TRY_STATUS(allegro_set_aside_form(context, form.id, form.message));
  std::optional<StepError> failure;
  for (const auto& form : collected) {
    OrderLineImageMap images = allegro_resolve_order_line_images(context, form);
    std::optional<std::vector<orders::ImportedShipment>> parcels;
    // The order is stored even when its parcels could not be fetched, then without a parcel list.
    // Only the first such error is kept for the closing message, but each one is logged.
    if (auto read = allegro_fetch_order_shipments(context, form); !read) {
      app_log("WARN", kBackfillTarget, "shipment_fetch_failed order=" + form.id + " detail=" + read.error().text);
      if (!failure) failure = read.error();
    } else {
      parcels = std::move(*read);
    }
    auto order = allegro_canonical_order(form, images, context.login, context.owner, std::move(parcels),
                                         context.endpoints.offer_page_base);
    if (!order) {
      // A form that does not map is set aside and the loop goes on; failing to set it aside ends
      // the pass, since the form would otherwise be lost once the marker moves.
      TRY_STATUS(allegro_set_aside_form(context, form.id, order.error().text));
      continue;
    }
    TRY_STATUS(allegro_store_order(context.database, std::move(*order), context.clock));
    ++counts.saved;
  }

  // Returns before the marker is written, so the next pass covers this window again and retries
  // the parcels.
  if (failure) {
    app_log("WARN", kBackfillTarget,
            "incomplete login=" + context.login + " fetched=" + std::to_string(counts.fetched) + " saved=" +
                std::to_string(counts.saved) + " detail=" + failure->text + " (okno powtórzone przy kolejnym syncu)");
    return counts;
  }
  {
    auto locked = context.database.lock();
    if (locked.poisoned()) return step_fail(std::string(kPoisonedLockText));
    // Writes the window's upper bound, not the current time, which would leave a gap as long as
    // the pass itself.
    if (auto written = app_settings_upsert(locked.connection, key, lte); !written) {
      return step_fail(written.error().message);
    }
  }
  app_log("INFO", kBackfillTarget,
          "done login=" + context.login + " fetched=" + std::to_string(counts.fetched) +
              " saved=" + std::to_string(counts.saved));
  return counts;
}

}  // namespace kx::allegro
