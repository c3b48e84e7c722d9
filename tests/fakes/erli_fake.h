// fakes/erli_fake.h
//
// A loopback stand-in of the Erli shop API, the order side: the order search
// (POST /orders/_search, body {"pagination":{"sortField":"updated",
// "order":"ASC","limit":n,"after":position}}) and the product documents
// (GET /products/{id}). Requests must carry "Authorization: Bearer {key}"
// with the configured key, else 401.
//
// The search answers {"items":[...]} with the held orders in ascending order
// of ("updated", "id"); each order served carries its "cursor" (the text
// "c:{updated}|{id}"). A position that is such a cursor selects the orders
// after it; any other position is a time, and selects the orders whose
// "updated" is not before it (RFC 3339 texts of one form compare as text).
// A product not put answers 404. The products are the shop's one product
// store: the product search, the publishing and the stock changes of the
// same shop (offer_listing_fake.h, erli_publish_fake.h, stock_push_fake.h)
// read and change them here, so what one of them changed the others show.
//
// Every route can still be scripted through `server()`: one-off replies
// queued there come before the data, and the request log is the server's.
// The shipping side of the same shop (erli_shipping_fake.h) adds its routes
// to this server and works on the same orders.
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

// A realistic Erli order changed at `updated`; `index` varies the delivery
// (locker, courier with tracking, none), the buyer and the lines. Lines name
// products "erli-p-{index % 11}" by "externalId"; every third line carries
// its own picture.
nlohmann::json make_erli_order(const std::string& id, const std::string& updated, int index = 0);

// The cursor the stand-in gives an order: "c:{updated}|{id}".
std::string erli_order_cursor(const nlohmann::json& order);

class ErliFake {
 public:
  explicit ErliFake(std::string key = "erli-key");
  ErliFake(const ErliFake&) = delete;
  ErliFake& operator=(const ErliFake&) = delete;

  LoopbackServer& server() { return server_; }
  std::string base_url() const { return server_.base_url(); }
  const std::string& key() const { return key_; }

  // Whether the request carries the configured key; the 401 reply of one
  // that does not.
  bool authorized(const RecordedRequest& request) const;
  static FakeReply unauthorized();

  // The shop's orders (a later put with the same "id" replaces the held one).
  void put_order(nlohmann::json order);
  std::vector<nlohmann::json> orders() const;
  std::optional<nlohmann::json> order(const std::string& id) const;
  // Changes a held order under the stand-in's lock; false when not held.
  bool update_order(const std::string& id, const std::function<void(nlohmann::json&)>& change);
  // Every order served with no "cursor" member.
  void set_omit_cursors(bool omit);

  // A product document, served at GET /products/{id}.
  void put_product(const std::string& id, nlohmann::json product);
  std::optional<nlohmann::json> product_of(const std::string& id) const;
  // Changes a held product under the stand-in's lock; false when not held.
  bool change_product(const std::string& id, const std::function<void(nlohmann::json&)>& change);
  // At most `limit` products in ascending order of their ids (compared as
  // text), after `after` when given.
  std::vector<nlohmann::json> products_page(const std::optional<std::string>& after, std::size_t limit) const;
  void clear_products();
  // The product ids asked for, in order (as decoded by the server).
  std::vector<std::string> product_requests() const;

  // The positions ("after") of the searches received, in order.
  std::vector<std::string> search_positions() const;

 private:
  FakeReply search(const RecordedRequest& request);
  FakeReply product(const RecordedRequest& request);

  LoopbackServer server_;
  const std::string key_;
  mutable std::mutex mutex_;
  std::map<std::string, nlohmann::json> orders_;  // by id
  std::map<std::string, nlohmann::json> products_;
  std::vector<std::string> product_requests_;
  std::vector<std::string> positions_;
  bool omit_cursors_ = false;
};

}  // namespace kx::fakes
