// fakes/inpost_publish_fake.cpp
#include "fakes/inpost_publish_fake.h"

#include <cstdio>
#include <memory>

#include "fakes/allegro_fake.h"

namespace kx::fakes {
namespace {

// Keeps offers, scripted create steps and logs of requests under one mutex, and registers loopback
// routes as offers come to exist. A create takes the next step, stores an offer unless the step
// rejects it or its command fails, registers that offer's routes, calls the hook, and last
// registers the command route that the answer names. Put and created offers share the same kind of
// routes, but putting an offer does not add it to the listing. An organisation's creates are
// answered only after serve_organization. The mutex is released before routes are registered or
// the hook runs.
std::string offers_path(const std::string& base, const std::string& org) {
  return base + "/v1/organizations/" + org + "/offers";
}

// The file name of the multipart part "file".
std::string part_file_name(const RecordedRequest& request) {
  // A "file" part with no content is passed over, and a part without a file name gives an empty
  // name; the attachment route answers 400 to both.
  for (const auto& part : request.form_parts)
    if (part.name == "file" && !part.content.empty()) return part.file_name;
  return {};
}

}  // namespace

InpostPublishFake::InpostPublishFake(InpostMerchantFake& merchant, std::string base)
    : merchant_(merchant), server_(merchant.server()), base_(std::move(base)) {}

void InpostPublishFake::serve_organization(const std::string& org) {
  server_.handle("POST", offers_path(base_, org),
                 [this, org](const RecordedRequest& request) { return create(org, request); });
}

// Adds to the steps still waiting. One is used up per create whose body is an object; with none
// left a create gets the default step: accepted, offer named, command completed at the first poll.
void InpostPublishFake::script_create(std::vector<InpostCreateStep> steps) {
  std::lock_guard lock(mutex_);
  for (auto& step : steps) steps_.push_back(step);
}

void InpostPublishFake::on_create_accepted(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  on_accepted_ = std::move(hook);
}

void InpostPublishFake::seed_listing(const std::string& org, std::size_t count) {
  std::lock_guard lock(mutex_);
  auto& list = fillers_[org];
  for (std::size_t n = 0; n < count; ++n) {
    // Numbering goes on from the fillers already there, per organisation: seeding 2 and then 1
    // gives other-1, other-2 and other-3.
    const std::string id = "other-" + std::to_string(list.size() + 1);
    list.push_back({{"id", id},
                    {"externalId", "REF-" + id},
                    {"status", "PUBLISHED"},
                    {"product", {{"name", "Cudza oferta " + id}}}});
  }
}

void InpostPublishFake::put_offer(const std::string& org, const std::string& id, nlohmann::json offer) {
  offer["id"] = id;
  {
    std::lock_guard lock(mutex_);
    // Offers are keyed by id alone, so ids must differ between organisations too. Putting an id
    // again replaces the whole entry and empties its list of uploaded files.
    offers_[id] = Offer{org, std::move(offer), {}};
  }
  route_offer(org, id);
}

void InpostPublishFake::put_image(const std::string& name, int missing_times) {
  {
    std::lock_guard lock(mutex_);
    image_misses_[name] = missing_times;
  }
  server_.handle("GET", "/images/" + name, [this, name](const RecordedRequest&) {
    std::lock_guard lock(mutex_);
    // With missing_times 2 the first two requests answer 404 and the later ones 200. Putting the
    // image again sets a new count.
    if (image_misses_[name] > 0) {
      --image_misses_[name];
      return FakeReply{404, {}, "", "text/plain"};
    }
    // The body opens with the bytes a JPEG starts with, and the name after them makes each image's
    // content differ.
    return FakeReply{200, {}, "\xFF\xD8\xFF\xE0 image " + name, "image/jpeg"};
  });
}

std::string InpostPublishFake::image_url(const std::string& name) const {
  return server_.base_url() + "/images/" + name;
}

std::size_t InpostPublishFake::offers_created() const {
  std::lock_guard lock(mutex_);
  return created_.size();
}
std::vector<nlohmann::json> InpostPublishFake::create_bodies() const {
  std::lock_guard lock(mutex_);
  return create_bodies_;
}
std::vector<nlohmann::json> InpostPublishFake::patch_bodies() const {
  std::lock_guard lock(mutex_);
  return patch_bodies_;
}
std::vector<std::string> InpostPublishFake::actions() const {
  std::lock_guard lock(mutex_);
  return actions_;
}
std::vector<std::string> InpostPublishFake::uploaded_files(const std::string& offer_id) const {
  std::lock_guard lock(mutex_);
  auto found = offers_.find(offer_id);
  return found == offers_.end() ? std::vector<std::string>{} : found->second.files;
}
std::vector<std::string> InpostPublishFake::listing_offsets() const {
  std::lock_guard lock(mutex_);
  return offsets_;
}
std::vector<nlohmann::json> InpostPublishFake::created_offers(const std::string& org) const {
  std::lock_guard lock(mutex_);
  std::vector<nlohmann::json> documents;
  // Walks created_ because the map sorts by id as text, where inp-10 comes before inp-2.
  for (const auto& id : created_)
    if (auto found = offers_.find(id); found != offers_.end() && found->second.org == org && !unlisted_.contains(id))
      documents.push_back(found->second.document);
  return documents;
}

// Locks mutex_ for the number, so the caller must not hold it. The route exists by the time the id
// is returned, so a client can poll as soon as it reads the answer.
std::string InpostPublishFake::command(const std::string& org, const InpostCreateStep& step) {
  int number;
  {
    std::lock_guard lock(mutex_);
    number = ++commands_;
  }
  const std::string id = "cmd-" + std::to_string(number);
  // The count lives on the heap so that copies of the handler share it. With command_polls 2, two
  // polls answer IN_PROGRESS and each later one gives the same final status.
  auto left = std::make_shared<int>(step.command_polls);
  const bool fails = step.command_fails;
  server_.handle("GET", offers_path(base_, org) + "/commands/" + id, [left, fails](const RecordedRequest&) {
    if (*left > 0) {
      --*left;
      return FakeReply::json(200, R"({"status":"IN_PROGRESS"})");
    }
    if (fails) return FakeReply::json(200, R"({"status":"FAILED","message":"Oferta odrzucona"})");
    return FakeReply::json(200, R"({"status":"COMPLETED"})");
  });
  return id;
}

// The entry must be in offers_ already: the handlers look it up by id with operator[], which would
// otherwise make an empty one.
void InpostPublishFake::route_offer(const std::string& org, const std::string& id) {
  const std::string path = offers_path(base_, org) + "/" + id;
  server_.handle("GET", path, [this, id](const RecordedRequest&) {
    std::lock_guard lock(mutex_);
    return FakeReply::json(200, nlohmann::json{{"offer", offers_[id].document}}.dump());
  });
  server_.handle("PATCH", path, [this, id](const RecordedRequest& request) {
    auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object()) return FakeReply::json(400, R"({"message":"body is not an object"})");
    std::lock_guard lock(mutex_);
    // The log gets the patch as sent, before it is merged and the change time overwritten.
    patch_bodies_.push_back(body);
    offers_[id].document.merge_patch(body);
    char stamp[40];
    // Counting up first makes the first patch 12:00:01, later than the 12:00:00 a create writes.
    // The count is shared by all offers, and its seconds wrap at 60.
    std::snprintf(stamp, sizeof stamp, "2026-03-01T12:00:%02d.000Z", ++stamps_ % 60);
    offers_[id].document["updatedAt"] = stamp;
    return FakeReply::json(200, "{}");
  });
  for (const char* action : {"close", "reopen"}) {
    server_.handle("POST", path + "/" + action, [this, id, action = std::string(action)](const RecordedRequest&) {
      std::lock_guard lock(mutex_);
      actions_.push_back(id + " " + action);
      // Unlike a patch, this leaves "updatedAt" as it was.
      offers_[id].document["status"] = action == "close" ? "CLOSED" : "PUBLISHED";
      return FakeReply::json(200, "{}");
    });
  }
  server_.handle("POST", path + "/attachments", [this, id](const RecordedRequest& request) {
    const std::string name = part_file_name(request);
    if (name.empty()) return FakeReply::json(400, R"({"message":"part file missing"})");
    std::lock_guard lock(mutex_);
    offers_[id].files.push_back(name);
    return FakeReply::json(200, "{}");
  });
  server_.handle("GET", path + "/attachments", [this, id](const RecordedRequest&) {
    std::lock_guard lock(mutex_);
    nlohmann::json data = nlohmann::json::array();
    for (const auto& file : offers_[id].files)
      data.push_back({{"fileName", file}, {"url", "https://img.inpost.example/" + id + "/" + file}});
    return FakeReply::json(200, nlohmann::json{{"data", data}}.dump());
  });
}

