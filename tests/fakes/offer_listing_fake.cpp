// fakes/offer_listing_fake.cpp
//
// See offer_listing_fake.h.

#include "fakes/offer_listing_fake.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kx::fakes {

namespace {

constexpr std::string_view kBearerPrefix = "Bearer ";

std::string bearer_of(const RecordedRequest& request) {
  auto authorization = request.header("Authorization");
  if (!authorization || !authorization->starts_with(kBearerPrefix)) return {};
  return authorization->substr(kBearerPrefix.size());
}

std::size_t query_number(const std::multimap<std::string, std::string>& query, const std::string& name,
                         std::size_t fallback) {
  auto found = query.find(name);
  if (found == query.end()) return fallback;
  try {
    return static_cast<std::size_t>(std::stoull(found->second));
  } catch (...) {
    return fallback;
  }
}

std::string price_text(int index) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02d", 9 + (index * 7) % 240, (index * 37) % 100);
  return text;
}

std::string event_time(int second) {
  char text[40];
  std::snprintf(text, sizeof text, "2026-12-01T%02d:%02d:%02d.000Z", (second / 3600) % 24, (second / 60) % 60,
                second % 60);
  return text;
}

}  // namespace

nlohmann::json make_allegro_offer_entry(const std::string& id, const std::string& name, int index,
                                        const std::string& updated_at) {
  return {{"id", id},
          {"name", name},
          {"category", {{"id", std::to_string(257000 + index % 40)}}},
          {"primaryImage", {{"url", "https://a.allegroimg.test/original/" + id + ".jpg"}}},
          {"sellingMode", {{"format", "BUY_NOW"}, {"price", {{"amount", price_text(index)}, {"currency", "PLN"}}}}},
          {"stock", {{"available", 1 + index % 50}, {"sold", index % 9}}},
          {"publication", {{"status", "ACTIVE"}}},
          {"external", {{"id", "SKU-" + id}}},
          {"updatedAt", updated_at}};
}

nlohmann::json make_allegro_offer_document(const std::string& id, const std::string& name, int index,
                                           const std::string& updated_at) {
  nlohmann::json document = make_allegro_offer_entry(id, name, index, updated_at);
  document["description"] = {
      {"sections",
       {{{"items", {{{"type", "TEXT"}, {"content", "<p>" + name + " z pracowni, wykonany ręcznie.</p>"}}}}}}}};
  // The offer document lists its pictures as addresses (the listing's
  // primaryImage is an object).
  document["images"] = nlohmann::json::array({"https://a.allegroimg.test/original/" + id + ".jpg"});
  document["productSet"] = nlohmann::json::array();
  document["taxSettings"] = {{"rates", {{{"rate", "23.00"}, {"countryCode", "PL"}}}}};
  return document;
}

nlohmann::json make_erli_product(const std::string& external_id, const std::string& name, int index) {
  return {{"externalId", external_id},
          {"name", name},
          {"price", 1299 + (index * 113) % 20000},
          {"stock", index % 30},
          {"sku", "ERLI-SKU-" + external_id},
          {"status", index % 9 == 8 ? "inactive" : "active"},
          {"description", {{"sections", {{{"items", {{{"type", "TEXT"}, {"content", "<p>" + name + "</p>"}}}}}}}}},
          {"images", {{{"url", "https://erli.test/img/" + external_id + ".jpg"}}}},
          {"dispatchTime", {{"period", 1 + index % 3}, {"unit", "day"}}}};
}

nlohmann::json make_merchant_offer(const std::string& id, const std::string& name, int index,
                                   const std::string& updated_at) {
  return {{"id", id},
          {"status", index % 10 == 9 ? "CLOSED" : "PUBLISHED"},
          {"product",
           {{"name", name}, {"sku", "IM-SKU-" + id}, {"categoryId", "cat-" + std::to_string(index % 12)},
            {"brand", "Pracownia Glinka"}, {"description", name + " – ręcznie toczona ceramika."}}},
          {"price",
           {{"grossPrice", {{"amount", price_text(index)}, {"currency", "PLN"}}}, {"taxRateInfo", {{"taxRate", "23"}}}}},
          {"stock", {{"quantity", index % 25}}},
          {"updatedAt", updated_at}};
}

// ---- Allegro -------------------------------------------------------------

AllegroOfferListFake::AllegroOfferListFake(AllegroFake& allegro) : allegro_(allegro) {
  allegro_.server().handle("GET", "/sale/offers",
                           [this](const RecordedRequest& request) { return offers_page(request); });
  allegro_.server().handle("GET", "/sale/offer-events",
                           [this](const RecordedRequest& request) { return events_page(request); });
}

void AllegroOfferListFake::put_offer(const std::string& token, nlohmann::json entry) {
  std::lock_guard lock(mutex_);
  listings_[token].offers.push_back(std::move(entry));
}

