// The InPost merchant offer sync against the stand-in's offer pages: the
// page ends by size and total, the 400-page cap, the images from the
// attachments, the encoded organisation, the token diagnostics, an offer
// whose store fails skipped, and the log lines.
#include "integrations/inpost_merchant/offer_sync.h"

#include <gtest/gtest.h>

#include "integrations/offers/offer_sync_fixture.h"
#include "support/base64.h"

namespace kx::testing {
namespace {

constexpr std::string_view kTarget = "offers.sync.inpost_merchant";

class InpostOfferSyncTest : public OfferSyncFixture {
 protected:
  void SetUp() override {
    OfferSyncFixture::SetUp();
    add_account("inpost_merchant", "org-1");
  }
  // The query strings of the list requests in the order they arrived, one per page asked for. org
  // is given unencoded, as it is matched against the decoded path.
  std::vector<std::string> offsets(const std::string& org) {
    std::vector<std::string> out;
    for (const auto& request : merchant.server().requests_to("GET", "/v1/organizations/" + org + "/offers"))
      out.push_back(request.target.substr(request.target.find('?')));
    return out;
  }
};

TEST_F(InpostOfferSyncTest, PagesEndOnAShortPageOrWhenTheTotalIsReached) {
  struct Case {
    std::size_t held;
    std::optional<std::optional<std::size_t>> total;  // unset: the number held
    std::size_t pages;
  };
  // In the last row the full first page is below the reported 500, so a second page is fetched; it
  // is empty and ends the account although the total was never reached.
  const Case cases[] = {
      {61, std::nullopt, 3},                  // 30, 30, 1
      {60, std::nullopt, 2},                  // the total equals the new offset after page 2
      {60, std::optional<std::size_t>{}, 3},  // no total: a third, empty page
      {30, std::optional<std::size_t>(500), 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    // An organisation for each case keeps the request lists apart, and the prefix keeps the offer
    // ids distinct. n is raised only here, after the trace has taken the current number.
    const std::string org = "org-case-" + std::to_string(n++);
    add_account("inpost_merchant", org);
    merchant_offers.seed_offers(org, c.held, org + "-");
    if (c.total) merchant_offers.set_reported_total(org, *c.total);
    auto summary = run_inpost(org);
    ASSERT_TRUE(summary) << summary.error().debug();
    EXPECT_EQ(offsets(org).size(), c.pages);
    EXPECT_EQ(offsets(org).front(), "?limit=30&offset=0");
    EXPECT_EQ(summary->fetched, c.held);
    EXPECT_EQ(summary->saved, c.held);
    // The accounts of earlier cases are still there, but the run is limited to the named one.
    EXPECT_EQ(summary->accounts_synced, 1u);
  }
  EXPECT_EQ(offsets("org-case-0").back(), "?limit=30&offset=60");
}

// "page" is an array in the first reply and a number in the second. Neither may fail the run: the
// total counts as unknown, so the full first page leads on to a second request, whose empty page
// ends the account.
TEST_F(InpostOfferSyncTest, APageMemberThatIsNoObjectGivesNoTotal) {
  nlohmann::json data = nlohmann::json::array();
  for (int i = 0; i < 30; ++i) data.push_back(fakes::make_merchant_offer("im-" + std::to_string(i), "Kubek", i));
  merchant.server().enqueue("GET", "/v1/organizations/org-1/offers",
                            fakes::FakeReply::json(200, nlohmann::json{{"data", data}, {"page", {1, 2}}}.dump()));
  merchant.server().enqueue(
      "GET", "/v1/organizations/org-1/offers",
      fakes::FakeReply::json(200, nlohmann::json{{"data", nlohmann::json::array()}, {"page", 7}}.dump()));
  auto summary = run_inpost();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(offsets("org-1").size(), 2u);
  EXPECT_EQ(summary->saved, 30u);
}

TEST_F(InpostOfferSyncTest, AReplyWithoutDataEndsTheAccountEmpty) {
  // Valid JSON with no "data" member is read as a page of zero rows, not as an error, and the
  // account still counts as synchronised.
  merchant_offers.set_raw_reply("org-1", fakes::FakeReply::json(200, R"({"items":[]})"));
  auto summary = run_inpost();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->accounts_synced, 1u);
  EXPECT_TRUE(logged("INFO", kTarget, "page_data organization=org-1 page=1 rows=0 offset=0 total=None"));
  EXPECT_TRUE(logged("INFO", kTarget, "account_end_empty organization=org-1 page=1"));
}

TEST_F(InpostOfferSyncTest, TheFourHundredthFullPageEndsTheAccountWithAWarning) {
  // Offers that do not map page on without being stored (no product name).
  merchant_offers.set_raw_reply("org-1", fakes::FakeReply::json(200, [] {
                                  nlohmann::json data = nlohmann::json::array();
                                  // The same full page answers each request and no total is given,
                                  // so neither of the usual ends can occur and only the cap stops
                                  // the loop.
                                  for (int i = 0; i < 30; ++i) data.push_back({{"status", "PUBLISHED"}});
                                  return nlohmann::json{{"data", data}}.dump();
                                }()));
  auto summary = run_inpost();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(offsets("org-1").size(), 400u);
  // Page 400 starts at 399 x 30 = 11970. The warning names the offset that would have come next,
  // 400 x 30 = 12000.
  EXPECT_EQ(offsets("org-1").back(), "?limit=30&offset=11970");
  // Rows are counted as fetched when they arrive, whether or not they can be mapped.
  EXPECT_EQ(summary->fetched, 12000u);
  EXPECT_EQ(summary->accounts_synced, 1u);
  EXPECT_TRUE(logged("WARN", kTarget, "account_page_limit organization=org-1 limit_pages=400 offset=12000"));
}

TEST_F(InpostOfferSyncTest, OffersGetTheirImagesAndAreStoredWithTheirDocument) {
  merchant_offers.seed_offers("org-1", 2);
  // Only the first of the two offers gets attachments.
  merchant.set_attachments("org-1", "im-offer-1",
                           {{{"fileName", "kubek.jpg"}, {"fileUrl", "https://cdn.inpost.test/kubek.jpg"}}});
  auto summary = run_inpost();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(text("SELECT primary_image_url FROM offers WHERE external_offer_id = 'im-offer-1'"),
            "https://cdn.inpost.test/kubek.jpg");
  const auto source =
      nlohmann::json::parse(text("SELECT source_payload_json FROM offers WHERE external_offer_id = 'im-offer-1'"));
  // The attachments are merged into the stored document too, not just into the image column.
  EXPECT_EQ(source["images"][0]["fileUrl"], "https://cdn.inpost.test/kubek.jpg");
  EXPECT_EQ(text("SELECT external_updated_at FROM offers WHERE external_offer_id = 'im-offer-2'"),
            "2026-12-01T10:00:00.000Z");
  // The second offer has no attachments (404): stored without images.
  EXPECT_FALSE(nlohmann::json::parse(text("SELECT source_payload_json FROM offers WHERE external_offer_id = "
                                          "'im-offer-2'"))
                   .contains("images"));
}

TEST_F(InpostOfferSyncTest, AnOrganisationWithSlashesAndBlanksIsEncodedInThePath) {
  add_account("inpost_merchant", "org a/b");
  merchant_offers.seed_offers("org a/b", 1);
  auto summary = run_inpost(std::string("org a/b"));
  ASSERT_TRUE(summary) << summary.error().debug();
  const auto requests = merchant.server().requests_to("GET", "/v1/organizations/org a/b/offers");
  ASSERT_EQ(requests.size(), 1u);
  // path is decoded and target is as sent, so only target shows the encoding. An unencoded "/"
  // would split the organisation into two path segments.
  EXPECT_TRUE(requests[0].target.starts_with("/v1/organizations/org%20a%2Fb/offers?")) << requests[0].target;
  EXPECT_EQ(text("SELECT account_name FROM offers"), "org a/b");
}

TEST_F(InpostOfferSyncTest, AnOfferWhoseStoreFailsIsSkippedAndTheOthersAreStored) {
  merchant_offers.seed_offers("org-1", 3);
  // Published without a price: the register refuses it.
  nlohmann::json refused = fakes::make_merchant_offer("im-refused", "Bez ceny", 1);
  refused["price"]["grossPrice"]["amount"] = "0.00";
  merchant_offers.put_offer("org-1", refused);
  auto summary = run_inpost();
  ASSERT_TRUE(summary) << summary.error().debug();
  // The refused offer counts as fetched but not as saved, and the run still succeeds.
  EXPECT_EQ(summary->fetched, 4u);
  EXPECT_EQ(summary->saved, 3u);
  EXPECT_EQ(offers_of("inpost_merchant"), 3);
  EXPECT_TRUE(logged("WARN", kTarget, "offer_skipped organization=org-1 id=Some(\"im-refused\") detail="));
}

TEST_F(InpostOfferSyncTest, TheTokenClaimsAreOnlyLogged) {
  const std::string claims =
      base64_encode(R"({"sub":"u-1","org_id":"org-1","exp":1,"scope":"offers"})", Base64::url_unpadded);
  // In order: no "." at all, a payload that is not base64, a payload that decodes to JSON but is
  // no object, and a proper one. For the last, the line lists all claim names sorted, but shows
  // values only for org_id and sub.
  const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
      {"plain-token", {"WARN", "token_claims token_not_jwt (brak segmentu payload)"}},
      {"a.%%%.c", {"WARN", "token_claims payload_undecodable"}},
      {"h." + base64_encode("[1]", Base64::url_unpadded) + ".s", {"WARN", "token_claims payload_undecodable"}},
      {"h." + claims + ".s",
       {"INFO", R"(token_claims stored_login=org-1 keys=[exp,org_id,scope,sub] org_like=[org_id="org-1" sub="u-1"])"}},
  };
  for (const auto& [token, line] : cases) {
    SCOPED_TRACE(token);
    const auto made = inpost_merchant::inpost_merchant_token_claims_line("org-1", token);
    EXPECT_EQ(made.level, line.first);
    EXPECT_EQ(made.message, line.second);
  }
  // A token with no "." still synchronises.
  merchant_token = "plain-token";
  merchant_offers.seed_offers("org-1", 1);
  auto summary = run_inpost();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->saved, 1u);
  // The logged line continues after this text, so the check compares only a part of it.
  EXPECT_TRUE(logged("WARN", kTarget, "token_claims token_not_jwt"));
}

