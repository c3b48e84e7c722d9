// fakes/allegro_return_money_fake.cpp
//
// See allegro_return_money_fake.h.

#include "fakes/allegro_return_money_fake.h"

#include <stdexcept>
#include <utility>

#include "fakes/allegro_fake.h"

namespace kx::fakes {
namespace {

// Plays the money side of customer returns over HTTP: it takes refunds, commission claims and
// rejections, and keeps what it accepted for a test to read back. The constructor binds one
// handler to each route, and each handler checks the request before it takes mutex_ and touches
// the shared lists. Setters change state that handlers read at request time, so they act on later
// requests. Test hooks are copied under the lock and called after it is released, so a hook may
// call back into the fake.
constexpr std::string_view kClaimsPath = "/order/refund-claims";
constexpr std::string_view kReturnsPrefix = "/order/customer-returns/";

// The extra pair of braces makes "errors" an array holding one object, and the one message serves
// as both "message" and "userMessage".
FakeReply money_error(int status, std::string_view code, std::string_view message) {
  nlohmann::json body = {{"errors", {{{"code", code}, {"message", message}, {"userMessage", message}}}}};
  return FakeReply::json(status, body.dump());
}

}  // namespace

// The handlers capture this, so the fake must stay alive for as long as the server can still
// dispatch requests to them.
AllegroReturnMoneyFake::AllegroReturnMoneyFake(LoopbackServer& server) : server_(server) {
  server_.handle("POST", "/payments/refunds", [this](const RecordedRequest& r) { return refund_reply(r); });
  server_.handle("POST", std::string(kClaimsPath), [this](const RecordedRequest& r) { return claim_reply(r); });
  server_.handle("GET", std::string(kClaimsPath), [this](const RecordedRequest& r) { return claims_list_reply(r); });
  // The added slash separates one claim, as in "/order/refund-claims/claim-1", from the list,
  // which is bound to the exact path.
  server_.handle_prefix("GET", std::string(kClaimsPath) + "/",
                        [this](const RecordedRequest& r) { return claim_status_reply(r); });
  server_.handle_prefix("POST", std::string(kReturnsPrefix),
                        [this](const RecordedRequest& r) { return rejection_reply(r); });
  server_.handle_prefix("GET", std::string(kReturnsPrefix),
                        [this](const RecordedRequest& r) { return return_reply(r); });
}

// Replies already stored in answers_ keep the status they were built with; a repeated command does
// not see the new one.
void AllegroReturnMoneyFake::set_refund_status(std::string status) {
  std::lock_guard lock(mutex_);
  refund_status_ = std::move(status);
}

void AllegroReturnMoneyFake::on_refund(std::function<void(const Refund&)> hook) {
  std::lock_guard lock(mutex_);
  on_refund_ = std::move(hook);
}

// An id that matches no claim changes nothing and reports nothing, so set the status after the
// claim was made.
void AllegroReturnMoneyFake::set_claim_status(const std::string& claim_id, std::string status) {
  std::lock_guard lock(mutex_);
  for (auto& claim : claims_)
    if (claim.id == claim_id) claim.status = status;
}

void AllegroReturnMoneyFake::on_claim(std::function<void(const Claim&)> hook) {
  std::lock_guard lock(mutex_);
  on_claim_ = std::move(hook);
}

// A second call for the same line replaces its reply. claim_reply looks here before it looks for
// an existing claim, so a refusal also hides the 409 of a line already claimed.
void AllegroReturnMoneyFake::refuse_line(const std::string& line_item_id, FakeReply reply) {
  std::lock_guard lock(mutex_);
  refused_lines_[line_item_id] = std::move(reply);
}

// Only the refusal is lifted. A claim made earlier for the line stays, and the next request for it
// then answers 409.
void AllegroReturnMoneyFake::accept_line(const std::string& line_item_id) {
  std::lock_guard lock(mutex_);
  refused_lines_.erase(line_item_id);
}

std::vector<AllegroReturnMoneyFake::Refund> AllegroReturnMoneyFake::refunds() const {
  std::lock_guard lock(mutex_);
  return refunds_;
}

// Counts replays that passed validation; a malformed request is answered 422 before the counter is
// reached.
std::size_t AllegroReturnMoneyFake::repeated_commands() const {
  std::lock_guard lock(mutex_);
  return repeats_;
}

std::vector<AllegroReturnMoneyFake::Claim> AllegroReturnMoneyFake::claims() const {
  std::lock_guard lock(mutex_);
  return claims_;
}

std::vector<AllegroReturnMoneyFake::Rejection> AllegroReturnMoneyFake::rejections() const {
  std::lock_guard lock(mutex_);
  return rejections_;
}

FakeReply AllegroReturnMoneyFake::refund_reply(const RecordedRequest& request) {
  // With exceptions off, broken JSON yields a discarded value that is not an object, so it ends in
  // the same 422 as a missing field.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("commandId") || !body["commandId"].is_string() ||
      !body.contains("lineItems") || !body["lineItems"].is_array() || !body.contains("payment"))
    return money_error(422, "VALIDATION_ERROR", "commandId, payment and lineItems are required");
  const std::string command_id = body["commandId"].get<std::string>();
  Refund refund;
  std::function<void(const Refund&)> hook;
  FakeReply reply;
  {
    std::lock_guard lock(mutex_);
    // The lookup and the insert below share one lock, so two simultaneous requests with the same
    // command id cannot both add a refund. A replay returns here and so skips the hook too.
    if (auto known = answers_.find(command_id); known != answers_.end()) {
      ++repeats_;
      return known->second;
    }
    // The number is taken before the push, so an empty list gives "refund-1".
    refund.id = "refund-" + std::to_string(refunds_.size() + 1);
    refund.command_id = command_id;
    refund.body = body;
    refunds_.push_back(refund);
    nlohmann::json answer = {{"id", refund.id},
                             {"status", refund_status_},
                             {"commandId", command_id},
                             {"payment", body["payment"]},
                             {"lineItems", body["lineItems"]}};
    reply = FakeReply::json(201, answer.dump());
    // The finished reply is stored, not its parts, so a replay gets identical text even if the
    // status setting has changed since.
    answers_[command_id] = reply;
    // Copied so it can run unlocked: std::mutex is not recursive, and a hook that called refunds()
    // under the lock would deadlock.
    hook = on_refund_;
  }
  // Paid: whatever happens to this reply, the command is known from now on.
  if (hook) hook(refund);
  return reply;
}

