// The Erli publisher against the stand-in: a local product created, a 409
// that becomes the change, a draft without a product id created end to end,
// Erli's refusal recorded, an offer never loaded refused before anything is
// sent, and a change of a product Erli does not have turned into its create.
#include "integrations/erli/offer_publish.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/erli_fake.h"
#include "fakes/erli_publish_fake.h"
#include "integrations/offers/publish_fixture.h"

namespace kx::erli {
namespace {

using nlohmann::json;
using offers::OfferStatus;

// Publishes one stored offer per test through the real HTTP client. A test writes the offer row
// with put, calls push with its id, and then compares the requests the fake took with the row's
// columns, its source document and its outbox entry. Whether the fake already holds the product
// decides between a create and a change, so tests of the second path call put_product first.
class ErliPublish : public offers::testing::PublishFixture {
 protected:
  // The returned value points at the fixture's clock and at the address of the fixture's server,
  // so it must not outlive the test.
  ErliServices services() {
    ErliServices out;
    out.api_base = erli.base_url();
    out.clock = &clock;
    // The same key is returned whatever account is asked for; these tests are not about choosing a
    // token.
    out.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("erli-key"); };
    return out;
  }
  // The document has no "externalId". Tests that want one in the source add it themselves, and
  // otherwise the id has to come from the offer row.
  static json product(std::string name = "Kubek ceramiczny") {
    return json{{"name", std::move(name)}, {"price", 1999}, {"stock", 5}, {"sku", "KUB-1"}, {"status", "active"}};
  }
  // Each call is one complete publish with its own client, so calling it twice means publishing
  // twice.
  Status push(std::int64_t id) {
    const HttpClient client = erli_http_client();
    return erli_offer_publish(*database, services(), client, id);
  }

