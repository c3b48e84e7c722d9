// fakes/demo/demo_shipping.h
//
// The demo's courier side on the Allegro stand-in: the carriers of the
// delivery services and two days of pickup windows from tomorrow; bookings
// follow the stand-in's default rule (confirmed at the second status request).
#pragma once

#include "fakes/allegro_pickup_fake.h"

namespace kx::fakes::demo {

void seed_pickups(AllegroPickupFake& pickups);

}  // namespace kx::fakes::demo