void AllegroOfferListFake::seed_offers(const std::string& token, std::size_t count, std::string_view prefix) {
  static const char* const kNames[] = {"Kubek ceramiczny", "Miska na zupę", "Talerz płaski", "Dzbanek na mleko",
                                       "Wazon wysoki",     "Cukiernica",    "Podstawka pod kubek"};
  for (std::size_t i = 0; i < count; ++i) {
    const int index = static_cast<int>(i);
    const std::string id = std::string(prefix) + std::to_string(i + 1);
    const std::string name = std::string(kNames[i % std::size(kNames)]) + " nr " + std::to_string(i + 1);
    put_offer(token, make_allegro_offer_entry(id, name, index));
    allegro_.account(token).set_offer(id, make_allegro_offer_document(id, name, index));
  }
}

std::string AllegroOfferListFake::add_event(const std::string& token, const std::string& type,
                                            const std::string& offer_id, std::optional<std::string> occurred_at) {
  std::lock_guard lock(mutex_);
  char id[24];
  std::snprintf(id, sizeof id, "oev-%06zu", next_event_++);
  listings_[token].events.push_back({{"id", id},
                                     {"type", type},
                                     {"occurredAt", occurred_at.value_or(event_time(++event_second_))},
                                     {"offer", {{"id", offer_id}}}});
  return id;
}

void AllegroOfferListFake::add_raw_event(const std::string& token, nlohmann::json event) {
  std::lock_guard lock(mutex_);
  listings_[token].events.push_back(std::move(event));
}

std::size_t AllegroOfferListFake::event_count(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto found = listings_.find(token);
  return found == listings_.end() ? 0 : found->second.events.size();
}

const AllegroOfferListFake::Listing* AllegroOfferListFake::listing_of(const RecordedRequest& request) const {
  if (auto own = listings_.find(bearer_of(request)); own != listings_.end()) return &own->second;
  if (auto shared = listings_.find(""); shared != listings_.end()) return &shared->second;
  return nullptr;
}

FakeReply AllegroOfferListFake::offers_page(const RecordedRequest& request) {
  const auto query = query_of(request.target);
  const std::size_t limit = std::min<std::size_t>(query_number(query, "limit", 20), 1000);
  const std::size_t offset = query_number(query, "offset", 0);
  std::lock_guard lock(mutex_);
  const Listing* listing = listing_of(request);
  nlohmann::json page = nlohmann::json::array();
  const std::size_t total = listing ? listing->offers.size() : 0;
  for (std::size_t i = offset; listing && i < total && page.size() < limit; ++i) page.push_back(listing->offers[i]);
  const std::size_t count = page.size();
  return FakeReply::json(200, nlohmann::json{{"offers", std::move(page)}, {"count", count}, {"totalCount", total}}
                                  .dump());
}

FakeReply AllegroOfferListFake::events_page(const RecordedRequest& request) {
  const auto query = query_of(request.target);
  const std::size_t limit = std::min<std::size_t>(query_number(query, "limit", 100), 1000);
  std::lock_guard lock(mutex_);
  const Listing* listing = listing_of(request);
  const std::vector<nlohmann::json> none;
  const std::vector<nlohmann::json>& events = listing ? listing->events : none;
  std::size_t start = 0;
  if (auto from = query.find("from"); from != query.end()) {
    auto found = std::find_if(events.begin(), events.end(), [&](const nlohmann::json& event) {
      return event.is_object() && event.value("id", std::string()) == from->second;
    });
    if (found == events.end())
      return FakeReply::json(400, R"({"errors":[{"code":"VALIDATION_ERROR","message":"Unknown event id"}]})");
    start = static_cast<std::size_t>(found - events.begin()) + 1;
  }
  nlohmann::json page = nlohmann::json::array();
  for (std::size_t i = start; i < events.size() && page.size() < limit; ++i) page.push_back(events[i]);
  return FakeReply::json(200, nlohmann::json{{"offerEvents", std::move(page)}}.dump());
}

// ---- Erli ----------------------------------------------------------------

ErliProductSearchFake::ErliProductSearchFake(ErliFake& erli) : erli_(erli) {
  erli_.server().handle("POST", "/products/_search", [this](const RecordedRequest& request) { return search(request); });
}

void ErliProductSearchFake::put_product(nlohmann::json product) {
  std::optional<std::string> key;
  if (auto id = product.find("externalId"); id != product.end() && id->is_string()) key = id->get<std::string>();
  else if (id != product.end() && id->is_number()) key = id->dump();
  std::lock_guard lock(mutex_);
  if (key) products_[*key] = std::move(product);
  else without_id_.push_back(std::move(product));
}

void ErliProductSearchFake::seed_products(std::size_t count, std::string_view prefix) {
  static const char* const kNames[] = {"Świeca sojowa", "Mydło lawendowe", "Kubek z uchem", "Podkładka lniana",
                                       "Szal wełniany"};
  for (std::size_t i = 0; i < count; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "%.*s%06zu", static_cast<int>(prefix.size()), prefix.data(), i + 1);
    put_product(make_erli_product(id, std::string(kNames[i % std::size(kNames)]) + " " + std::to_string(i + 1),
                                  static_cast<int>(i)));
  }
}

