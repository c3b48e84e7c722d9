// fakes/inpost_merchant_offer_fake.cpp
#include "fakes/inpost_merchant_offer_fake.h"

#include <cstdio>

namespace kx::fakes {

// Keeps offers in a map behind one mutex and answers loopback HTTP requests from it. The first
// put_offer or set_attachments for a pair of organisation and offer id makes the map entry and
// then registers its routes; later calls only replace the data those routes read. Each handler
// checks the token through refused and then takes the lock, so a change made between two requests
// shows in the next answer. Entries are not erased, which is why the handlers can use at(key)
// without a check.
InpostMerchantOfferFake::InpostMerchantOfferFake(LoopbackServer& server) : server_(&server) {}

// own_ is declared before server_ and so is built first; with the members swapped, server_ would
// read own_ before it exists.
InpostMerchantOfferFake::InpostMerchantOfferFake() : own_(std::make_unique<LoopbackServer>()), server_(own_.get()) {}

std::string InpostMerchantOfferFake::offer_path(const std::string& org, const std::string& offer_id) {
  return "/inpsa/v1/organizations/" + org + "/offers/" + offer_id;
}

std::string InpostMerchantOfferFake::attachments_path(const std::string& org, const std::string& offer_id) {
  return offer_path(org, offer_id) + "/attachments";
}

void InpostMerchantOfferFake::set_token(const std::string& org, std::string token) {
  std::lock_guard lock(mutex_);
  tokens_[org] = std::move(token);
}

// Takes mutex_ itself and lets it go on return, so a handler must call this before its own lock:
// the mutex is not recursive. An organisation with no token set accepts requests with or without
// the header.
std::optional<FakeReply> InpostMerchantOfferFake::refused(const std::string& org,
                                                          const RecordedRequest& request) const {
  std::lock_guard lock(mutex_);
  auto token = tokens_.find(org);
  if (token == tokens_.end() || request.header("Authorization") == "Bearer " + token->second) return std::nullopt;
  return FakeReply::json(401, R"({"message":"invalid token"})");
}

// Runs once per entry, after it is in offers_ and with mutex_ released. The handlers capture the
// key, not the offer, and look it up again at each request.
void InpostMerchantOfferFake::route(const std::string& org, const std::string& offer_id) {
  const auto key = std::pair{org, offer_id};
  server_->handle("GET", offer_path(org, offer_id), [this, org, key](const RecordedRequest& request) {
    if (auto refusal = refused(org, request)) return *refusal;
    std::lock_guard lock(mutex_);
    const Offer& offer = offers_.at(key);
    // An entry made by set_attachments alone has no document: this read answers 404 while its
    // attachments route answers 200.
    if (!offer.document) return FakeReply::json(404, R"({"message":"offer not found"})");
    nlohmann::json body = offer.wrapped ? nlohmann::json{{"offer", *offer.document}} : *offer.document;
    return FakeReply::json(200, body.dump());
  });
  server_->handle("GET", attachments_path(org, offer_id), [this, org, key](const RecordedRequest& request) {
    if (auto refusal = refused(org, request)) return *refusal;
    std::lock_guard lock(mutex_);
    return FakeReply::json(200, nlohmann::json{{"data", offers_.at(key).attachments}}.dump());
  });
  // The changes of an offer the organisation has: a merge patch of its
  // document, and closing or reopening it.
  server_->handle("PATCH", offer_path(org, offer_id), [this, org, key](const RecordedRequest& request) {
    if (auto refusal = refused(org, request)) return *refusal;
    // With exceptions off, broken JSON parses to a discarded value, which is not an object, so it
    // gets the same 400 as an array or a number.
    auto patch = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    if (!patch.is_object()) return FakeReply::json(400, R"({"message":"body is not an object"})");
    std::lock_guard lock(mutex_);
    Offer& offer = offers_.at(key);
    if (!offer.document) return FakeReply::json(404, R"({"message":"offer not found"})");
    // Members absent from the patch stay, and a null removes one: {"stock":{"quantity":3}} keeps
    // the unit. The stamp is written after the merge, so it wins over an "updatedAt" in the patch.
    offer.document->merge_patch(patch);
    (*offer.document)["updatedAt"] = next_stamp();
    return FakeReply::json(200, "{}");
  });
  for (const char* action : {"close", "reopen"}) {
    // The action is turned into a bool at registration. The present status is not looked at:
    // closing a closed offer answers 200 and still moves the stamp.
    server_->handle("POST", offer_path(org, offer_id) + "/" + action,
                    [this, org, key, closing = std::string(action) == "close"](const RecordedRequest& request) {
                      if (auto refusal = refused(org, request)) return *refusal;
                      std::lock_guard lock(mutex_);
                      Offer& offer = offers_.at(key);
                      if (!offer.document) return FakeReply::json(404, R"({"message":"offer not found"})");
                      (*offer.document)["status"] = closing ? "CLOSED" : "PUBLISHED";
                      (*offer.document)["updatedAt"] = next_stamp();
                      return FakeReply::json(200, "{}");
                    });
  }
}

std::string InpostMerchantOfferFake::next_stamp() {
  char stamp[40];
  // Count 0 gives 12:00:00 and count 75 gives 12:01:15; after 3600 changes the time starts over.
  // The day lies after the 1st to 9th that make_merchant_offer writes, so a first change moves
  // such a document forward.
  std::snprintf(stamp, sizeof stamp, "2026-12-10T12:%02d:%02d.000Z", (stamps_ / 60) % 60, stamps_ % 60);
  ++stamps_;
  return stamp;
}

std::optional<nlohmann::json> InpostMerchantOfferFake::document(const std::string& org,
                                                                const std::string& offer_id) const {
  std::lock_guard lock(mutex_);
  auto found = offers_.find({org, offer_id});
  if (found == offers_.end()) return std::nullopt;
  return found->second.document;
}

// An offer put again keeps its attachments and routes; only the document and its wrapping are
// replaced.
void InpostMerchantOfferFake::put_offer(const std::string& org, const std::string& offer_id, nlohmann::json document,
                                        bool wrapped) {
  bool added = false;
  {
    std::lock_guard lock(mutex_);
    auto [entry, inserted] = offers_.try_emplace({org, offer_id});
    entry->second.document = std::move(document);
    entry->second.wrapped = wrapped;
    added = inserted;
  }
  if (added) route(org, offer_id);
}

void InpostMerchantOfferFake::set_attachments(const std::string& org, const std::string& offer_id,
                                              nlohmann::json attachments) {
  bool added = false;
  {
    std::lock_guard lock(mutex_);
    auto [entry, inserted] = offers_.try_emplace({org, offer_id});
    entry->second.attachments = std::move(attachments);
    added = inserted;
  }
  // Registration waits until the lock's block has ended, and happens only for a new entry.
  if (added) route(org, offer_id);
}

// The index must not be negative, as its remainder picks from kNames. Index 5 gives variant 1: the
// second name, "GLINKA-105", a price of 59.9, a quantity of 10 and a change on 2026-12-06.
nlohmann::json make_merchant_offer(const std::string& offer_id, int index) {
  static const char* const kNames[] = {"Kubek ceramiczny 300 ml", "Miska z glazurą", "Talerz deserowy", "Dzbanek 1 l"};
  const int variant = index % 4;
  return {
      {"id", offer_id},
      {"externalId", "GLINKA-" + std::to_string(100 + index)},
      {"status", "PUBLISHED"},
      {"updatedAt", "2026-12-0" + std::to_string(1 + index % 9) + "T10:00:00Z"},
      {"product",
       {{"name", kNames[variant]},
        {"description", "<p>Ręcznie toczone, szkliwione.</p>"},
        {"sku", "GL-" + std::to_string(100 + index)},
        {"ean", "590123412345" + std::to_string(index % 10)},
        {"brand", "Pracownia Glinka"},
        {"categoryId", "cat-ceramika"}}},
      {"stock", {{"quantity", 5 + index}, {"unit", "UNIT"}}},
      {"price",
       {{"grossPrice", {{"amount", 49.9 + variant * 10}, {"currency", "PLN"}}}, {"taxRateInfo", {{"taxRate", "23"}}}}},
      {"shippingTime", "P2D"}};
}

}  // namespace kx::fakes
