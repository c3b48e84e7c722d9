// fakes/inpost_merchant_fake.cpp
//
// See inpost_merchant_fake.h.

#include "fakes/inpost_merchant_fake.h"

#include "fakes/label_pdf.h"

#include <cstdio>
#include <utility>

#include "fakes/allegro_fake.h"

namespace kx::fakes {
namespace {

// Plays the InPost merchant platform from orders and shipments held in memory. Adding an
// organisation registers its order and shipment routes; creating a shipment stores it and
// registers the label route for its new number, and the shipment list reads the same store. One
// mutex guards this data, and routes are registered only after it is released. Offer attachments
// and tracking words skip the store and go to the server as ready replies.
std::size_t query_number(const RecordedRequest& request, const char* name, std::size_t fallback) {
  auto query = query_of(request.target);
  auto found = query.find(name);
  if (found == query.end()) return fallback;
  // stoull throws when the text does not start with a number or the number is too large, and both
  // give the fallback. Text after the number is ignored, so "20x" reads as 20.
  try {
    return static_cast<std::size_t>(std::stoull(found->second));
  } catch (...) {
    return fallback;
  }
}

std::string org_path(const std::string& org) { return "/v1/organizations/" + org; }

}  // namespace

// Everything but the id follows from index, which should be zero or more, so a test can work out
// what it will get. Index 5 gives a CANCELED, NOT_PAID order with no delivery (5 % 3 is 2) and
// three lines.
nlohmann::json make_merchant_order(const std::string& id, int index) {
  const int shape = index % 3;
  // The phone's last part is 100 + index % 900, which stays at three digits. finalPrice comes from
  // index alone and is not added up from the lines.
  nlohmann::json order = {
      {"id", id},
      {"status", index % 11 == 5 ? "CANCELED" : "PAID"},
      {"createdAt", "2026-03-01T10:00:00+00:00"},
      {"updatedAt", "2026-03-01T10:05:00+00:00"},
      {"paymentDetails", {{"paymentStatus", index % 4 == 1 ? "NOT_PAID" : "PAID"}, {"selectedPaymentType", "ONLINE"}}},
      {"customer",
       {{"firstName", "Anna"},
        {"lastName", "Nowak " + std::to_string(index)},
        {"email", "kupujacy" + std::to_string(index) + "@example.pl"},
        {"phoneNumber", "+48 600 100 " + std::to_string(100 + index % 900)},
        {"address",
         {{"street", "Długa"},
          {"building", std::to_string(1 + index % 90)},
          {"flat", ""},
          {"city", "Kraków"},
          {"postCode", "31-000"},
          {"countryCode", "PL"}}}}},
      {"finalPrice", {{"amount", 49.9 + index % 10}, {"currency", "PLN"}}},
      {"orderLines", nlohmann::json::array()},
  };
  // The locker price is sent as text and the courier price as a number, so a reader meets both
  // forms. The third shape has no "delivery" member at all.
  if (shape == 0) {
    order["delivery"] = {{"deliveryType", "APM"},
                         {"name", "InPost Paczkomat 24/7"},
                         {"deliveryPoint", "KRA01M"},
                         {"price", {{"amount", "12.99"}, {"currency", "PLN"}}},
                         {"parcels", nlohmann::json::array()}};
  } else if (shape == 1) {
    order["delivery"] = {{"deliveryType", "COURIER"},
                         {"name", "Kurier DPD"},
                         {"price", {{"amount", 15}, {"currency", "PLN"}}},
                         {"address",
                          {{"street", "Marszałkowska"},
                           {"building", "10"},
                           {"flat", "12"},
                           {"city", "Warszawa"},
                           {"postCode", "00-001"},
                           {"countryCode", "PL"}}},
                         {"parcels", nlohmann::json::array({{{"status", "SENT"}, {"trackingNumber", "TN" + id}}})}};
  }
  const int lines = 1 + index % 3;
  // Offers and quantities shift with the line. Index 5 gives offers 5, 6 and 0 with quantities 2,
  // 1 and 2, at 19.99, 20.99 and 21.99.
  for (int n = 0; n < lines; ++n) {
    order["orderLines"].push_back({{"quantity", 1 + (index + n) % 2},
                                   {"offer",
                                    {{"offerId", "offer-" + std::to_string((index + n) % 7)},
                                     {"price", {{"amount", 19.99 + n}, {"currency", "PLN"}}},
                                     {"product", {{"name", "Kubek " + std::to_string((index + n) % 7)}}}}}});
  }
  return order;
}

InpostMerchantFake::InpostMerchantFake() = default;

void InpostMerchantFake::add_organization(const std::string& org) {
  {
    std::lock_guard lock(mutex_);
    // A known organisation returns before the routes are registered again, which lets the setters
    // below call this each time without losing orders already held.
    if (organisations_.contains(org)) return;
    organisations_[org];
  }
  server_.handle("GET", org_path(org) + "/orders",
                 [this, org](const RecordedRequest& request) { return orders_page(org, request); });
  server_.handle("POST", "/shipping/v2/organizations/" + org + "/shipments",
                 [this, org](const RecordedRequest& request) { return create_shipment(org, request); });
  server_.handle("GET", "/shipping/v2/organizations/" + org + "/shipments",
                 [this, org](const RecordedRequest& request) { return list_shipments(org, request); });
}

void InpostMerchantFake::put_order(const std::string& org, nlohmann::json order) {
  // Must come before the lock: add_organization takes mutex_ itself, and a std::mutex cannot be
  // locked twice by one thread.
  add_organization(org);
  std::lock_guard lock(mutex_);
  organisations_[org].orders.push_back(std::move(order));
}

void InpostMerchantFake::seed_orders(const std::string& org, std::size_t count, std::string_view id_prefix) {
  // Ids count from 1 but the index from 0, so "im-1" is built with index 0. Seeding again with the
  // same prefix adds orders with the same ids, as put_order does not look for duplicates.
  for (std::size_t i = 0; i < count; ++i)
    put_order(org, make_merchant_order(std::string(id_prefix) + std::to_string(i + 1), static_cast<int>(i)));
}

void InpostMerchantFake::set_reported_total(const std::string& org, std::optional<std::size_t> total) {
  add_organization(org);
  std::lock_guard lock(mutex_);
  // Sets the outer optional even when total is empty. That is how "report no total" stays apart
  // from "never set", which reports the number held.
  organisations_[org].total = total;
}

void InpostMerchantFake::set_always_full(const std::string& org, bool always_full) {
  add_organization(org);
  std::lock_guard lock(mutex_);
  organisations_[org].always_full = always_full;
}

void InpostMerchantFake::set_attachments(const std::string& org, const std::string& offer_id,
                                         nlohmann::json attachments) {
  // The organisation need not have been added, as this route does not depend on organisations_.
  server_.reply("GET", org_path(org) + "/offers/" + offer_id + "/attachments",
                FakeReply::json(200, nlohmann::json{{"data", std::move(attachments)}}.dump()));
}

void InpostMerchantFake::ship_for_any_organization() {
  static constexpr std::string_view kPrefix = "/shipping/v2/organizations/", kSuffix = "/shipments";
  auto org_of = [](const std::string& path) -> std::optional<std::string> {
    // The path must be longer than the prefix (27) and suffix (10) together, so the organisation
    // is not empty and the length below cannot wrap. "/shipping/v2/organizations/acme/shipments"
    // has 41 characters, which leaves the 4 of "acme".
    if (path.size() <= kPrefix.size() + kSuffix.size() || !path.ends_with(kSuffix)) return std::nullopt;
    std::string org = path.substr(kPrefix.size(), path.size() - kPrefix.size() - kSuffix.size());
    // A slash left in the middle means a deeper path, which gets the 404 below instead of being
    // taken for an organisation.
    if (org.find('/') != std::string::npos) return std::nullopt;
    return org;
  };
  // org_of is captured by value because the handlers go on running after this method has returned.
  server_.handle_prefix("POST", std::string(kPrefix), [this, org_of](const RecordedRequest& request) {
    if (auto org = org_of(request.path)) return create_shipment(*org, request);
    return FakeReply{404, {}, "", "text/plain"};
  });
  server_.handle_prefix("GET", std::string(kPrefix), [this, org_of](const RecordedRequest& request) {
    if (auto org = org_of(request.path)) return list_shipments(*org, request);
    return FakeReply{404, {}, "", "text/plain"};
  });
}

void InpostMerchantFake::label_not_ready(std::size_t count, int status) {
  std::lock_guard lock(mutex_);
  labels_not_ready_ = count;
  not_ready_status_ = status;
}

std::vector<std::string> InpostMerchantFake::created_tracking_numbers() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> numbers;
  for (const auto& shipment : shipments_) numbers.push_back(shipment.tracking_number);
  return numbers;
}