TEST_F(InpostOfferSyncTest, TheRunIsLoggedStepByStep) {
  add_account("inpost_merchant", "org-2");
  merchant_offers.seed_offers("org-1", 2);
  // The second account has no offers, so the totals in the "complete" line equal those of org-1
  // while accounts is 2.
  merchant_offers.set_reported_total("org-2", 0);
  auto summary = run_inpost();
  ASSERT_TRUE(summary);
  EXPECT_TRUE(logged("INFO", kTarget, "begin account_filter=all"));
  EXPECT_TRUE(logged("INFO", kTarget, "hydrating integrations"));
  EXPECT_TRUE(logged("INFO", kTarget, R"(accounts_selected count=2 ids=["org-1", "org-2"])"));
  EXPECT_TRUE(logged("INFO", kTarget, "page_request organization=org-1 page=1 limit=30 offset=0"));
  EXPECT_TRUE(logged("INFO", kTarget,
                     "page_response organization=org-1 page=1 status=200 OK allow=- content_type=application/json"));
  EXPECT_TRUE(logged("INFO", kTarget, "page_data organization=org-1 page=1 rows=2 offset=0 total=Some(2)"));
  EXPECT_TRUE(logged("INFO", kTarget, "account_done organization=org-1 elapsed_ms=0 fetched=2 saved=2 conflicts=0"));
  EXPECT_TRUE(logged("INFO", kTarget, "complete elapsed_ms=0 accounts=2 fetched=2 saved=2 conflicts=0"));
}

