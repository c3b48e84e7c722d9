// The Erli offer sync against the stand-in's product search: the pages by
// "externalId", their ends and the 80-page cap, the accounts taken, a
// refused key, and an offer the seller is editing kept as it is.
#include "integrations/erli/offer_sync.h"

#include <gtest/gtest.h>

#include "integrations/offers/offer_sync_fixture.h"

namespace kx::testing {
namespace {

// Runs the sync with one account, "shop-1", which SetUp adds to the database. The tests fill
// erli_products or queue a reply on the fake server, call run_erli, and then compare the returned
// summary with what the fake recorded and with the rows left in the offers table. Members such as
// token_requests and auth_reports gather entries across runs within one test, so a test that runs
// twice clears them or looks at the last entry.
class ErliOfferSyncTest : public OfferSyncFixture {
 protected:
  void SetUp() override {
    OfferSyncFixture::SetUp();
    add_account("erli", "shop-1");
  }
  // Parses the recorded search bodies in the order the server lists them. A body that is not JSON
  // makes parse throw, which fails the calling test.
  std::vector<nlohmann::json> searches() {
    std::vector<nlohmann::json> bodies;
    for (const auto& request : erli.server().requests_to("POST", "/products/_search"))
      bodies.push_back(nlohmann::json::parse(request.body));
    return bodies;
  }
};

TEST_F(ErliOfferSyncTest, PagesFollowTheLastExternalIdUntilAShortPage) {
  // 200 rows ask for the next page after the last one's id; 199 end it.
  const std::pair<std::size_t, std::vector<std::string>> cases[] = {
      {401, {"", "erli-000200", "erli-000400"}},
      {400, {"", "erli-000200", "erli-000400"}},
      {199, {""}},
      {0, {""}},
  };
  // All the cases share one fixture, so each has to begin without the products, cursors and stored
  // offers of the one before. Otherwise offers_of would count older rows and the exact comparison
  // of the cursors would fail.
  for (const auto& [held, afters] : cases) {
    SCOPED_TRACE(held);
    erli_products.clear();
    exec(*database, "DELETE FROM offers");
    erli_products.seed_products(held);
    auto summary = run_erli();
    ASSERT_TRUE(summary) << summary.error().debug();
    // With 401 products the pages hold 200, 200 and 1 rows, which takes three requests. With 400
    // the second page is full and says nothing about being the last, so a third request has to
    // find the empty page. Zero products still cost one request.
    EXPECT_EQ(erli_products.afters(), afters);
    EXPECT_EQ(summary->fetched, held);
    EXPECT_EQ(summary->saved, held);
    EXPECT_EQ(summary->accounts_synced, 1u);
    EXPECT_EQ(offers_of("erli"), static_cast<std::int64_t>(held));
  }
  const auto body = searches().front();
  // The first search carries no cursor. The comparison is exact, so any further member in
  // "pagination" on that page would fail here.
  EXPECT_EQ(body["pagination"], (nlohmann::json{{"sortField", "externalId"}, {"order", "ASC"}, {"limit", 200}}));
  // A list of plain strings becomes a JSON array, so the order of the ten field names is compared
  // as well.
  EXPECT_EQ(body["fields"], (nlohmann::json{"name", "images", "stock", "ean", "sku", "externalId", "status", "price",
                                            "description", "dispatchTime"}));
}

TEST_F(ErliOfferSyncTest, APageWithoutExternalIdsOrAnObjectReplyEndsTheAccount) {
  // A full page would normally lead to another request, but these 200 rows have no "externalId" to
  // continue after. The sync stops after one request, counts the rows as fetched and stores none
  // of them.
  for (int i = 0; i < 200; ++i) erli_products.put_product({{"name", "Bez numeru " + std::to_string(i)}});
  auto summary = run_erli();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(erli_products.afters().size(), 1u);
  EXPECT_EQ(reply_of(*summary), R"({"accountsSynced":1,"fetched":200,"saved":0,"conflicts":0,"failedPlatforms":[]})");

  // The queued reply takes the place of the product search for one request. An object where an
  // array is expected counts as an empty page and not as a failure, so the account is still
  // reported as synced.
  erli.server().enqueue("POST", "/products/_search", fakes::FakeReply::json(200, R"({"items":[]})"));
  summary = run_erli();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->fetched, 0u);
  EXPECT_EQ(summary->accounts_synced, 1u);
}

// 81 * 200 is 16200 products, one page more than the cap. The sync makes 80 requests, fetches
// 16000 rows and ends the account normally, leaving the last 200 unasked for.
TEST_F(ErliOfferSyncTest, TheEightiethPageEndsTheAccount) {
  // Rows with an id but no name page on without being stored.
  for (int i = 0; i < 81 * 200; ++i) {
    char id[16];
    // Zero padding makes the order of the ids as text the same as their order as numbers, which
    // paging by "externalId" relies on.
    std::snprintf(id, sizeof id, "x%06d", i);
    erli_products.put_product({{"externalId", id}});
  }
  auto summary = run_erli();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(erli_products.afters().size(), 80u);
  EXPECT_EQ(summary->fetched, 80u * 200u);
  EXPECT_EQ(summary->accounts_synced, 1u);
  EXPECT_EQ(offers_of("erli"), 0);
}

// Three accounts exist here: "shop-1" from SetUp, "shop-2", and one in state ERROR. The token
// requests show which were taken, since an account left out is not even asked for its key.
TEST_F(ErliOfferSyncTest, AccountsInErrorAndOthersThanTheFilterAreLeftOut) {
  add_account("erli", "shop-2");
  add_account("erli", "shop-broken", "ERROR");
  erli_products.seed_products(3);
  auto summary = run_erli();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->accounts_synced, 2u);
  EXPECT_EQ(token_requests, (std::vector<std::string>{"erli:shop-1", "erli:shop-2"}));
  // Emptied so that the next comparison sees the filtered run alone.
  token_requests.clear();
  summary = run_erli(std::string("shop-2"));
  ASSERT_TRUE(summary);
  EXPECT_EQ(token_requests, std::vector<std::string>{"erli:shop-2"});
  // A filter that matches no account is a successful run with zero counts, not an error.
  summary = run_erli(std::string("nobody"));
  ASSERT_TRUE(summary);
  EXPECT_EQ(reply_of(*summary), R"({"accountsSynced":0,"fetched":0,"saved":0,"conflicts":0,"failedPlatforms":[]})");
}