// The lock is taken in two short blocks, since the hook may call back into this object and command
// locks for itself.
FakeReply InpostPublishFake::create(const std::string& org, const RecordedRequest& request) {
  auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return FakeReply::json(400, R"({"message":"body is not an object"})");
  InpostCreateStep step;
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    if (!steps_.empty()) {
      step = steps_.front();
      steps_.pop_front();
    }
    // Logged before the rejection, so create_bodies can hold more entries than offers_created
    // counts. A body that is not an object is neither logged nor uses a step.
    create_bodies_.push_back(body);
    if (step.rejected) return FakeReply::json(422, R"({"message":"Brak kategorii produktu"})");
    hook = on_accepted_;
  }
  std::string id;
  // A failing command leaves id empty: nothing is stored or routed and the hook is not called, yet
  // the answer is still 202 with a command to poll.
  if (!step.command_fails) {
    std::lock_guard lock(mutex_);
    // The number counts creates across organisations: after inp-1 and inp-2 the next is inp-3,
    // whoever sends it.
    id = "inp-" + std::to_string(created_.size() + 1);
    created_.push_back(id);
    if (lagging_) unlisted_.insert(id);
    nlohmann::json document = body;
    document["id"] = id;
    document["status"] = "PUBLISHED";
    document["updatedAt"] = "2026-03-01T12:00:00.000Z";
    offers_[id] = Offer{org, std::move(document), {}};
  }
  if (!id.empty()) route_offer(org, id);
  // The offer's routes come first, so the hook can already read or change the offer over HTTP
  // while the create is still unanswered.
  if (!id.empty() && hook) hook(id);
  nlohmann::json answer = {{"commandId", command(org, step)}};
  // Without "offerId" the client has to find the new offer another way, such as through the
  // listing.
  if (step.names_offer && !id.empty()) answer["offerId"] = id;
  return FakeReply::json(202, answer.dump());
}

