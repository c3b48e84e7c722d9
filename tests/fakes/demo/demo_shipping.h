// fakes/demo/demo_shipping.h
//
// The demo's shipping side on the Allegro stand-in: the seller's delivery
// services, one per delivery method its buyers choose (the demo orders name
// them by id, so a shipment made for an order takes the order's carrier),
// and the courier side: two days of pickup windows from tomorrow; bookings
// follow the stand-in's default rule (confirmed at the second status request).
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "fakes/allegro_pickup_fake.h"

namespace kx::fakes::demo {

void seed_pickups(AllegroPickupFake& pickups);

// GET /shipment-management/delivery-services' "services" of the demo seller.
nlohmann::json demo_delivery_services();
// The id of the delivery method of that name among them ("" for another name).
std::string_view demo_delivery_method_id(std::string_view name);

}  // namespace kx::fakes::demo
