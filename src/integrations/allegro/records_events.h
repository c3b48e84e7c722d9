// integrations/allegro/records_events.h
//
// Allegro's order events (which checkout form changed) and the carrier
// tracking of waybills, read from reply bytes by the order synchronisation.
// Only what the synchronisation uses is read; every other key is skipped.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/json/record.h"

namespace kx::allegro {

struct EventCheckoutForm {
  std::string id;  // the checkout form to fetch whole
  bool operator==(const EventCheckoutForm&) const = default;
};
constexpr auto json_record(std::type_identity<EventCheckoutForm>) {
  using namespace kx::json;
  return record<EventCheckoutForm>("EventCheckoutForm", field("id", &EventCheckoutForm::id));
}

struct EventOrder {
  EventCheckoutForm checkout_form;
  bool operator==(const EventOrder&) const = default;
};
constexpr auto json_record(std::type_identity<EventOrder>) {
  using namespace kx::json;
  return record<EventOrder>("EventOrder", field("checkoutForm", &EventOrder::checkout_form));
}

// One order event; event ids are the synchronisation's cursor.
struct OrderEvent {
  std::string id;
  EventOrder order;
  bool operator==(const OrderEvent&) const = default;
};
constexpr auto json_record(std::type_identity<OrderEvent>) {
  using namespace kx::json;
  return record<OrderEvent>("OrderEvent", field("id", &OrderEvent::id), field("order", &OrderEvent::order));
}

// The reply of GET /order/events.
struct OrderEventsList {
  std::vector<OrderEvent> events;
  bool operator==(const OrderEventsList&) const = default;
};
constexpr auto json_record(std::type_identity<OrderEventsList>) {
  using namespace kx::json;
  return record<OrderEventsList>("OrderEventsList", field("events", &OrderEventsList::events));
}

struct TrackingStatus {
  std::optional<json::DateTime> occurred_at;
  std::string code;  // the carrier's status code, mapped to a shipment state
  std::optional<std::string> description;
  bool operator==(const TrackingStatus&) const = default;
};
constexpr auto json_record(std::type_identity<TrackingStatus>) {
  using namespace kx::json;
  using R = TrackingStatus;
  return record<R>("TrackingStatus", field("occurredAt", &R::occurred_at), field("code", &R::code),
                   field("description", &R::description));
}

// Its one field is defaulted, so even an empty array form reads.
struct TrackingDetails {
  std::vector<TrackingStatus> statuses;
  bool operator==(const TrackingDetails&) const = default;
};
constexpr auto json_record(std::type_identity<TrackingDetails>) {
  using namespace kx::json;
  return record<TrackingDetails>("TrackingDetails", defaulted("statuses", &TrackingDetails::statuses));
}

struct TrackingWaybill {
  std::optional<TrackingDetails> tracking_details;  // none when the carrier has none
  bool operator==(const TrackingWaybill&) const = default;
};
constexpr auto json_record(std::type_identity<TrackingWaybill>) {
  using namespace kx::json;
  return record<TrackingWaybill>("TrackingWaybill", field("trackingDetails", &TrackingWaybill::tracking_details));
}

// The reply of GET /order/carriers/{carrierId}/tracking.
struct TrackingResp {
  std::vector<TrackingWaybill> waybills;
  bool operator==(const TrackingResp&) const = default;
};
constexpr auto json_record(std::type_identity<TrackingResp>) {
  using namespace kx::json;
  return record<TrackingResp>("TrackingResp", defaulted("waybills", &TrackingResp::waybills));
}

}  // namespace kx::allegro

KX_JSON_EXTERN_READERS(kx::allegro::OrderEventsList);
KX_JSON_EXTERN_READERS(std::vector<kx::allegro::OrderEvent>);
KX_JSON_EXTERN_READERS(kx::allegro::TrackingResp);
KX_JSON_EXTERN_READERS(std::vector<kx::allegro::TrackingWaybill>);
