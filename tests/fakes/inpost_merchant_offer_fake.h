// fakes/inpost_merchant_offer_fake.h
//
// A loopback stand-in of the InPost merchant offer API's offers, under the
// "/inpsa" base of the merchant host: one offer's document (GET
// /inpsa/v1/organizations/{org}/offers/{id}, wrapped as {"offer": ...} or
// bare), its image attachments (GET .../offers/{id}/attachments, as
// {"data": [...]}), and its changes: PATCH .../offers/{id} (a merge patch of
// the document) and POST .../offers/{id}/close and /reopen (status CLOSED
// or PUBLISHED), each answered {} and moving the document's "updatedAt" on. Served on a LoopbackServer of its own or on
// the one an InpostMerchantFake serves. Requests must carry "Authorization: Bearer {token}" when a token is set for the
// organisation (else 401). Every route can still be scripted through the server (one-off replies queued there come
// first); an offer not put answers 404 with a JSON error.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.h"

namespace kx::fakes {

class InpostMerchantOfferFake {
 public:
  explicit InpostMerchantOfferFake(LoopbackServer& server);
  InpostMerchantOfferFake();
  InpostMerchantOfferFake(const InpostMerchantOfferFake&) = delete;
  InpostMerchantOfferFake& operator=(const InpostMerchantOfferFake&) = delete;

  LoopbackServer& server() { return *server_; }
  // The merchant host as the application's setting names it (the offer API
  // lies under its "/inpsa").
  std::string base_url() const { return server_->base_url(); }

  // "/inpsa/v1/organizations/{org}/offers/{id}" (no escaping: ids of tests).
  static std::string offer_path(const std::string& org, const std::string& offer_id);
  static std::string attachments_path(const std::string& org, const std::string& offer_id);

  // The token an organisation's requests must carry.
  void set_token(const std::string& org, std::string token);
  // The offer's document; `wrapped`: answered as {"offer": document}.
  void put_offer(const std::string& org, const std::string& offer_id, nlohmann::json document, bool wrapped = true);
  // The attachments of an offer, answered as {"data": attachments}; an offer
  // without them answers {"data": []}.
  void set_attachments(const std::string& org, const std::string& offer_id, nlohmann::json attachments);
  // The offer's document as it stands (none: not put).
  std::optional<nlohmann::json> document(const std::string& org, const std::string& offer_id) const;

 private:
  struct Offer {
    std::optional<nlohmann::json> document;  // none: only its attachments were set
    bool wrapped = true;
    nlohmann::json attachments = nlohmann::json::array();
  };
  void route(const std::string& org, const std::string& offer_id);
  std::optional<FakeReply> refused(const std::string& org, const RecordedRequest& request) const;
  std::string next_stamp();  // callers hold mutex_

  std::unique_ptr<LoopbackServer> own_;
  LoopbackServer* server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> tokens_;
  std::map<std::pair<std::string, std::string>, Offer> offers_;
  int stamps_ = 0;
};

// A realistic InPost merchant offer document of `offer_id`: product name,
// sku, EAN and brand, gross price, stock, tax rate, category and a change
// time; `index` varies them.
nlohmann::json make_merchant_offer(const std::string& offer_id, int index = 0);

}  // namespace kx::fakes
