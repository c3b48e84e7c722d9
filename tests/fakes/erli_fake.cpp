// fakes/erli_fake.cpp
//
// See erli_fake.h.

#include "fakes/erli_fake.h"

#include <algorithm>
#include <utility>

namespace kx::fakes {
namespace {

// Holds a shop's orders and products in memory and serves them over a loopback HTTP server. The
// constructor binds the order search and the product read to two private handlers, which check the
// key first and then work under the same mutex as the public methods that fill, read and change
// the maps. That mutex also guards the request logs and the cursor switch. A search sorts the held
// orders afresh each time, so a change to an order's "updated" moves it in the next answer.
std::string text_member(const nlohmann::json& value, const char* name) {
  if (!value.is_object()) return {};
  auto found = value.find(name);
  return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// The remainders of `index` pick each variation, so equal arguments give equal orders. Where two
// status rules meet, cancelled wins: index 20 has 20 % 13 == 7 and 20 % 17 == 3, and comes out
// cancelled.
nlohmann::json make_erli_order(const std::string& id, const std::string& updated, int index) {
  const int shape = index % 3;
  nlohmann::json order = {
      {"id", id},
      {"status", index % 13 == 7 ? "cancelled" : (index % 17 == 3 ? "pending" : "purchased")},
      {"created", updated},
      {"updated", updated},
      {"totalPrice", 4990 + 100 * (index % 10)},
      {"comment", index % 5 == 0 ? nlohmann::json("Proszę o szybką wysyłkę") : nlohmann::json(nullptr)},
      {"payment", {{"status", "paid"}}},
      {"user",
       {{"email", "kupujacy" + std::to_string(index) + "@example.pl"},
        {"deliveryAddress",
         {{"firstName", "Jan"},
          {"lastName", "Kowalski " + std::to_string(index)},
          {"street", "Polna"},
          {"buildingNumber", std::to_string(1 + index % 90)},
          {"zip", "00-950"},
          {"city", "Warszawa"},
          {"country", "PL"},
          {"phone", "+48 500 200 " + std::to_string(100 + index % 900)}}}}},
      {"items", nlohmann::json::array()},
  };
  // Remainder 2 matches neither branch, so such an order has no "delivery" member at all.
  if (shape == 0) {
    order["delivery"] = {{"name", "InPost Paczkomat"},
                         {"typeId", "inpost_paczkomat"},
                         {"price", 1299},
                         {"pickupPlace", {{"id", "WAW01M"}, {"name", "Paczkomat WAW01M"}}}};
  } else if (shape == 1) {
    order["delivery"] = {{"name", "Kurier DPD"}, {"typeId", "dpd_courier"}, {"price", 1500}, {"cod", index % 2 == 0}};
    order["sellerStatus"] = "sent";
    order["deliveryTracking"] = {{"status", "sent"}, {"trackingNumber", "ERLI" + id}};
  }
  // Index 5 gives three lines, for products 5, 6 and 7, with quantities 2, 1 and 2; the second
  // line has the picture, as (5 + 1) % 3 is 0.
  const int lines = 1 + index % 3;
  for (int n = 0; n < lines; ++n) {
    const int product = (index + n) % 11;
    nlohmann::json item = {{"id", 9000 + product},
                           {"externalId", "erli-p-" + std::to_string(product)},
                           {"name", "Kubek ceramiczny " + std::to_string(product)},
                           {"quantity", 1 + (index + n) % 2},
                           {"unitPrice", 1999 + 100 * n},
                           {"sku", "SKU-" + std::to_string(product)}};
    if ((index + n) % 3 == 0)
      item["images"] =
          nlohmann::json::array({{{"url", "https://img.erli.example/p/" + std::to_string(product) + ".jpg"}}});
    order["items"].push_back(std::move(item));
  }
  return order;
}

// The search splits this text at its first bar, so "updated" must not contain one, while an id
// may. A missing or non-string member becomes empty text.
std::string erli_order_cursor(const nlohmann::json& order) {
  return "c:" + text_member(order, "updated") + "|" + text_member(order, "id");
}

// The handlers capture `this`, which holds because the class cannot be copied or moved.
ErliFake::ErliFake(std::string key) : key_(std::move(key)) {
  server_.handle("POST", "/orders/_search", [this](const RecordedRequest& request) { return search(request); });
  server_.handle_prefix("GET", "/products/", [this](const RecordedRequest& request) { return product(request); });
}

bool ErliFake::authorized(const RecordedRequest& request) const {
  return request.header("Authorization") == "Bearer " + key_;
}

FakeReply ErliFake::unauthorized() { return FakeReply::json(401, R"({"message":"Unauthorized: invalid API key"})"); }

void ErliFake::put_order(nlohmann::json order) {
  std::lock_guard lock(mutex_);
  // Read before the move below empties the order. Orders without a text "id" all share the empty
  // key and replace one another.
  std::string id = text_member(order, "id");
  orders_[id] = std::move(order);
}

std::vector<nlohmann::json> ErliFake::orders() const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::json> all;
  for (const auto& [id, order] : orders_) all.push_back(order);
  return all;
}

std::optional<nlohmann::json> ErliFake::order(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto found = orders_.find(id);
  if (found == orders_.end()) return std::nullopt;
  return found->second;
}

// `change` runs with the mutex held, so it must not call back into this object, or it deadlocks.
// It must also leave "id" alone: the search sorts by the map key but builds the cursor from the
// member.
bool ErliFake::update_order(const std::string& id, const std::function<void(nlohmann::json&)>& change) {
  std::lock_guard lock(mutex_);
  auto found = orders_.find(id);
  if (found == orders_.end()) return false;
  change(found->second);
  return true;
}

void ErliFake::set_omit_cursors(bool omit) {
  std::lock_guard lock(mutex_);
  omit_cursors_ = omit;
}

void ErliFake::put_product(const std::string& id, nlohmann::json product) {
  std::lock_guard lock(mutex_);
  products_[id] = std::move(product);
}

std::optional<nlohmann::json> ErliFake::product_of(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto found = products_.find(id);
  if (found == products_.end()) return std::nullopt;
  return found->second;
}

// As with update_order, `change` runs under the mutex and must not call this object's methods.
bool ErliFake::change_product(const std::string& id, const std::function<void(nlohmann::json&)>& change) {
  std::lock_guard lock(mutex_);
  auto found = products_.find(id);
  if (found == products_.end()) return false;
  change(found->second);
  return true;
}

std::vector<nlohmann::json> ErliFake::products_page(const std::optional<std::string>& after, std::size_t limit) const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::json> page;
  // `after` need not be a held id: with "a", "b" and "d" held, both "b" and "c" continue at "d".
  for (auto it = after ? products_.upper_bound(*after) : products_.begin();
       it != products_.end() && page.size() < limit; ++it)
    page.push_back(it->second);
  return page;
}

void ErliFake::clear_products() {
  std::lock_guard lock(mutex_);
  products_.clear();
}

std::vector<std::string> ErliFake::product_requests() const {
  std::lock_guard lock(mutex_);
  return product_requests_;
}

std::vector<std::string> ErliFake::search_positions() const {
  std::lock_guard lock(mutex_);
  return positions_;
}

FakeReply ErliFake::search(const RecordedRequest& request) {
  if (!authorized(request)) return unauthorized();
  // With exceptions off, malformed JSON gives a discarded value that is not an object, so it ends
  // in the 400 below.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  const nlohmann::json* pagination = nullptr;
  if (body.is_object() && body.contains("pagination") && body["pagination"].is_object())
    pagination = &body["pagination"];
  if (!pagination) return FakeReply::json(400, R"({"message":"pagination is required"})");
  // The default stays when "limit" is missing, negative or not an integer; a limit of 0 gives an
  // empty page.
  std::size_t limit = 200;
  if (auto found = pagination->find("limit"); found != pagination->end() && found->is_number_unsigned())
    limit = found->get<std::size_t>();
  // A missing or non-text position becomes empty, which sorts before every time and so starts at
  // the first order.
  const std::string after = text_member(*pagination, "after");

  // Held until the reply is built, because `sorted` points into orders_.
  std::lock_guard lock(mutex_);
  positions_.push_back(after);
  // Each order's sort key read once: ("updated", "id").
  using Keyed = std::pair<std::pair<std::string, std::string>, const nlohmann::json*>;
  std::vector<Keyed> sorted;
  sorted.reserve(orders_.size());
  for (const auto& [id, order] : orders_) sorted.push_back({{text_member(order, "updated"), id}, &order});
  // Compares the keys alone, not the pointers. Ids are unique in the map, so no two keys tie and
  // pages keep one order even among equal times.
  std::sort(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) { return a.first < b.first; });

