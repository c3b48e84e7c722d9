// fakes/demo/demo_orders.h
//
// The demo seller's Allegro and Erli orders. Allegro: two seeded accounts with their own
// orders (190 and 130, over the last three months and every state a seller
// meets), a dozen recent ones for an account connected while the demo runs,
// and a new order every 150 s while it runs. Served by the Allegro stand-in
// per bearer token.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/allegro_fake.h"
#include "fakes/demo/demo_pictures.h"
#include "fakes/erli_fake.h"

namespace kx::fakes::demo {

// The seeded accounts as the account server lists them:
// [{"id", "accountName", "externalAccountId", "token"}].
nlohmann::json demo_allegro_integrations();

// Each seeded account's orders of the last three months, newest the densest.
void seed_orders(AllegroFake& allegro);

// Twelve orders of the last two weeks for the account `token` (connected
// while the demo runs; `integration_id` varies them).
void seed_connected_account(AllegroFake& allegro, const std::string& token, std::uint64_t integration_id);

// The demo Erli shop's 45 orders of the last 25 days (lockers, couriers with
// tracking, cash on delivery, a few cancelled or unpaid), served by the
// Erli stand-in to the key kErliKey: the shop the seller connects with that
// key sees them. Their product pictures are the demo picture host's.
void seed_erli_orders(ErliFake& erli, const DemoPictureHost& pictures);

// A new paid order every 150 s, taking turns between the seeded accounts,
// until `stopping` is set under `mutex` and `wake` notified.
void trickle_orders(AllegroFake& allegro, std::mutex& mutex, std::condition_variable& wake, const bool& stopping);

}  // namespace kx::fakes::demo
