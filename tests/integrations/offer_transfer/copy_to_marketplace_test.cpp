// A copy of an Allegro offer made with the offer editor's own operations and
// then published: to Erli (a product created from the local draft) and to
// the InPost merchant platform (an offer created, its queued images fetched
// from their source and uploaded to it), each against its stand-in.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/settings.h"
#include "db/statement.h"
#include "db/temp_database.h"
#include "domain/offers/offer_repository.h"
#include "fakes/erli_fake.h"
#include "fakes/erli_publish_fake.h"
#include "fakes/inpost_merchant_fake.h"
#include "fakes/inpost_publish_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/erli/client.h"
#include "integrations/erli/offer_publish.h"
#include "integrations/inpost_merchant/offer_publish.h"
#include "integrations/offer_transfer/transfer_editor.h"
#include "integrations/offer_transfer/transfer_run.h"
#include "integrations/offers/offer_editor_services.h"
#include "support/settings.h"
#include "support/temp_folder.h"

namespace kx::offer_transfer {
namespace {

using Json = nlohmann::json;
constexpr const char* kOwner = "owner-c";
constexpr const char* kOrg = "org-1";

class CopyToMarketplace : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture's row writes and the code under test share this one database object.
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", kOwner);
    services.clock = &clock;
    services.erli.api_base = erli.base_url();
    services.erli.clock = &clock;
    services.erli.token_source = [this](std::string_view) -> StepResult<std::string> { return erli.key(); };
    // The editor's InPost base ends in /inpsa, while the publish services of the InPost test take
    // the bare base URL.
    services.inpost_merchant.offer_api_base = merchant.base_url() + "/inpsa";
    services.inpost_merchant.clock = &clock;
    services.inpost_merchant.token_source = [](std::string_view) -> StepResult<std::string> {
      return std::string("token-m");
    };
    // Erli gets an empty login list here, and the copy to sklep-erli still succeeds.
    services.platform_logins = [](std::string_view platform) {
      return platform == "inpost_merchant" ? std::vector<std::string>{kOrg} : std::vector<std::string>{};
    };
    inpost.serve_organization(kOrg);
    inpost.serve_listing(kOrg);
    inpost.put_image("front.jpg");
    inpost.put_image("side.jpg");
  }

  // The Allegro source: its two pictures on a loopback host.
  std::int64_t allegro_source() {
    Json document = Json::parse(R"({
      "id": "A-77", "name": "Kubek ceramiczny", "category": {"id": "257"}, "external": {"id": "KUB-1"},
      "productSet": [{"product": {"parameters": [{"name": "EAN", "values": ["5901234123457"]},
                                                  {"name": "Marka", "values": ["Kartonix"]}]}}],
      "sellingMode": {"price": {"amount": "19.99", "currency": "PLN"}},
      "stock": {"available": 7, "unit": "UNIT"},
      "taxSettings": {"rates": [{"countryCode": "PL", "rate": "23.00"}]},
      "delivery": {"handlingTime": "PT48H"},
      "description": {"sections": [{"items": [{"type": "TEXT", "content": "<p>Opis kubka</p>"}]}]}
    })");
    document["images"] = {inpost.image_url("front.jpg"), inpost.image_url("side.jpg")};
    // The columns repeat the main values of the document: title, SKU, price, quantity and tax rate
    // agree in both.
    offers::OfferModel model;
    model.owner = kOwner;
    model.source_platform = "allegro";
    model.account_name = "sklep";
    model.external_offer_id = "A-77";
    model.marketplace = "allegro";
    model.title = "Kubek ceramiczny";
    model.sku = "KUB-1";
    model.price_amount = 19.99;
    model.currency = "PLN";
    model.available_quantity = 7;
    model.tax_rate = "23";
    model.condition_code = "NEW";
    // One lock covers the insert and the update, and is released when the function returns.
    auto locked = database->lock();
    const WallTime now = clock.now_utc();
    auto id = offers::offer_repo_save(locked.connection, std::nullopt, std::nullopt, model, now);
    EXPECT_TRUE(id) << id.error().debug();
    // Puts the whole document into the row and marks the details as loaded; a transfer refuses a
    // source whose details were not loaded. The id binds to ?1 and the document to ?2.
    EXPECT_TRUE(db_execute(locked.connection,
                           "UPDATE offers SET source_payload_json=?2, details_loaded_at='2026-03-01T09:00:00+00:00', "
                           "sync_status='SYNCED' WHERE id=?1",
                           *id, document.dump()));
    return *id;
  }

  // The pictures come from a loopback address, so the fetch policy is built from settings in which
  // this test switch is on.
  ImageFetchPolicy loopback_allowed() const {
    return image_fetch_policy(AppSettings::from_environment({{"KARTONIX_TEST_IMAGE_FETCH_ALLOW_LOOPBACK", "1"}}));
  }

  // The one copy made for `account`, by the editor's own operations.
  std::int64_t copy(std::int64_t source, const std::string& platform, const std::string& account) {
    TransferOfferInput input;
    input.source_id = source;
    input.target_platform = platform;
    input.target_accounts = {account};
    input.options.description = TransferDescriptionMode::Full;
    // The copy keeps the addresses of the source's pictures: Erli is sent those very URLs, while
    // the InPost push downloads the files behind them.
    input.options.images = TransferImageMode::CopyUrls;
    // 19.99 × 1.10 = 21.989, which rounds to 21.99. Erli is sent 2199, in hundredths, and InPost
    // 21.99.
    input.options.price_markup_percent = 10;
    const OfferTransferEditor editor = offer_transfer_editor(*database, services, loopback_allowed());
    auto result = offer_transfer_run(*database, editor, input, clock);
    EXPECT_TRUE(result) << result.error().debug();
    // The error return is needed because an EXPECT does not stop the function and created[0] must
    // not be read from an empty list. The tests stop on -1 through their check that the id is
    // above 0.
    if (!result || result->created.size() != 1) {
      ADD_FAILURE() << "no single copy";
      return -1;
    }
    EXPECT_TRUE(result->failed.empty());
    return result->created[0].offer_id;
  }

  // The name is pasted into the SQL text, so it must be a plain column name. A null reads as "-".
  std::string column(std::int64_t id, const std::string& name) {
    return kx::testing::query_text(*database,
                                   "SELECT COALESCE(" + name + ", '-') FROM offers WHERE id = " + std::to_string(id));
  }

  // Members are destroyed in reverse order: the folder comes first so that it outlives the
  // database inside it, and each publish fake follows the fake it is built on.
  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
  fakes::ManualClock clock;  // 2026-03-01T10:00:00Z
  fakes::ErliFake erli;
  fakes::ErliPublishFake erli_publish{erli};
  fakes::InpostMerchantFake merchant;
  fakes::InpostPublishFake inpost{merchant};
  commerce::OfferEditorServices services;
};

