// fakes/allegro_pickup_fake.h
//
// The courier-pickup side of Allegro's shipment management, served on an
// Allegro stand-in's loopback server (the same base address): shipment
// details, delivery proposals, delivery services, pickup proposals with
// their slots, and pickup create commands with their status.
//
// A create command (POST .../pickups/create-commands) is accepted with 201
// and its status (GET .../create-commands/{commandId}) answered from the
// next queued script, else by the default rule: one IN_PROGRESS, then
// SUCCESS with a new pickup id ("PICKUP-1", ...), unless the command names
// shipments of more than one of the split groups, which ends in ERROR with
// the code REQUIRES_SEPARATE_PICKUPS and the groups in its details
// ("... : a,b||c"). A script's replies are used in order, its last one
// repeated; `finish_command` replaces a command's status from then on.
// Every create POST is counted, also one answered with a refusal.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fakes/loopback_server.h"

namespace kx::fakes {

struct PickupCommandScript {
  std::optional<FakeReply> accept;  // the POST's reply; none: 201
  std::vector<FakeReply> statuses;  // none: the default rule
};

class AllegroPickupFake {
 public:
  explicit AllegroPickupFake(LoopbackServer& server);
  AllegroPickupFake(const AllegroPickupFake&) = delete;
  AllegroPickupFake& operator=(const AllegroPickupFake&) = delete;

  // GET /shipment-management/shipments/{id}; unknown ids answer 404.
  void set_shipment(const std::string& shipment_id, nlohmann::json detail);
  // GET /shipment-management/delivery-proposals/{orderId}.
  void set_delivery_proposal(const std::string& order_id, nlohmann::json proposal);
  // GET /shipment-management/delivery-services: {"services": services}.
  void set_delivery_services(nlohmann::json services);
  // POST /shipment-management/pickup-proposals answers this body.
  void set_pickup_proposals(nlohmann::json reply);
  // Shipments that Allegro collects only in separate pickups, by group.
  void require_separate(std::vector<std::vector<std::string>> groups);
  // The script of the next create command not yet scripted.
  void script_command(PickupCommandScript script);
  // From now on the status of the command accepted as number `index`
  // (0-based) answers `status`.
  void finish_command(std::size_t index, FakeReply status);

  // Called on the server's thread before the status of the command accepted
  // as number `index` is answered, outside the stand-in's lock (a test may
  // hold the booking there, or change the register while it runs).
  void before_status(std::function<void(std::size_t index)> hook);

  // Create POSTs received, whatever they were answered.
  std::size_t posted_commands() const;
  // Create commands accepted (POSTs answered 2xx) and their bodies.
  std::size_t accepted_commands() const;
  std::vector<nlohmann::json> accepted_bodies() const;
  // Status replies that said SUCCESS, one per command at most.
  std::size_t confirmed_bookings() const;

 private:
  struct Command {
    std::string id;
    std::vector<std::string> shipment_ids;
    std::deque<FakeReply> statuses;  // the last one stays
    bool scripted = false;
    int polls = 0;
    std::string pickup_id;
    bool confirmed = false;
  };

  FakeReply create_reply(const RecordedRequest& request);
  FakeReply status_reply(std::size_t index);
  FakeReply default_status(Command& command);

  LoopbackServer& server_;
  mutable std::mutex mutex_;
  std::map<std::string, nlohmann::json> shipments_;
  std::map<std::string, nlohmann::json> proposals_;
  nlohmann::json services_ = nlohmann::json::array();
  nlohmann::json pickup_proposals_ = nlohmann::json::array();
  std::vector<std::vector<std::string>> separate_;
  std::deque<PickupCommandScript> scripts_;
  std::vector<Command> commands_;
  std::vector<nlohmann::json> bodies_;
  std::function<void(std::size_t)> before_status_;
  std::size_t posted_ = 0;
  int next_pickup_ = 1;
};

}  // namespace kx::fakes