// With a single account, its refusal becomes the error of the whole run. The callback behind
// auth_reports still receives the account together with the HTTP status, once per refusal.
TEST_F(ErliOfferSyncTest, ARefusedKeyIsReportedAndFailsTheRun) {
  erli_services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("wrong"); };
  auto summary = run_erli();
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().key, AppErrorKey::MarketplaceAuthentication);
  EXPECT_EQ(summary.error().event, "erli.offers.search.response");
  EXPECT_EQ(auth_reports, std::vector<std::string>{"shop-1:401"});
  // Refused with a body that is not JSON: still by its status.
  erli_services.token_source = [this](std::string_view) -> StepResult<std::string> { return erli.key(); };
  // The key is right again by now, so the refusal comes from this queued reply alone. Its HTML
  // body must not hide the 403 behind a parse error.
  erli.server().enqueue("POST", "/products/_search", fakes::FakeReply{403, {}, "<html>Forbidden</html>", "text/html"});
  summary = run_erli();
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().key, AppErrorKey::MarketplacePermission);
  // The entry of the first run, "shop-1:401", is still in the list, so the last one is compared.
  EXPECT_EQ(auth_reports.back(), "shop-1:403");
}

TEST_F(ErliOfferSyncTest, ALocalChangeNotPushedYetKeepsItsFieldsThroughASync) {
  erli_products.seed_products(3);
  // The first sync has to store the rows, because the edits below are UPDATE statements on them.
  ASSERT_TRUE(run_erli());
  // The seller edits two offers; the shop changes all three.
  exec(*database,
       "UPDATE offers SET title = 'Mój tytuł', price_amount = 77.5, sync_status = 'PENDING', "
       "pending_payload_json = '{\"name\":\"Mój tytuł\"}' WHERE external_offer_id = 'erli-000001'");
  exec(*database,
       "UPDATE offers SET title = 'Rozstrzygam', sync_status = 'CONFLICT' WHERE external_offer_id = "
       "'erli-000002'");
  // Read after the local edits and before the second sync, so a difference later on can come from
  // that sync alone.
  const std::string source_before =
      text("SELECT source_payload_json FROM offers WHERE external_offer_id = 'erli-000001'");
  // The same three ids are put again with a new name and a new third argument, so the second sync
  // meets a changed product for each stored row.
  for (int i = 1; i <= 3; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "erli-%06d", i);
    erli_products.put_product(fakes::make_erli_product(id, "Nowa nazwa ze sklepu " + std::to_string(i), i + 50));
  }
  auto summary = run_erli();
  ASSERT_TRUE(summary) << summary.error().debug();
  // Two saved and one conflict account for the three rows fetched. A row that keeps its local
  // title can therefore still be counted as saved.
  EXPECT_EQ(summary->saved, 2u);
  EXPECT_EQ(summary->conflicts, 1u);
  EXPECT_EQ(text("SELECT title || '|' || price_amount || '|' || sync_status FROM offers WHERE external_offer_id = "
                 "'erli-000001'"),
            "Mój tytuł|77.5|PENDING");
  // The shop's new document is not stored either while the edit waits, so the source payload
  // remains the one from the first sync.
  EXPECT_EQ(text("SELECT source_payload_json FROM offers WHERE external_offer_id = 'erli-000001'"), source_before);
  EXPECT_EQ(text("SELECT pending_payload_json FROM offers WHERE external_offer_id = 'erli-000001'"),
            R"({"name":"Mój tytuł"})");
  // A row already in CONFLICT keeps its title and its state; a later sync does not settle the
  // conflict by itself.
  EXPECT_EQ(text("SELECT title || '|' || sync_status FROM offers WHERE external_offer_id = 'erli-000002'"),
            "Rozstrzygam|CONFLICT");
  // The offer nobody edits takes the shop's fields and document.
  EXPECT_EQ(text("SELECT title || '|' || sync_status FROM offers WHERE external_offer_id = 'erli-000003'"),
            "Nowa nazwa ze sklepu 3|SYNCED");
  EXPECT_EQ(nlohmann::json::parse(text("SELECT source_payload_json FROM offers WHERE external_offer_id = "
                                       "'erli-000003'"))["name"],
            "Nowa nazwa ze sklepu 3");
}

}  // namespace
}  // namespace kx::testing
