// integrations/allegro/readers.h
//
// Named readers of the Allegro replies that their callers read whole: from
// the body bytes as received, or from the body first taken as text (so that
// a failure can quote it). A failure is the reader's message ending in
// " at line {} column {}"; the caller decides what it means.
#pragma once

#include <string_view>

#include "integrations/allegro/records_command_status.h"
#include "integrations/allegro/records_event_stats.h"
#include "integrations/allegro/records_me.h"
#include "integrations/allegro/records_shipping.h"
#include "support/json/json.h"

namespace kx::allegro {

[[nodiscard]] json::JsonResult<OrderEventStats> read_order_event_stats_bytes(std::string_view body);
[[nodiscard]] json::JsonResult<AllegroMe> read_allegro_me_bytes(std::string_view body);
[[nodiscard]] json::JsonResult<DsResp> read_ds_resp_bytes(std::string_view body);
[[nodiscard]] json::JsonResult<CreateShipmentCommandStatus> read_create_shipment_command_status_text(
    std::string_view text);
[[nodiscard]] json::JsonResult<PickupCommandStatus> read_pickup_command_status_text(std::string_view text);

}  // namespace kx::allegro
