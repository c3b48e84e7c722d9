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

// The token of the request, or an empty string when the header is missing or has another scheme.
// The header's name is matched without regard to case, but the scheme must be spelled exactly as
// in kBearerPrefix, with its one space.
std::string bearer_of(const RecordedRequest& request) {
  auto authorization = request.header("Authorization");
  if (!authorization || !authorization->starts_with(kBearerPrefix)) return {};
  return authorization->substr(kBearerPrefix.size());
}

// Reads a paging number without failing the request. stoull takes the leading digits, so "20abc"
// counts as 20; text that starts with no number, or a number too large, throws and gives
// `fallback`.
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

// A repeatable price that depends on the index alone: 0 gives "9.00", and 3 gives 9 + 21 and 111 %
// 100, so "30.11". The two-digit padding keeps a fraction such as 5 from reading as 50.
std::string price_text(int index) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02d", 9 + (index * 7) % 240, (index * 37) % 100);
  return text;
}

// Counts seconds from midnight of one fixed day: 3661 gives 01:01:01. The hour wraps after 86400
// without moving the date, so times rise with `second` only within that day.
std::string event_time(int second) {
  char text[40];
  std::snprintf(text, sizeof text, "2026-12-01T%02d:%02d:%02d.000Z", (second / 3600) % 24, (second / 60) % 60,
                second % 60);
  return text;
}

// The text at `pointer` of an object ("" when there is none).
std::string text_at(const nlohmann::json& value, const char* pointer) {
  const nlohmann::json::json_pointer at(pointer);
  // `contains` is asked before `at`, which throws on a missing path, and the string test keeps
  // `get` from throwing on another type. A numeric id therefore reads as no id.
  return value.is_object() && value.contains(at) && value.at(at).is_string() ? value.at(at).get<std::string>()
                                                                             : std::string();
}

// The list entry of an offer as its document stands now: the members the
// list shares with the document taken from it, over the entry the listing
// was given (which keeps what only the list knows, such as "stock.sold").
nlohmann::json current_entry(const nlohmann::json* listed, const std::string& id, const nlohmann::json& document) {
  // `listed` is null for an offer that the account holds but the listing was not given; its entry
  // is then built from the document alone.
  nlohmann::json entry = listed && listed->is_object() ? *listed : nlohmann::json::object();
  entry["id"] = id;
  if (!document.is_object()) return entry;
  // A member missing from the document keeps the listed value, while one that is present replaces
  // it whole, nested members included.
  for (const char* member : {"name", "category", "sellingMode", "publication", "external", "updatedAt"})
    if (auto found = document.find(member); found != document.end()) entry[member] = *found;
  // Stock is merged by its one shared member instead of being copied whole, which would lose the
  // listing's "sold" count.
  if (auto stock = document.find("stock");
      stock != document.end() && stock->is_object() && stock->contains("available")) {
    if (!entry.contains("stock") || !entry["stock"].is_object()) entry["stock"] = {{"sold", 0}};
    entry["stock"]["available"] = (*stock)["available"];
  }
  // The listing shows one picture, so the document's first image is taken, given either as a bare
  // address or as an object with "url". With no images the listed picture stays.
  if (auto images = document.find("images"); images != document.end() && images->is_array() && !images->empty()) {
    const nlohmann::json& first = images->front();
    if (first.is_string())
      entry["primaryImage"] = {{"url", first}};
    else if (first.is_object() && first.contains("url"))
      entry["primaryImage"] = {{"url", first["url"]}};
  }
  return entry;
}

}  // namespace

// The values follow from `index`, so a test can work out what to expect: index 45 gives category
// 257005, price "84.65", 46 available and 0 sold. The available count starts at 1, so a generated
// offer is in stock.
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

