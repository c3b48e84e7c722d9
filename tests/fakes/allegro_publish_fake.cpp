// fakes/allegro_publish_fake.cpp
#include "fakes/allegro_publish_fake.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace kx::fakes {
namespace {

// Plays the publishing side of a marketplace by keeping the AllegroFake's offer documents and the
// copies in listed_, which the listing reads, in step. A create or change takes its scripted step
// under the mutex, stores the resulting document in both places, then shapes the answer by the
// step's kind. An Accepted step also registers an operation route, but the document is stored
// already, so polling moves only counters. Handlers capture `this`, so the object must outlive the
// server's use of them.
constexpr std::string_view kOffers = "/sale/product-offers";

FakeReply errors_reply(int status, const nlohmann::json& errors) {
  return FakeReply::json(status, nlohmann::json{{"errors", errors}}.dump());
}

// A 202 whose Location names an operation that answers 202 `left` more times.
FakeReply accepted(const std::string& location, const std::string& retry_after, std::string body) {
  FakeReply reply = FakeReply::json(202, std::move(body));
  reply.headers = {{"Location", location}, {"Retry-After", retry_after}};
  return reply;
}

// The bearer token of a request (empty without one).
std::string bearer_of(const RecordedRequest& request) {
  const std::string header = request.header("Authorization").value_or("");
  // The scheme is matched with its case and the space: "Bearer abc" gives "abc", "bearer abc" an
  // empty token.
  return header.starts_with("Bearer ") ? header.substr(7) : std::string();
}

}  // namespace

AllegroPublishFake::AllegroPublishFake(AllegroFake& allegro) : allegro_(allegro), server_(allegro.server()) {
  server_.handle("POST", std::string(kOffers), [this](const RecordedRequest& request) { return create(request); });
  // Any offer the account holds can be changed, not only those made or put
  // here: the ones its listing shows too.
  const std::string prefix = std::string(kOffers) + "/";
  server_.handle_prefix("PATCH", prefix, [this, prefix](const RecordedRequest& request) {
    const std::string id = request.path.substr(prefix.size());
    // Refuses an empty id, a deeper path such as "7/operations", and an offer the AllegroFake does
    // not serve for this request. As this comes before change, such a PATCH uses up no step and is
    // not recorded.
    if (id.empty() || id.find('/') != std::string::npos || !allegro_.offer_as_served(request, id))
      return errors_reply(
          404, {{{"code", "NOT_FOUND"}, {"message", "Offer not found"}, {"userMessage", "Nie znaleziono oferty."}}});
    return change(id, request);
  });
}

void AllegroPublishFake::script_create(std::vector<PublishStep> steps) {
  std::lock_guard lock(mutex_);
  for (auto& step : steps) creates_.push_back(std::move(step));
}

void AllegroPublishFake::script_change(std::vector<PublishStep> steps) {
  std::lock_guard lock(mutex_);
  for (auto& step : steps) changes_.push_back(std::move(step));
}

void AllegroPublishFake::on_create_accepted(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  on_accepted_ = std::move(hook);
}

void AllegroPublishFake::set_shipping_rates(const std::string& token, std::vector<std::string> ids) {
  std::lock_guard lock(mutex_);
  rates_[token] = std::move(ids);
}

void AllegroPublishFake::put_offer(const std::string& id, nlohmann::json document) {
  document["id"] = id;
  {
    std::lock_guard lock(mutex_);
    // Listed even while the listing lags, since unlisted_ takes ids from create alone.
    listed_[id] = document;
  }
  allegro_.set_offer(id, std::move(document));
  route_offer(id);
}

std::size_t AllegroPublishFake::offers_created() const {
  std::lock_guard lock(mutex_);
  return created_.size();
}
std::vector<std::string> AllegroPublishFake::created_ids() const {
  std::lock_guard lock(mutex_);
  return created_;
}
std::vector<nlohmann::json> AllegroPublishFake::create_bodies() const {
  std::lock_guard lock(mutex_);
  return create_bodies_;
}
std::vector<nlohmann::json> AllegroPublishFake::change_bodies() const {
  std::lock_guard lock(mutex_);
  return change_bodies_;
}
std::size_t AllegroPublishFake::operation_polls() const {
  std::lock_guard lock(mutex_);
  return polls_;
}

