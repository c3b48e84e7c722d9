// integrations/allegro/readers.cpp
#include "integrations/allegro/readers.h"

namespace kx::allegro {

// Turns raw Allegro reply bodies into typed records by forwarding each body to the JSON layer,
// with the record type fixed per function; parse failures come back in the JsonResult for the
// caller to handle.
json::JsonResult<OrderEventStats> read_order_event_stats_bytes(std::string_view body) {
  return json::from_bytes<OrderEventStats>(body);
}

json::JsonResult<AllegroMe> read_allegro_me_bytes(std::string_view body) { return json::from_bytes<AllegroMe>(body); }

json::JsonResult<DsResp> read_ds_resp_bytes(std::string_view body) { return json::from_bytes<DsResp>(body); }

json::JsonResult<CreateShipmentCommandStatus> read_create_shipment_command_status_text(std::string_view text) {
  return json::from_text<CreateShipmentCommandStatus>(text);
}

// A body without "errors" yields an empty list, so callers can loop over it without a presence
// check.
json::JsonResult<PickupCommandStatus> read_pickup_command_status_text(std::string_view text) {
  return json::from_text<PickupCommandStatus>(text);
}

}  // namespace kx::allegro
