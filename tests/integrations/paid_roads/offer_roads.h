// The roads of the table that create an offer: the push of a new offer to
// Allegro, Erli or the InPost merchant platform through the command's
// dispatch, against a stand-in whose listing shows a new offer at once and
// one whose listing lags behind until it catches up.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

#include "db/settings.h"
#include "db/temp_database.h"
#include "domain/offers/offer_model.h"
#include "domain/offers/offer_publish_attempts.h"
#include "domain/offers/offer_repository.h"
#include "fakes/allegro_fake.h"
#include "fakes/allegro_publish_fake.h"
#include "fakes/erli_fake.h"
#include "fakes/erli_publish_fake.h"
#include "fakes/inpost_merchant_fake.h"
#include "fakes/inpost_publish_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/allegro/offer_document.h"
#include "integrations/allegro/offer_publish.h"
#include "integrations/erli/offer_publish.h"
#include "integrations/inpost_merchant/offer_publish.h"
#include "integrations/offers/offer_publish_commands.h"
#include "paid_road.h"

namespace kx::paid_roads {

// One local offer "KUB-1" of owner-a that no marketplace holds yet; a call
// pushes it (with changed choices: after the seller saved another title).
class OfferCreateRoad : public Road {
 public:
  // The flag is read in two places: start() calls lag() after the offer is stored, and lags()
  // tells the table test to expect one unresolved call before catch_up(). ErliOfferRoad answers
  // lags() itself, so there only the first use remains.
  explicit OfferCreateRoad(bool lagging) : lagging_(lagging) {}

