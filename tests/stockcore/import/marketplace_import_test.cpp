// The listings of one marketplace account read as import candidates against
// the stand-ins: paging and its caps, the reading of each listing's fields,
// Allegro's retried rate limit and the immediate failures of Erli and the
// InPost merchant platform.

#include "stockcore/import/marketplace_import.h"

#include <gtest/gtest.h>

#include "stockcore/market_fixture.h"

namespace kx::stockcore {
namespace {

using nlohmann::json;
using testing::StockMarketFixture;

class MarketplaceImportTest : public StockMarketFixture {
 protected:
  // The offsets are listed in the order of the requests, which shows both how many pages were
  // asked for and where each began. A request without an offset appears as an empty string.
  std::vector<std::string> offsets(const std::vector<fakes::RecordedRequest>& requests) {
    std::vector<std::string> seen;
    for (const auto& request : requests) {
      auto query = fakes::query_of(request.target);
      auto found = query.find("offset");
      seen.push_back(found == query.end() ? "" : found->second);
    }
    return seen;
  }
};

TEST_F(MarketplaceImportTest, AllegroPagesStopAtAShortPageAndAt2000Offers) {
  // Exactly 100 offers fill the first page, so the reader cannot know that it was the last. It
  // asks again from offset 100 and stops at the empty page. The account name full stands behind
  // the token tok-full.
  allegro_listing.seed_offers("tok-full", 100);
  auto rows = stock_import_allegro_listing(services, "full");
  ASSERT_TRUE(rows) << stock_failure_text(rows.error());
  EXPECT_EQ(rows->size(), 100u);
  EXPECT_EQ(offsets(allegro.server().requests_to("GET", "/sale/offers")), (std::vector<std::string>{"0", "100"}));
  EXPECT_EQ(hydrations, 1);
  const auto sent = allegro.server().requests_to("GET", "/sale/offers");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-full");
  EXPECT_EQ(sent[0].header("Accept"), "application/vnd.allegro.public.v1+json");
  EXPECT_EQ(sent[0].header("User-Agent"), services.client_identification);
  EXPECT_NE(sent[0].target.find("limit=100"), std::string::npos);

  // The recorded requests are cleared so that the count below belongs to the second import alone:
  // 20 pages of 100 give 2000 rows, and the remaining 500 offers are not read.
  allegro.server().clear_requests();
  allegro_listing.seed_offers("tok-big", 2500);
  rows = stock_import_allegro_listing(services, "big");
  ASSERT_TRUE(rows) << stock_failure_text(rows.error());
  EXPECT_EQ(rows->size(), 2000u);
  EXPECT_EQ(allegro.server().requests_to("GET", "/sale/offers").size(), 20u);
}

TEST_F(MarketplaceImportTest, AllegroRateLimitIsRetriedAfterItsWait) {
  allegro_listing.seed_offers("tok-shop", 3);
  // The queued reply answers the first request, and the seeded listing answers the repeated one.
  // The wait of 7 seconds comes from the Retry-After header and is recorded by the test clock.
  allegro.server().enqueue("GET", "/sale/offers", fakes::FakeReply{429, {{"Retry-After", "7"}}, "{}"});
  auto rows = stock_import_allegro_listing(services, "shop");
  ASSERT_TRUE(rows) << stock_failure_text(rows.error());
  EXPECT_EQ(rows->size(), 3u);
  EXPECT_EQ(allegro.server().requests_to("GET", "/sale/offers").size(), 2u);
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(7)}));
}