std::vector<nlohmann::json> InpostMerchantFake::created_bodies() const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::json> bodies;
  for (const auto& shipment : shipments_) bodies.push_back(shipment.body);
  return bodies;
}

// Only the listed status changes: the label is still served and the body stays in
// created_bodies(). An unknown number changes nothing.
void InpostMerchantFake::cancel_shipment(const std::string& tracking_number) {
  std::lock_guard lock(mutex_);
  for (auto& shipment : shipments_)
    if (shipment.tracking_number == tracking_number) shipment.status = "CANCELED";
}

void InpostMerchantFake::set_tracking(const std::string& number, const std::string& status) {
  server_.reply("GET", "/v1/tracking/" + number, FakeReply::json(200, nlohmann::json{{"status", status}}.dump()));
}

FakeReply InpostMerchantFake::orders_page(const std::string& org, const RecordedRequest& request) {
  const std::size_t limit = query_number(request, "limit", 30);
  const std::size_t offset = query_number(request, "offset", 0);
  std::lock_guard lock(mutex_);
  const Organisation& data = organisations_[org];
  nlohmann::json page = {{"data", nlohmann::json::array()}};
  // Each page holds exactly limit orders whatever the offset, so a reader that waits for a short
  // page does not get one while limit is above 0. Limit 2 at offset 4 gives "acme-gen-4" and
  // "acme-gen-5" for "acme".
  if (data.always_full) {
    for (std::size_t i = 0; i < limit; ++i) {
      page["data"].push_back(
          make_merchant_order(org + "-gen-" + std::to_string(offset + i), static_cast<int>(offset + i)));
    }
    return FakeReply::json(200, page.dump());
  }
  // With 70 orders, offset 60 and limit 30 give the last ten; an offset at or past the end gives
  // an empty "data".
  for (std::size_t i = offset; i < data.orders.size() && i < offset + limit; ++i)
    page["data"].push_back(data.orders[i]);
  // An unset outer optional reports the number of orders held. A set one is passed on as it is, so
  // an empty inner value leaves out the whole "page" member.
  const std::optional<std::size_t> total = data.total ? *data.total : std::optional<std::size_t>(data.orders.size());
  if (total) page["page"] = {{"total", *total}, {"limit", limit}, {"offset", offset}};
  return FakeReply::json(200, page.dump());
}

