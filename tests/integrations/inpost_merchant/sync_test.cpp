// The merchant order synchronisation against the stand-in and a migrated
// register: page rules, the page cap, orders set aside, faults.

#include "integrations/inpost_merchant/sync.h"

#include <gtest/gtest.h>

#include "merchant_fixture.h"

namespace kx::inpost_merchant {
namespace {

using fakes::FakeReply;
using fakes::RecordedRequest;

class SyncTest : public kx::testing::MerchantFixture {};

TEST_F(SyncTest, Total45StoresEveryOrderOnceAndAsksEachOfferOnce) {
  add_account("org-1");
  fake.seed_orders("org-1", 45);
  // The picture is the "IMAGE" attachment even when another comes first.
  fake.set_attachments(
      "org-1", "offer-1",
      nlohmann::json::array({{{"attachmentType", "PDF"}, {"url", "https://cdn.example/manual.pdf"}},
                             {{"attachmentType", "IMAGE"}, {"url", "https://cdn.example/kubek1.jpg"}}}));
  // The second pass meets the 45 orders already stored: it must save all 45 again and still leave
  // 45 rows, so storing an order twice replaces it.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    fake.server().clear_requests();
    auto result = run();
    ASSERT_TRUE(result.has_value()) << result.error().debug();
    EXPECT_EQ(reply_of(*result), R"({"fetched":45,"saved":45,"setAside":[],"pageLimitAccounts":[]})");
    // Pages hold 30 orders: offset 0 brings 30 and offset 30 the other 15. The total is reached
    // then, so offset 60 is not asked for.
    EXPECT_EQ(page_offsets("org-1"), (std::vector<std::string>{"0", "30"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE marketplace = 'inpost_merchant'"), 45);
    // Seven offers, each asked once in the run, with or without a picture.
    std::size_t attachment_requests = 0;
    for (const auto& request : fake.server().requests())
      if (request.path.ends_with("/attachments")) ++attachment_requests;
    // Seven in the second pass too, so what was learnt about an offer is kept for one run only.
    EXPECT_EQ(attachment_requests, 7u);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_items WHERE external_offer_id = 'offer-1' AND image_url = "
                  "'https://cdn.example/kubek1.jpg'"),
            count("SELECT COUNT(*) FROM order_items WHERE external_offer_id = 'offer-1'"));
  auto request = fake.server().requests_to("GET", "/v1/organizations/org-1/orders").front();
  EXPECT_EQ(request.header("Authorization"), "Bearer token-org-1");
  EXPECT_EQ(request.header("Accept"), "application/json");
  expect_whole_orders();
}

TEST_F(SyncTest, AlwaysFullPagesStopAtTheCapAndTheNextAccountIsSynchronised) {
  add_account("org-big");
  add_account("org-small");
  fake.set_always_full("org-big", true);
  fake.seed_orders("org-small", 5, "small-");
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error().debug();
  auto offsets = page_offsets("org-big");
  // An ASSERT, because back() on an empty list would be undefined. With 30 orders a page, the
  // hundredth page starts at 99 * 30 = 2970.
  ASSERT_EQ(offsets.size(), 100u);  // page 101 is never asked for
  EXPECT_EQ(offsets.back(), "2970");
  EXPECT_EQ(result->page_limit_accounts, (std::vector<std::string>{"org-big"}));
  // 100 pages of 30 from org-big and the 5 of org-small: reaching the cap neither drops the pages
  // already read nor fails the run.
  EXPECT_EQ(result->saved, 3005u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE account_name = 'org-big'"), 3000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE account_name = 'org-small'"), 5);
  EXPECT_TRUE(logged("WARN", "page_limit_reached org_id=org-big pages=100"));
  EXPECT_TRUE(logged("INFO", "tracking_refreshed updated=0"));
  expect_whole_orders();
}

TEST_F(SyncTest, BadOrdersAreSetAsideAndNamedWhileTheRestIsStored) {
  add_account("org-1");
  add_account("org-2");
  fake.put_order("org-1", fakes::make_merchant_order("good-1", 0));
  auto no_name = fakes::make_merchant_order("no-name", 1);
  no_name["orderLines"][0]["offer"]["product"].erase("name");  // the register refuses a line without a name
  fake.put_order("org-1", no_name);
  // With no id to name it by, this order is reported by its place in the page counted from zero:
  // good-1 is 0, no-name is 1, this one "#2".
  fake.put_order("org-1", nlohmann::json{{"status", "PAID"}});                     // no id at all
  fake.put_order("org-1", nlohmann::json{{"id", "bad-type"}, {"orderLines", 7}});  // reads only its id
  fake.put_order("org-1", fakes::make_merchant_order("good-2", 4));
  fake.seed_orders("org-2", 2, "other-");
  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error().debug();
  std::vector<std::string> named;
  for (const auto& order : result->set_aside) {
    EXPECT_EQ(order.account, "org-1");
    EXPECT_FALSE(order.reason.empty());
    named.push_back(order.order_id);
  }
  // The two orders that cannot be read come before no-name, although no-name was put in earlier:
  // it reads well and is refused only when it is stored.
  EXPECT_EQ(named, (std::vector<std::string>{"#2", "bad-type", "no-name"}));
  // Orders set aside count as fetched: 5 from org-1 and 2 from org-2 make 7, less the 3 set aside
  // leaves 4 saved.
  EXPECT_EQ(result->fetched, 7u);
  EXPECT_EQ(result->saved, 4u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE external_order_id IN ('good-1', 'good-2', 'other-1', 'other-2')"),
            4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 4);
  EXPECT_TRUE(logged("INFO", "tracking_refreshed"));
}

TEST_F(SyncTest, AFilterWithBlanksSelectsTheTrimmedLoginAndBlanksMeanAll) {
  add_account("org-1");
  add_account("org-2");
  fake.seed_orders("org-1", 2, "a-");
  fake.seed_orders("org-2", 3, "b-");
  auto one = run(std::string("  org-2 "));
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->saved, 3u);
  // No token is asked for org-1, so the filter is applied before any account is contacted.
  EXPECT_EQ(token_requests, (std::vector<std::string>{"org-2"}));
  auto all = run(std::string(" \t"));
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->saved, 5u);
}

