// fakes/allegro_returns_fake.h
//
// Allegro's customer returns, served on an Allegro stand-in's loopback
// server (the same base address): GET /order/customer-returns with the
// query "limit" (1 to 1000, default 100) and "offset" (default 0) answers
// {"customerReturns":[...],"count":n,"totalCount":n} from the returns held
// for the request's bearer token, in the order they were put. A request
// without "Authorization: Bearer ..." answers 401, one whose Accept is not
// Allegro's beta media type 406, a limit or offset that is not a number in
// range 422, as Allegro does.
//
// Data sets per bearer token, as in AllegroFake: returns put for a token are
// served to that token; every other token sees the default set (token "").
// The route can still be scripted through the server: one-off replies
// queued for "/order/customer-returns" come before the data, and the request
// log is the server's.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.h"

namespace kx::fakes {

inline constexpr std::string_view kCustomerReturnsPath = "/order/customer-returns";
inline constexpr std::string_view kAllegroBetaMediaType = "application/vnd.allegro.beta.v1+json";

// Seed of a realistic customer return: `items` lines of offers
// "offer-{n}-{k}" priced 49.99, 19.50, ... each; `index` varies the buyer,
// the parcel's carrier, the reason and the bank account's shape.
struct CustomerReturnSeed {
  std::string id;
  std::string order_id;  // "" gives "order-{id}"
  std::string status = "DELIVERED";
  std::string created_at = "2026-03-02T10:15:00.000Z";
  std::string buyer_login = "kupujacy";
  int items = 1;
};
nlohmann::json make_customer_return(const CustomerReturnSeed& seed, int index = 0);

class AllegroReturnsFake {
 public:
  explicit AllegroReturnsFake(LoopbackServer& server);
  AllegroReturnsFake(const AllegroReturnsFake&) = delete;
  AllegroReturnsFake& operator=(const AllegroReturnsFake&) = delete;

  // Stores a return for `token` (a later put with the same "id" replaces it
  // in its place).
  void put_return(nlohmann::json customer_return, const std::string& token = "");
  // `count` generated returns "{id_prefix}{n}" (n from 1) for `token`, all
  // DELIVERED, with their orders "order-{id_prefix}{n}".
  void seed_returns(std::size_t count, const std::string& token = "", std::string_view id_prefix = "ret-",
                    int items = 1);
  // Changes a held return under the stand-in's lock; false when not held.
  bool update_return(const std::string& id, const std::function<void(nlohmann::json&)>& change,
                     const std::string& token = "");
  std::size_t return_count(const std::string& token = "") const;

  // The (offset, limit) of every page answered from the data, in order.
  std::vector<std::pair<std::size_t, std::size_t>> pages_served() const;

 private:
  struct DataSet {
    std::vector<std::string> order;           // ids as put
    std::map<std::string, std::string> text;  // id -> the return's JSON text
    std::map<std::string, nlohmann::json> held;
  };

  FakeReply page(const RecordedRequest& request);
  const DataSet& served(const RecordedRequest& request) const;  // callers hold mutex_

  LoopbackServer& server_;
  mutable std::mutex mutex_;
  std::map<std::string, DataSet> sets_;  // "" is the default set
  std::vector<std::pair<std::size_t, std::size_t>> pages_;
};

}  // namespace kx::fakes