// Unlike a single offer that cannot be stored, a page that cannot be read fails the whole run. The
// two halves differ in the event: a bad status is reported under "response", unreadable JSON under
// "body".
TEST_F(InpostOfferSyncTest, ARefusedPageFailsTheRunWithItsStatus) {
  merchant_offers.set_raw_reply("org-1", fakes::FakeReply::json(401, R"({"message":"token expired"})"));
  auto summary = run_inpost();
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().key, AppErrorKey::MarketplaceAuthentication);
  EXPECT_EQ(summary.error().event, "inpost_merchant.offers.list.response");
  EXPECT_TRUE(logged("ERROR", kTarget, "page_http_error organization=org-1 page=1 status=401 Unauthorized"));
  merchant_offers.set_raw_reply("org-1", fakes::FakeReply::json(200, "{broken"));
  summary = run_inpost();
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().event, "inpost_merchant.offers.list.body");
  EXPECT_TRUE(logged("ERROR", kTarget, "page_parse_error organization=org-1 page=1 detail="));
}

TEST_F(InpostOfferSyncTest, APendingOffersLocalTitleIsKeptThroughASync) {
  merchant_offers.seed_offers("org-1", 1);
  ASSERT_TRUE(run_inpost());
  // Stands for a local edit that has not been pushed yet.
  exec(*database, "UPDATE offers SET title = 'Mój kubek', sync_status = 'PENDING'");
  // Unchanged on the platform: stays PENDING with the local title.
  auto summary = run_inpost();
  ASSERT_TRUE(summary);
  EXPECT_EQ(text("SELECT title || '|' || sync_status FROM offers"), "Mój kubek|PENDING");
  // Changed on the platform: CONFLICT, still the local title.
  merchant_offers.put_offer(
      "org-1", fakes::make_merchant_offer("im-offer-1", "Zmieniony na platformie", 3, "2026-12-02T08:00:00.000Z"));
  summary = run_inpost();
  ASSERT_TRUE(summary);
  // Listed twice now: the old row (same change time) keeps it PENDING, the new one makes it CONFLICT.
  EXPECT_EQ(summary->saved, 1u);
  EXPECT_EQ(summary->conflicts, 1u);
  // Even in a conflict the local title is kept; the platform's title does not overwrite it.
  EXPECT_EQ(text("SELECT title || '|' || sync_status FROM offers"), "Mój kubek|CONFLICT");
}

}  // namespace
}  // namespace kx::testing
