// fakes/nbp_fake.h
//
// A stand-in of the national bank's exchange-rate tables API on its own
// loopback server: GET /api/exchangerates/tables/A and .../B (the query
// "?format=json" is not part of the route) answer with a JSON array holding
// one table ({"table", "no", "effectiveDate", "rates": [{"currency", "code",
// "mid"}]}), as the bank does. Each table's reply can be replaced (a status,
// a broken body) through `server()`; one-off replies come first.
#pragma once

#include <string>
#include <vector>

#include "fakes/loopback_server.h"

namespace kx::fakes {

struct NbpFakeRate {
  std::string currency;  // the bank's name of the currency
  std::string code;
  double mid = 0;
};

class NbpFake {
 public:
  // Serves the sample tables A and B of one day (2025-09-12).
  NbpFake();
  std::string base_url() const { return server_.base_url(); }
  LoopbackServer& server() { return server_; }

  // Table `letter` ("A" or "B") as one table of that date and rates.
  void set_table(const std::string& letter, const std::string& effective_date, const std::vector<NbpFakeRate>& rates);
  // The JSON text of such a reply.
  static std::string table_json(const std::string& letter, const std::string& effective_date,
                                const std::vector<NbpFakeRate>& rates);
  static std::string table_path(const std::string& letter) { return "/api/exchangerates/tables/" + letter; }

 private:
  LoopbackServer server_;
};

}  // namespace kx::fakes
