// fakes/stock_push_fake.cpp
#include "fakes/stock_push_fake.h"

namespace kx::fakes {
namespace {

constexpr std::string_view kCommands = "/sale/offer-quantity-change-commands/";
constexpr std::string_view kProducts = "/products/";

// The path as sent, without the query (the server decodes `path`).
std::string sent_path(const RecordedRequest& request) { return request.target.substr(0, request.target.find('?')); }

}  // namespace

// ---- Allegro ---------------------------------------------------------------

AllegroQuantityCommandFake::AllegroQuantityCommandFake(AllegroFake& allegro) {
  allegro.server().handle_prefix("PUT", std::string(kCommands),
                                 [this](const RecordedRequest& request) { return take(request); });
}

void AllegroQuantityCommandFake::enqueue_reply(FakeReply reply) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(reply));
}

std::vector<AllegroQuantityCommandFake::Command> AllegroQuantityCommandFake::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

// Walks the commands in the order received, so a later one overwrites: an offer set to 5 and then
// to 3 is reported as 3. Commands whose value is not an integer are passed over.
std::map<std::string, std::int64_t> AllegroQuantityCommandFake::quantities() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::int64_t> quantities;
  for (const auto& command : commands_) {
    const auto& value = command.body["modification"]["value"];
    if (!value.is_number_integer()) continue;
    for (const auto& criteria : command.body["offerCriteria"])
      for (const auto& offer : criteria["offers"])
        if (offer.contains("id") && offer["id"].is_string()) quantities[offer["id"]] = value.get<std::int64_t>();
  }
  return quantities;
}

void AllegroQuantityCommandFake::clear() {
  std::lock_guard lock(mutex_);
  queued_.clear();
  commands_.clear();
}

FakeReply AllegroQuantityCommandFake::take(const RecordedRequest& request) {
  const std::string id = request.path.substr(kCommands.size());
  std::string token = request.header("Authorization").value_or("");
  // Seven characters are "Bearer " with its space. A header with another scheme is recorded whole,
  // a missing one as an empty token.
  if (token.starts_with("Bearer ")) token.erase(0, 7);
  auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  std::lock_guard lock(mutex_);
  // A refused body is neither recorded nor uses up a scripted reply.
  if (!body.is_object()) return FakeReply::json(400, R"({"errors":[{"message":"body is not an object"}]})");
  // Recorded before body is indexed below: operator[] on a non-const object adds a missing member
  // as null, and the log must keep the body as sent.
  commands_.push_back(Command{id, token, body});
  if (!queued_.empty()) {
    FakeReply reply = std::move(queued_.front());
    queued_.pop_front();
    return reply;
  }
  std::size_t offers = 0;
  // Two criteria with 2 and 1 offers give a total of 3; a body without "offerCriteria" gives 0.
  for (const auto& criteria : body["offerCriteria"]) offers += criteria["offers"].size();
  const nlohmann::json status = {
      {"id", id},
      {"createdAt", "2026-12-17T10:00:00.000Z"},
      {"completedAt", nullptr},
      {"taskCount", {{"total", offers}, {"success", 0}, {"failed", 0}}},
  };
  return FakeReply::json(201, status.dump());
}

// ---- Erli --------------------------------------------------------------------

ErliStockChangeFake::ErliStockChangeFake(ErliFake& erli, LoopbackServer::Handler other_changes)
    : erli_(erli), other_changes_(std::move(other_changes)) {
  erli_.server().handle_prefix("PATCH", std::string(kProducts),
                               [this](const RecordedRequest& request) { return take(request); });
}

// The key must be the decoded product id, since take() looks the queue up by the decoded path.
void ErliStockChangeFake::enqueue_reply(const std::string& product_id, FakeReply reply) {
  std::lock_guard lock(mutex_);
  queued_[product_id].push_back(std::move(reply));
}

std::vector<ErliStockChangeFake::Change> ErliStockChangeFake::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

// Built from the log, so it can differ from the shop's own product when a scripted reply kept the
// change from being applied.
std::map<std::string, std::int64_t> ErliStockChangeFake::stocks() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::int64_t> stocks;
  for (const auto& change : changes_)
    if (change.body["stock"].is_number_integer()) stocks[change.product_id] = change.body["stock"].get<std::int64_t>();
  return stocks;
}

// Forgets the log and the scripted replies; stock already written to the shop's products stays.
void ErliStockChangeFake::clear() {
  std::lock_guard lock(mutex_);
  queued_.clear();
  changes_.clear();
}

FakeReply ErliStockChangeFake::take(const RecordedRequest& request) {
  auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  // {"stock":5} is handled here, while {"stock":5,"name":"x"} and a body that does not parse are
  // not.
  const bool stock_only = body.is_object() && body.size() == 1 && body.contains("stock");
  if (!stock_only) {
    // Passed on before the key check and without being recorded, so the other handler sees the
    // request untouched and decides about the key itself.
    if (other_changes_) return other_changes_(request);
    return FakeReply::json(400, R"({"message":"only stock can be changed here"})");
  }
  // Checked before recording, so a change without the key leaves no trace and keeps the scripted
  // replies queued.
  if (!erli_.authorized(request)) return ErliFake::unauthorized();
  const std::string id = request.path.substr(kProducts.size());
  {
    std::lock_guard lock(mutex_);
    changes_.push_back(Change{id, sent_path(request), body});
    // find() avoids creating an empty queue for each product seen. Returning here skips the stock
    // update below, so a scripted failure leaves the product as it was.
    if (auto queued = queued_.find(id); queued != queued_.end() && !queued->second.empty()) {
      FakeReply reply = std::move(queued->second.front());
      queued->second.pop_front();
      return reply;
    }
  }
  // Taken: a product the shop holds shows its new stock from now on.
  erli_.change_product(id, [&body](nlohmann::json& product) { product["stock"] = body["stock"]; });
  return FakeReply::json(202, "{}");
}

}  // namespace kx::fakes
