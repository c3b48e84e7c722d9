// fakes/allegro_pickup_fake.cpp
//
// See allegro_pickup_fake.h.

#include "fakes/allegro_pickup_fake.h"

#include <set>
#include <utility>

namespace kx::fakes {
namespace {

// Answers a courier-pickup API from state the tests set, which handlers read and change under one
// mutex. A create POST takes the next queued script and, if accepted, appends a command and
// registers a status route bound to its index. A GET there runs the hook, then takes a scripted
// reply or works one out from the split groups. Commands are not removed, so an index stays valid.
// Handlers capture `this`, so the object must outlive the server's use of them.
constexpr const char* kCreatePath = "/shipment-management/pickups/create-commands";

FakeReply not_found() { return FakeReply::json(404, R"({"errors":[{"code":"NOT_FOUND","message":"Not found"}]})"); }

}  // namespace

AllegroPickupFake::AllegroPickupFake(LoopbackServer& server) : server_(server) {
  server_.handle("GET", "/shipment-management/delivery-services", [this](const RecordedRequest&) {
    std::lock_guard lock(mutex_);
    return FakeReply::json(200, nlohmann::json{{"services", services_}}.dump());
  });
  server_.handle("POST", "/shipment-management/pickup-proposals", [this](const RecordedRequest&) {
    std::lock_guard lock(mutex_);
    return FakeReply::json(200, pickup_proposals_.dump());
  });
  server_.handle("POST", kCreatePath, [this](const RecordedRequest& request) { return create_reply(request); });
}

// Stores the detail before registering the path, so the first request finds it. The handler looks
// it up on each request, so a second call for the same id changes what is served.
void AllegroPickupFake::set_shipment(const std::string& shipment_id, nlohmann::json detail) {
  {
    std::lock_guard lock(mutex_);
    shipments_[shipment_id] = std::move(detail);
  }
  server_.handle("GET", "/shipment-management/shipments/" + shipment_id, [this, shipment_id](const RecordedRequest&) {
    std::lock_guard lock(mutex_);
    auto found = shipments_.find(shipment_id);
    return found == shipments_.end() ? not_found() : FakeReply::json(200, found->second.dump());
  });
}

void AllegroPickupFake::set_delivery_proposal(const std::string& order_id, nlohmann::json proposal) {
  {
    std::lock_guard lock(mutex_);
    proposals_[order_id] = std::move(proposal);
  }
  server_.handle("GET", "/shipment-management/delivery-proposals/" + order_id,
                 [this, order_id](const RecordedRequest&) {
                   std::lock_guard lock(mutex_);
                   return FakeReply::json(200, proposals_[order_id].dump());
                 });
}

void AllegroPickupFake::set_delivery_services(nlohmann::json services) {
  std::lock_guard lock(mutex_);
  services_ = std::move(services);
}

void AllegroPickupFake::set_pickup_proposals(nlohmann::json reply) {
  std::lock_guard lock(mutex_);
  pickup_proposals_ = std::move(reply);
}

void AllegroPickupFake::require_separate(std::vector<std::vector<std::string>> groups) {
  std::lock_guard lock(mutex_);
  separate_ = std::move(groups);
}

void AllegroPickupFake::script_command(PickupCommandScript script) {
  std::lock_guard lock(mutex_);
  scripts_.push_back(std::move(script));
}

// An index not reached yet is ignored, not kept for later. The single reply stays at the front of
// the queue, and `scripted` turns the default rule off. A confirmation already counted stays
// counted.
void AllegroPickupFake::finish_command(std::size_t index, FakeReply status) {
  std::lock_guard lock(mutex_);
  if (index >= commands_.size()) return;
  commands_[index].statuses = {std::move(status)};
  commands_[index].scripted = true;
}

void AllegroPickupFake::before_status(std::function<void(std::size_t index)> hook) {
  std::lock_guard lock(mutex_);
  before_status_ = std::move(hook);
}

std::size_t AllegroPickupFake::posted_commands() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

std::size_t AllegroPickupFake::accepted_commands() const {
  std::lock_guard lock(mutex_);
  return commands_.size();
}

std::vector<nlohmann::json> AllegroPickupFake::accepted_bodies() const {
  std::lock_guard lock(mutex_);
  return bodies_;
}

std::size_t AllegroPickupFake::confirmed_bookings() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& command : commands_) count += command.confirmed ? 1 : 0;
  return count;
}

