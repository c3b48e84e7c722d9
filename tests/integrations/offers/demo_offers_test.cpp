// The demo's offers against the application's own offer sync: a run per
// platform fills the offer register with every offer the stand-ins list,
// and a second Allegro run five minutes later reads only the events; an
// offer changed or created through the publishing stand-ins is listed as
// it now stands at the next full listing.
#include "fakes/demo/demo_offers.h"

#include <set>

#include <gtest/gtest.h>

#include "domain/offers/offer_repository.h"
#include "fakes/allegro_publish_fake.h"
#include "fakes/demo/demo_merchant.h"
#include "fakes/erli_publish_fake.h"
#include "fakes/inpost_merchant_offer_fake.h"
#include "fakes/inpost_publish_fake.h"
#include "integrations/allegro/offer_document.h"
#include "integrations/allegro/offer_publish.h"
#include "integrations/erli/offer_publish.h"
#include "integrations/inpost_merchant/offer_publish.h"
#include "integrations/offers/offer_sync_fixture.h"

namespace kx::testing {
namespace {

class DemoOffersTest : public OfferSyncFixture {
 protected:
  void SetUp() override {
    OfferSyncFixture::SetUp();
    fakes::demo::seed_allegro_offers(allegro_offers, allegro, pictures);
    fakes::demo::seed_erli_products(erli_products, pictures);
    fakes::demo::seed_merchant_offers(merchant_offers, merchant, pictures, &merchant_documents);
    merchant_offers.list_also([this](const std::string& org) { return merchant_publish.created_offers(org); });
    add_account("allegro", "ceramika_demo");
    add_account("allegro", "kubki_demo");
    add_account("erli", "sklep-erli");
    add_account("inpost_merchant", fakes::demo::kDemoMerchantOrg);
    allegro_services.offers.token_source = [](std::string_view login) -> StepResult<std::string> {
      return std::string(login == "ceramika_demo" ? "demo-allegro-token-101" : "demo-allegro-token-102");
    };
    // The merchant offer API lies under "/inpsa" of the host, as the demo has it.
    merchant_services.api_base = merchant.base_url() + "/inpsa";
  }

  std::int64_t offer_of(const std::string& external_id) {
    return count("SELECT id FROM offers WHERE external_offer_id = '" + external_id + "'");
  }
  std::string column_of(const std::string& external_id, const std::string& column) {
    return text("SELECT COALESCE(" + column + ", '-') FROM offers WHERE external_offer_id = '" + external_id + "'");
  }
  // A local edit of a synchronised offer: its pending document is its
  // stored one changed by `change` (a JSON path and an SQL value).
  void edit(const std::string& external_id, const std::string& path, const std::string& value) {
    exec(*database, "UPDATE offers SET pending_payload_json = json_set(source_payload_json, '" + path + "', " + value +
                        "), sync_status = 'PENDING' WHERE external_offer_id = '" + external_id + "'");
  }

  // The entries the Allegro stand-in lists for the seller's reference, as
  // the first account sees them.
  nlohmann::json allegro_listed(const std::string& reference) {
    const HttpClient client = *HttpClient::create(HttpClientOptions{std::chrono::seconds(10), true});
    auto answer = client.send(HttpRequest{"GET",
                                          allegro.base_url() + "/sale/offers?limit=1000&external.id=" + reference,
                                          {{"Authorization", "Bearer demo-allegro-token-101"}},
                                          {}});
    EXPECT_TRUE(answer && answer->status == 200);
    return answer ? nlohmann::json::parse(answer->body, nullptr, false).value("offers", nlohmann::json::array())
                  : nlohmann::json::array();
  }

  fakes::demo::DemoPictureHost pictures;
  fakes::AllegroPublishFake allegro_publish{allegro};
  fakes::ErliPublishFake erli_publish{erli};
  fakes::InpostMerchantOfferFake merchant_documents{merchant.server()};
  fakes::InpostPublishFake merchant_publish{merchant, "/inpsa"};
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
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers WHERE source_platform = 'inpost_merchant' AND primary_image_url IS "
                  "NOT NULL"),
            10);

  clock.advance(std::chrono::minutes(5));
  allegro.server().clear_requests();
  allegro_run = run_allegro();
  ASSERT_TRUE(allegro_run);
  EXPECT_TRUE(allegro.server().requests_to("GET", "/sale/offers").empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers"), 300);
}

TEST_F(DemoOffersTest, EveryOffersPictureIsOneTheDemoServes) {
  ASSERT_TRUE(run_allegro());
  ASSERT_TRUE(run_erli());
  ASSERT_TRUE(run_inpost());
  const std::string host = pictures.origin() + "/pictures/";
  const auto shown = [&](const std::string& platform) {
    return count("SELECT COUNT(*) FROM offers WHERE source_platform = '" + platform + "' AND primary_image_url LIKE '" +
                 host + "%.png'");
  };
  EXPECT_EQ(shown("allegro"), 200);
  EXPECT_EQ(shown("erli"), 60);
  EXPECT_EQ(shown("inpost_merchant"), 10);
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers WHERE primary_image_url IS NOT NULL AND primary_image_url NOT LIKE '" +
                  host + "%'"),
            0);

  // Each is a PNG of its own.
  const HttpClient client = *HttpClient::create(HttpClientOptions{std::chrono::seconds(10), true});
  std::set<std::string> bodies;
  for (const char* reference : {"77101001", "77102001", "demo-erli-0001", "glinka-offer-1"}) {
    const std::string address =
        text("SELECT primary_image_url FROM offers WHERE external_offer_id = '" + std::string(reference) + "'");
    auto answer = client.send(HttpRequest{"GET", address, {}, {}});
    ASSERT_TRUE(answer) << address;
    EXPECT_EQ(answer->status, 200) << address;
    EXPECT_EQ(answer->header("Content-Type").value_or(""), "image/png") << address;
    EXPECT_TRUE(answer->body.starts_with("\x89PNG\r\n\x1a\n")) << address;
    bodies.insert(answer->body);
  }
  EXPECT_EQ(bodies.size(), 4u);
}