FakeReply AllegroReturnMoneyFake::claim_reply(const RecordedRequest& request) {
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  // The pointer lets contains() test the nested field in one step; a body without "lineItem" gives
  // false instead of throwing.
  const nlohmann::json::json_pointer line_pointer("/lineItem/id");
  // Only an integer JSON number passes for quantity, so 1.5 and "1" are refused; its range is not
  // checked.
  if (!body.is_object() || !body.contains(line_pointer) || !body.at(line_pointer).is_string() ||
      !body.contains("quantity") || !body["quantity"].is_number_integer())
    return money_error(422, "VALIDATION_ERROR", "lineItem.id and quantity are required");
  const std::string line = body.at(line_pointer).get<std::string>();
  Claim claim;
  std::function<void(const Claim&)> hook;
  {
    std::lock_guard lock(mutex_);
    if (auto refused = refused_lines_.find(line); refused != refused_lines_.end()) return refused->second;
    // Any earlier claim on the line blocks a new one, whatever its status has become.
    for (const auto& known : claims_)
      if (known.line_item_id == line)
        return money_error(409, "CONFLICT", "A refund claim for this line already exists");
    claim.id = "claim-" + std::to_string(claims_.size() + 1);
    claim.line_item_id = line;
    claim.quantity = body["quantity"].get<std::int64_t>();
    claims_.push_back(claim);
    hook = on_claim_;
  }
  // Made: whatever happens to this reply, the line is claimed from now on.
  if (hook) hook(claim);
  // Built from the local copy, so a hook that calls set_claim_status changes the stored claim but
  // not this reply.
  nlohmann::json answer = {
      {"id", claim.id}, {"status", claim.status}, {"lineItem", {{"id", line}}}, {"quantity", claim.quantity}};
  return FakeReply::json(201, answer.dump());
}

