// fakes/inpost_publish_fake.h
//
// A loopback stand-in of the InPost merchant platform's offer publishing on
// an InpostMerchantFake's server, for the organisations served here: the
// create (POST /v1/organizations/{org}/offers), answered with a command to
// wait for and, unless told otherwise, the new offer's id; the command
// status (GET .../offers/commands/{id}: IN_PROGRESS a scripted number of
// times, then COMPLETED, or FAILED); for a created or put offer its read
// (GET .../offers/{id}, {"offer": ...}), merge patch (PATCH), close and
// reopen (POST .../{id}/close, /reopen) and image attachments (POST
// .../{id}/attachments, multipart part "file", and the list GET
// .../{id}/attachments); and images to download (GET /images/{name}).
// Routes are registered per path as offers come to exist (ids "inp-{n}"),
// so the attachments of other offers stay the offer editor stand-in's.
//
// The organisation's offer list (GET .../offers?limit&offset, {"data":
// [{"offer": ...}]}) is the offer sync's stand-in; `listing_reply` answers
// the publisher's id look-up from the filler offers and those created here
// (fillers first), and `serve_listing(org)` registers it for tests that
// have no other listing. A listing told to lag (`lag_listing`) leaves out
// the offers created from then on until `catch_up_listing`.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/inpost_merchant_fake.h"

namespace kx::fakes {

struct InpostCreateStep {
  bool names_offer = true;  // the answer carries "offerId"
  int command_polls = 0;    // IN_PROGRESS answers before the end
  bool command_fails = false;
  bool rejected = false;  // 422, nothing made
};

class InpostPublishFake {
 public:
  // `base`: the path the offer API lies under on the merchant host ("/inpsa"
  // as the program reaches it; "" for tests that hand the publisher the
  // stand-in's own address as the offer API).
  explicit InpostPublishFake(InpostMerchantFake& merchant, std::string base = "");
  InpostPublishFake(const InpostPublishFake&) = delete;
  InpostPublishFake& operator=(const InpostPublishFake&) = delete;

  std::string base_url() const { return server_.base_url(); }

  void serve_organization(const std::string& org);
  void script_create(std::vector<InpostCreateStep> steps);
  // Called when a create is accepted (the offer exists), before the answer.
  void on_create_accepted(std::function<void(const std::string&)> hook);
  // `count` offers of other sellers' references listed before the created ones.
  void seed_listing(const std::string& org, std::size_t count);
  // An offer the organisation has already (its "id" set to `id`).
  void put_offer(const std::string& org, const std::string& id, nlohmann::json offer);

  // An image served at /images/{name}; `missing_times` requests answer 404
  // first (an image that is unreachable at the first push).
  void put_image(const std::string& name, int missing_times = 0);
  std::string image_url(const std::string& name) const;

  std::size_t offers_created() const;
  std::vector<nlohmann::json> create_bodies() const;
  std::vector<nlohmann::json> patch_bodies() const;
  std::vector<std::string> actions() const;  // "{id} close", "{id} reopen"
  std::vector<std::string> uploaded_files(const std::string& offer_id) const;
  std::vector<std::string> listing_offsets() const;
  // The documents of the offers created here for `org`, oldest first, as
  // they stand, but for those a lagging listing leaves out (for a listing
  // stand-in that shows them).
  std::vector<nlohmann::json> created_offers(const std::string& org) const;

  FakeReply listing_reply(const std::string& org, const RecordedRequest& request);
  void serve_listing(const std::string& org);
  void lag_listing();
  void catch_up_listing();

 private:
  struct Offer {
    std::string org;
    nlohmann::json document;
    std::vector<std::string> files;
  };
  FakeReply create(const std::string& org, const RecordedRequest& request);
  std::string command(const std::string& org, const InpostCreateStep& step);
  void route_offer(const std::string& org, const std::string& id);

  InpostMerchantFake& merchant_;
  LoopbackServer& server_;
  std::string base_;
  mutable std::mutex mutex_;
  std::deque<InpostCreateStep> steps_;
  std::function<void(const std::string&)> on_accepted_;
  std::map<std::string, std::vector<nlohmann::json>> fillers_;  // by org
  std::map<std::string, Offer> offers_;                         // by id
  std::vector<std::string> created_;
  bool lagging_ = false;
  std::set<std::string> unlisted_;  // created while lagging
  std::vector<nlohmann::json> create_bodies_;
  std::vector<nlohmann::json> patch_bodies_;
  std::vector<std::string> actions_;
  std::vector<std::string> offsets_;
  std::map<std::string, int> image_misses_;
  int commands_ = 0;
  int stamps_ = 0;
};

}  // namespace kx::fakes