FakeReply InpostMerchantFake::create_shipment(const std::string& org, const RecordedRequest& request) {
  // A body that does not parse is still stored and answered 201. It is kept as a discarded value,
  // which is why later reads test is_object() first.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  std::string number;
  {
    // Number and entry are made under one lock, so two creates at once cannot get the same number.
    // Shipments are not removed, so the size keeps growing.
    std::lock_guard lock(mutex_);
    char digits[32];
    // Gives 24 characters, "6200" and the count padded to 20 digits, which fits the buffer with
    // its ending zero.
    std::snprintf(digits, sizeof digits, "6200%020zu", shipments_.size() + 1);
    number = digits;
    shipments_.push_back(Shipment{org, number, body});
  }
  // Registered before the 201 is returned, so a client that has the number can ask for its label
  // at once.
  server_.handle("GET", "/shipping/v2/organizations/" + org + "/shipments/" + number + "/label",
                 [this](const RecordedRequest& label_request) { return label(label_request); });
  nlohmann::json reply = {{"trackingNumber", number}, {"status", "CREATED"}};
  if (body.is_object() && body.contains("service")) reply["service"] = body["service"];
  return FakeReply::json(201, reply.dump());
}

FakeReply InpostMerchantFake::list_shipments(const std::string& org, const RecordedRequest& request) const {
  auto query = query_of(request.target);
  auto reference = query.find("reference");
  nlohmann::json items = nlohmann::json::array();
  std::lock_guard lock(mutex_);
  for (const auto& shipment : shipments_) {
    if (shipment.org != org) continue;
    const std::string own = shipment.body.is_object() ? shipment.body.value("reference", "") : "";
    // Without the query every shipment of the organisation passes; with it, one made without a
    // reference compares as empty text.
    if (reference != query.end() && own != reference->second) continue;
    nlohmann::json item = {
        {"trackingNumber", shipment.tracking_number}, {"reference", own}, {"status", shipment.status}};
    if (shipment.body.is_object() && shipment.body.contains("service")) item["service"] = shipment.body["service"];
    items.push_back(std::move(item));
  }
  return FakeReply::json(200, nlohmann::json{{"items", items}, {"count", items.size()}}.dump());
}

FakeReply InpostMerchantFake::label(const RecordedRequest& request) {
  {
    std::lock_guard lock(mutex_);
    // One counter serves all labels. After label_not_ready(2), the next two requests fail,
    // whichever shipments they name, and the third gets its PDF.
    if (labels_not_ready_ > 0) {
      --labels_not_ready_;
      return FakeReply::json(not_ready_status_, R"({"message":"label not ready"})");
    }
  }
  FakeReply reply{200, {}, label_pdf(request.path), "application/pdf"};
  return reply;
}

}  // namespace kx::fakes
