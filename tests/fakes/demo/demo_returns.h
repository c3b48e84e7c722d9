// fakes/demo/demo_returns.h
//
// The demo seller's Allegro customer returns: a handful for each seeded
// account, on orders of the last three months, in the states a seller meets
// (just opened, on the way, delivered, under verification, refunded,
// rejected), served by the returns stand-in per bearer token. The return
// import of the returns view brings them in. In the demo Erli shop two of
// its orders came back (an Erli return is an order in a returned state).
#pragma once

#include "fakes/allegro_fake.h"
#include "fakes/allegro_returns_fake.h"
#include "fakes/erli_fake.h"

namespace kx::fakes::demo {

// After seed_orders (demo_orders.h): each return's line names the offer and
// price of its order's first line, so the order's refund can be computed.
void seed_allegro_returns(AllegroReturnsFake& returns, const AllegroFake& orders);

// After seed_erli_orders (demo_orders.h): two older orders marked returned.
void seed_erli_returns(ErliFake& erli);

}  // namespace kx::fakes::demo
