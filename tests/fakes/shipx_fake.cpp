// fakes/shipx_fake.cpp
#include "fakes/shipx_fake.h"

#include "fakes/label_pdf.h"

#include <cstdio>
#include <utility>

#include "fakes/allegro_fake.h"

namespace kx::fakes {

// Answers ShipX requests from an in-memory map of shipments. The constructor registers the
// organisation routes; each accepted create stores a shipment and then adds that shipment's own
// poll and label routes, so a shipment can be polled only after its create. Polls drive the state:
// they count up on the stored shipment, and poll and lookup both work out the status from that
// count. Every handler goes through the token check first, and one mutex guards the shipments and
// the settings.
ShipxFake::ShipxFake(std::string token, std::int64_t organization_id, std::string organization_name)
    : token_(std::move(token)), organization_id_(organization_id) {
  // The extra braces around the id and name make "items" an array holding one object; without them
  // it would be a plain object.
  nlohmann::json organisations = {{"items", {{{"id", organization_id}, {"name", organization_name}}}}, {"count", 1}};
  // The document is captured by value because the local ends with the constructor while the
  // handler goes on being called.
  server_.handle("GET", "/v1/organizations", [this, organisations](const RecordedRequest& request) {
    return guarded(request, [&] { return FakeReply::json(200, organisations.dump()); });
  });
  server_.handle("POST", create_path(),
                 [this](const RecordedRequest& request) { return guarded(request, [&] { return create(request); }); });
  server_.handle("GET", create_path(),
                 [this](const RecordedRequest& request) { return guarded(request, [&] { return lookup(request); }); });
}

std::string ShipxFake::create_path() const {
  return "/v1/organizations/" + std::to_string(organization_id_) + "/shipments";
}

// The count is compared at each poll and lookup, so a new value also changes what shipments
// already created answer.
void ShipxFake::set_polls_until_ready(int polls) {
  std::lock_guard lock(mutex_);
  polls_until_ready_ = polls;
}
void ShipxFake::set_final_status(std::string status) {
  std::lock_guard lock(mutex_);
  final_status_ = std::move(status);
}
void ShipxFake::set_assign_tracking(bool assign) {
  std::lock_guard lock(mutex_);
  assign_tracking_ = assign;
}
void ShipxFake::on_create(std::function<void(const Shipment&)> hook) {
  std::lock_guard lock(mutex_);
  on_create_ = std::move(hook);
}

// Copies taken under the lock, in ascending id, which is creation order; later polls do not change
// them.
std::vector<ShipxFake::Shipment> ShipxFake::shipments() const {
  std::lock_guard lock(mutex_);
  std::vector<Shipment> all;
  for (const auto& [id, shipment] : shipments_) all.push_back(shipment);
  return all;
}

// The handler's work runs only after the token matches, so a refused request creates nothing and
// counts no poll. A request without the header is refused as well.
FakeReply ShipxFake::guarded(const RecordedRequest& request, const std::function<FakeReply()>& reply) const {
  if (request.header("Authorization") != "Bearer " + token_)
    return FakeReply::json(401, R"({"status":401,"error":"token_invalid","message":"Token is missing or invalid."})");
  return reply();
}

FakeReply ShipxFake::create(const RecordedRequest& request) {
  // With exceptions off, a broken body parses to a discarded value and is answered 400 rather than
  // throwing inside the handler.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("receiver") || !body.contains("parcels"))
    return FakeReply::json(400, R"({"status":400,"error":"validation_failed","details":{}})");
  Shipment shipment;
  std::function<void(const Shipment&)> hook;
  {
    std::lock_guard lock(mutex_);
    shipment.id = next_id_++;
    shipment.body = body;
    shipment.reference = body.value("reference", "");
    shipments_[shipment.id] = shipment;
    // The hook is copied out so that it runs after the lock is released: a hook calling
    // shipments() or a setter would otherwise deadlock on this non-recursive mutex.
    hook = on_create_;
  }
  // The routes must exist before the reply goes out, since a client may poll the id as soon as it
  // reads it.
  route_shipment(shipment.id);
  if (hook) hook(shipment);
  nlohmann::json reply = {{"id", shipment.id},
                          {"status", "created"},
                          {"tracking_number", nullptr},
                          {"service", body.value("service", "")},
                          {"reference", shipment.reference}};
  return FakeReply::json(201, reply.dump());
}

FakeReply ShipxFake::poll(std::int64_t id) {
  std::lock_guard lock(mutex_);
  auto found = shipments_.find(id);
  if (found == shipments_.end()) return FakeReply::json(404, R"({"status":404,"error":"resource_not_found"})");
  Shipment& shipment = found->second;
  ++shipment.polls;
  // The poll is counted before the comparison. With polls_until_ready_ at 1, the first poll gives
  // 1 > 1, still "created", and the second 2 > 1, the final status; with 0 the first poll is
  // already final.
  const bool done = shipment.polls > polls_until_ready_;
  std::string status = done ? final_status_ : "created";
  // Assigned once and then kept, so repeated polls show the same number; any final status other
  // than "confirmed" assigns none. Shipment 700001 gets "6", 100000000000700001 and "00", 21
  // digits.
  if (done && final_status_ == "confirmed" && assign_tracking_ && !shipment.tracking_number)
    shipment.tracking_number = "6" + std::to_string(100000000000000000LL + id) + "00";
  nlohmann::json reply = {{"id", id}, {"status", status}, {"service", shipment.body.value("service", "")}};
  reply["tracking_number"] = shipment.tracking_number ? nlohmann::json(*shipment.tracking_number) : nlohmann::json();
  // The shipment as ordered: its parties and reference, as ShipX shows them.
  for (const char* member : {"sender", "receiver", "reference"})
    if (auto given = shipment.body.find(member); given != shipment.body.end()) reply[member] = *given;
  return FakeReply::json(200, reply.dump());
}

// Reads the state without counting a poll or assigning a tracking number, so a shipment not polled
// yet is listed as "created" even with polls_until_ready_ at 0. Without a "reference" in the query
// every shipment is listed.
FakeReply ShipxFake::lookup(const RecordedRequest& request) {
  auto query = query_of(request.target);
  auto reference = query.find("reference");
  nlohmann::json items = nlohmann::json::array();
  std::lock_guard lock(mutex_);
  for (const auto& [id, shipment] : shipments_) {
    if (reference != query.end() && shipment.reference != reference->second) continue;
    nlohmann::json item = {{"id", id}, {"status", shipment.polls > polls_until_ready_ ? final_status_ : "created"}};
    item["tracking_number"] = shipment.tracking_number ? nlohmann::json(*shipment.tracking_number) : nlohmann::json();
    items.push_back(item);
  }
  return FakeReply::json(200, nlohmann::json{{"items", items}, {"count", items.size()}}.dump());
}

void ShipxFake::route_shipment(std::int64_t id) {
  const std::string path = "/v1/shipments/" + std::to_string(id);
  server_.handle("GET", path,
                 [this, id](const RecordedRequest& request) { return guarded(request, [&] { return poll(id); }); });
  // The label is served whatever the shipment's status, and fetching it does not count as a poll.
  server_.handle("GET", path + "/label", [this, id](const RecordedRequest& request) {
    return guarded(request, [&] {
      FakeReply reply{200, {}, label_pdf("ShipX " + std::to_string(id)), "application/pdf"};
      return reply;
    });
  });
}

}  // namespace kx::fakes
