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

void ErliPublishFake::put_product(const std::string& id, nlohmann::json product) {
  product["externalId"] = id;
  erli_.put_product(id, std::move(product));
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
  // Under the lock, so two creates of one id make one product.
  std::lock_guard lock(mutex_);
  create_bodies_.push_back(body);
  if (erli_.product_of(id)) return FakeReply::json(409, R"({"message":"Product already exists"})");
  nlohmann::json product = body;
  product["externalId"] = id;
  erli_.put_product(id, std::move(product));
  created_.push_back(id);
  return FakeReply::json(202, "{}");
}

FakeReply ErliPublishFake::change(const RecordedRequest& request) {
  if (!erli_.authorized(request)) return ErliFake::unauthorized();
  auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object()) return FakeReply::json(400, R"({"message":"body is not an object"})");
  const std::string id = product_id(request);
  {
    std::lock_guard lock(mutex_);
    change_bodies_.push_back(body);
  }
  const bool held = erli_.change_product(id, [&body](nlohmann::json& product) {
    for (const auto& [key, value] : body.items()) product[key] = value;
  });
  if (!held) return FakeReply::json(404, R"({"message":"Product not found"})");
  return FakeReply::json(202, "{}");
}

}  // namespace kx::fakes