FakeReply AllegroPickupFake::create_reply(const RecordedRequest& request) {
  {
    std::lock_guard lock(mutex_);
    // Counted before the body is parsed, so a malformed POST counts too, while the return below
    // leaves the script queue untouched.
    ++posted_;
  }
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("commandId") || !body["commandId"].is_string()) {
    return FakeReply::json(400, R"({"errors":[{"code":"VALIDATION_ERROR","message":"commandId missing"}]})");
  }
  std::size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    PickupCommandScript script;
    if (!scripts_.empty()) {
      script = std::move(scripts_.front());
      scripts_.pop_front();
    }
    // A scripted refusal uses up its script but records no command and no route: after a first
    // POST answered 503, posted_commands is 1 and accepted_commands 0. A dropped connection is a
    // refusal even with a 2xx status.
    if (script.accept &&
        (script.accept->status < 200 || script.accept->status > 299 || script.accept->drop_connection)) {
      return *script.accept;
    }
    Command command;
    command.id = body["commandId"].get<std::string>();
    // operator[] on a mutable object adds missing members as null, so a body without them gives a
    // command with no shipments, and accepted_bodies shows the nulls.
    const auto& ids = body["input"]["shipmentIds"];
    if (ids.is_array()) {
      for (const auto& id : ids) {
        if (id.is_string()) command.shipment_ids.push_back(id.get<std::string>());
      }
    }
    command.scripted = !script.statuses.empty();
    command.statuses.assign(script.statuses.begin(), script.statuses.end());
    index = commands_.size();
    commands_.push_back(std::move(command));
    bodies_.push_back(body);
    if (script.accept) {
      server_.handle("GET", std::string(kCreatePath) + "/" + commands_[index].id,
                     [this, index](const RecordedRequest&) { return status_reply(index); });
      return *script.accept;
    }
  }
  // Registered before the 201 is returned, so a client that polls at once finds the route.
  server_.handle("GET", std::string(kCreatePath) + "/" + body["commandId"].get<std::string>(),
                 [this, index](const RecordedRequest&) { return status_reply(index); });
  return FakeReply::json(201, nlohmann::json{{"commandId", body["commandId"]}}.dump());
}

FakeReply AllegroPickupFake::status_reply(std::size_t index) {
  std::function<void(std::size_t)> hook;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock but called without it, since the hook may call methods that take the
    // same non-recursive mutex. The command is read afterwards, so a finish_command inside the
    // hook decides this very reply.
    hook = before_status_;
  }
  if (hook) hook(index);
  std::lock_guard lock(mutex_);
  Command& command = commands_[index];
  FakeReply reply;
  if (!command.scripted) {
    reply = default_status(command);
  } else {
    reply = command.statuses.front();
    // Keeps the last reply: statuses A, B give A, B, B. The queue can't be empty here, as
    // `scripted` is set only along with at least one status.
    if (command.statuses.size() > 1) command.statuses.pop_front();
  }
  auto status = nlohmann::json::parse(reply.body, nullptr, false);
  if (reply.status >= 200 && reply.status <= 299 && status.is_object() && status.value("status", "") == "SUCCESS") {
    command.confirmed = true;
  }
  return reply;
}

// Runs with the mutex held by status_reply. Groups are read at poll time, so a require_separate
// made after the create still counts.
FakeReply AllegroPickupFake::default_status(Command& command) {
  if (command.polls++ == 0) return FakeReply::json(200, R"({"status":"IN_PROGRESS"})");
  // Groups the command touches; more than one needs separate pickups.
  std::vector<std::vector<std::string>> touched;
  std::set<std::string> requested(command.shipment_ids.begin(), command.shipment_ids.end());
  for (const auto& group : separate_) {
    std::vector<std::string> named;
    for (const auto& id : group) {
      if (requested.contains(id)) named.push_back(id);
    }
    if (!named.empty()) touched.push_back(std::move(named));
  }
  // Order follows the groups, not the request: groups {S1,S2} and {S3} with a command for S3, S1
  // give "S1||S3". Shipments in no group are left out of the details.
  if (touched.size() > 1) {
    std::string details = "Shipments must be picked up separately : ";
    for (std::size_t g = 0; g < touched.size(); ++g) {
      if (g) details += "||";
      for (std::size_t i = 0; i < touched[g].size(); ++i) details += (i ? "," : "") + touched[g][i];
    }
    nlohmann::json reply = {
        {"status", "ERROR"},
        {"errors", {{{"code", "REQUIRES_SEPARATE_PICKUPS"}, {"message", "separate"}, {"details", details}}}}};
    return FakeReply::json(200, reply.dump());
  }
  // Assigned once, so later polls repeat the same id. An ERROR takes no number: if the first
  // command ends so, the second still gets PICKUP-1.
  if (command.pickup_id.empty()) command.pickup_id = "PICKUP-" + std::to_string(next_pickup_++);
  return FakeReply::json(200, nlohmann::json{{"status", "SUCCESS"}, {"pickupId", command.pickup_id}}.dump());
}

}  // namespace kx::fakes
