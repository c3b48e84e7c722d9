// fakes/allegro_returns_fake.cpp
//
// See allegro_returns_fake.h. Each return is kept as its JSON text as well,
// so a page of a thousand is put together without serialising them again.

#include "fakes/allegro_returns_fake.h"

#include <charconv>
#include <cstdio>
#include <utility>

#include "fakes/allegro_fake.h"

namespace kx::fakes {
namespace {

// Serves pages of customer returns over HTTP from data sets kept per bearer token, and generates
// plausible returns to fill them. Storing or changing a return also renews its serialised text,
// and a page is joined from those texts. Each set keeps its ids in insertion order, which is the
// order that offsets count in. One mutex covers the sets and the log of served pages. The helpers
// here build error bodies, read query numbers and format prices.
FakeReply error_reply(int status, std::string_view code, std::string_view message) {
  nlohmann::json body = {{"errors", {{{"code", code}, {"message", message}, {"userMessage", message}}}}};
  return FakeReply::json(status, body.dump());
}

// A query number: digits only, at most `most`.
std::optional<std::size_t> query_number(const std::multimap<std::string, std::string>& query, const char* name,
                                        std::size_t fallback, std::size_t most) {
  auto found = query.find(name);
  if (found == query.end()) return fallback;
  const std::string& text = found->second;
  std::size_t value = 0;
  // from_chars takes no leading space or plus sign, and no minus for an unsigned type. A value too
  // large for size_t sets error, and "12a" leaves end short of the text's end; both are refused
  // below.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > most) return std::nullopt;
  return value;
}

// Works in whole hundredths to avoid rounding; the two-digit padding turns 2901 into "29.01". The
// amount must not be negative, or the remainder would print its own minus sign.
std::string price_text(int grosze) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02d", grosze / 100, grosze % 100);
  return text;
}

}  // namespace

// The result depends only on seed and index, so a test can rebuild the same return. The index must
// not be negative, because its remainders select entries in the tables below.
nlohmann::json make_customer_return(const CustomerReturnSeed& seed, int index) {
  static const char* const kReasons[] = {"DONT_LIKE_IT", "DAMAGED", "WRONG_SIZE", "DIFFERENT_THAN_DESCRIBED"};
  static const char* const kCarriers[] = {"INPOST", "DPD", "ALLEGRO", "POCZTA_POLSKA"};
  nlohmann::json items = nlohmann::json::array();
  for (int k = 0; k < seed.items; ++k) {
    // Lines are numbered from 1, so return "ret-1" starts with "offer-ret-1-1". Prices cycle
    // through 49.99, 39.50, 29.01 and 18.52, and quantities alternate between 1 and 2.
    nlohmann::json item = {
        {"offerId", "offer-" + seed.id + "-" + std::to_string(k + 1)},
        {"name", "Kubek ceramiczny " + std::to_string(index % 7 + 1) + " (" + std::to_string(k + 1) + ")"},
        {"type", "QUANTITY"},
        {"quantity", 1 + (index + k) % 2},
        {"price", {{"amount", price_text(4999 - 1049 * (k % 4))}, {"currency", "PLN"}}},
        {"reason", {{"type", kReasons[(index + k) % 4]}}}};
    // One line in three carries a comment, so both shapes of "reason" turn up; its text has
    // non-ASCII letters.
    if ((index + k) % 3 == 0) item["reason"]["userComment"] = "Pęknięte ucho przy odbiorze";
    items.push_back(std::move(item));
  }
  nlohmann::json parcel = {{"carrierId", kCarriers[index % 4]},
                           {"waybill", "WB" + std::to_string(100000 + index)},
                           {"sentDate", seed.created_at}};
  // Even indexes add a second carrier, the next in the table: index 2 is sent by ALLEGRO and
  // transported by POCZTA_POLSKA under "TW200002".
  if (index % 2 == 0) {
    parcel["transportingCarrierId"] = kCarriers[(index + 1) % 4];
    parcel["transportingWaybill"] = "TW" + std::to_string(200000 + index);
  }
  nlohmann::json bank = {{"owner", "Jan Kowalski"}, {"accountNumber", "61109010140000071219812874"}};
  // Indexes 1, 4, 7 and so on get the long form of the bank account; the others have just owner
  // and number.
  if (index % 3 == 1) {
    bank["iban"] = "PL61109010140000071219812874";
    bank["swift"] = "WBKPPLPP";
    bank["address"] = {{"street", "Długa 5"}, {"postCode", "00-950"}, {"city", "Warszawa"}, {"countryCode", "PL"}};
  }
  nlohmann::json value = {{"id", seed.id},
                          {"orderId", seed.order_id.empty() ? "order-" + seed.id : seed.order_id},
                          {"status", seed.status},
                          {"createdAt", seed.created_at},
                          {"referenceNumber", "RET-" + std::to_string(1000 + index)},
                          {"marketplaceId", "allegro-pl"},
                          {"buyer", {{"login", seed.buyer_login}, {"email", seed.buyer_login + "@allegromail.pl"}}},
                          {"items", std::move(items)},
                          {"parcels", nlohmann::json::array({std::move(parcel)})},
                          {"refund", {{"bankAccount", std::move(bank)}}}};
  return value;
}

