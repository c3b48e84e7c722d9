// fakes/nbp_fake.cpp
#include "fakes/nbp_fake.h"

#include <nlohmann/json.hpp>

namespace kx::fakes {

// USD stands in both tables with different rates, 3.6412 in A and 3.6400 in B, so a test can tell
// which table a reader took it from.
NbpFake::NbpFake() {
  set_table("A", "2025-09-12",
            {{"euro", "EUR", 4.2618},
             {"dolar amerykański", "USD", 3.6412},
             {"frank szwajcarski", "CHF", 4.5635},
             {"funt szterling", "GBP", 4.9302},
             {"korona czeska", "CZK", 0.1737}});
  set_table(
      "B", "2025-09-10",
      {{"hrywna (Ukraina)", "UAH", 0.0883}, {"lari (Gruzja)", "GEL", 1.3532}, {"dolar amerykański", "USD", 3.6400}});
}

std::string NbpFake::table_json(const std::string& letter, const std::string& effective_date,
                                const std::vector<NbpFakeRate>& rates) {
  // Started as an explicit array so that empty `rates` serialise as [] and not as null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& rate : rates) list.push_back({{"currency", rate.currency}, {"code", rate.code}, {"mid", rate.mid}});
  // Apart from the letter the table number is fixed: "A" gives "176/A/NBP/2025" whatever the
  // effective date.
  nlohmann::json table = {
      {"table", letter}, {"no", "176/" + letter + "/NBP/2025"}, {"effectiveDate", effective_date}, {"rates", list}};
  return nlohmann::json::array({table}).dump();
}

void NbpFake::set_table(const std::string& letter, const std::string& effective_date,
                        const std::vector<NbpFakeRate>& rates) {
  // Replaces the standing reply alone; one-off replies already queued for the route still go out
  // first.
  server_.reply("GET", table_path(letter), FakeReply::json(200, table_json(letter, effective_date, rates)));
}

}  // namespace kx::fakes