  void start(Database& database) override {
    start_stand();
    app_settings_set(database, "srv_user_id", "owner-a");
    offers::OfferModel model;
    model.owner = "owner-a";
    model.source_platform = platform();
    model.account_name = account();
    model.marketplace = platform();
    model.title = "Kubek ceramiczny";
    model.sku = "KUB-1";
    model.price_amount = 19.99;
    model.currency = "PLN";
    model.available_quantity = 5;
    model.tax_rate = "23";
    model.condition_code = "NEW";
    {
      auto locked = database.lock();
      auto saved = offers::offer_repo_save(locked.connection, std::nullopt, std::nullopt, model,
                                           WallTime{} + std::chrono::seconds{1'772'359'200});
      ASSERT_TRUE(saved) << saved.error().debug();
    }
    // No WHERE clause: this relies on the offer just saved being the only row. The document is
    // pasted into a quoted SQL literal, so names given to document() must hold no apostrophe. With
    // pending_payload_json NULL the first push starts with no edit saved beside the source
    // document.
    testing::exec(database, "UPDATE offers SET status = '" + std::string(initial_status()) + "', sync_status = '" +
                                initial_sync_status() + "', source_payload_json = '" + document("Kubek").dump() +
                                "', pending_payload_json = NULL, details_loaded_at = '2026-02-01T00:00:00+00:00', "
                                "external_updated_at = '2026-02-01T00:00:00+00:00'");
    if (lagging_) lag();
  }
  Answer call(Database& database, const Where& where, int choices) const override {
    const std::int64_t id = offer_id(database);
    // The seller's edit, saved as the editor saves it.
    if (choices)
      testing::exec(database,
                    "UPDATE offers SET title = 'Kubek 400 ml', pending_payload_json = '" +
                        document("Kubek 400 ml").dump() +
                        "', sync_status = 'PENDING', revision = revision + 1 WHERE id = " + std::to_string(id));
    OfferPublishers publishers;
    // The three slots get the same closure, so whichever one the dispatch picks for the offer ends
    // in this road's own publish(). The captures by reference hold because the publishers do not
    // outlive this call.
    publishers.allegro = publishers.erli =
        publishers.inpost_merchant = [&](std::int64_t offer) { return publish(database, where, offer); };
    return answer_of(offer_push_dispatch(database, publishers, id));
  }
  bool is_create(const RecordedRequest& request) const override {
    return request.method == "POST" && request.path == create_path();
  }
  // The local offer's marketplace id, once a push went through (an Erli
  // offer is bound to the seller's id before its create is sent).
  std::vector<std::string> registered(Database& database) const override {
    // Without the SYNCED filter an Erli offer would be listed after a 5xx while made() is still
    // empty, and the register column would not match.
    return column(database, "SELECT external_offer_id FROM offers WHERE sync_status = 'SYNCED'");
  }
  bool lags() const override { return lagging_; }
  std::string good() const override { return "offer_create"; }
  // One second beyond the limit, so the attempt is old enough whether the publisher compares with
  // less or with less-or-equal. It works only for a publish() that passes clock_ to its services,
  // as Allegro's and InPost's do.
  void let_time_pass() override { clock_.advance(offers::kCreateListingLag + std::chrono::seconds{1}); }

 protected:
  virtual void start_stand() = 0;
  virtual void lag() = 0;
  virtual std::string account() const = 0;
  virtual std::string_view initial_status() const = 0;
  virtual std::string initial_sync_status() const { return "LOCAL_ONLY"; }
  virtual nlohmann::json document(const std::string& name) const = 0;
  virtual std::string create_path() const = 0;
  virtual Status publish(Database& database, const Where& where, std::int64_t offer_id) const = 0;

  // Read from the database at each call, since a child process is given the database file and not
  // the id.
  static std::int64_t offer_id(Database& database) {
    return testing::query_i64(database, "SELECT MIN(id) FROM offers WHERE sku = 'KUB-1'");
  }

  bool lagging_;
  // The publishers' clock, kept across the calls of a row.
  mutable fakes::ManualClock clock_;
};

class AllegroOfferRoad : public OfferCreateRoad {
 public:
  using OfferCreateRoad::OfferCreateRoad;
  Where where(const std::filesystem::path& folder) const override { return {folder, allegro_->base_url()}; }
  fakes::LoopbackServer& service() override { return allegro_->server(); }
  std::size_t accepted() const override { return publish_->offers_created(); }
  // Sorted because the test compares it with registered(), which comes sorted out of column().
  std::vector<std::string> made() const override { return sorted(publish_->created_ids()); }
  void catch_up() override { publish_->catch_up_listing(); }
  // The publisher sends on a client of its own.
  bool takes_client() const override { return false; }
  bool waits_for_the_listing() const override { return true; }
  std::string platform() const override { return "allegro"; }

 protected:
  void start_stand() override {
    allegro_ = std::make_unique<fakes::AllegroFake>();
    publish_ = std::make_unique<fakes::AllegroPublishFake>(*allegro_);
    publish_->serve_listing();
  }
  void lag() override { publish_->lag_listing(); }
  std::string account() const override { return "sklep-a"; }
  std::string_view initial_status() const override { return "DRAFT"; }
  nlohmann::json document(const std::string& name) const override {
    // Only the name differs between the two documents: "Kubek" gives "Kubek ceramiczny 300 ml",
    // "Kubek 400 ml" gives "Kubek 400 ml ceramiczny 300 ml".
    nlohmann::json body = allegro::allegro_new_offer_body("KUB-1");
    body["name"] = name + " ceramiczny 300 ml";
    return body;
  }
  std::string create_path() const override { return "/sale/product-offers"; }
  Status publish(Database& database, const Where& where, std::int64_t offer_id) const override {
    allegro::AllegroOfferServices services;
    services.api_base = where.base;
    services.client_identification = "kartonix-test";
    // The shared clock, not a local one: after a 5xx the next calls must see how old the attempt
    // is, and let_time_pass() moves this very clock.
    services.clock = &clock_;
    services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-a"); };
    return allegro::allegro_offer_publish(database, services, offer_id);
  }

 private:
  // Declared before publish_, which is built on it, so it is destroyed after it.
  std::unique_ptr<fakes::AllegroFake> allegro_;
  std::unique_ptr<fakes::AllegroPublishFake> publish_;
};

class ErliOfferRoad : public OfferCreateRoad {
 public:
  using OfferCreateRoad::OfferCreateRoad;
  Where where(const std::filesystem::path& folder) const override {
    return {folder, erli_->base_url(), {}, erli_->key()};
  }
  fakes::LoopbackServer& service() override { return erli_->server(); }
  std::size_t accepted() const override { return publish_->products_created(); }
  std::vector<std::string> made() const override { return sorted(publish_->created_ids()); }
  // Erli's products are named by the seller's id: a push after an unknown
  // create sends it again, which Erli answers 409 when it has the product,
  // so nothing waits for its reads to catch up, and the failure of the
  // create is the marketplace's unavailability, in no words of its own.
  bool lags() const override { return false; }
  std::optional<std::string> unresolved() const override { return std::nullopt; }
  std::optional<std::string> not_applying(const Row& row) const override {
    if (row.step == Step::Unasked)
      return std::string("Erli is asked by sending the create again: a product of the seller's id answers 409");
    return std::nullopt;
  }
  std::string platform() const override { return "erli"; }

 protected:
  void start_stand() override {
    erli_ = std::make_unique<fakes::ErliFake>();
    publish_ = std::make_unique<fakes::ErliPublishFake>(*erli_);
  }
  // The lagging variant keeps its reads behind for the whole row: lags() is false, so the test
  // does not call catch_up(), and the pushes have to settle without those reads.
  void lag() override { publish_->lag_reads(); }
  std::string account() const override { return "sklep-erli"; }
  std::string_view initial_status() const override { return "PAUSED"; }
  nlohmann::json document(const std::string& name) const override {
    // The price is in hundredths of the currency: the 19.99 of the stored offer becomes 1999.
    // Stock and sku repeat the stored offer too.
    return {{"externalId", "KUB-1"}, {"name", name},        {"price", 1999}, {"stock", 5},
            {"sku", "KUB-1"},        {"status", "inactive"}};
  }
  std::string create_path() const override { return "/products/KUB-1"; }
  Status publish(Database& database, const Where& where, std::int64_t offer_id) const override {
    // A new clock per call is enough: waits_for_the_listing() stays false here, so no row needs
    // time to pass between two pushes.
    fakes::ManualClock clock;
    erli::ErliServices services;
    services.api_base = where.base;
    services.clock = &clock;
    services.token_source = [key = where.key](std::string_view) -> StepResult<std::string> { return key; };
    // Takes the time-out in `where`, so the rows with a late reply run on this road, unlike the
    // other two offer roads.
    const HttpClient client = client_for(where, erli::erli_http_client());
    return erli::erli_offer_publish(database, services, client, offer_id);
  }

 private:
  std::unique_ptr<fakes::ErliFake> erli_;
  std::unique_ptr<fakes::ErliPublishFake> publish_;
};

class InpostOfferRoad : public OfferCreateRoad {
 public:
  using OfferCreateRoad::OfferCreateRoad;
  Where where(const std::filesystem::path& folder) const override { return {folder, merchant_->base_url()}; }
  fakes::LoopbackServer& service() override { return merchant_->server(); }
  std::size_t accepted() const override { return publish_->offers_created(); }
  // The stand-in names its offers "inp-1", ... as it creates them.
  std::vector<std::string> made() const override {
    std::vector<std::string> ids;
    // The numbers run from 1 to the count, so two accepted creates would give inp-1 and inp-2 and
    // fail against the single id the register can hold.
    for (std::size_t n = 1; n <= publish_->offers_created(); ++n) ids.push_back("inp-" + std::to_string(n));
    return sorted(ids);
  }
  void catch_up() override { publish_->catch_up_listing(); }
  bool takes_client() const override { return false; }
  bool waits_for_the_listing() const override { return true; }
  std::string platform() const override { return "inpost_merchant"; }

 protected:
  void start_stand() override {
    merchant_ = std::make_unique<fakes::InpostMerchantFake>();
    publish_ = std::make_unique<fakes::InpostPublishFake>(*merchant_);
    // The organisation id has to match account() and create_path(): the three name the same org-1.
    publish_->serve_organization("org-1");
    publish_->serve_listing("org-1");
    // Other sellers' offers before ours: the look-up reads a second page.
    publish_->seed_listing("org-1", 31);
  }
  void lag() override { publish_->lag_listing(); }
  std::string account() const override { return "org-1"; }
  std::string_view initial_status() const override { return "ACTIVE"; }
  std::string initial_sync_status() const override { return "PENDING"; }
  nlohmann::json document(const std::string& name) const override {
    // Unlike Erli's document, the amount is a decimal text with its currency, not a count of
    // hundredths.
    return {{"externalId", "KUB-1"},
            {"product", {{"name", name}}},
            {"price", {{"grossPrice", {{"amount", "19.99"}, {"currency", "PLN"}}}}},
            {"status", "PUBLISHED"}};
  }
  std::string create_path() const override { return "/v1/organizations/org-1/offers"; }
  Status publish(Database& database, const Where& where, std::int64_t offer_id) const override {
    inpost_merchant::OfferPublishServices services;
    services.api_base = where.base;
    services.clock = &clock_;
    services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-m"); };
    return inpost_merchant::inpost_merchant_offer_publish(database, services, offer_id);
  }

 private:
  std::unique_ptr<fakes::InpostMerchantFake> merchant_;
  std::unique_ptr<fakes::InpostPublishFake> publish_;
};

}  // namespace kx::paid_roads