// Call with the mutex held. The counter is read as seconds past 11:00, so 75 gives 11:01:15, and
// the first 3600 stamps rise without repeating.
std::string AllegroPublishFake::stamp() {
  char text[40];
  std::snprintf(text, sizeof text, "2026-03-01T11:%02d:%02d.000Z", (stamps_ / 60) % 60, stamps_ % 60);
  ++stamps_;
  return text;
}

void AllegroPublishFake::route_offer(const std::string& id) {
  const std::string path = std::string(kOffers) + "/" + id;
  server_.handle("PATCH", path, [this, id](const RecordedRequest& request) { return change(id, request); });
}

FakeReply AllegroPublishFake::create(const RecordedRequest& request) {
  auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return errors_reply(400, {{{"code", "MALFORMED"}, {"message", "body is not an object"}}});
  PublishStep step;
  std::string id, updated;
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    if (!creates_.empty()) {
      step = creates_.front();
      creates_.pop_front();
    }
    // Recorded ahead of both 422 checks, so create_bodies also holds refused bodies, and a step is
    // used up even when the rate check refuses.
    create_bodies_.push_back(body);
    if (step.kind == PublishStep::Kind::Rejected) return errors_reply(422, step.errors);
    // An account without an entry may name any rate. With an entry, a missing or non-string rate
    // becomes "" and is refused unless the list holds "".
    if (auto own = rates_.find(bearer_of(request)); own != rates_.end()) {
      const nlohmann::json::json_pointer rate_path("/delivery/shippingRates/id");
      const std::string rate =
          body.contains(rate_path) && body.at(rate_path).is_string() ? body.at(rate_path).get<std::string>() : "";
      if (std::find(own->second.begin(), own->second.end(), rate) == own->second.end())
        return errors_reply(422, {{{"code", "ShippingRatesNotFoundException"},
                                   {"message", "Shipping rates not found"},
                                   {"userMessage", "Nie znaleziono cennika dostawy o podanym identyfikatorze."}}});
    }
    // Numbered by accepted creates, so a refusal leaves no gap. The id joins unlisted_ before the
    // document reaches listed_, so a lagging listing cannot show it in between.
    id = "pub-" + std::to_string(created_.size() + 1);
    created_.push_back(id);
    if (lagging_) unlisted_.insert(id);
    updated = stamp();
    hook = on_accepted_;
  }
  nlohmann::json document = body;
  // Set after copying the body, so these replace what the client sent under the same names; a
  // publication it sent is kept.
  document["id"] = id;
  document["updatedAt"] = updated;
  document["createdAt"] = updated;
  if (!document.contains("publication")) document["publication"] = {{"status", "INACTIVE"}};
  document["validation"] = {{"errors", nlohmann::json::array()}, {"warnings", nlohmann::json::array()}};
  allegro_.set_offer_as_served(request, id, document);
  {
    std::lock_guard lock(mutex_);
    listed_[id] = document;
  }
  route_offer(id);
  // Called without the lock, so the hook may use this object's methods; by now the document is
  // stored and its PATCH route registered.
  if (hook) hook(id);

  const std::string location = server_.base_url() + std::string(kOffers) + "/" + id;
  // The offer exists whichever case answers. After WithoutId the client has no id from the reply
  // and must find the offer another way, such as the listing.
  switch (step.kind) {
    case PublishStep::Kind::Accepted: {
      int op;
      {
        std::lock_guard lock(mutex_);
        op = ++operations_;
      }
      const std::string path = std::string(kOffers) + "/" + id + "/operations/op-" + std::to_string(op);
      // Shared so that copies of the handler count down together. With polls = 2 the create gets a
      // 202, two GETs get 202 and the third 200; with 0 the first GET gets 200.
      auto left = std::make_shared<int>(step.polls);
      const std::string address = server_.base_url() + path;
      const std::string retry_after = step.retry_after;
      server_.handle("GET", path, [this, left, address, retry_after](const RecordedRequest&) {
        std::lock_guard lock(mutex_);
        ++polls_;
        if (*left > 0) {
          --*left;
          return accepted(address, retry_after, R"({"status":"IN_PROGRESS"})");
        }
        return FakeReply::json(200, R"({"status":"DONE"})");
      });
      return accepted(address, step.retry_after, document.dump());
    }
    case PublishStep::Kind::WithoutLocation: return FakeReply::json(201, document.dump());
    case PublishStep::Kind::WithoutId: return FakeReply::json(201, "{}");
    default: {
      FakeReply reply = FakeReply::json(201, document.dump());
      reply.headers = {{"Location", location}};
      return reply;
    }
  }
}

