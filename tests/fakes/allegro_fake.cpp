// fakes/allegro_fake.cpp

#include "fakes/allegro_fake.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kx::fakes {
namespace {

// make_checkout_form indexes the names and cities with % 6 and kMethods with % 5. Shortening an
// array without changing its modulus would read past its end; added entries would never be picked.
const char* const kFirstNames[] = {"Anna", "Piotr", "Katarzyna", "Tomasz", "Zofia", "Łukasz"};
const char* const kLastNames[] = {"Nowak", "Kowalski", "Wiśniewska", "Wójcik", "Kamińska", "Zieliński"};
const char* const kCities[] = {"Warszawa", "Kraków", "Łódź", "Wrocław", "Poznań", "Gdańsk"};
const char* const kMethods[] = {"Allegro Paczkomaty InPost", "Allegro Kurier DPD", "Allegro One Box", "Kurier DHL",
                                "Allegro Kurier Pocztex"};

// Pads the grosze part of an amount: 5 gives "05", so 1205 grosze prints as "12.05" and not
// "12.5".
std::string two_digits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

// Returns -1 for a character that is no hex digit; decode relies on this to tell an escape from a
// plain '%'.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one query name or value: '+' becomes a space and "%41" becomes "A". A '%' without two
// hex digits after it, as in "50%", is copied unchanged.
std::string decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // Skips the two digits; the loop's own ++i steps over the '%'.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Derives the whole form from the seed and index without randomness, so equal arguments give equal
// forms. For index 7 and one line item: price 1999 + 250 * 7 = 3749, quantity 1 + 7 % 3 = 2, so
// 7498 grosze; with courier delivery at 1599 the total is 9097, written "90.97".
nlohmann::json make_checkout_form(const CheckoutFormSeed& seed, int index) {
  using nlohmann::json;
  // A negative index would give negative remainders and read before the start of the arrays; -7
  // therefore yields the same variant as 7.
  const int n = index < 0 ? -index : index;
  const std::string first = kFirstNames[n % 6];
  // The last name advances once per six indexes, so first and last name together repeat only after
  // 36 forms.
  const std::string last = kLastNames[(n / 6) % 6];
  const std::string city = kCities[n % 6];
  const bool pickup = n % 3 == 0;
  json lines = json::array();
  // Sums are kept in whole grosze and split into zloty and grosze only when printed, so no
  // rounding can make the lines and the total disagree.
  long total_grosze = 0;
  // A form has at least one line, even when the seed asks for zero or a negative number.
  for (int i = 0; i < std::max(1, seed.line_items); ++i) {
    // Prices run from 19.99 to 117.49 in steps of 2.50 and start again after 40. Adding i makes
    // neighbouring lines of one form differ.
    const long price = 1999 + 250 * ((n + i) % 40);
    const int quantity = 1 + (n + i) % 3;
    total_grosze += price * quantity;
    lines.push_back(
        {{"id", seed.id + "-line-" + std::to_string(i)},
         {"offer",
          {{"id", std::to_string(10000000000 + n * 10 + i)},
           {"name", "Kubek ceramiczny " + std::to_string(n % 97) + " szt. " + std::to_string(i + 1)},
           {"external", nullptr}}},
         {"quantity", quantity},
         {"originalPrice",
          {{"amount", std::to_string(price / 100) + "." + two_digits(price % 100)}, {"currency", "PLN"}}},
         {"price", {{"amount", std::to_string(price / 100) + "." + two_digits(price % 100)}, {"currency", "PLN"}}},
         {"boughtAt", seed.bought_at}});
  }
  const long delivery = pickup ? 999 : 1599;
  json delivery_record = {
      {"address",
       {{"firstName", first},
        {"lastName", last},
        {"street", "ul. Długa " + std::to_string(1 + n % 80)},
        {"city", city},
        {"zipCode", "0" + std::to_string(10 + n % 89) + "-" + std::to_string(100 + n % 899)},
        {"countryCode", "PL"},
        {"companyName", nullptr},
        {"phoneNumber", "+48 600 100 " + std::to_string(100 + n % 899)}}},
      {"method", {{"id", "method-" + std::to_string(n % 5)}, {"name", kMethods[n % 5]}}},
      {"cost", {{"amount", std::to_string(delivery / 100) + "." + two_digits(delivery % 100)}, {"currency", "PLN"}}},
      {"smart", n % 2 == 0},
      {"calculatedNumberOfPackages", 1}};
  // The member is left out, not set to null, when the form goes to an address. The choice follows
  // n % 3, independently of the method name, which follows n % 5.
  if (pickup) {
    delivery_record["pickupPoint"] = {
        {"id", "WAW" + std::to_string(100 + n % 900) + "M"},
        {"name", "Paczkomat WAW" + std::to_string(100 + n % 900) + "M"},
        {"description", "Przy sklepie"},
        {"address", {{"street", "ul. Krótka 2"}, {"zipCode", "00-950"}, {"city", city}, {"countryCode", "PL"}}}};
  }
  json invoice = {{"required", n % 4 == 1}, {"address", nullptr}, {"dueDate", nullptr}};
  // Must stay the same condition as "required" above, so that an invoice address is present
  // exactly when an invoice is asked for (n = 1, 5, 9, ...).
  if (n % 4 == 1) {
    invoice["address"] = {{"street", "ul. Firmowa 5"},
                          {"city", city},
                          {"zipCode", "30-001"},
                          {"countryCode", "PL"},
                          {"company",
                           {{"name", "Sklep " + last + " sp. z o.o."},
                            {"ids", json::array({{{"type", "PL_VAT"}, {"value", "5260250995"}}})},
                            {"vatPayerStatus", "ACTIVE"},
                            {"taxId", "5260250995"}}},
                          {"naturalPerson", nullptr}};
  }
  // Used for both paidAmount and totalToPay, which therefore match whatever the payment type.
  const long total = total_grosze + delivery;
  // Where a member is either a value or null, both arms are wrapped in json, since the conditional
  // operator needs one common type.
  json form = {{"id", seed.id},
               {"messageToSeller", n % 5 == 0 ? json("Proszę o staranne zapakowanie") : json(nullptr)},
               {"buyer",
                {{"id", std::to_string(40000000 + n)},
                 {"email", "kupujacy" + std::to_string(n) + "@example.pl"},
                 {"login", "kupujacy_" + std::to_string(n)},
                 {"firstName", first},
                 {"lastName", last},
                 {"companyName", nullptr},
                 {"guest", false},
                 {"personalIdentity", nullptr},
                 {"phoneNumber", "+48 500 200 " + std::to_string(100 + n % 899)},
                 {"address",
                  {{"street", "ul. Polna " + std::to_string(1 + n % 50)},
                   {"city", city},
                   {"postCode", "31-" + std::to_string(100 + n % 899)},
                   {"countryCode", "PL"}}}}},
               {"payment",
                {{"id", "pay-" + seed.id},
                 {"type", n % 2 ? "ONLINE" : "CASH_ON_DELIVERY"},
                 {"provider", n % 2 ? "P24" : "OFFLINE"},
                 {"finishedAt", n % 2 ? json(seed.updated_at) : json(nullptr)},
                 {"paidAmount",
                  {{"amount", std::to_string(total / 100) + "." + two_digits(total % 100)}, {"currency", "PLN"}}}}},
               {"status", seed.status},
               {"fulfillment", {{"status", seed.fulfillment_status}, {"shipmentSummary", {{"lineItemsSent", "NONE"}}}}},
               {"delivery", delivery_record},
               {"invoice", invoice},
               {"lineItems", lines},
               {"surcharges", json::array()},
               {"discounts", json::array()},
               {"note", nullptr},
               {"marketplace", {{"id", "allegro-pl"}}},
               {"summary",
                {{"totalToPay",
                  {{"amount", std::to_string(total / 100) + "." + two_digits(total % 100)}, {"currency", "PLN"}}}}},
               {"updatedAt", seed.updated_at},
               {"revision", "rev-" + std::to_string(n)}};
  return form;
}

// Splits the part after '?' into decoded pairs; a target without '?' gives none. "/x?a=1&b&c=%20"
// yields a = "1", b = "" and c = " ". Repeated names are all kept, which the filters of
// forms_page_reply make use of.
std::multimap<std::string, std::string> query_of(std::string_view target) {
  std::multimap<std::string, std::string> pairs;
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return pairs;
  std::string_view rest = target.substr(mark + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    // Splitting comes before decoding, so an escaped '&' or '=' stays inside its value. A pair
    // without '=' becomes a name with an empty value.
    pairs.emplace(decode(pair.substr(0, eq)), eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return pairs;
}

AllegroFake::AllegroFake() {
  // The default set must exist before a request arrives: served() falls back to it and
  // dereferences the result without a null check.
  sets_[""];
  server_.handle("GET", "/order/events", [this](const RecordedRequest& r) { return events_reply(r); });
  server_.handle("GET", "/order/checkout-forms", [this](const RecordedRequest& r) { return forms_page_reply(r); });
  server_.handle("GET", "/order/event-stats", [this](const RecordedRequest& r) { return stats_reply(r); });
}

// Creates the token's data set if it is new and leaves an existing one as it is, so calling this
// twice gives two handles on the same data. From then on requests with this bearer token see that
// set instead of the default one.
AllegroFake::Account AllegroFake::account(std::string token) {
  {
    std::lock_guard lock(mutex_);
    sets_[token];
  }
  return Account(*this, std::move(token));
}

// Takes no lock itself; the caller holds mutex_ for the lookup and for as long as it uses the
// result.
const AllegroFake::DataSet* AllegroFake::data_of(const std::string& token) const {
  auto found = sets_.find(token);
  return found == sets_.end() ? nullptr : &found->second;
}

// Chooses the data a request sees. "Bearer abc" gets the set of "abc" if account("abc") has been
// called; a missing header, another scheme, an empty token or an unknown one gets the default set.
// So an unknown token is never refused here. Call with mutex_ held and keep it while using the
// reference.
const AllegroFake::DataSet& AllegroFake::served(const RecordedRequest& request) const {
  constexpr std::string_view kBearer = "Bearer ";
  if (auto authorization = request.header("Authorization");
      authorization && authorization->starts_with(kBearer) && authorization->size() > kBearer.size()) {
    if (const DataSet* own = data_of(authorization->substr(kBearer.size()))) return *own;
  }
  return *data_of("");
}

// Registers the routes of one form id for all accounts together. The data set is looked up at
// request time, so the same path can answer 200 to one account and 404 to another. The handlers
// lock mutex_ themselves, and the callers release it before coming here.
void AllegroFake::route_form(const std::string& id) {
  server_.handle("GET", "/order/checkout-forms/" + id, [this, id](const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    const DataSet& data = served(request);
    auto found = data.forms.find(id);
    if (found == data.forms.end()) {
      return FakeReply::json(404, R"({"errors":[{"code":"NOT_FOUND","message":"Not found"}]})");
    }
    return FakeReply::json(200, found->second.dump());
  });
  server_.handle("GET", "/order/checkout-forms/" + id + "/shipments", [this, id](const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    const DataSet& data = served(request);
    auto found = data.shipments.find(id);
    // A form without recorded shipments, even an unknown one, gets 200 with an empty list, unlike
    // the form route above with its 404.
    nlohmann::json body = {{"shipments", found == data.shipments.end() ? nlohmann::json::array() : found->second}};
    return FakeReply::json(200, body.dump());
  });
}

namespace {

// `count` is the number of events already in the set, so the first id is "ev-000001". Events are
// only appended, which keeps ids unique within a set; two accounts can have the same id. Count and
// append under one lock, or two threads could produce the same id.
std::string next_event_id(std::size_t count) {
  char event_id[32];
  std::snprintf(event_id, sizeof event_id, "ev-%06zu", count + 1);
  return event_id;
}

}  // namespace

void AllegroFake::Account::put_form(nlohmann::json form, bool event) {
  // Read before the form is moved away below. A form without a string "id" throws here, before
  // anything is stored.
  const std::string id = form.at("id").get<std::string>();
  {
    std::lock_guard lock(fake_->mutex_);
    DataSet& data = fake_->data_for(token_);
    // Has to come before the assignment, which would make the id look known. A form put again is
    // replaced but keeps its place in the listing.
    if (!data.forms.contains(id)) data.form_order.push_back(id);
    data.forms[id] = std::move(form);
    if (event) data.events.emplace_back(next_event_id(data.events.size()), id);
  }
  fake_->route_form(id);
}

// Ids count from 1 and the index from 0: with prefix "f", the first form is "f1", made from index
// 0. Line items cycle through 1, 2, 3. Calling again with the same prefix replaces the earlier
// forms instead of adding more.
void AllegroFake::Account::seed_forms(std::size_t count, std::string_view bought_at, std::string_view id_prefix) {
  for (std::size_t i = 0; i < count; ++i) {
    CheckoutFormSeed seed;
    seed.id = std::string(id_prefix) + std::to_string(i + 1);
    seed.bought_at = std::string(bought_at);
    seed.line_items = 1 + static_cast<int>(i % 3);
    put_form(make_checkout_form(seed, static_cast<int>(i)));
  }
}

// Does not need the form to exist: until put_form stores it, the event is listed while its form
// answers 404. Repeated calls add further events for the same form.
void AllegroFake::Account::add_event_for(std::string form_id) {
  {
    std::lock_guard lock(fake_->mutex_);
    DataSet& data = fake_->data_for(token_);
    data.events.emplace_back(next_event_id(data.events.size()), form_id);
  }
  fake_->route_form(form_id);
}

void AllegroFake::Account::set_tracking(const std::string& carrier_id, const std::string& waybill,
                                        nlohmann::json statuses) {
  {
    std::lock_guard lock(fake_->mutex_);
    // Keyed by carrier and waybill together, so the same waybill may have different statuses at
    // two carriers. Setting the pair again replaces its statuses.
    fake_->data_for(token_).tracking[{carrier_id, waybill}] = std::move(statuses);
  }
  fake_->route_tracking(carrier_id);
}

void AllegroFake::Account::set_offer(const std::string& offer_id, nlohmann::json document) {
  {
    std::lock_guard lock(fake_->mutex_);
    store_offer(fake_->data_for(token_), offer_id, std::move(document));
  }
  fake_->route_offer(offer_id);
}

// Registers no route. The shipments path of a form is served once put_form or add_event_for has
// been called for its id, before or after this call.
void AllegroFake::Account::set_shipments(const std::string& form_id, nlohmann::json shipments) {
  std::lock_guard lock(fake_->mutex_);
  fake_->data_for(token_).shipments[form_id] = std::move(shipments);
}

std::optional<std::string> AllegroFake::Account::latest_event_id() const {
  std::lock_guard lock(fake_->mutex_);
  const DataSet& data = fake_->data_for(token_);
  if (data.events.empty()) return std::nullopt;
  return data.events.back().first;
}

std::size_t AllegroFake::Account::event_count() const {
  std::lock_guard lock(fake_->mutex_);
  return fake_->data_for(token_).events.size();
}

// Positions count from 0, so position 0 is "ev-000001"; one past the last event throws
// std::out_of_range.
std::string AllegroFake::Account::event_id(std::size_t position) const {
  std::lock_guard lock(fake_->mutex_);
  return fake_->data_for(token_).events.at(position).first;
}

void AllegroFake::set_tracking(const std::string& carrier_id, const std::string& waybill, nlohmann::json statuses) {
  // Like the other shortcuts of AllegroFake that go through account(""), this works on the default
  // set, the one served() gives to requests without a known token.
  account("").set_tracking(carrier_id, waybill, std::move(statuses));
}
void AllegroFake::set_offer(const std::string& offer_id, nlohmann::json document) {
  account("").set_offer(offer_id, std::move(document));
}

// One route per carrier; the waybill comes from the query and is looked up in the set of the
// requesting account. Each reply describes a single waybill.
void AllegroFake::route_tracking(const std::string& carrier_id) {
  server_.handle(
      "GET", "/order/carriers/" + carrier_id + "/tracking", [this, carrier_id](const RecordedRequest& request) {
        const auto query = query_of(request.target);
        const auto waybill = query.find("waybill");
        if (waybill == query.end()) {
          return FakeReply::json(400, R"({"errors":[{"code":"VALIDATION_ERROR","message":"waybill missing"}]})");
        }
        std::lock_guard lock(mutex_);
        const DataSet& data = served(request);
        nlohmann::json entry = {{"waybill", waybill->second}};
        // An unknown waybill is still answered with 200 and its own entry, only without
        // "trackingDetails".
        if (auto found = data.tracking.find({carrier_id, waybill->second}); found != data.tracking.end()) {
          entry["trackingDetails"] = {{"statuses", found->second}};
        }
        return FakeReply::json(200, nlohmann::json{{"waybills", nlohmann::json::array({entry})}}.dump());
      });
}

void AllegroFake::route_offer(const std::string& offer_id) {
  server_.handle("GET", "/sale/product-offers/" + offer_id, [this, offer_id](const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    const DataSet& data = served(request);
    auto found = data.offers.find(offer_id);
    if (found == data.offers.end()) {
      return FakeReply::json(404, R"({"errors":[{"code":"NOT_FOUND","message":"Offer not found"}]})");
    }
    return FakeReply::json(200, found->second.dump());
  });
}

// Writes to the set that the same request would read from, so an offer changed through a request
// is seen by later requests with that token. With an unknown token the change lands in the default
// set.
void AllegroFake::set_offer_as_served(const RecordedRequest& request, const std::string& offer_id,
                                      nlohmann::json document) {
  {
    std::lock_guard lock(mutex_);
    // served() returns const for the reading handlers; this method is not const, so the set may be
    // changed through the cast.
    store_offer(const_cast<DataSet&>(served(request)), offer_id, std::move(document));
  }
  route_offer(offer_id);
}

// Keeps offer_order in step with offers: an id is appended only when the insert was new, so
// replacing a document neither repeats the offer nor moves it. Both callers hold mutex_.
void AllegroFake::store_offer(DataSet& data, const std::string& offer_id, nlohmann::json document) {
  auto [entry, added] = data.offers.insert_or_assign(offer_id, std::move(document));
  (void)entry;
  if (added) data.offer_order.push_back(offer_id);
}

// Visits the offers in the order they were first stored. `visit` runs with mutex_ held, so it
// should not call methods here that lock it, and should copy whatever it wants to keep.
void AllegroFake::visit_offers_as_served(
    const RecordedRequest& request,
    const std::function<void(const std::string& id, const nlohmann::json& document)>& visit) const {
  std::lock_guard lock(mutex_);
  const DataSet& data = served(request);
  for (const std::string& id : data.offer_order) visit(id, data.offers.at(id));
}

// Looks up the token exactly, without the fallback of served(): an unknown token gives nullopt,
// not a form of the default set. The result is a copy and stays valid after the lock is released.
std::optional<nlohmann::json> AllegroFake::form_of(const std::string& token, const std::string& id) const {
  std::lock_guard lock(mutex_);
  const DataSet* data = data_of(token);
  if (!data) return std::nullopt;
  auto found = data->forms.find(id);
  if (found == data->forms.end()) return std::nullopt;
  return found->second;
}

std::optional<nlohmann::json> AllegroFake::offer_as_served(const RecordedRequest& request,
                                                           const std::string& offer_id) const {
  std::lock_guard lock(mutex_);
  const DataSet& data = served(request);
  auto found = data.offers.find(offer_id);
  if (found == data.offers.end()) return std::nullopt;
  return found->second;
}

void AllegroFake::put_form(nlohmann::json form, bool event) { account("").put_form(std::move(form), event); }
void AllegroFake::seed_forms(std::size_t count, std::string_view bought_at, std::string_view id_prefix) {
  account("").seed_forms(count, bought_at, id_prefix);
}
void AllegroFake::add_event_for(std::string form_id) { account("").add_event_for(std::move(form_id)); }
void AllegroFake::set_shipments(const std::string& form_id, nlohmann::json shipments) {
  account("").set_shipments(form_id, std::move(shipments));
}
std::optional<std::string> AllegroFake::latest_event_id() const {
  // account() is not const because it may create a set. The set of "" exists since the
  // constructor, so nothing is changed through this cast.
  return const_cast<AllegroFake*>(this)->account("").latest_event_id();
}
std::size_t AllegroFake::event_count() const { return const_cast<AllegroFake*>(this)->account("").event_count(); }
std::string AllegroFake::event_id(std::size_t position) const {
  return const_cast<AllegroFake*>(this)->account("").event_id(position);
}

FakeReply AllegroFake::stats_reply(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  const DataSet& data = served(request);
  // An account without events reports null here. Otherwise the id is one that events_reply accepts
  // as "from", where it gives an empty page until a further event is added.
  nlohmann::json latest = data.events.empty() ? nlohmann::json(nullptr)
                                              : nlohmann::json{{"id", data.events.back().first},
                                                               {"occurredAt", "2026-03-01T09:59:00.000Z"}};
  return FakeReply::json(200, nlohmann::json{{"latestEvent", latest}}.dump());
}

// Pages through the events in the order they were added. "from" is exclusive: with three events,
// from=ev-000002 sets start to 2 and returns only ev-000003. An id the account does not have gets
// 422.
FakeReply AllegroFake::events_reply(const RecordedRequest& request) {
  const auto query = query_of(request.target);
  std::size_t limit = 100;
  // Text that is no number parses to 0, which gives an empty page and not the default of 100.
  if (auto it = query.find("limit"); it != query.end()) limit = std::strtoul(it->second.c_str(), nullptr, 10);
  std::lock_guard lock(mutex_);
  const auto& events = served(request).events;
  std::size_t start = 0;
  if (auto it = query.find("from"); it != query.end()) {
    auto found = std::find_if(events.begin(), events.end(), [&](const auto& e) { return e.first == it->second; });
    if (found == events.end()) {
      return FakeReply::json(422, R"({"errors":[{"code":"VALIDATION_ERROR","message":"Invalid event id"}]})");
    }
    start = static_cast<std::size_t>(found - events.begin()) + 1;
  }
  nlohmann::json page = nlohmann::json::array();
  for (std::size_t i = start; i < events.size() && page.size() < limit; ++i) {
    page.push_back({{"id", events[i].first},
                    {"type", "READY_FOR_PROCESSING"},
                    {"occurredAt", "2026-03-01T09:00:00.000Z"},
                    {"order", {{"checkoutForm", {{"id", events[i].second}, {"revision", "r"}}}}}});
  }
  return FakeReply::json(200, nlohmann::json{{"events", page}}.dump());
}

// Filters first and pages afterwards, so offset counts matching forms. With five matches, offset=2
// and limit=2 return the third and fourth, "count" 2 and "totalCount" 5. An offset past the end
// gives an empty page with the same totalCount.
FakeReply AllegroFake::forms_page_reply(const RecordedRequest& request) {
  const auto query = query_of(request.target);
  std::size_t limit = 100, offset = 0;
  if (auto it = query.find("limit"); it != query.end()) limit = std::strtoul(it->second.c_str(), nullptr, 10);
  if (auto it = query.find("offset"); it != query.end()) offset = std::strtoul(it->second.c_str(), nullptr, 10);
  std::lock_guard lock(mutex_);
  const DataSet& data = served(request);
  // Times compared to the second as text: the forms hold UTC times.
  auto seconds_of = [](const std::string& text) { return text.substr(0, 19); };
  // A missing or non-string member reads as "", which sorts before any time: such a form fails an
  // "updatedAt.gte" filter but passes "updatedAt.lte".
  auto text_at = [](const nlohmann::json& form, const nlohmann::json::json_pointer& pointer) -> std::string {
    return form.contains(pointer) && form.at(pointer).is_string() ? form.at(pointer).get<std::string>() : "";
  };
  auto matches = [&](const nlohmann::json& form) {
    // All known filters must hold, including a name given more than once. Other names, among them
    // limit and offset, are passed over.
    for (const auto& [name, value] : query) {
      // Both bounds are inclusive to the second: a form updated at 09:59:00.900 still passes
      // "updatedAt.lte" with 09:59:00.000.
      if (name == "updatedAt.gte" && seconds_of(text_at(form, "/updatedAt"_json_pointer)) < seconds_of(value))
        return false;
      if (name == "updatedAt.lte" && seconds_of(text_at(form, "/updatedAt"_json_pointer)) > seconds_of(value))
        return false;
      if (name == "fulfillment.shipmentSummary.lineItemsSent" &&
          text_at(form, "/fulfillment/shipmentSummary/lineItemsSent"_json_pointer) != value) {
        return false;
      }
    }
    return true;
  };
  // Pointers into data.forms avoid copying forms that fall outside the page; they hold only while
  // mutex_ is locked.
  std::vector<const nlohmann::json*> selected;
  // Follows the order of first insertion, so a form updated between two page requests does not
  // change its place.
  for (const auto& id : data.form_order) {
    const auto& form = data.forms.at(id);
    if (matches(form)) selected.push_back(&form);
  }
  nlohmann::json forms = nlohmann::json::array();
  for (std::size_t i = offset; i < selected.size() && forms.size() < limit; ++i) forms.push_back(*selected[i]);
  nlohmann::json body = {{"checkoutForms", forms}, {"count", forms.size()}, {"totalCount", selected.size()}};
  return FakeReply::json(200, body.dump());
}

}  // namespace kx::fakes
