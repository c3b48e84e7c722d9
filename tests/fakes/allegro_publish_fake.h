// fakes/allegro_publish_fake.h
//
// A loopback stand-in of Allegro's offer publishing, on the server of an
// AllegroFake (whose GET /sale/product-offers/{id} then reads back what was
// created or changed, per account token): the create (POST
// /sale/product-offers), the change of an offer the account holds (PATCH
// /sale/product-offers/{id}: made or put here, or held by the AllegroFake,
// as the offers its listing shows; 404 for any other) and the status of a
// change operation (GET
// /sale/product-offers/{id}/operations/{op}).
//
// Each create takes the next scripted create step (default Created): 201
// with Location ".../sale/product-offers/{id}", 202 with Location naming an
// operation that answers 202 (Retry-After "0") `polls` times and then 200,
// 201 without a Location (but with the offer's "id" in the body), 201 with
// neither, or 422 with errors. A change takes the next change step the same
// way (default Changed: 200). Created offers get ids "pub-{n}" and an
// "updatedAt" of their own that every change moves on. Routes are
// registered per path, but for the changes (a PATCH prefix), so other
// stand-ins on the server keep theirs.
//
// An account may be given its own shipping rates (`set_shipping_rates`):
// a create sent with that account's token naming another rate is refused
// with 422, as Allegro refuses a rate the account does not have (an offer
// copied from another account carries that account's rate).
//
// The seller's offer list (GET /sale/offers) is the offer sync's stand-in;
// `listing_reply` answers the publisher's look-up by "external.id" from what
// was created here, and `serve_listing()` registers it for tests that have
// no other listing. A listing told to lag (`lag_listing`) leaves out the
// offers created from then on until `catch_up_listing`, as Allegro's list
// may not show a new offer at once.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/allegro_fake.h"

namespace kx::fakes {

struct PublishStep {
  enum class Kind { Created, Accepted, WithoutLocation, WithoutId, Rejected, Changed };
  Kind kind = Kind::Created;
  int polls = 0;  // Accepted: operation answers of 202 before the 200
  std::string retry_after = "0";
  nlohmann::json errors = nlohmann::json::array({{{"code", "VALIDATION_ERROR"},
                                                  {"message", "Parameter is invalid"},
                                                  {"userMessage", "Uzupełnij parametr Stan"}}});

  static PublishStep of(Kind kind, int polls = 0) {
    PublishStep step;
    step.kind = kind;
    step.polls = polls;
    return step;
  }
};

class AllegroPublishFake {
 public:
  explicit AllegroPublishFake(AllegroFake& allegro);
  AllegroPublishFake(const AllegroPublishFake&) = delete;
  AllegroPublishFake& operator=(const AllegroPublishFake&) = delete;

  void script_create(std::vector<PublishStep> steps);
  void script_change(std::vector<PublishStep> steps);
  // Called when a create is accepted (the offer exists), before the answer
  // goes out, with the new id (the killed-push test stops its child there).
  void on_create_accepted(std::function<void(const std::string&)> hook);

  // The shipping rate ids of the account of bearer `token`.
  void set_shipping_rates(const std::string& token, std::vector<std::string> ids);

  // An offer the seller has already, changeable and readable for every token.
  void put_offer(const std::string& id, nlohmann::json document);

  std::size_t offers_created() const;
  std::vector<std::string> created_ids() const;
  std::vector<nlohmann::json> create_bodies() const;
  std::vector<nlohmann::json> change_bodies() const;
  std::size_t operation_polls() const;

  // {"offers": [...]} of the created and put offers whose "external.id" is
  // the query's "external.id" (all of them without one).
  FakeReply listing_reply(const RecordedRequest& request) const;
  void serve_listing();
  void lag_listing();
  void catch_up_listing();

 private:
  FakeReply create(const RecordedRequest& request);
  FakeReply change(const std::string& id, const RecordedRequest& request);
  void route_offer(const std::string& id);
  std::string stamp();  // the next "updatedAt"

  AllegroFake& allegro_;
  LoopbackServer& server_;
  mutable std::mutex mutex_;
  std::deque<PublishStep> creates_;
  std::deque<PublishStep> changes_;
  std::function<void(const std::string&)> on_accepted_;
  std::vector<std::string> created_;
  std::vector<nlohmann::json> create_bodies_;
  std::vector<nlohmann::json> change_bodies_;
  std::map<std::string, std::vector<std::string>> rates_;  // token -> its shipping rate ids
  std::map<std::string, nlohmann::json> listed_;           // id -> document, for the listing
  bool lagging_ = false;
  std::set<std::string> unlisted_;  // created while lagging
  std::size_t polls_ = 0;
  int operations_ = 0;
  int stamps_ = 0;
};

}  // namespace kx::fakes