TEST_F(MarketplaceImportTest, AllegroFailuresEndTheImport) {
  // Unlike the rate limit, a 401 is not repeated. The seeded or default listing would have
  // answered a second request, so a retry would show as a success.
  allegro.server().enqueue("GET", "/sale/offers", fakes::FakeReply::json(401, R"({"errors":[]})"));
  auto refused = stock_import_allegro_listing(services, "shop");
  ASSERT_FALSE(refused);
  EXPECT_EQ(stock_failure_text(refused.error()), "/sale/offers: 401 Unauthorized");
  allegro.server().enqueue("GET", "/sale/offers", fakes::FakeReply::json(200, "{not json"));
  auto broken = stock_import_allegro_listing(services, "shop");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(stock_failure_text(broken.error()).starts_with("parse offers: ")) << stock_failure_text(broken.error());
  // This account has no token, so the import fails with the token's own error text and not with
  // one about the listing.
  auto no_token = stock_import_allegro_listing(services, "no-token");
  ASSERT_FALSE(no_token);
  EXPECT_EQ(stock_failure_text(no_token.error()), "err_marketplace_token_unavailable");
  // A page without an offers array ends the import with what was read.
  allegro.server().enqueue("GET", "/sale/offers", fakes::FakeReply::json(200, R"({"offers": {}})"));
  auto empty = stock_import_allegro_listing(services, "shop");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(MarketplaceImportTest, AllegroOfferFields) {
  struct Case {
    const char* offer;
    const char* row;  // members to compare; null: left out
  };
  // The price must be a text: "49,90" becomes "49.90", while 0.00 and the number 12 give null. A
  // fractional stock of 3.5 reads as 0, but -2 is kept. An empty primaryImage falls back to the
  // first of images. An empty name is kept, an empty external id becomes null.
  const Case cases[] = {
      {R"({"id":"a1","name":"Kubek","primaryImage":{"url":"p.jpg"},"sellingMode":{"price":{"amount":"49,90"}},
           "stock":{"available":4},"external":{"id":"SKU-1"}})",
       R"({"offerId":"a1","marketplace":"allegro","name":"Kubek","imageUrl":"p.jpg","sku":"SKU-1","qty":4,
           "account":"shop","unitValue":"49.90"})"},
      {R"({"id":"a2","primaryImage":{},"images":[{"url":"first.jpg"}],"sellingMode":{"price":{"amount":"0.00"}},
           "stock":{"available":3.5},"external":{"id":""}})",
       R"({"offerId":"a2","marketplace":"allegro","name":null,"imageUrl":"first.jpg","sku":null,"qty":0,
           "account":"shop","unitValue":null})"},
      {R"({"id":"a3","name":"","sellingMode":{"price":{"amount":12}},"stock":{"available":-2}})",
       R"({"offerId":"a3","marketplace":"allegro","name":"","imageUrl":null,"sku":null,"qty":-2,"account":"shop",
           "unitValue":null})"},
      {R"({"id":"","name":"no id"})", nullptr},
      {R"({"id":5})", nullptr},
      {R"("a4")", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offer);
    const json row = stock_allegro_listing_row(json::parse(c.offer), "shop");
    // A null expectation means that the listing yields no row, as when its id is empty, not a
    // text, or the element is not an object.
    if (!c.row)
      EXPECT_TRUE(row.is_null());
    else
      EXPECT_EQ(row, json::parse(c.row));
  }
}

TEST_F(MarketplaceImportTest, ErliPagesFollowTheCursor) {
  // With pages of 200, 450 products need three requests: 200, 200 and 50. The short third page
  // ends the import.
  erli_listing.seed_products(450, "e-");
  auto rows = stock_import_erli_listing(services, "shop");
  ASSERT_TRUE(rows) << stock_failure_text(rows.error());
  EXPECT_EQ(rows->size(), 450u);
  const auto afters = erli_listing.afters();
  ASSERT_EQ(afters.size(), 3u);
  EXPECT_EQ(afters[0], "");
  // The cursor is the id of the last product on the page before, so the rows at 199 and 399 give
  // the second and third requests their starting points. A wrong cursor would repeat or skip
  // products.
  EXPECT_EQ(afters[1], (*rows)[199]["offerId"]);
  EXPECT_EQ(afters[2], (*rows)[399]["offerId"]);
  // This is the body of the first request, so it holds no cursor. Sorting by externalId in
  // ascending order is what lets the last id of a page serve as the next cursor.
  const auto body = json::parse(erli.server().requests_to("POST", "/products/_search")[0].body);
  EXPECT_EQ(body, json::parse(R"({"pagination":{"sortField":"externalId","order":"ASC","limit":200},
      "fields":["name","images","stock","ean","sku","externalId","status","price"]})"));
}

TEST_F(MarketplaceImportTest, ErliPageWithoutAnyIdEndsTheImport) {
  // The page is full, which would normally call for another, but without an id there is no cursor
  // to continue from. Stopping here prevents the same page from being requested again.
  for (int i = 0; i < 200; ++i) erli_listing.put_product(json{{"name", "bez id " + std::to_string(i)}});
  auto rows = stock_import_erli_listing(services, "shop");
  ASSERT_TRUE(rows) << stock_failure_text(rows.error());
  EXPECT_TRUE(rows->empty());
  EXPECT_EQ(erli_listing.afters().size(), 1u);
}

