// fakes/erli_shipping_fake.h
//
// The shipping side of the Erli shop stand-in (erli_fake.h), on the same
// loopback server: parcel creation (POST /shipping/parcels/, a one-parcel
// array answered with the created parcel in an array), the parcel search
// (POST /shipping/parcels/_search, {"filter": {"field": "orderId", ...}},
// answered with the order's parcels), the posting points (GET
// /shipping/postingPoints), the shipped mark (PATCH /orders/{id}, answered
// 204 and noted on a held order as its "deliveryTracking") and the waybills
// (GET /waybills/{parcel}.pdf, a real small PDF). Requests to the API routes
// must carry the shop's key, else 401.
//
// A created parcel gets the id "{prefix}{n}" (n from 1, or as set), status "created",
// and its waybill and tracking number once it has been searched for
// `waybill_after` times (default 1): shipping.waybills holds the waybill
// address, "trackingNumber" the number "ERLI{n}". Routes can still be
// scripted through the shared server (one-off replies come first).
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/erli_fake.h"

namespace kx::fakes {

// Posting points as the demo and the tests list them.
nlohmann::json erli_sample_posting_points();

class ErliShippingFake {
 public:
  explicit ErliShippingFake(ErliFake& shop);
  ErliShippingFake(const ErliShippingFake&) = delete;
  ErliShippingFake& operator=(const ErliShippingFake&) = delete;

  // Searches of a parcel before its waybill shows (0: at once).
  void set_waybill_after(std::size_t searches);
  // Created ids: "{prefix}{n}"; a numeric prefix "" gives number ids.
  void set_id_prefix(std::string prefix, bool numeric = false);
  // The n of the next created parcel (the ones before it made elsewhere).
  void set_next_number(std::size_t number);
  // The waybill address of parcel n, instead of the server's own route.
  void set_waybill_base(std::optional<std::string> base);
  // The waybill route answers 401 without the shop's key.
  void set_waybill_needs_key(bool needs_key);
  // A parcel of some order that this stand-in did not create (listed by
  // the search of its "orderId").
  void put_parcel(nlohmann::json parcel);
  void set_posting_points(nlohmann::json points);

  // What was asked for, in order.
  std::vector<nlohmann::json> created_bodies() const;
  std::vector<nlohmann::json> parcels() const;
  std::vector<nlohmann::json> patches() const;  // {"orderId", "body"}
  std::size_t waybill_requests() const;

 private:
  FakeReply create(const RecordedRequest& request);
  FakeReply search(const RecordedRequest& request);
  FakeReply patch(const RecordedRequest& request);
  FakeReply waybill(const RecordedRequest& request);
  std::string waybill_address(std::size_t number) const;

  ErliFake& shop_;
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> created_bodies_;
  std::vector<nlohmann::json> parcels_;          // as listed, without the stand-in's notes
  std::map<std::string, std::size_t> searches_;  // by parcel id
  std::map<std::string, std::size_t> numbers_;   // created parcel id -> n
  std::vector<nlohmann::json> patches_;
  nlohmann::json posting_points_;
  std::size_t waybill_after_ = 1;
  std::size_t first_number_ = 1;
  std::string prefix_ = "ep-";
  bool numeric_ids_ = false;
  std::optional<std::string> waybill_base_;
  bool waybill_needs_key_ = false;
  std::size_t waybill_requests_ = 0;
};

}  // namespace kx::fakes
