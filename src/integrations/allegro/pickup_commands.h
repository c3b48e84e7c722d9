// integrations/allegro/pickup_commands.h
//
// The courier commands of the interface: `get_courier_data`,
// `get_pickup_times` and `create_pickup` (tasks; their bodies are in
// pickups.h) and `get_pickups` (quick: the owner's stored pickups, read
// under the lock on the event-loop thread).
#pragma once

#include <vector>

#include "db/readers.h"

namespace kx {
class Router;
namespace json {
class ReplyWriter;
}

// [{"login","pickupId","date","minTime","maxTime","count","createdAt",
// "provider","shipmentIds"},...], newest first.
void write_pickups_json(const std::vector<PickupRow>& pickups, json::ReplyWriter& out);

void register_allegro_pickup_commands(Router& router);

}  // namespace kx