// Built on top of the list entry, so the members that both forms share agree for the same
// arguments.
nlohmann::json make_allegro_offer_document(const std::string& id, const std::string& name, int index,
                                           const std::string& updated_at) {
  nlohmann::json document = make_allegro_offer_entry(id, name, index, updated_at);
  // nlohmann reads a brace list of string-and-value pairs as an object and other lists as arrays.
  // The extra pair of braces is what makes "sections" and "items" arrays of one object; dropping
  // it changes the shape of the JSON.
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

// Here the price is a whole number, not decimal text as in the other two makers. Index 8 gives
// price 2203 (1299 + 904), stock 8 and "inactive", as does one index in nine; indexes divisible by
// 30 have no stock.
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

// Index 9 gives a "CLOSED" offer at "72.33" with 9 pieces in "cat-9". One index in ten is closed,
// and those divisible by 25 have no stock, so a longer seed covers both cases.
nlohmann::json make_merchant_offer(const std::string& id, const std::string& name, int index,
                                   const std::string& updated_at) {
  return {
      {"id", id},
      {"status", index % 10 == 9 ? "CLOSED" : "PUBLISHED"},
      {"product",
       {{"name", name},
        {"sku", "IM-SKU-" + id},
        {"categoryId", "cat-" + std::to_string(index % 12)},
        {"brand", "Pracownia Glinka"},
        {"description", name + " – ręcznie toczona ceramika."}}},
      {"price",
       {{"grossPrice", {{"amount", price_text(index)}, {"currency", "PLN"}}}, {"taxRateInfo", {{"taxRate", "23"}}}}},
      {"stock", {{"quantity", index % 25}}},
      {"updatedAt", updated_at}};
}

// ---- Allegro -------------------------------------------------------------

AllegroOfferListFake::AllegroOfferListFake(AllegroFake& allegro) : allegro_(allegro) {
  // Both handlers capture `this` and run on the server's threads: the object has to outlive the
  // requests that can reach them, and the state they read is guarded by mutex_. They replace
  // standing handlers set earlier for these two routes.
  allegro_.server().handle("GET", "/sale/offers",
                           [this](const RecordedRequest& request) { return offers_page(request); });
  allegro_.server().handle("GET", "/sale/offer-events",
                           [this](const RecordedRequest& request) { return events_page(request); });
}

void AllegroOfferListFake::put_offer(const std::string& token, nlohmann::json entry) {
  std::lock_guard lock(mutex_);
  Listing& listing = listings_[token];
  // The id is noted so that offers_page does not add the account's copy of a listed offer a second
  // time. An entry without a text id is still listed, which lets a test serve malformed rows.
  if (entry.is_object() && entry.contains("id") && entry["id"].is_string())
    listing.ids.insert(entry["id"].get<std::string>());
  listing.offers.push_back(std::move(entry));
}

// Ids and names count from 1 while the generated values count from 0, so the first offer has
// number 1 and the values of index 0. The lock is taken per offer inside put_offer, so a request
// served meanwhile may see part of the seed.
void AllegroOfferListFake::seed_offers(const std::string& token, std::size_t count, std::string_view prefix) {
  static const char* const kNames[] = {"Kubek ceramiczny", "Miska na zupę", "Talerz płaski",      "Dzbanek na mleko",
                                       "Wazon wysoki",     "Cukiernica",    "Podstawka pod kubek"};
  for (std::size_t i = 0; i < count; ++i) {
    const int index = static_cast<int>(i);
    const std::string id = std::string(prefix) + std::to_string(i + 1);
    const std::string name = std::string(kNames[i % std::size(kNames)]) + " nr " + std::to_string(i + 1);
    put_offer(token, make_allegro_offer_entry(id, name, index));
    // The same arguments go to the account's document as to the list entry. offers_page lays the
    // document over the entry, so differing values here would show up in the list.
    allegro_.account(token).set_offer(id, make_allegro_offer_document(id, name, index));
  }
}

std::string AllegroOfferListFake::add_event(const std::string& token, const std::string& type,
                                            const std::string& offer_id, std::optional<std::string> occurred_at) {
  std::lock_guard lock(mutex_);
  char id[24];
  // The counter is a member shared by the sellers, so ids made here do not repeat between tokens.
  // Zero padding makes 12 read "oev-000012", which keeps text order equal to the order of creation
  // up to six digits.
  std::snprintf(id, sizeof id, "oev-%06zu", next_event_++);
  listings_[token].events.push_back({{"id", id},
                                     {"type", type},
                                     {"occurredAt", occurred_at.value_or(event_time(++event_second_))},
                                     {"offer", {{"id", offer_id}}}});
  return id;
}

void AllegroOfferListFake::add_raw_event(const std::string& token, nlohmann::json event) {
  std::lock_guard lock(mutex_);
  // Stored unchecked, so a test can serve a malformed event; one that is not an object goes out as
  // it is and is passed over when events_page looks for the "from" id.
  listings_[token].events.push_back(std::move(event));
}

std::size_t AllegroOfferListFake::event_count(const std::string& token) const {
  std::lock_guard lock(mutex_);
  // Looked up with `find`, so asking about an unknown token counts 0 and does not create a listing
  // for it.
  auto found = listings_.find(token);
  return found == listings_.end() ? 0 : found->second.events.size();
}

// The caller must hold mutex_ for as long as it uses the result, which points into listings_. A
// seller's own listing replaces the shared one, they are not merged; null means neither exists,
// and both callers then serve no listed rows.
const AllegroOfferListFake::Listing* AllegroOfferListFake::listing_of(const RecordedRequest& request) const {
  if (auto own = listings_.find(bearer_of(request)); own != listings_.end()) return &own->second;
  if (auto shared = listings_.find(""); shared != listings_.end()) return &shared->second;
  return nullptr;
}

// Builds the seller's whole list first, then filters it, then cuts out the page, so that
// "totalCount" speaks of the filtered list and not of the page. The limit is 20 when not given and
// at most 1000.
FakeReply AllegroOfferListFake::offers_page(const RecordedRequest& request) {
  const auto query = query_of(request.target);
  const std::size_t limit = std::min<std::size_t>(query_number(query, "limit", 20), 1000);
  const std::size_t offset = query_number(query, "offset", 0);
  const auto wanted = query.find("external.id");
  // Held to the end, calls into allegro_ included, because `listing` and the items point into
  // listings_. The mutex is not recursive, so code reached from those calls must not call a method
  // here that locks it.
  std::lock_guard lock(mutex_);
  const Listing* listing = listing_of(request);
  // The seller's offers: the listed ones, then those the account holds
  // beside them (created through the API), each as its document stands.
  struct Item {
    // Points at the stored entry, or is null for an offer known from the account alone.
    const nlohmann::json* listed;
    std::string id;
  };
  std::vector<Item> items;
  if (listing)
    for (const auto& entry : listing->offers) items.push_back({&entry, text_at(entry, "/id")});
  std::map<std::string, std::string> externals;  // held offer -> its document's "external.id"
  // One pass does two jobs: it adds the held offers that the listing lacks and, when a filter was
  // asked for, notes their present external ids.
  allegro_.visit_offers_as_served(request, [&](const std::string& id, const nlohmann::json& document) {
    if (!listing || !listing->ids.contains(id)) items.push_back({nullptr, id});
    if (wanted != query.end()) externals[id] = text_at(document, "/external/id");
  });
  if (wanted != query.end()) {
    // The document's external id wins over the listed one. After a change from "SKU-1" to "SKU-9"
    // in the document, a search for "SKU-9" finds the offer and one for "SKU-1" does not, though
    // the stored entry still says "SKU-1".
    std::erase_if(items, [&](const Item& item) {
      auto held = externals.find(item.id);
      const std::string external = held != externals.end() ? held->second
                                   : item.listed           ? text_at(*item.listed, "/external/id")
                                                           : std::string();
      return external != wanted->second;
    });
  }
  nlohmann::json page = nlohmann::json::array();
  const std::size_t total = items.size();
  // With 45 items, offset 40 and limit 20 this gives 5 rows, "count" 5 and "totalCount" 45. An
  // offset past the end gives an empty page, not an error.
  for (std::size_t i = offset; i < total && page.size() < limit; ++i) {
    const Item& item = items[i];
    // Documents are fetched for the rows of this page alone. An entry without a text id has
    // nothing to look up and goes out as it was given.
    auto document = item.id.empty() ? std::nullopt : allegro_.offer_as_served(request, item.id);
    page.push_back(document ? current_entry(item.listed, item.id, *document) : *item.listed);
  }
  // Taken before `page` is moved into the reply below.
  const std::size_t count = page.size();
  return FakeReply::json(200,
                         nlohmann::json{{"offers", std::move(page)}, {"count", count}, {"totalCount", total}}.dump());
}

FakeReply AllegroOfferListFake::events_page(const RecordedRequest& request) {
  const auto query = query_of(request.target);
  const std::size_t limit = std::min<std::size_t>(query_number(query, "limit", 100), 1000);
  std::lock_guard lock(mutex_);
  const Listing* listing = listing_of(request);
  // A named empty vector gives both arms of the choice the same type and lifetime, so `events`
  // refers to the stored list without copying it.
  const std::vector<nlohmann::json> none;
  const std::vector<nlohmann::json>& events = listing ? listing->events : none;
  std::size_t start = 0;
  if (auto from = query.find("from"); from != query.end()) {
    auto found = std::find_if(events.begin(), events.end(), [&](const nlohmann::json& event) {
      return event.is_object() && event.value("id", std::string()) == from->second;
    });
    if (found == events.end())
      return FakeReply::json(400, R"({"errors":[{"code":"VALIDATION_ERROR","message":"Unknown event id"}]})");
    // "from" names the last event already seen, so the page starts after it: of three events, the
    // second as "from" leaves the third. The newest event as "from" gives an empty page, while an
    // unknown id is answered with 400 above.
    start = static_cast<std::size_t>(found - events.begin()) + 1;
  }
  nlohmann::json page = nlohmann::json::array();
  for (std::size_t i = start; i < events.size() && page.size() < limit; ++i) page.push_back(events[i]);
  return FakeReply::json(200, nlohmann::json{{"offerEvents", std::move(page)}}.dump());
}

// ---- Erli ----------------------------------------------------------------

ErliProductSearchFake::ErliProductSearchFake(ErliFake& erli) : erli_(erli) {
  // The handler captures `this`, so this object too must outlive the requests that can reach the
  // route.
  erli_.server().handle("POST", "/products/_search",
                        [this](const RecordedRequest& request) { return search(request); });
}

void ErliProductSearchFake::put_product(nlohmann::json product) {
  // The id is copied out as text before `product` is moved from. A numeric id is stored under its
  // JSON text, so 17 becomes "17".
  std::optional<std::string> key;
  if (auto id = product.find("externalId"); id != product.end() && id->is_string())
    key = id->get<std::string>();
  else if (id != product.end() && id->is_number())
    key = id->dump();
  if (key) return erli_.put_product(*key, std::move(product));
  // Products without a usable id cannot be keyed in erli_; they are kept here, and `search` adds
  // them after the keyed ones.
  std::lock_guard lock(mutex_);
  without_id_.push_back(std::move(product));
}

void ErliProductSearchFake::seed_products(std::size_t count, std::string_view prefix) {
  static const char* const kNames[] = {"Świeca sojowa", "Mydło lawendowe", "Kubek z uchem", "Podkładka lniana",
                                       "Szal wełniany"};
  for (std::size_t i = 0; i < count; ++i) {
    char id[40];
    // The view need not end in a null character, hence the length passed to "%.*s". Padding makes
    // text order follow the numbers ("000002" before "000010"). The buffer holds 39 characters, so
    // a prefix of up to 33 leaves the six digits whole.
    std::snprintf(id, sizeof id, "%.*s%06zu", static_cast<int>(prefix.size()), prefix.data(), i + 1);
    put_product(make_erli_product(id, std::string(kNames[i % std::size(kNames)]) + " " + std::to_string(i + 1),
                                  static_cast<int>(i)));
  }
}

std::vector<std::string> ErliProductSearchFake::afters() const {
  // `search` appends from the server's threads, so the caller gets a copy made under the lock.
  std::lock_guard lock(mutex_);
  return afters_;
}

void ErliProductSearchFake::clear() {
  // Done before the lock is taken, as in `search`, so mutex_ is not held during calls into erli_.
  erli_.clear_products();
  std::lock_guard lock(mutex_);
  without_id_.clear();
  afters_.clear();
}

FakeReply ErliProductSearchFake::search(const RecordedRequest& request) {
  // Checked first, so a refused request leaves no mark in afters_; neither does one without
  // pagination.
  if (!erli_.authorized(request)) return ErliFake::unauthorized();
  // With exceptions off, broken JSON gives a discarded value, which is not an object and so falls
  // into the 400 below.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("pagination"))
    return FakeReply::json(400, R"({"message":"pagination is required"})");
  const nlohmann::json& pagination = body["pagination"];
  const std::size_t limit = pagination.value("limit", std::size_t{100});
  std::optional<std::string> after;
  if (pagination.contains("after") && pagination["after"].is_string()) after = pagination["after"].get<std::string>();
  std::vector<nlohmann::json> products = erli_.products_page(after, limit);
  // A short page means that the keyed products have run out. It has to be worked out before
  // `products` is moved from.
  const bool at_end = products.size() < limit;
  // Parentheses matter here: braces could wrap the list in a further array.
  nlohmann::json page(std::move(products));
  std::lock_guard lock(mutex_);
  afters_.push_back(after.value_or(""));
  // Fills the room left on a short page. With limit 5 and 3 keyed products left, up to 2 of these
  // follow; if the keyed ones fill the page exactly, they wait for the next request.
  for (std::size_t i = 0; i < without_id_.size() && page.size() < limit && at_end; ++i) page.push_back(without_id_[i]);
  return FakeReply::json(200, page.dump());
}

// ---- InPost merchant -----------------------------------------------------

InpostOfferListFake::InpostOfferListFake(InpostMerchantFake& merchant) : merchant_(merchant) {}

void InpostOfferListFake::route(const std::string& org) {
  bool fresh = false;
  {
    // Adds the organisation and learns in one step whether it is new, so its routes are registered
    // once and a handler that a test set on the path later is not overwritten. The lock ends
    // before the server is called.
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
  // `route` locks mutex_ itself, so it must run before the lock below; the other order would
  // deadlock.
  route(org);
  std::lock_guard lock(mutex_);
  organisations_[org].rows.push_back(std::move(row));
}

void InpostOfferListFake::seed_offers(const std::string& org, std::size_t count, std::string_view prefix) {
  static const char* const kNames[] = {"Kubek espresso", "Misa dekoracyjna",   "Talerz deserowy",
                                       "Dzbanek",        "Miseczka na oliwki", "Patera"};
  for (std::size_t i = 0; i < count; ++i) {
    const std::string id = std::string(prefix) + std::to_string(i + 1);
    put_offer(org, make_merchant_offer(id, std::string(kNames[i % std::size(kNames)]) + " " + std::to_string(i + 1),
                                       static_cast<int>(i)));
  }
}

void InpostOfferListFake::set_reported_total(const std::string& org, std::optional<std::size_t> total) {
  route(org);
  std::lock_guard lock(mutex_);
  // Setting nullopt differs from not setting a total: it makes `page` leave out the "page" object.
  organisations_[org].total = total;
}

void InpostOfferListFake::set_always_full(const std::string& org, bool always_full) {
  route(org);
  std::lock_guard lock(mutex_);
  organisations_[org].always_full = always_full;
}

void InpostOfferListFake::show_current(CurrentOffer current) {
  // One function serves the organisations together and is handed the id of the one asked for; an
  // empty function turns the lookup off.
  std::lock_guard lock(mutex_);
  current_ = std::move(current);
}

void InpostOfferListFake::list_also(MoreOffers more) {
  std::lock_guard lock(mutex_);
  more_ = std::move(more);
}

void InpostOfferListFake::set_raw_reply(const std::string& org, FakeReply reply) {
  route(org);
  std::lock_guard lock(mutex_);
  // From now on this reply answers for the organisation ahead of its rows and of always_full.
  organisations_[org].raw = std::move(reply);
}

FakeReply InpostOfferListFake::page(const std::string& org, const RecordedRequest& request) {
  const auto query = query_of(request.target);
  const std::size_t limit = std::min<std::size_t>(query_number(query, "limit", 30), 100);
  const std::size_t offset = query_number(query, "offset", 0);
  // A unique_lock, because it is released midway, before the test's own functions are called.
  std::unique_lock lock(mutex_);
  const Organisation& held = organisations_[org];
  if (held.raw) return *held.raw;
  nlohmann::json data = nlohmann::json::array();
  // A list without an end, for clients that read until a short page: offset 200 with limit 100
  // gives "-gen-200" to "-gen-299". No total is reported.
  if (held.always_full) {
    for (std::size_t i = 0; i < limit; ++i)
      data.push_back(make_merchant_offer(org + "-gen-" + std::to_string(offset + i),
                                         "Oferta " + std::to_string(offset + i), static_cast<int>(offset + i)));
    return FakeReply::json(200, nlohmann::json{{"data", std::move(data)}}.dump());
  }
  // What is needed later is copied while locked; `held` must not be used after the unlock. The two
  // functions then run without mutex_, so they may call back into this object.
  std::vector<nlohmann::json> rows = held.rows;
  const std::optional<std::optional<std::size_t>> reported = held.total;
  const CurrentOffer current = current_;
  const MoreOffers more = more_;
  lock.unlock();
  // The id of a row, bare or wrapped as {"offer": ...}.
  const auto id_of = [](const nlohmann::json& row) {
    const nlohmann::json& offer = row.is_object() && row.contains("offer") ? row["offer"] : row;
    return offer.is_object() && offer.contains("id") && offer["id"].is_string() ? offer["id"].get<std::string>()
                                                                                : std::string();
  };
  if (more) {
    std::set<std::string> listed;
    for (const auto& row : rows) listed.insert(id_of(row));
    // The stored rows keep their places and the further offers follow them, leaving out those
    // whose id a stored row already has.
    for (auto& offer : more(org))
      if (!listed.contains(id_of(offer))) rows.push_back(std::move(offer));
  }
  for (std::size_t i = offset; i < rows.size() && data.size() < limit; ++i) {
    nlohmann::json row = rows[i];
    const std::string id = id_of(row);
    // A row without an id, or one for which `current` gives nothing, goes out as stored. For a
    // wrapped row the offer alone is replaced, so the wrapper's other members survive.
    if (auto now = current && !id.empty() ? current(org, id) : std::nullopt) {
      if (row.is_object() && row.contains("offer"))
        row["offer"] = std::move(*now);
      else
        row = std::move(*now);
    }
    data.push_back(std::move(row));
  }
  nlohmann::json reply = {{"data", std::move(data)}};
  // With 7 rows, additions by `more` included, an unset total reports 7, a total set to 50 reports
  // 50, and one set to nullopt drops the "page" object.
  const std::optional<std::size_t> total = reported ? *reported : std::optional(rows.size());
  if (total) reply["page"] = {{"total", *total}, {"limit", limit}, {"offset", offset}};
  return FakeReply::json(200, reply.dump());
}

}  // namespace kx::fakes