std::vector<std::string> ErliProductSearchFake::afters() const {
  std::lock_guard lock(mutex_);
  return afters_;
}

void ErliProductSearchFake::clear() {
  std::lock_guard lock(mutex_);
  products_.clear();
  without_id_.clear();
  afters_.clear();
}

FakeReply ErliProductSearchFake::search(const RecordedRequest& request) {
  if (!erli_.authorized(request)) return ErliFake::unauthorized();
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("pagination"))
    return FakeReply::json(400, R"({"message":"pagination is required"})");
  const nlohmann::json& pagination = body["pagination"];
  const std::size_t limit = pagination.value("limit", std::size_t{100});
  std::optional<std::string> after;
  if (pagination.contains("after") && pagination["after"].is_string()) after = pagination["after"].get<std::string>();
  std::lock_guard lock(mutex_);
  afters_.push_back(after.value_or(""));
  nlohmann::json page = nlohmann::json::array();
  auto it = after ? products_.upper_bound(*after) : products_.begin();
  for (; it != products_.end() && page.size() < limit; ++it) page.push_back(it->second);
  for (std::size_t i = 0; i < without_id_.size() && page.size() < limit && it == products_.end(); ++i)
    page.push_back(without_id_[i]);
  return FakeReply::json(200, page.dump());
}

// ---- InPost merchant -----------------------------------------------------

InpostOfferListFake::InpostOfferListFake(InpostMerchantFake& merchant) : merchant_(merchant) {}

void InpostOfferListFake::route(const std::string& org) {
  bool fresh = false;
  {
    std::lock_guard lock(mutex_);
    fresh = organisations_.emplace(org, Organisation{}).second;
  }
  if (!fresh) return;
  // Served at the host's root (the offer synchronisation) and under the
  // offer API's "/inpsa" (the stock import).
  for (std::string_view base : {"", "/inpsa"})
    merchant_.server().handle("GET", std::string(base) + "/v1/organizations/" + org + "/offers",
                              [this, org](const RecordedRequest& request) { return page(org, request); });
}

void InpostOfferListFake::put_offer(const std::string& org, nlohmann::json row) {
  route(org);
  std::lock_guard lock(mutex_);
  organisations_[org].rows.push_back(std::move(row));
}

void InpostOfferListFake::seed_offers(const std::string& org, std::size_t count, std::string_view prefix) {
  static const char* const kNames[] = {"Kubek espresso", "Misa dekoracyjna", "Talerz deserowy", "Dzbanek",
                                       "Miseczka na oliwki", "Patera"};
  for (std::size_t i = 0; i < count; ++i) {
    const std::string id = std::string(prefix) + std::to_string(i + 1);
    put_offer(org, make_merchant_offer(id, std::string(kNames[i % std::size(kNames)]) + " " + std::to_string(i + 1),
                                       static_cast<int>(i)));
  }
}

void InpostOfferListFake::set_reported_total(const std::string& org, std::optional<std::size_t> total) {
  route(org);
  std::lock_guard lock(mutex_);
  organisations_[org].total = total;
}

void InpostOfferListFake::set_always_full(const std::string& org, bool always_full) {
  route(org);
  std::lock_guard lock(mutex_);
  organisations_[org].always_full = always_full;
}

void InpostOfferListFake::set_raw_reply(const std::string& org, FakeReply reply) {
  route(org);
  std::lock_guard lock(mutex_);
  organisations_[org].raw = std::move(reply);
}

FakeReply InpostOfferListFake::page(const std::string& org, const RecordedRequest& request) {
  const auto query = query_of(request.target);
  const std::size_t limit = std::min<std::size_t>(query_number(query, "limit", 30), 100);
  const std::size_t offset = query_number(query, "offset", 0);
  std::lock_guard lock(mutex_);
  const Organisation& held = organisations_[org];
  if (held.raw) return *held.raw;
  nlohmann::json data = nlohmann::json::array();
  if (held.always_full) {
    for (std::size_t i = 0; i < limit; ++i)
      data.push_back(make_merchant_offer(org + "-gen-" + std::to_string(offset + i), "Oferta " +
                                             std::to_string(offset + i), static_cast<int>(offset + i)));
  } else {
    for (std::size_t i = offset; i < held.rows.size() && data.size() < limit; ++i) data.push_back(held.rows[i]);
  }
  nlohmann::json reply = {{"data", std::move(data)}};
  if (!held.always_full) {
    const std::optional<std::size_t> total = held.total ? *held.total : std::optional(held.rows.size());
    if (total) reply["page"] = {{"total", *total}, {"limit", limit}, {"offset", offset}};
  }
  return FakeReply::json(200, reply.dump());
}

}  // namespace kx::fakes
