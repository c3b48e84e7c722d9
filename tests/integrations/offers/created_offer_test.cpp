// An offer synchronisation that lists the offer an unresolved create of a
// local offer made (its reply lost, its push killed): the local offer is
// bound to it rather than a second local offer stored, so no later push
// creates it again; a change saved after the create stays to be sent.
#include <gtest/gtest.h>

#include "domain/offers/offer_publish_attempts.h"
#include "integrations/offers/offer_sync_fixture.h"

namespace kx::testing {
namespace {

struct Case {
  std::string platform;
  bool edited;
};

class CreatedOfferSync : public OfferSyncFixture, public ::testing::WithParamInterface<Case> {
 protected:
  // A local draft of the platform whose create carried "KUB-1" at its first
  // revision and whose outcome is unknown; `edited`: the seller saved once
  // more after the create went out.
  std::int64_t draft_with_unresolved_create(const std::string& platform, const std::string& account, bool edited) {
    offers::OfferModel model;
    model.owner = "owner-a";
    model.source_platform = platform;
    model.account_name = account;
    model.marketplace = platform;
    model.title = "Kubek ceramiczny";
    model.sku = "KUB-1";
    model.price_amount = 19.99;
    model.currency = "PLN";
    model.tax_rate = "23";
    model.condition_code = "NEW";
    auto locked = database->lock();
    auto id = offers::offer_repo_save(locked.connection, std::nullopt, std::nullopt, model, clock.now_utc());
    EXPECT_TRUE(id) << id.error().debug();
    EXPECT_TRUE(offers::publish_attempt_begin(locked.connection, "owner-a", *id, platform, account, "KUB-1", 1,
                                              clock.now_utc()));
    if (edited) {
      model.title = "Kubek ceramiczny 400 ml";
      EXPECT_TRUE(offers::offer_repo_save(locked.connection, *id, 1, model, clock.now_utc()));
    }
    return *id;
  }
  std::string of(std::int64_t id, const std::string& columns) {
    return text("SELECT " + columns + " FROM offers WHERE id = " + std::to_string(id));
  }
  std::string outbox(std::int64_t id) {
    return text("SELECT group_concat(status, ' ') FROM (SELECT status FROM integration_outbox WHERE aggregate_id = " +
                std::to_string(id) + " ORDER BY id)");
  }
  std::int64_t attempts() { return count("SELECT COUNT(*) FROM offer_publish_attempts"); }
};

TEST_P(CreatedOfferSync, ListedOfferOfAnUnresolvedCreateIsBoundToItsLocalOffer) {
  const Case c = GetParam();
  {
    std::int64_t id = 0;
    Result<offers::OfferSyncSummary> summary;
    std::string listed_id;
    if (c.platform == "allegro") {
      add_account("allegro", "seller-a");
      id = draft_with_unresolved_create("allegro", "seller-a", c.edited);
      nlohmann::json entry = fakes::make_allegro_offer_entry("al-1", "Kubek ceramiczny");
      entry["external"] = {{"id", "KUB-1"}};
      allegro_offers.put_offer("token-seller-a", entry);
      // Someone else's offer is stored as ever.
      allegro_offers.put_offer("token-seller-a", fakes::make_allegro_offer_entry("al-2", "Talerz"));
      summary = run_allegro();
      listed_id = "al-1";
    } else {
      add_account("inpost_merchant", "org-1");
      id = draft_with_unresolved_create("inpost_merchant", "org-1", c.edited);
      nlohmann::json offer = fakes::make_merchant_offer("im-1", "Kubek ceramiczny");
      offer["externalId"] = "KUB-1";
      merchant_offers.put_offer("org-1", offer);
      merchant_offers.put_offer("org-1", fakes::make_merchant_offer("im-2", "Talerz"));
      summary = run_inpost();
      listed_id = "im-1";
    }
    ASSERT_TRUE(summary) << summary.error().debug();
    EXPECT_EQ(offers_of(c.platform), 2);
    EXPECT_EQ(of(id, "external_offer_id"), listed_id);
    EXPECT_EQ(attempts(), 0);
    {
      // A push that loaded the offer before the sync bound it creates nothing.
      auto locked = database->lock();
      auto begun =
          offers::publish_attempt_begin(locked.connection, "owner-a", id, c.platform, "x", "KUB-1", 1, clock.now_utc());
      ASSERT_FALSE(begun);
      EXPECT_EQ(begun.error().event, "offer.publish_attempt.bound");
    }
    if (c.edited) {
      // The change saved after the create waits for the next push.
      EXPECT_EQ(of(id, "sync_status || ' ' || title"), "PENDING Kubek ceramiczny 400 ml");
      EXPECT_EQ(outbox(id), "DONE PENDING");
    } else {
      EXPECT_EQ(of(id, "sync_status"), "SYNCED");
      EXPECT_EQ(outbox(id), "DONE");
    }
  }
}

TEST_F(CreatedOfferSync, SeveralListedOffersOfOneCreateAreAllBroughtIn) {
  // Two listed offers carry the reference of one unresolved create (the push
  // cannot tell which is its own): the sync binds the first to the local
  // offer and stores the other as an offer of its own, so nothing is left
  // unresolved and the seller sees both.
  add_account("allegro", "seller-a");
  const std::int64_t id = draft_with_unresolved_create("allegro", "seller-a", false);
  for (const char* listed : {"al-1", "al-2"}) {
    nlohmann::json entry = fakes::make_allegro_offer_entry(listed, "Kubek ceramiczny");
    entry["external"] = {{"id", "KUB-1"}};
    allegro_offers.put_offer("token-seller-a", entry);
  }
  auto summary = run_allegro();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(attempts(), 0);
  EXPECT_EQ(offers_of("allegro"), 2);
  EXPECT_EQ(of(id, "external_offer_id"), "al-1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers WHERE external_offer_id = 'al-2'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Platforms, CreatedOfferSync,
                         ::testing::Values(Case{"allegro", false}, Case{"allegro", true},
                                           Case{"inpost_merchant", false}, Case{"inpost_merchant", true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.platform == "allegro" ? "Allegro" : "Inpost") +
                                  (info.param.edited ? "Edited" : "AsCreated");
                         });

}  // namespace
}  // namespace kx::testing