FakeReply AllegroPublishFake::change(const std::string& id, const RecordedRequest& request) {
  auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return errors_reply(400, {{{"code", "MALFORMED"}, {"message", "body is not an object"}}});
  // Kinds other than Rejected and Accepted all end in the plain 200 below.
  PublishStep step = PublishStep::of(PublishStep::Kind::Changed);
  std::string updated;
  {
    std::lock_guard lock(mutex_);
    if (!changes_.empty()) {
      step = changes_.front();
      changes_.pop_front();
    }
    change_bodies_.push_back(body);
    // A rejected change is recorded but takes no stamp and leaves the document as it was.
    if (step.kind == PublishStep::Kind::Rejected) return errors_reply(422, step.errors);
    updated = stamp();
  }
  nlohmann::json document = allegro_.offer_as_served(request, id).value_or(nlohmann::json{{"id", id}});
  // JSON merge patch: a null removes a member, objects merge and arrays are replaced whole, so
  // {"stock":{"available":3}} keeps the other members of stock. updatedAt is set afterwards so
  // that the body can't override it.
  document.merge_patch(body);
  document["updatedAt"] = updated;
  allegro_.set_offer_as_served(request, id, document);
  {
    std::lock_guard lock(mutex_);
    // An offer held so far by the AllegroFake alone enters the listing with its first change.
    listed_[id] = document;
  }
  if (step.kind == PublishStep::Kind::Accepted) {
    int op;
    {
      std::lock_guard lock(mutex_);
      op = ++operations_;
    }
    const std::string path = std::string(kOffers) + "/" + id + "/operations/op-" + std::to_string(op);
    auto left = std::make_shared<int>(step.polls);
    const std::string address = server_.base_url() + path;
    const std::string retry_after = step.retry_after;
    server_.handle("GET", path, [this, left, address, retry_after](const RecordedRequest&) {
      std::lock_guard lock(mutex_);
      ++polls_;
      if (*left > 0) {
        --*left;
        return accepted(address, retry_after, R"({"status":"IN_PROGRESS"})");
      }
      return FakeReply::json(200, R"({"status":"DONE"})");
    });
    return accepted(address, step.retry_after, document.dump());
  }
  return FakeReply::json(200, document.dump());
}

FakeReply AllegroPublishFake::listing_reply(const RecordedRequest& request) const {
  const auto query = query_of(request.target);
  auto wanted = query.find("external.id");
  nlohmann::json offers = nlohmann::json::array();
  std::lock_guard lock(mutex_);
  // Walks a map, so the order is by id as text: pub-10 comes before pub-2. An offer without a
  // string external id counts as "" and is still listed when no filter is given.
  for (const auto& [id, document] : listed_) {
    if (unlisted_.contains(id)) continue;
    const nlohmann::json::json_pointer pointer("/external/id");
    const std::string external =
        document.contains(pointer) && document.at(pointer).is_string() ? document.at(pointer).get<std::string>() : "";
    if (wanted != query.end() && external != wanted->second) continue;
    offers.push_back({{"id", id}, {"name", document.value("name", "")}, {"external", {{"id", external}}}});
  }
  // Both counts are of the offers in this reply, after filtering; paging parameters in the query
  // have no effect.
  return FakeReply::json(
      200, nlohmann::json{{"offers", offers}, {"count", offers.size()}, {"totalCount", offers.size()}}.dump());
}

void AllegroPublishFake::lag_listing() {
  std::lock_guard lock(mutex_);
  lagging_ = true;
}

// Clearing the flag alone would leave offers created during the lag hidden.
void AllegroPublishFake::catch_up_listing() {
  std::lock_guard lock(mutex_);
  lagging_ = false;
  unlisted_.clear();
}

void AllegroPublishFake::serve_listing() {
  server_.handle("GET", "/sale/offers", [this](const RecordedRequest& request) { return listing_reply(request); });
}

}  // namespace kx::fakes