TEST_F(MarketplaceImportTest, ErliProductFields) {
  struct Case {
    const char* product;
    const char* row;
  };
  // Erli prices are whole hundredths: 1999 becomes "19.99" and 5 becomes "0.05", while the
  // fraction 19.99 gives null. A numeric externalId turns into text, the internal image address is
  // preferred over the public one, and a stock given as text reads as 0.
  const Case cases[] = {
      {R"({"externalId":"e1","name":"Miska","images":[{"internalUrl":"in.jpg","url":"out.jpg"}],"sku":"S1",
           "ean":"590","stock":6,"price":1999})",
       R"({"offerId":"e1","marketplace":"erli","name":"Miska","imageUrl":"in.jpg","sku":"S1","ean":"590","qty":6,
           "account":"shop","unitValue":"19.99"})"},
      {R"({"externalId":123,"images":[{"url":"out.jpg"}],"sku":"","price":19.99,"stock":"7"})",
       R"({"offerId":"123","marketplace":"erli","name":null,"imageUrl":"out.jpg","sku":null,"ean":null,"qty":0,
           "account":"shop","unitValue":null})"},
      {R"({"externalId":"e3","price":5})",
       R"({"offerId":"e3","marketplace":"erli","name":null,"imageUrl":null,"sku":null,"ean":null,"qty":0,
           "account":"shop","unitValue":"0.05"})"},
      {R"({"externalId":"","name":"x"})", nullptr},
      {R"({"name":"no id"})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    const json row = stock_erli_listing_row(json::parse(c.product), "shop");
    if (!c.row)
      EXPECT_TRUE(row.is_null());
    else
      EXPECT_EQ(row, json::parse(c.row));
  }
}

TEST_F(MarketplaceImportTest, ErliFailuresAreImmediate) {
  // The body is longer than both limits, so the cuts can be seen: the failure text keeps 200 of
  // the 250 characters, the report of the refused login 180.
  const std::string body = std::string(250, 'y');
  erli.server().enqueue("POST", "/products/_search", fakes::FakeReply::json(401, body));
  auto refused = stock_import_erli_listing(services, "shop");
  ASSERT_FALSE(refused);
  EXPECT_EQ(stock_failure_text(refused.error()), "Erli /products/_search 401 Unauthorized: " + std::string(200, 'y'));
  ASSERT_EQ(auth_reports.size(), 1u);
  EXPECT_EQ(auth_reports[0],
            "erli|shop|401|Erli /products/_search zwrocilo 401 Unauthorized: " + std::string(180, 'y'));

  erli.server().clear_requests();
  erli.server().enqueue("POST", "/products/_search", fakes::FakeReply::json(429, "slow down"));
  auto limited = stock_import_erli_listing(services, "shop");
  ASSERT_FALSE(limited);
  EXPECT_EQ(stock_failure_text(limited.error()), "Erli /products/_search 429 Too Many Requests: slow down");
  // One request shows that Erli's 429 is returned at once, where Allegro's is waited out.
  EXPECT_EQ(erli.server().requests_to("POST", "/products/_search").size(), 1u);
  // The count is still 1 from the 401, as a rate limit says nothing about the login and is not
  // reported.
  EXPECT_EQ(auth_reports.size(), 1u);

  // Valid JSON of the wrong shape is a failure here, not an empty listing. Allegro's reader, given
  // an offers member that is not an array, ends without an error instead.
  erli.server().enqueue("POST", "/products/_search", fakes::FakeReply::json(200, R"({"items":[]})"));
  auto object = stock_import_erli_listing(services, "shop");
  ASSERT_FALSE(object);
  EXPECT_TRUE(stock_failure_text(object.error()).starts_with("parse Erli products: "))
      << stock_failure_text(object.error());
}

TEST_F(MarketplaceImportTest, InpostPagesStopAtTheTotalOrAShortPage) {
  // The fake reports a total of 100, which the first full page already reaches, so no second
  // request is made.
  merchant_listing.seed_offers("org-1", 100);
  auto rows = stock_import_inpost_merchant_listing(services, "org-1");
  ASSERT_TRUE(rows) << stock_failure_text(rows.error());
  EXPECT_EQ(rows->size(), 100u);
  EXPECT_EQ(merchant.server().requests_to("GET", "/inpsa/v1/organizations/org-1/offers").size(), 1u);

  // Without a total a full page asks for the next one.
  merchant.server().clear_requests();
  merchant_listing.set_reported_total("org-1", std::nullopt);
  rows = stock_import_inpost_merchant_listing(services, "org-1");
  ASSERT_TRUE(rows) << stock_failure_text(rows.error());
  EXPECT_EQ(rows->size(), 100u);
  EXPECT_EQ(offsets(merchant.server().requests_to("GET", "/inpsa/v1/organizations/org-1/offers")),
            (std::vector<std::string>{"0", "100"}));

  // Every page full: 60 pages at most.
  merchant.server().clear_requests();
  // This organisation's pages are full without end, so neither a total nor a short page stops the
  // reader. The cap of 60 pages of 100 gives 6000 rows.
  merchant_listing.set_always_full("org-2", true);
  rows = stock_import_inpost_merchant_listing(services, "org-2");
  ASSERT_TRUE(rows) << stock_failure_text(rows.error());
  EXPECT_EQ(rows->size(), 6000u);
  EXPECT_EQ(merchant.server().requests_to("GET", "/inpsa/v1/organizations/org-2/offers").size(), 60u);
}