TEST_F(DemoOffersTest, WhatIsPublishedThroughTheStandInsIsListedAsItNowStands) {
  ASSERT_TRUE(run_allegro());
  ASSERT_TRUE(run_erli());
  ASSERT_TRUE(run_inpost());

  // Allegro: a listed offer changed (its record edited: the list gives no
  // document), and a new offer created on the same account.
  exec(*database,
       "UPDATE offers SET title = 'Kubek ceramiczny 350 ml, nowa seria', price_amount = 77.5, "
       "sync_status = 'PENDING' WHERE external_offer_id = '77101001'");
  offers::OfferModel model;
  model.owner = "owner-a";
  model.source_platform = model.marketplace = "allegro";
  model.account_name = "ceramika_demo";
  model.title = "Kubek nowy 300 ml";
  model.sku = "KUB-NOWY-1";
  model.price_amount = 39;
  model.currency = "PLN";
  model.available_quantity = 4;
  model.tax_rate = "23";
  model.condition_code = "NEW";
  std::int64_t draft = 0;
  {
    auto locked = database->lock();
    auto saved = offers::offer_repo_save(locked.connection, std::nullopt, std::nullopt, model, clock.now_utc());
    ASSERT_TRUE(saved) << saved.error().debug();
    draft = *saved;
  }
  nlohmann::json body = allegro::allegro_new_offer_body("KUB-NOWY-1");
  body["name"] = "Kubek nowy 300 ml";
  exec(*database, "UPDATE offers SET source_payload_json = '" + body.dump() + "', pending_payload_json = '" +
                      body.dump() +
                      "', details_loaded_at = '2026-12-01T00:00:00+00:00' WHERE id = " + std::to_string(draft));
  for (std::int64_t id : {offer_of("77101001"), draft}) {
    auto pushed = allegro::allegro_offer_publish(*database, allegro_services.offers, id);
    ASSERT_TRUE(pushed) << pushed.error().debug();
  }
  // Erli and the merchant platform: a new price in the edited document.
  edit("demo-erli-0001", "$.price", "4321");
  {
    const HttpClient erli_client = erli::erli_http_client();
    auto pushed = erli::erli_offer_publish(*database, erli_services, erli_client, offer_of("demo-erli-0001"));
    ASSERT_TRUE(pushed) << pushed.error().debug();
  }
  edit("glinka-offer-1", "$.price.grossPrice.amount", "'88.00'");
  inpost_merchant::OfferPublishServices publishing;
  publishing.api_base = merchant_services.api_base;
  publishing.clock = &clock;
  publishing.token_source = merchant_services.token_source;
  {
    auto pushed = inpost_merchant::inpost_merchant_offer_publish(*database, publishing, offer_of("glinka-offer-1"));
    ASSERT_TRUE(pushed) << pushed.error().debug();
  }

  // Allegro lists them as they now stand, found by the seller's reference.
  const nlohmann::json changed = allegro_listed("SKU-77101001");
  ASSERT_EQ(changed.size(), 1u) << changed.dump();
  EXPECT_EQ(changed[0]["name"], "Kubek ceramiczny 350 ml, nowa seria");
  EXPECT_EQ(changed[0]["/sellingMode/price/amount"_json_pointer], "77.50");
  const nlohmann::json created = allegro_listed("KUB-NOWY-1");
  ASSERT_EQ(created.size(), 1u) << created.dump();
  EXPECT_EQ(created[0]["id"], "pub-1");

  // The next full listing of each platform lists them as they now stand:
  // nothing goes back, nothing conflicts, the new offer is listed once.
  exec(*database, "UPDATE integrations SET last_offer_full_sync_at = 'not a time' WHERE platform = 'allegro'");
  auto allegro_run = run_allegro();
  ASSERT_TRUE(allegro_run) << allegro_run.error().debug();
  auto erli_run = run_erli();
  ASSERT_TRUE(erli_run) << erli_run.error().debug();
  auto inpost_run = run_inpost();
  ASSERT_TRUE(inpost_run) << inpost_run.error().debug();
  EXPECT_EQ(allegro_run->conflicts + erli_run->conflicts + inpost_run->conflicts, 0u);
  EXPECT_EQ(column_of("77101001", "title || '|' || price_amount || '|' || sync_status"),
            "Kubek ceramiczny 350 ml, nowa seria|77.5|SYNCED");
  EXPECT_EQ(allegro_publish.created_ids(), std::vector<std::string>{"pub-1"});
  EXPECT_EQ(column_of("pub-1", "title || '|' || id"), "Kubek nowy 300 ml|" + std::to_string(draft));
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers WHERE account_name = 'ceramika_demo'"), 121);
  EXPECT_EQ(column_of("demo-erli-0001", "price_amount || '|' || sync_status"), "43.21|SYNCED");
  EXPECT_EQ(column_of("glinka-offer-1", "price_amount || '|' || sync_status"), "88.0|SYNCED");
}

}  // namespace
}  // namespace kx::testing
