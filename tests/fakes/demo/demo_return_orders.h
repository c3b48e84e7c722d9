// fakes/demo/demo_return_orders.h
//
// The Allegro orders the demo seller's return cases came back from
// (kartonix-demo-returns writes the cases, one in every status): one order
// of one product per case, bought on one of the two seeded accounts by the
// case's customer, delivered to the customer's address. The stand-ins serve
// them among the accounts' orders; the return seeder writes the same orders
// into the register before the first synchronisation (which then finds
// them there) and ties each case to its order, so the case knows the
// buyer's address that a return label is sent from.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/allegro_fake.h"

namespace kx::fakes::demo {

struct DemoReturnOrder {
  const char* token;  // the account's bearer token at the stand-in
  const char* login;  // the account's login: the register's account name
  const char* first_name;
  const char* last_name;
  const char* email;
  const char* phone;
  const char* street;
  const char* post_code;
  const char* city;
  const char* sku;
  const char* product;
  long unit_price;  // grosze
  int quantity;
  int requested_days_ago;  // when the return was asked for, counted back from today
};

// In the order of the return seeder's cases.
const std::vector<DemoReturnOrder>& demo_return_orders();

// The checkout form of the `index`-th order, dated from the day of `now`
// (the same all day long, so the stand-ins and the seeder agree).
nlohmann::json demo_return_order_form(std::size_t index, std::chrono::system_clock::time_point now);

// The forms put into the accounts' order sets (each with its event).
void seed_return_orders(AllegroFake& allegro);

}  // namespace kx::fakes::demo