FakeReply InpostPublishFake::listing_reply(const std::string& org, const RecordedRequest& request) {
  const auto query = query_of(request.target);
  std::size_t limit = 30, offset = 0;
  // The values must be numbers, since std::stoul throws on other text.
  if (auto found = query.find("limit"); found != query.end()) limit = std::stoul(found->second);
  if (auto found = query.find("offset"); found != query.end()) offset = std::stoul(found->second);
  std::lock_guard lock(mutex_);
  // Logs the offset in use, so a request without one is recorded as "0".
  offsets_.push_back(std::to_string(offset));
  std::vector<nlohmann::json> all = fillers_[org];
  for (const auto& id : created_)
    if (offers_[id].org == org && !unlisted_.contains(id)) all.push_back(offers_[id].document);
  nlohmann::json data = nlohmann::json::array();
  // With 32 fillers and one created offer, limit 30 and offset 30 give other-31, other-32 and the
  // created one. An offset past the end gives an empty list.
  for (std::size_t n = offset; n < all.size() && n < offset + limit; ++n) data.push_back({{"offer", all[n]}});
  return FakeReply::json(200, nlohmann::json{{"data", data}}.dump());
}

// Offers created earlier stay listed; create marks only those made while this is on.
void InpostPublishFake::lag_listing() {
  std::lock_guard lock(mutex_);
  lagging_ = true;
}

void InpostPublishFake::catch_up_listing() {
  std::lock_guard lock(mutex_);
  lagging_ = false;
  // Forgetting the marks makes the held-back offers appear at once, in the order they were
  // created.
  unlisted_.clear();
}

void InpostPublishFake::serve_listing(const std::string& org) {
  server_.handle("GET", offers_path(base_, org),
                 [this, org](const RecordedRequest& request) { return listing_reply(org, request); });
}

}  // namespace kx::fakes