TEST_F(MarketplaceImportTest, InpostOfferFields) {
  struct Case {
    const char* element;
    const char* row;
  };
  // The offer may be wrapped in an offer member or stand bare. The amount must be a number here,
  // the reverse of Allegro: 12.5 becomes "12.50", while the text "12.50" gives null. The SKU is
  // taken from externalId, or from the product when that is missing.
  const Case cases[] = {
      {R"({"offer":{"id":"i1","externalId":"EXT-1","product":{"name":"Wazon","ean":"590"},
           "price":{"grossPrice":{"amount":12.5}},"stock":{"quantity":3}}})",
       R"({"offerId":"i1","marketplace":"inpost_merchant","name":"Wazon","imageUrl":null,"sku":"EXT-1","ean":"590",
           "qty":3,"account":"org-1","unitValue":"12.50"})"},
      {R"({"id":"i2","product":{"sku":"S2"},"price":{"grossPrice":{"amount":"12.50"}}})",
       R"({"offerId":"i2","marketplace":"inpost_merchant","name":null,"imageUrl":null,"sku":"S2","ean":null,
           "qty":0,"account":"org-1","unitValue":null})"},
      {R"({"offer":{"id":""}})", nullptr},
      {R"({"offer":"i3"})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    const json row = stock_inpost_listing_row(json::parse(c.element), "org-1");
    if (!c.row)
      EXPECT_TRUE(row.is_null());
    else
      EXPECT_EQ(row, json::parse(c.row));
  }
}

// A platform whose listing no client was wired in for is refused without a
// request.
TEST_F(MarketplaceImportTest, APlatformWithoutItsClientIsRefused) {
  // The default-constructed operations replace the ones wired by the fixture, while the addresses
  // and tokens stay in place. The refusal therefore comes from the missing client alone.
  services.operations = StockMarketOperations{};
  // The three readers have the same signature, so one loop can go through their pointers.
  for (auto read : {&stock_import_allegro_listing, &stock_import_erli_listing, &stock_import_inpost_merchant_listing}) {
    auto rows = read(services, "shop");
    ASSERT_FALSE(rows);
    ASSERT_NE(rows.error().stock_refusal(), nullptr);
    EXPECT_EQ(rows.error().stock_refusal()->kind, StockRefusalKind::MarketNotWired);
    EXPECT_EQ(stock_failure_text(rows.error()), "err_marketplace_unavailable");
  }
  EXPECT_TRUE(allegro.server().requests().empty());
  EXPECT_TRUE(erli.server().requests().empty());
  EXPECT_TRUE(merchant.server().requests().empty());
}

TEST_F(MarketplaceImportTest, InpostFailuresAreImmediate) {
  // The body carries Polish letters, which must reach the failure text unharmed.
  merchant_listing.set_raw_reply("org-1", fakes::FakeReply::json(429, "za dużo"));
  auto limited = stock_import_inpost_merchant_listing(services, "org-1");
  ASSERT_FALSE(limited);
  EXPECT_EQ(stock_failure_text(limited.error()), "InPost Merchant /offers 429 Too Many Requests: za dużo");
  EXPECT_EQ(merchant.server().requests_to("GET", "/inpsa/v1/organizations/org-1/offers").size(), 1u);
  EXPECT_TRUE(auth_reports.empty());
  // Neither a second request nor a sleep took place, so the 429 ended the import without waiting.
  EXPECT_TRUE(clock.sleeps().empty());

  merchant_listing.set_raw_reply("org-1", fakes::FakeReply::json(200, "nie json"));
  auto broken = stock_import_inpost_merchant_listing(services, "org-1");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(stock_failure_text(broken.error()).starts_with("parse offers: ")) << stock_failure_text(broken.error());

  // The organisation id stays one path segment.
  merchant_listing.put_offer("a/b", json{{"id", "x"}});
  // The slash in a/b must be sent as %2F. Left as it is, it would change the path and address
  // another resource.
  auto escaped = stock_import_inpost_merchant_listing(services, "a/b");
  ASSERT_TRUE(escaped) << stock_failure_text(escaped.error());
  const auto sent = merchant.server().requests();
  EXPECT_NE(sent.back().target.find("/v1/organizations/a%2Fb/offers?limit=100&offset=0"), std::string::npos)
      << sent.back().target;
}

}  // namespace
}  // namespace kx::stockcore