TEST_F(CopyToMarketplace, AllegroOfferCopiedToErliEndsAsAnErliProduct) {
  const std::int64_t id = copy(allegro_source(), "erli", "sklep-erli");
  ASSERT_GT(id, 0);
  // No external id yet: the push has to create the product and not update one.
  EXPECT_EQ(column(id, "external_offer_id"), "-");
  EXPECT_TRUE(erli.server().requests().empty());  // the draft and its save stay local

  const HttpClient client = erli::erli_http_client();
  const Status pushed = erli::erli_offer_publish(*database, services.erli, client, id);
  ASSERT_TRUE(pushed) << pushed.error().debug();

  ASSERT_EQ(erli_publish.created_ids().size(), 1u);
  const Json sent = erli_publish.create_bodies().at(0);
  EXPECT_EQ(sent["name"], "Kubek ceramiczny");
  EXPECT_EQ(sent["price"], 2199);  // 19.99 with 10 %
  EXPECT_EQ(sent["stock"], 7);
  EXPECT_EQ(sent["images"],
            Json::array({{{"url", inpost.image_url("front.jpg")}}, {{"url", inpost.image_url("side.jpg")}}}));
  EXPECT_EQ(column(id, "external_offer_id"), erli_publish.created_ids()[0]);
  EXPECT_EQ(column(id, "sync_status"), "SYNCED");
}

TEST_F(CopyToMarketplace, AllegroOfferCopiedToInpostIsCreatedWithItsImages) {
  const std::int64_t id = copy(allegro_source(), "inpost_merchant", kOrg);
  ASSERT_GT(id, 0);
  // The copy alone has made no offer on the marketplace.
  EXPECT_EQ(inpost.offers_created(), 0u);

  inpost_merchant::OfferPublishServices publish;
  publish.api_base = merchant.base_url();
  publish.clock = &clock;
  publish.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-m"); };
  const ImageFetchPolicy policy = loopback_allowed();
  // The policy is captured by value, so the callback does not depend on the local variable. TRY
  // hands a failed fetch back to the push as its error; on success bytes and content type are
  // moved, not copied.
  publish.download_image = [policy](std::string_view url) -> Result<inpost_merchant::OfferImage> {
    auto image = TRY(offer_image_fetch(url, policy));
    return inpost_merchant::OfferImage{std::move(image.bytes), std::move(image.content_type)};
  };
  const Status pushed = inpost_merchant::inpost_merchant_offer_publish(*database, publish, id);
  ASSERT_TRUE(pushed) << pushed.error().debug();

  ASSERT_EQ(inpost.offers_created(), 1u);
  const Json sent = inpost.create_bodies().at(0);
  EXPECT_EQ(sent["product"]["name"], "Kubek ceramiczny");
  EXPECT_EQ(sent["price"]["grossPrice"]["amount"], 21.99);
  EXPECT_EQ(column(id, "external_offer_id"), "inp-1");
  EXPECT_EQ(column(id, "sync_status"), "SYNCED");
  // Both files arrive under their own names and in the order of the source's list.
  EXPECT_EQ(inpost.uploaded_files("inp-1"), (std::vector<std::string>{"front.jpg", "side.jpg"}));
  // An empty JSON list: the push, image uploads included, left no issue on the row.
  EXPECT_EQ(column(id, "validation_issues"), "[]");
}

}  // namespace
}  // namespace kx::offer_transfer