AllegroReturnsFake::AllegroReturnsFake(LoopbackServer& server) : server_(server) {
  // Creates the default set up front, since served() reads it with at(), which would throw if it
  // were absent.
  sets_[""];
  server_.handle("GET", std::string(kCustomerReturnsPath), [this](const RecordedRequest& r) { return page(r); });
}

void AllegroReturnsFake::put_return(nlohmann::json customer_return, const std::string& token) {
  const std::string id = customer_return.value("id", std::string());
  std::lock_guard lock(mutex_);
  DataSet& data = sets_[token];
  // Only a new id joins the order, so replacing a return keeps its position and the total.
  if (!data.text.contains(id)) data.order.push_back(id);
  // The text must be made before the next line moves the value away.
  data.text[id] = customer_return.dump();
  data.held[id] = std::move(customer_return);
}

// Takes no lock itself, because put_return locks for each return; a page requested meanwhile may
// show part of the batch. Buyer logins repeat after 97 returns, so returns 1 and 98 share one.
void AllegroReturnsFake::seed_returns(std::size_t count, const std::string& token, std::string_view id_prefix,
                                      int items) {
  for (std::size_t n = 1; n <= count; ++n) {
    CustomerReturnSeed seed;
    seed.id = std::string(id_prefix) + std::to_string(n);
    seed.buyer_login = "kupujacy" + std::to_string(n % 97);
    seed.items = items;
    put_return(make_customer_return(seed, static_cast<int>(n)), token);
  }
}

bool AllegroReturnsFake::update_return(const std::string& id, const std::function<void(nlohmann::json&)>& change,
                                       const std::string& token) {
  std::lock_guard lock(mutex_);
  DataSet& data = sets_[token];
  auto found = data.held.find(id);
  if (found == data.held.end()) return false;
  // Runs with mutex_ held, so the callback must not call this object's methods. The text is
  // rebuilt afterwards, as pages are made from it and would otherwise show the old state.
  change(found->second);
  data.text[id] = found->second.dump();
  return true;
}

// Unlike served(), this does not fall back to the default set: a token without its own data counts
// 0.
std::size_t AllegroReturnsFake::return_count(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto found = sets_.find(token);
  return found == sets_.end() ? 0 : found->second.order.size();
}

std::vector<std::pair<std::size_t, std::size_t>> AllegroReturnsFake::pages_served() const {
  std::lock_guard lock(mutex_);
  return pages_;
}

// The reference points into sets_, so it may be used only while the caller still holds the lock.
const AllegroReturnsFake::DataSet& AllegroReturnsFake::served(const RecordedRequest& request) const {
  constexpr std::string_view kBearer = "Bearer ";
  if (auto authorization = request.header("Authorization"); authorization && authorization->starts_with(kBearer)) {
    if (auto own = sets_.find(authorization->substr(kBearer.size())); own != sets_.end()) return own->second;
  }
  return sets_.at("");
}

FakeReply AllegroReturnsFake::page(const RecordedRequest& request) {
  auto authorization = request.header("Authorization");
  // "Bearer " is seven characters long, so a size of 7 means the token is empty.
  if (!authorization || !authorization->starts_with("Bearer ") || authorization->size() == 7) {
    return error_reply(401, "UNAUTHORIZED", "Full authentication is required to access this resource");
  }
  if (request.header("Accept").value_or("") != kAllegroBetaMediaType) {
    return error_reply(406, "NOT_ACCEPTABLE", "Unsupported media type requested");
  }
  const auto query = query_of(request.target);
  const auto limit = query_number(query, "limit", 100, 1000);
  const auto offset = query_number(query, "offset", 0, 1'000'000);
  // query_number checks only the upper bound, so a limit of 0 is refused here; an offset of 0 is
  // valid.
  if (!limit || *limit == 0 || !offset) {
    return error_reply(422, "VALIDATION_ERROR", "limit must be 1 to 1000 and offset a non-negative number");
  }
  std::lock_guard lock(mutex_);
  // Logged only after all checks have passed, so refused requests leave no entry.
  pages_.emplace_back(*offset, *limit);
  const DataSet& data = served(request);
  std::string list;
  std::size_t count = 0;
  // With five returns, offset 3 and limit 10 this adds the last two and count ends at 2. An offset
  // past the end gives an empty list with the full totalCount.
  for (std::size_t i = *offset; i < data.order.size() && count < *limit; ++i, ++count) {
    if (count > 0) list += ',';
    list += data.text.at(data.order[i]);
  }
  return FakeReply::json(200, "{\"customerReturns\":[" + list + "],\"count\":" + std::to_string(count) +
                                  ",\"totalCount\":" + std::to_string(data.order.size()) + "}");
}

}  // namespace kx::fakes