  std::pair<std::string, std::string> from;
  bool strictly_after = false;
  if (after.starts_with("c:")) {
    auto bar = after.find('|');
    // For "c:T1|E-7" the bar is at 4, so the time is the 2 characters from 2, "T1", and the rest
    // is "E-7". With no bar, the id is empty and orders of that very time with a non-empty id
    // still follow.
    from = {after.substr(2, bar == std::string::npos ? std::string::npos : bar - 2),
            bar == std::string::npos ? std::string() : after.substr(bar + 1)};
    strictly_after = true;
  } else {
    from = {after, std::string()};
  }
  nlohmann::json page = {{"items", nlohmann::json::array()}};
  // With (T1, A), (T1, B) and (T2, C) held, the cursor "c:T1|A" starts at B, while the plain time
  // "T1" starts at A. The cursor compares time and id, so orders sharing a time are neither
  // repeated nor skipped across a page break.
  auto first = strictly_after
                   ? std::upper_bound(sorted.begin(), sorted.end(), from,
                                      [](const auto& key, const Keyed& entry) { return key < entry.first; })
                   : std::lower_bound(sorted.begin(), sorted.end(), from.first,
                                      [](const Keyed& entry, const std::string& at) { return entry.first.first < at; });
  for (auto entry = first; entry != sorted.end() && page["items"].size() < limit; ++entry) {
    // A copy, so that the cursor is added to the reply and not to the held order.
    nlohmann::json served = *entry->second;
    if (!omit_cursors_) served["cursor"] = erli_order_cursor(*entry->second);
    page["items"].push_back(std::move(served));
  }
  return FakeReply::json(200, page.dump());
}

FakeReply ErliFake::product(const RecordedRequest& request) {
  if (!authorized(request)) return unauthorized();
  const std::string id = request.path.substr(std::string_view("/products/").size());
  std::lock_guard lock(mutex_);
  // Logged before the look-up, so ids answered with 404 are listed too.
  product_requests_.push_back(id);
  auto found = products_.find(id);
  if (found == products_.end()) return FakeReply::json(404, R"({"message":"Product not found"})");
  return FakeReply::json(200, found->second.dump());
}

}  // namespace kx::fakes
