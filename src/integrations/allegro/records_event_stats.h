// integrations/allegro/records_event_stats.h
//
// GET /order/event-stats, read from the reply bytes after a full order
// synchronisation of an account: the id of the newest order event becomes
// the account's event cursor; without a latest event the cursor is cleared.
#pragma once

#include <optional>
#include <string>
#include <type_traits>

#include "support/json/record.h"

namespace kx::allegro {

struct LatestEvent {
  std::string id;
  bool operator==(const LatestEvent&) const = default;
};
constexpr auto json_record(std::type_identity<LatestEvent>) {
  using namespace kx::json;
  return record<LatestEvent>("LatestEvent", field("id", &LatestEvent::id));
}

struct OrderEventStats {
  std::optional<LatestEvent> latest_event;  // none: absent or null
  bool operator==(const OrderEventStats&) const = default;
};
constexpr auto json_record(std::type_identity<OrderEventStats>) {
  using namespace kx::json;
  return record<OrderEventStats>("OrderEventStats", field("latestEvent", &OrderEventStats::latest_event));
}

}  // namespace kx::allegro

KX_JSON_EXTERN_READERS(kx::allegro::OrderEventStats);
