// The demo's offers against the application's own offer sync: a run per
// platform fills the offer register with every offer the stand-ins list,
// and a second Allegro run five minutes later reads only the events.
#include "fakes/demo/demo_offers.h"

#include <gtest/gtest.h>

#include "fakes/demo/demo_merchant.h"
#include "integrations/offer_sync/offer_sync_fixture.h"

namespace kx::testing {
namespace {

class DemoOffersTest : public OfferSyncFixture {
 protected:
  void SetUp() override {
    OfferSyncFixture::SetUp();
    fakes::demo::seed_allegro_offers(allegro_offers, allegro);
    fakes::demo::seed_erli_products(erli_products);
    fakes::demo::seed_merchant_offers(merchant_offers, merchant);
    add_account("allegro", "ceramika_demo");
    add_account("allegro", "kubki_demo");
    add_account("erli", "sklep-erli");
    add_account("inpost_merchant", fakes::demo::kDemoMerchantOrg);
    allegro_services.offers.token_source = [](std::string_view login) -> StepResult<std::string> {
      // The two Allegro logins carry different tokens, and the runs below store different counts
      // for them, 120 and 80.
      return std::string(login == "ceramika_demo" ? "demo-allegro-token-101" : "demo-allegro-token-102");
    };
  }
};

TEST_F(DemoOffersTest, ARunPerPlatformFillsTheRegister) {
  auto allegro_run = run_allegro();
  ASSERT_TRUE(allegro_run) << allegro_run.error().debug();
  EXPECT_EQ(allegro_run->accounts_synced, 2u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers WHERE account_name = 'ceramika_demo'"), 120);
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers WHERE account_name = 'kubki_demo'"), 80);
  EXPECT_GT(count("SELECT COUNT(*) FROM offers WHERE source_platform = 'allegro' AND status = 'ENDED'"), 0);
  EXPECT_GT(count("SELECT COUNT(*) FROM offers WHERE source_payload_json IS NOT NULL"), 0);  // the events' offers

  auto erli_run = run_erli();
  ASSERT_TRUE(erli_run) << erli_run.error().debug();
  EXPECT_EQ(offers_of("erli"), 60);

  auto inpost_run = run_inpost();
  ASSERT_TRUE(inpost_run) << inpost_run.error().debug();
  EXPECT_EQ(offers_of("inpost_merchant"), 40);
  // Ten of the 40 InPost offers carry a primary image; the others must keep a null there and not
  // an empty text.
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers WHERE source_platform = 'inpost_merchant' AND primary_image_url IS "
                  "NOT NULL"),
            10);

  clock.advance(std::chrono::minutes(5));
  // Forgets the first run's requests, which would otherwise be found by the check on the listing
  // below.
  allegro.server().clear_requests();
  allegro_run = run_allegro();
  ASSERT_TRUE(allegro_run);
  // No request for the full listing may appear in the second run.
  EXPECT_TRUE(allegro.server().requests_to("GET", "/sale/offers").empty());
  // 120 + 80 + 60 + 40 = 300: the second run neither adds a duplicate row nor removes one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers"), 300);
}

}  // namespace
}  // namespace kx::testing
