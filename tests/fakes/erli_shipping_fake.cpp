// fakes/erli_shipping_fake.cpp
//
// See erli_shipping_fake.h.

#include "fakes/erli_shipping_fake.h"

#include <utility>

#include "fakes/label_pdf.h"

namespace kx::fakes {

// Answers the shipping requests of an Erli shop from parcels held in memory, on the server the
// shop already runs. A create stores the parcel and its number; later searches of its order are
// counted until the waybill address and tracking number are written into that stored parcel, and
// by default the address leads back to the waybill route here. Setters and handlers share one
// mutex, so a changed setting applies to the requests handled after it.
nlohmann::json erli_sample_posting_points() {
  return nlohmann::json::parse(R"([
    {"id": 101, "name": "Paczkomat WAW01M", "type": "parcelLocker", "address": {"street": "Marszałkowska 1",
     "zip": "00-001", "city": "Warszawa"}},
    {"id": 102, "name": "Punkt Orlen KRA12", "type": "pickupPoint", "address": {"street": "Długa 7",
     "zip": "31-147", "city": "Kraków"}}
  ])");
}

// The handlers keep a pointer to this object, so it must live for as long as the shop's server may
// still answer requests.
ErliShippingFake::ErliShippingFake(ErliFake& shop) : shop_(shop), posting_points_(erli_sample_posting_points()) {
  LoopbackServer& server = shop_.server();
  server.handle("POST", "/shipping/parcels/", [this](const RecordedRequest& request) { return create(request); });
  server.handle("POST", "/shipping/parcels/_search",
                [this](const RecordedRequest& request) { return search(request); });
  server.handle("GET", "/shipping/postingPoints", [this](const RecordedRequest& request) {
    if (!shop_.authorized(request)) return ErliFake::unauthorized();
    std::lock_guard lock(mutex_);
    return FakeReply::json(200, posting_points_.dump());
  });
  server.handle_prefix("PATCH", "/orders/", [this](const RecordedRequest& request) { return patch(request); });
  server.handle_prefix("GET", "/waybills/", [this](const RecordedRequest& request) { return waybill(request); });
}

void ErliShippingFake::set_waybill_after(std::size_t searches) {
  std::lock_guard lock(mutex_);
  waybill_after_ = searches;
}
void ErliShippingFake::set_id_prefix(std::string prefix, bool numeric) {
  std::lock_guard lock(mutex_);
  prefix_ = std::move(prefix);
  numeric_ids_ = numeric;
}
// The next n is first_number_ plus the count in numbers_, so the count is taken off here. With two
// parcels created, 10 stores 8, and the next create gets 8 + 2 = 10.
void ErliShippingFake::set_next_number(std::size_t number) {
  std::lock_guard lock(mutex_);
  first_number_ = number - numbers_.size();
}
void ErliShippingFake::set_waybill_base(std::optional<std::string> base) {
  std::lock_guard lock(mutex_);
  waybill_base_ = std::move(base);
}
void ErliShippingFake::set_waybill_needs_key(bool needs_key) {
  std::lock_guard lock(mutex_);
  waybill_needs_key_ = needs_key;
}
// The id is not entered in numbers_, so unless it equals a created parcel's id, searches list this
// parcel without adding a waybill. It must be a JSON object, or value() in the search throws.
void ErliShippingFake::put_parcel(nlohmann::json parcel) {
  std::lock_guard lock(mutex_);
  parcels_.push_back(std::move(parcel));
}
void ErliShippingFake::set_posting_points(nlohmann::json points) {
  std::lock_guard lock(mutex_);
  posting_points_ = std::move(points);
}
std::vector<nlohmann::json> ErliShippingFake::created_bodies() const {
  std::lock_guard lock(mutex_);
  return created_bodies_;
}
std::vector<nlohmann::json> ErliShippingFake::parcels() const {
  std::lock_guard lock(mutex_);
  return parcels_;
}
std::vector<nlohmann::json> ErliShippingFake::patches() const {
  std::lock_guard lock(mutex_);
  return patches_;
}
std::size_t ErliShippingFake::waybill_requests() const {
  std::lock_guard lock(mutex_);
  return waybill_requests_;
}

