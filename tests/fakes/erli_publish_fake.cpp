// fakes/erli_publish_fake.cpp
#include "fakes/erli_publish_fake.h"

#include "fakes/allegro_fake.h"

namespace kx::fakes {
namespace {

constexpr std::string_view kProducts = "/products/";

// The id of the path, decoded (%XX).
std::string product_id(const RecordedRequest& request) {
  const std::string encoded = request.path.substr(kProducts.size());
  auto decoded = query_of("?id=" + encoded);
  auto found = decoded.find("id");
  return found == decoded.end() ? encoded : found->second;
}

}  // namespace

ErliPublishFake::ErliPublishFake(ErliFake& erli) : erli_(erli) {
  erli_.server().handle_prefix("POST", std::string(kProducts), [this](const RecordedRequest& r) { return create(r); });
  erli_.server().handle_prefix("PATCH", std::string(kProducts), [this](const RecordedRequest& r) { return change(r); });
}

// Goes straight to the shop even while reads lag, and overwrites any "externalId" given.
void ErliPublishFake::put_product(const std::string& id, nlohmann::json product) {
  product["externalId"] = id;
  erli_.put_product(id, std::move(product));
}

void ErliPublishFake::lag_reads() {
  std::lock_guard lock(mutex_);
  lagging_ = true;
}

void ErliPublishFake::catch_up_reads() {
  std::map<std::string, nlohmann::json> unread;
  {
    std::lock_guard lock(mutex_);
    lagging_ = false;
    // Taken out under the lock and stored after it is released; without waiting products this does
    // nothing.
    unread.swap(unread_);
  }
  for (auto& [id, product] : unread) erli_.put_product(id, std::move(product));
}

void ErliPublishFake::on_create_accepted(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  on_accepted_ = std::move(hook);
}

std::size_t ErliPublishFake::products_created() const {
  std::lock_guard lock(mutex_);
  return created_.size();
}
std::vector<std::string> ErliPublishFake::created_ids() const {
  std::lock_guard lock(mutex_);
  return created_;
}
std::vector<nlohmann::json> ErliPublishFake::create_bodies() const {
  std::lock_guard lock(mutex_);
  return create_bodies_;
}
std::vector<nlohmann::json> ErliPublishFake::change_bodies() const {
  std::lock_guard lock(mutex_);
  return change_bodies_;
}

FakeReply ErliPublishFake::create(const RecordedRequest& request) {
  if (!erli_.authorized(request)) return ErliFake::unauthorized();
  auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return FakeReply::json(400, R"({"message":"body is not an object"})");
  const std::string id = product_id(request);
  std::function<void(const std::string&)> hook;
  {
    // Under the lock, so two creates of one id make one product.
    std::lock_guard lock(mutex_);
    // Logged before the duplicate check, so refused creates appear here but not in created_.
    create_bodies_.push_back(body);
    // A waiting product counts as existing, so a repeated create gets 409 even though a read still
    // answers 404.
    if (unread_.contains(id) || erli_.product_of(id))
      return FakeReply::json(409, R"({"message":"Product already exists"})");
    nlohmann::json product = body;
    product["externalId"] = id;
    created_.push_back(id);
    // Copied under the lock and called after it, so the hook may use this object, for instance to
    // catch up reads. It runs before the 202 is returned.
    hook = on_accepted_;
    if (lagging_)
      unread_[id] = std::move(product);
    else
      erli_.put_product(id, std::move(product));
  }
  if (hook) hook(id);
  return FakeReply::json(202, "{}");
}

FakeReply ErliPublishFake::change(const RecordedRequest& request) {
  if (!erli_.authorized(request)) return ErliFake::unauthorized();
  auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return FakeReply::json(400, R"({"message":"body is not an object"})");
  const std::string id = product_id(request);
  // Replaces whole top-level members without merging deeper: {"stock":{"a":5}} over
  // {"stock":{"a":1,"b":2}} leaves just "a". Members not named stay, and a null is stored as null.
  const auto apply = [&body](nlohmann::json& product) {
    for (const auto& [key, value] : body.items()) product[key] = value;
  };
  {
    std::lock_guard lock(mutex_);
    change_bodies_.push_back(body);
    // Held but not served yet: changed where it waits.
    if (auto waiting = unread_.find(id); waiting != unread_.end()) {
      apply(waiting->second);
      return FakeReply::json(202, "{}");
    }
  }
  // Reached when nothing waits under this id. The body has been logged by now, even if the answer
  // is 404.
  if (!erli_.change_product(id, apply)) return FakeReply::json(404, R"({"message":"Product not found"})");
  return FakeReply::json(202, "{}");
}

}  // namespace kx::fakes
