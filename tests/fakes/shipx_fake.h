// fakes/shipx_fake.h
//
// A loopback stand-in of InPost ShipX: the token's organisations, shipment
// creation, the status polls, the A6 label (a small real PDF) and the
// organisation's shipments by reference. Requests must carry
// "Authorization: Bearer {token}" with the configured token, else 401.
//
// A created shipment answers its polls "created" `polls_until_ready` times
// and then "confirmed" (or `final_status`); it gets its tracking number with
// the first "confirmed" answer unless `assign_tracking` is off. Every route
// can still be scripted through `server()`: one-off replies queued there
// come before the data (a queued create reply means ShipX made nothing),
// and the server's reply filter mangles a reply after the data was changed
// (a create ShipX took whose reply was lost).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.h"

namespace kx::fakes {

class ShipxFake {
 public:
  struct Shipment {
    std::int64_t id = 0;
    nlohmann::json body;  // as created
    std::string reference;
    int polls = 0;
    std::optional<std::string> tracking_number;
  };

  explicit ShipxFake(std::string token = "shipx-token", std::int64_t organization_id = 4242,
                     std::string organization_name = "Sklep Testowy");
  ShipxFake(const ShipxFake&) = delete;
  ShipxFake& operator=(const ShipxFake&) = delete;

  LoopbackServer& server() { return server_; }
  std::string base_url() const { return server_.base_url(); }
  std::int64_t organization_id() const { return organization_id_; }
  std::string create_path() const;

  // Behaviour of shipments created from now on.
  void set_polls_until_ready(int polls);
  void set_final_status(std::string status);  // e.g. "error"
  void set_assign_tracking(bool assign);
  // Called with each created shipment before its reply goes out.
  void on_create(std::function<void(const Shipment&)> hook);

  std::vector<Shipment> shipments() const;

 private:
  FakeReply guarded(const RecordedRequest& request, const std::function<FakeReply()>& reply) const;
  FakeReply create(const RecordedRequest& request);
  FakeReply poll(std::int64_t id);
  FakeReply lookup(const RecordedRequest& request);
  void route_shipment(std::int64_t id);

  LoopbackServer server_;
  const std::string token_;
  const std::int64_t organization_id_;
  mutable std::mutex mutex_;
  std::map<std::int64_t, Shipment> shipments_;
  std::int64_t next_id_ = 700001;
  int polls_until_ready_ = 1;
  std::string final_status_ = "confirmed";
  bool assign_tracking_ = true;
  std::function<void(const Shipment&)> on_create_;
};

}  // namespace kx::fakes
