// fakes/inpost_merchant_fake.h
//
// A loopback stand-in of the InPost merchant platform: an organisation's
// order pages (GET /v1/organizations/{org}/orders?limit&offset, with
// "page"."total"), offer attachments, the shipping path (POST
// /shipping/v2/organizations/{org}/shipments and the label of a created
// shipment, a real small PDF) and, for tests that point the ShipX base here
// too, ShipX's public tracking (GET /v1/tracking/{number}). The shipments
// an organisation made are listed by reference (GET
// /shipping/v2/organizations/{org}/shipments?reference={orderId}, answered
// {"items":[{"trackingNumber","reference","service","status"}],"count"};
// without the query every shipment of the organisation). Every route can
// still be scripted through `server()`; one-off replies queued there are
// answered before the data, and the request log is the server's.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.h"

namespace kx::fakes {

// A realistic merchant order; `index` varies the delivery (locker, courier,
// none), the customer and the lines. Lines name offers "offer-{index % 7}".
nlohmann::json make_merchant_order(const std::string& id, int index = 0);

class InpostMerchantFake {
 public:
  InpostMerchantFake();
  InpostMerchantFake(const InpostMerchantFake&) = delete;
  InpostMerchantFake& operator=(const InpostMerchantFake&) = delete;

  LoopbackServer& server() { return server_; }
  std::string base_url() const { return server_.base_url(); }

  // The organisation's orders, served in order; `total` is what the pages
  // report (none: the member is left out; default: the number held).
  void add_organization(const std::string& org);
  void put_order(const std::string& org, nlohmann::json order);
  void seed_orders(const std::string& org, std::size_t count, std::string_view id_prefix = "im-");
  void set_reported_total(const std::string& org, std::optional<std::size_t> total);
  // Every page full (generated "{org}-gen-{offset + i}" orders), no total.
  void set_always_full(const std::string& org, bool always_full);

  // The attachments list of an offer; other offers answer 404.
  void set_attachments(const std::string& org, const std::string& offer_id, nlohmann::json attachments);

  // The shipping path of every organisation, not only of those added here
  // (one that a demo seller connects while the demo runs).
  void ship_for_any_organization();

  // The next `count` label requests (of any shipment) answer `status`
  // before the label is served.
  void label_not_ready(std::size_t count, int status = 404);
  // Tracking numbers of the shipments created, in order, and their bodies.
  std::vector<std::string> created_tracking_numbers() const;
  std::vector<nlohmann::json> created_bodies() const;
  // The shipment is listed as cancelled from now on.
  void cancel_shipment(const std::string& tracking_number);

  // The public tracking word of a number (served as {"status": word}).
  void set_tracking(const std::string& number, const std::string& status);

 private:
  struct Organisation {
    std::vector<nlohmann::json> orders;
    std::optional<std::optional<std::size_t>> total;  // unset: the number held
    bool always_full = false;
  };
  FakeReply orders_page(const std::string& org, const RecordedRequest& request);
  struct Shipment {
    std::string org;
    std::string tracking_number;
    nlohmann::json body;
    std::string status = "CREATED";
  };
  FakeReply create_shipment(const std::string& org, const RecordedRequest& request);
  FakeReply list_shipments(const std::string& org, const RecordedRequest& request) const;
  FakeReply label(const RecordedRequest& request);

  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, Organisation> organisations_;
  std::vector<Shipment> shipments_;
  std::size_t labels_not_ready_ = 0;
  int not_ready_status_ = 404;
};

}  // namespace kx::fakes