// Reads waybill_base_ without locking, so the caller must hold mutex_, as search does. A parcel's
// address is built when its waybill appears; a base set later leaves it as it was.
std::string ErliShippingFake::waybill_address(std::size_t number) const {
  const std::string base = waybill_base_.value_or(shop_.base_url() + "/waybills");
  return base + "/" + std::to_string(number) + ".pdf";
}

FakeReply ErliShippingFake::create(const RecordedRequest& request) {
  if (!shop_.authorized(request)) return ErliFake::unauthorized();
  nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  // Parsing without exceptions turns a malformed body into a discarded value, which fails
  // is_array() here. A refused body is neither recorded nor given a number.
  if (!body.is_array() || body.size() != 1 || !body[0].is_object() || !body[0].contains("orderId"))
    return FakeReply::json(400, R"({"message":"expected one parcel"})");
  std::lock_guard lock(mutex_);
  created_bodies_.push_back(body);
  const std::size_t number = first_number_ + numbers_.size();
  nlohmann::json id = numeric_ids_ ? nlohmann::json(number) : nlohmann::json(prefix_ + std::to_string(number));
  // dump() would put quotes around a string id, so strings are taken as they are. The keys are
  // then "ep-7" or, for number ids, "7", and search must build them the same way.
  const std::string id_text = id.is_string() ? id.get<std::string>() : id.dump();
  numbers_[id_text] = number;
  nlohmann::json parcel = {{"id", id},
                           {"orderId", body[0]["orderId"]},
                           {"status", "created"},
                           {"shipping", body[0].value("shipping", nlohmann::json::object())}};
  parcels_.push_back(parcel);
  return FakeReply::json(200, nlohmann::json::array({parcel}).dump());
}

FakeReply ErliShippingFake::search(const RecordedRequest& request) {
  if (!shop_.authorized(request)) return ErliFake::unauthorized();
  nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  const nlohmann::json order_id =
      body.is_object() ? body.value("/filter/value"_json_pointer, nlohmann::json()) : nlohmann::json();
  std::lock_guard lock(mutex_);
  nlohmann::json list = nlohmann::json::array();
  for (auto& parcel : parcels_) {
    if (parcel.value("orderId", nlohmann::json()) != order_id) continue;
    const nlohmann::json& id = parcel["id"];
    const std::string id_text = id.is_string() ? id.get<std::string>() : id.dump();
    auto created = numbers_.find(id_text);
    // The order of the tests matters: put parcels are not counted, and a created one is counted
    // before the limit is compared. With waybill_after_ at 2, the first search lists the parcel
    // bare and the second adds the waybill and lists it in the same answer; 0 and 1 both add it on
    // the first.
    if (created != numbers_.end() && ++searches_[id_text] >= waybill_after_ && !parcel.contains("trackingNumber")) {
      parcel["trackingNumber"] = "ERLI" + std::to_string(created->second);
      parcel["shipping"]["waybills"] = nlohmann::json::array({waybill_address(created->second)});
    }
    list.push_back(parcel);
  }
  return FakeReply::json(200, list.dump());
}

FakeReply ErliShippingFake::patch(const RecordedRequest& request) {
  if (!shop_.authorized(request)) return ErliFake::unauthorized();
  const std::string order_id = request.path.substr(std::string_view("/orders/").size());
  nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) return FakeReply::json(400, R"({"message":"expected an object"})");
  {
    // The block ends the lock before update_order, so mutex_ is not held while the shop changes
    // its order.
    std::lock_guard lock(mutex_);
    patches_.push_back({{"orderId", order_id}, {"body", body}});
  }
  if (body.contains("deliveryTracking")) {
    shop_.update_order(order_id, [&](nlohmann::json& order) { order["deliveryTracking"] = body["deliveryTracking"]; });
  }
  return FakeReply{204, {}, "", "application/json"};
}

FakeReply ErliShippingFake::waybill(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  // Counted before the key is checked, so requests answered 401 are in the number too.
  ++waybill_requests_;
  if (waybill_needs_key_ && !shop_.authorized(request)) return ErliFake::unauthorized();
  return FakeReply{200, {}, label_pdf("Erli " + request.path), "application/pdf"};
}

}  // namespace kx::fakes
