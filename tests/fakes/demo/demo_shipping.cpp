#include "fakes/demo/demo_shipping.h"

#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace kx::fakes::demo {
namespace {

// The name is the key of the lookup below and must be unique, because the first match wins. The
// owner text is passed on unchanged; only the DHL row has "CLIENT".
struct DeliveryMethod {
  const char* id;
  const char* name;
  const char* carrier_id;
  const char* owner;
};

// What the demo's buyers choose (fakes/demo/demo_orders.cpp), each with the
// carrier Allegro names for it.
constexpr DeliveryMethod kDeliveryMethods[] = {
    {"2488f7b7-5d1c-4d65-b85c-4cbcf253fd93", "Allegro Paczkomaty InPost", "INPOST", "ALLEGRO"},
    {"5d9c7838-e05f-4dec-afdd-58e884170ba7", "Allegro One Box", "ALLEGRO", "ALLEGRO"},
    {"758fcd59-fbfa-4453-ae07-4800d72c2ca5", "Allegro Kurier DPD", "DPD", "ALLEGRO"},
    {"0fb73a5f-7f3a-4d5d-8a54-cd8f2a1ab3a1", "Kurier DHL", "DHL", "CLIENT"},
    {"845efe05-0c96-47ea-a5e6-1f0a1b2c3d4e", "Allegro Kurier Pocztex", "POCZTEX", "ALLEGRO"},
    {"98f86f81-0018-41c5-ac83-073a56fc7021", "Allegro One Kurier", "ALLEGRO", "ALLEGRO"},
};

}  // namespace

// Builds a new array at each call, in table order. The id is itself an object, with the
// credentials left null for every method.
nlohmann::json demo_delivery_services() {
  nlohmann::json services = nlohmann::json::array();
  for (const DeliveryMethod& method : kDeliveryMethods)
    services.push_back({{"id", {{"deliveryMethodId", method.id}, {"credentialsId", nullptr}}},
                        {"name", method.name},
                        {"carrierId", method.carrier_id},
                        {"owner", method.owner}});
  return services;
}

// The match is exact, including case and spaces. The returned view points at a string literal, so
// it stays valid after the call.
std::string_view demo_delivery_method_id(std::string_view name) {
  for (const DeliveryMethod& method : kDeliveryMethods)
    if (name == method.name) return method.id;
  return {};
}

void seed_pickups(AllegroPickupFake& pickups) {
  using nlohmann::json;
  // A shorter list than the delivery methods have: DHL and POCZTEX appear in the table but not
  // here.
  pickups.set_delivery_services(
      json::array({{{"carrierId", "ALLEGRO"}}, {{"carrierId", "INPOST"}}, {{"carrierId", "DPD"}}}));
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  json times = json::array();
  // Starting at 1 leaves today out. Two days with a morning and an afternoon window each make four
  // entries.
  for (int day = 1; day <= 2; ++day) {
    // The day is added before the split into year, month and day, so month ends work out: a run on
    // 31 January gives 1 and 2 February, counted in UTC.
    const std::chrono::year_month_day date{today + std::chrono::days(day)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    times.push_back({{"date", text}, {"minTime", "09:00"}, {"maxTime", "12:00"}});
    times.push_back({{"date", text}, {"minTime", "12:00"}, {"maxTime", "16:00"}});
  }
  pickups.set_pickup_proposals(json::array({{{"proposals", json::array({{{"pickupTimes", times}}})}}}));
}

}  // namespace kx::fakes::demo