  // Declared before the publish fake, which is built on top of it. Members are constructed in this
  // order and destroyed in reverse.
  fakes::ErliFake erli;
  fakes::ErliPublishFake publish{erli};
};

TEST_F(ErliPublish, LocalProductIsCreatedAndReadBack) {
  json source = product();
  source["externalId"] = "kub-1";
  const std::int64_t id =
      put({"erli", "sklep-erli", std::string("kub-1"), OfferStatus::Active, "LOCAL_ONLY", source, std::nullopt});
  // gtest evaluates the streamed message only when the assertion fails, so a passing test
  // publishes once and the counts below hold.
  ASSERT_TRUE(push(id)) << push(id).error().debug();
  EXPECT_EQ(publish.created_ids(), std::vector<std::string>{"kub-1"});
  EXPECT_EQ(publish.create_bodies()[0]["status"], "active");
  EXPECT_TRUE(publish.change_bodies().empty());
  EXPECT_EQ(column(id, "sync_status"), "SYNCED");
  EXPECT_EQ(source_of(id)["externalId"], "kub-1");
  // The entry is finished with a count of 0; compare "PENDING 1" after the refused create further
  // down.
  EXPECT_EQ(outbox_states(id), "DONE 0");
  // No change time from Erli: the stored one stays, no spurious conflict.
  EXPECT_EQ(column(id, "external_updated_at"), "2026-02-01T00:00:00+00:00");
}

// The row says LOCAL_ONLY, so the publisher tries a create first. The fake already has "kub-1" and
// answers 409, and the publisher then sends the pending edit as a change instead of failing.
TEST_F(ErliPublish, ExistingProductAnswers409AndTheChangeFollows) {
  publish.put_product("kub-1", product());
  json source = product();
  json pending = product("Kubek ceramiczny 400 ml");
  pending["stock"] = 7;
  const std::int64_t id =
      put({"erli", "sklep-erli", std::string("kub-1"), OfferStatus::Active, "LOCAL_ONLY", source, pending});
  ASSERT_TRUE(push(id)) << push(id).error().debug();
  EXPECT_EQ(publish.products_created(), 0u);
  ASSERT_EQ(publish.change_bodies().size(), 1u);
  // Price, sku and status are equal in the source and the pending document, so they are left out.
  // Only the name and the stock, 5 against 7, are sent.
  EXPECT_EQ(publish.change_bodies()[0], (json{{"name", "Kubek ceramiczny 400 ml"}, {"stock", 7}}));
  EXPECT_EQ(source_of(id)["name"], "Kubek ceramiczny 400 ml");
  EXPECT_EQ(column(id, "sync_status"), "SYNCED");
}

TEST_F(ErliPublish, DraftWithoutAProductIdIsCreatedEndToEnd) {
  const std::int64_t id =
      put({"erli", "sklep-erli", std::nullopt, OfferStatus::Active, "PENDING", product(), std::nullopt, "KUB-7"});
  ASSERT_TRUE(push(id)) << push(id).error().debug();
  // The new id is the row's own SKU, the last argument of put. The document's "sku" is "KUB-1" and
  // is not what is used.
  EXPECT_EQ(publish.created_ids(), std::vector<std::string>{"KUB-7"});
  EXPECT_EQ(column(id, "external_offer_id"), "KUB-7");
  EXPECT_EQ(column(id, "sync_status"), "SYNCED");
  EXPECT_EQ(source_of(id)["externalId"], "KUB-7");
  // Pushed again: a change, never a second product.
  ASSERT_TRUE(push(id));
  // The first push stored "KUB-7" as the external id, so the second one finds the offer bound and
  // creates nothing.
  EXPECT_EQ(publish.products_created(), 1u);
}

// Another offer row is already bound to product "KUB-7". Taking the SKU as the id here would make
// two offers share one product, so the publisher falls back to an id built from the row's own
// number, for example "kx-offer-2" for row 2.
TEST_F(ErliPublish, DraftWhoseSkuNamesAnotherOffersProductGetsAnIdOfItsOwn) {
  publish.put_product("KUB-7", product("Cudzy kubek"));
  put({"erli", "sklep-erli", std::string("KUB-7"), OfferStatus::Active, "SYNCED", product(), std::nullopt, "KUB-7"});
  const std::int64_t id =
      put({"erli", "sklep-erli", std::nullopt, OfferStatus::Active, "PENDING", product(), std::nullopt, "KUB-7"});
  ASSERT_TRUE(push(id)) << push(id).error().debug();
  EXPECT_EQ(column(id, "external_offer_id"), "kx-offer-" + std::to_string(id));
  // The other offer's product must not receive this draft's fields as a change.
  EXPECT_TRUE(publish.change_bodies().empty());
}

TEST_F(ErliPublish, BoundProductErliDoesNotHaveIsCreatedByTheChange) {
  // An earlier push bound the id and then lost its create.
  json pending = product("Kubek ceramiczny 400 ml");
  const std::int64_t id =
      put({"erli", "sklep-erli", std::string("KUB-1"), OfferStatus::Active, "PENDING", product(), pending});
  // The change finds no product in Erli and turns into a create under the id already bound. The
  // create has to carry the pending name, or the seller's edit would be lost on the way.
  ASSERT_TRUE(push(id)) << push(id).error().debug();
  EXPECT_EQ(publish.created_ids(), std::vector<std::string>{"KUB-1"});
  EXPECT_EQ(publish.create_bodies()[0]["name"], "Kubek ceramiczny 400 ml");
}

// Without a pending document there are no fields to send, yet the push must not report success on
// that ground alone. It has to notice that Erli lacks the product and create it from the source.
TEST_F(ErliPublish, BoundProductWithNothingToChangeThatErliLacksIsCreated) {
  const std::int64_t id =
      put({"erli", "sklep-erli", std::string("KUB-1"), OfferStatus::Active, "PENDING", product(), std::nullopt});
  ASSERT_TRUE(push(id)) << push(id).error().debug();
  EXPECT_EQ(publish.created_ids(), std::vector<std::string>{"KUB-1"});
  EXPECT_EQ(column(id, "sync_status"), "SYNCED");
  EXPECT_EQ(source_of(id)["externalId"], "KUB-1");
}

TEST_F(ErliPublish, RefusedCreateIsRecorded) {
  erli.server().enqueue("POST", "/products/kub-1",
                        fakes::FakeReply::json(422, R"({"message":"price must be positive"})"));
  const std::int64_t id =
      put({"erli", "sklep-erli", std::string("kub-1"), OfferStatus::Active, "LOCAL_ONLY", product(), std::nullopt});
  // The result is kept in a variable because each push is another attempt, and the outbox count
  // below expects exactly one.
  auto pushed = push(id);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().event, "erli.offer.create.response");
  EXPECT_EQ(pushed.error().key, AppErrorKey::MarketplaceValidation);
  EXPECT_EQ(pushed.error().detail, "status=422 price must be positive");
  EXPECT_EQ(column(id, "sync_status"), "ERROR");
  // The outbox entry is not closed by the refusal: it stays PENDING with a count of 1, while the
  // offer itself shows ERROR.
  EXPECT_EQ(outbox_states(id), "PENDING 1");
}

// Both documents are absent, so there is nothing to build a product from. The refusal has to come
// before the network, as the empty request list shows.
TEST_F(ErliPublish, OfferNeverLoadedIsRefusedBeforeAnyRequest) {
  const std::int64_t id =
      put({"erli", "sklep-erli", std::string("kub-1"), OfferStatus::Active, "PENDING", std::nullopt, std::nullopt});
  auto pushed = push(id);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().detail, "marketplace offer details have not been loaded");
  EXPECT_TRUE(erli.server().requests().empty());
}

TEST_F(ErliPublish, ProductIdIsPercentEncoded) {
  const std::int64_t id =
      put({"erli", "sklep-erli", std::string("a/b c"), OfferStatus::Active, "LOCAL_ONLY", product(), std::nullopt});
  ASSERT_TRUE(push(id));
  // An unescaped slash would split the id into two path segments. The space becomes %20, since a
  // plus sign stands for a space in form data and not in a path.
  EXPECT_EQ(erli.server().requests().front().target, "/products/a%2Fb%20c");
  EXPECT_EQ(publish.created_ids(), std::vector<std::string>{"a/b c"});
}

}  // namespace
}  // namespace kx::erli