// A fault on the second page ends the run with err_order_sync; the first
// page's orders stay whole and the next run completes.
TEST_F(SyncTest, FaultsOfTheStandInLoseNothingStored) {
  struct Case {
    const char* name;
    FakeReply reply;
  };
  FakeReply truncated = FakeReply::json(200, R"({"data":[{"id":"x","status":"PAID"},{"id":)");
  FakeReply wrong_type = FakeReply::json(200, R"({"data":"none","page":{"total":45}})");
  // The last three faults come with status 200, so only the body gives them away. This one has an
  // empty list, which would pass for the end of the orders if the total were not checked.
  FakeReply negative_total = FakeReply::json(200, R"({"data":[],"page":{"total":-1}})");
  const Case cases[] = {
      {"rate limited", FakeReply::json(429, R"({"message":"slow down"})")},
      {"server error", FakeReply::json(503, "")},
      {"dropped connection", FakeReply::dropped()},
      {"truncated body", truncated},
      {"data of the wrong type", wrong_type},
      {"total of the wrong type", negative_total},
  };
  add_account("org-1");
  fake.seed_orders("org-1", 45);
  for (const auto& fault : cases) {
    SCOPED_TRACE(fault.name);
    // Without this the 45 orders left by the case before would hide how many the failed run
    // stored.
    kx::testing::exec(*database, "DELETE FROM orders");
    // Only the page at offset 30 is replaced, so the first page is stored before the fault.
    fake.server().set_reply_filter([&](const RecordedRequest& request, FakeReply reply) {
      return request.path.ends_with("/orders") && request.target.find("offset=30") != std::string::npos ? fault.reply
                                                                                                        : reply;
    });
    auto failed = run();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(), "i18n:err_order_sync");
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 30);
    expect_whole_orders();
    fake.server().set_reply_filter({});
    auto again = run();
    ASSERT_TRUE(again.has_value()) << again.error().debug();
    // The 30 orders kept from the failed run are stored again without doubling, and the missing 15
    // are added.
    EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 45);
  }
}

TEST_F(SyncTest, ARefusedTokenIsReportedAndEndsTheRunBeforeTheTracking) {
  add_account("org-1");
  add_account("org-2");
  fake.seed_orders("org-2", 2);
  fake.server().reply("GET", "/v1/organizations/org-1/orders", FakeReply::json(403, R"({"message":"forbidden"})"));
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().key, AppErrorKey::OrderSync);
  EXPECT_EQ(result.error().event, "inpost_merchant.orders.http_status");
  EXPECT_EQ(auth_reports, (std::vector<std::string>{"org-1:403"}));
  EXPECT_TRUE(logged("WARN", "page_http_error org_id=org-1 page=1 status=403 Forbidden"));
  EXPECT_FALSE(logged("INFO", "tracking_refreshed"));
  // The two orders of org-2 are not stored either: the refusal at org-1 ends the run before the
  // next account is read.
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 0);
}

// Having no account is a success with zero counts, not an error.
TEST_F(SyncTest, NoAccountRepliesZeroAndStillRefreshesTheTracking) {
  auto result = run();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(reply_of(*result), R"({"fetched":0,"saved":0,"setAside":[],"pageLimitAccounts":[]})");
  EXPECT_TRUE(logged("INFO", "accounts_found=0 owner=owner-a account_filter=all"));
  EXPECT_TRUE(logged("INFO", "tracking_refreshed updated=0"));
}

}  // namespace
}  // namespace kx::inpost_merchant