FakeReply AllegroReturnMoneyFake::claims_list_reply(const RecordedRequest& request) {
  const auto query = query_of(request.target);
  // A missing parameter gives the fallback, while one that is present but unreadable gives
  // nullopt, which the range check below turns into a 422.
  auto number = [&](const char* name, long long fallback) -> std::optional<long long> {
    const auto found = query.find(name);
    if (found == query.end()) return fallback;
    try {
      std::size_t used = 0;
      const long long value = std::stoll(found->second, &used);
      // stoll stops at the first character it cannot use: "10x" reads 10 with used at 2 of 3, and
      // is refused here.
      if (used != found->second.size()) return std::nullopt;
      return value;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  const auto limit = number("limit", 100);
  const auto offset = number("offset", 0);
  if (!limit || !offset || *limit < 1 || *limit > 100 || *offset < 0)
    return money_error(422, "VALIDATION_ERROR", "limit must be 1 to 100 and offset not negative");
  const auto line = query.find("lineItem.id");
  nlohmann::json page = nlohmann::json::array();
  std::size_t total = 0;
  std::lock_guard lock(mutex_);
  for (const auto& claim : claims_) {
    if (line != query.end() && claim.line_item_id != line->second) continue;
    // The increment sits in the first operand so that it runs for each matching claim, also those
    // off the page. With three matches, offset 1 and limit 1, the first is skipped, the second is
    // added, the third finds the page full, and total ends at 3.
    if (total++ < static_cast<std::size_t>(*offset) || page.size() >= static_cast<std::size_t>(*limit)) continue;
    page.push_back({{"id", claim.id},
                    {"status", claim.status},
                    {"lineItem", {{"id", claim.line_item_id}}},
                    {"quantity", claim.quantity}});
  }
  const nlohmann::json answer = {{"refundClaims", page}, {"count", page.size()}, {"totalCount", total}};
  return FakeReply::json(200, answer.dump());
}

FakeReply AllegroReturnMoneyFake::claim_status_reply(const RecordedRequest& request) {
  const std::string id = request.path.substr(kClaimsPath.size() + 1);
  std::lock_guard lock(mutex_);
  for (const auto& claim : claims_) {
    if (claim.id != id) continue;
    nlohmann::json answer = {{"id", claim.id}, {"status", claim.status}, {"lineItem", {{"id", claim.line_item_id}}}};
    return FakeReply::json(200, answer.dump());
  }
  return money_error(404, "NOT_FOUND", "Refund claim not found");
}

FakeReply AllegroReturnMoneyFake::rejection_reply(const RecordedRequest& request) {
  constexpr std::string_view suffix = "/rejection";
  const std::string_view path = request.path;
  // The size check demands at least one character of id. It also catches
  // "/order/customer-returns/rejection", where prefix and suffix share a slash and the length
  // below would wrap around.
  if (!path.ends_with(suffix) || path.size() <= kReturnsPrefix.size() + suffix.size())
    return money_error(404, "NOT_FOUND", "Not found");
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("rejection") || !body["rejection"].is_object())
    return money_error(422, "VALIDATION_ERROR", "rejection is required");
  Rejection rejection{
      std::string(path.substr(kReturnsPrefix.size(), path.size() - kReturnsPrefix.size() - suffix.size())), body};
  std::lock_guard lock(mutex_);
  // Rejections are appended without a duplicate check, so a repeated one is logged again.
  rejections_.push_back(rejection);
  nlohmann::json answer = {{"id", rejection.return_id}, {"status", "REJECTED"}, {"rejection", body["rejection"]}};
  return FakeReply::json(200, answer.dump());
}

FakeReply AllegroReturnMoneyFake::return_reply(const RecordedRequest& request) {
  const std::string id = request.path.substr(kReturnsPrefix.size());
  if (id.empty() || id.find('/') != std::string::npos) return money_error(404, "NOT_FOUND", "Not found");
  // A request with no Accept header compares unequal as well and gets the 406.
  if (request.header("Accept") != "application/vnd.allegro.beta.v1+json")
    return money_error(406, "NOT_ACCEPTABLE", "Unsupported media type");
  nlohmann::json answer = {{"id", id}, {"status", "DELIVERED"}, {"rejection", nullptr}};
  std::lock_guard lock(mutex_);
  // There is no early exit, so when a return was rejected more than once the latest rejection is
  // the one shown. An id never seen before still answers as delivered.
  for (const auto& rejection : rejections_) {
    if (rejection.return_id != id) continue;
    answer["status"] = "REJECTED";
    answer["rejection"] = rejection.body["rejection"];
  }
  return FakeReply::json(200, answer.dump());
}

}  // namespace kx::fakes
