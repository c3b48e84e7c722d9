#include "fakes/demo/demo_shipping.h"

#include <chrono>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace kx::fakes::demo {

void seed_pickups(AllegroPickupFake& pickups) {
  using nlohmann::json;
  pickups.set_delivery_services(json::array({{{"carrierId", "ALLEGRO"}}, {{"carrierId", "INPOST"}}, {{"carrierId", "DPD"}}}));
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  json times = json::array();
  for (int day = 1; day <= 2; ++day) {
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
