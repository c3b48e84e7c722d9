// The Erli order synchronisation against the loopback stand-in: windows and
// cursors, the account filter, a pause longer than the window, orders set
// aside, refused keys, the page cap, pictures, and the stand-in's faults.

#include "erli_fixture.h"

#include <gtest/gtest.h>

namespace kx::testing {
namespace {

using namespace std::chrono_literals;

class ErliSync : public ErliFixture {};

TEST_F(ErliSync, PagesByCursorFromTheWindowAndStoresEveryOrder) {
  add_account("shop-1");
  // At 200 orders a page, 250 orders make one full page and one of 50, hence two requests.
  seed(250);
  auto first = run();
  ASSERT_TRUE(first.has_value()) << first.error().detail;
  EXPECT_EQ(first->fetched, 250u);
  EXPECT_EQ(first->saved, 250u);
  EXPECT_EQ(orders_stored(), 250);
  auto bodies = search_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // Without a cursor the first run reaches 30 days back; the second page
  // continues from the first page's last cursor.
  EXPECT_EQ(bodies[0]["pagination"]["after"], format_rfc3339_utc(clock.now_utc() - 30 * 24h));
  EXPECT_EQ(bodies[0]["pagination"]["limit"], 200);
  EXPECT_EQ(bodies[0]["pagination"]["sortField"], "updated");
  EXPECT_EQ(bodies[0]["pagination"]["order"], "ASC");
  // `e-200` closes the first page, so its cursor must be the position the second request sends.
  // `e-250` closes the last page and leaves the cursor that is stored.
  const auto held = fake.order("e-200");
  ASSERT_TRUE(held);
  EXPECT_EQ(bodies[1]["pagination"]["after"], fakes::erli_order_cursor(*held));
  EXPECT_EQ(cursor_of("shop-1"), fakes::erli_order_cursor(*fake.order("e-250")));
  EXPECT_EQ(reply_of(*first), R"({"fetched":250,"saved":250,"setAside":[]})");

  // With a cursor (and a run that ended well just now) 14 days back.
  fake.server().clear_requests();
  clock.advance(1h);
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(search_bodies()[0]["pagination"]["after"], format_rfc3339_utc(clock.now_utc() - 14 * 24h));
  // The second run meets orders that are already stored. The count stays at 250 because they are
  // updated in place, not added again.
  EXPECT_EQ(orders_stored(), 250);
}

TEST_F(ErliSync, NoOrderLostAfterAPauseLongerThanTheWindow) {
  add_account("shop-1");
  seed(3, "old-");
  ASSERT_TRUE(run().has_value());
  // Twenty days without a run; an order changed on the third of them.
  clock.advance(20 * 24h);
  // Day 3 of a 20-day pause is 17 days ago. The usual 14-day window would start after this change
  // and miss it, so the order is found only if the window grows with the pause.
  fake.put_order(fakes::make_erli_order("day-3", at(-17 * days(1)), 4));
  // A run that fails moves no mark: the next one still reaches back.
  fake.server().enqueue("POST", "/orders/_search", fakes::FakeReply::json(503, "busy"));
  ASSERT_FALSE(run().has_value());
  // The last good run is now 20 days and 1 hour back. The expected start is that moment less the
  // overlap, which shows that the failed run in between did not count.
  clock.advance(1h);
  auto later = run();
  ASSERT_TRUE(later.has_value()) << later.error().detail;
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE external_order_id = 'day-3'"), 1);
  // The window reached back to the last run, with a small overlap.
  EXPECT_EQ(search_bodies().back()["pagination"]["after"],
            format_rfc3339_utc(clock.now_utc() - 20 * 24h - 1h - erli::kStoredThroughOverlap));
}

TEST_F(ErliSync, AccountFilterCollectOptionAndEmptyRuns) {
  // With no accounts at all the run still succeeds, with zero counts.
  EXPECT_EQ(reply_of(MUST(run())), R"({"fetched":0,"saved":0,"setAside":[]})");
  add_account("shop-1");
  add_account("Shop-2");
  add_account("quiet", 0);
  seed(2);
  // The filter is trimmed of spaces and tabs before it is compared, so this still selects
  // `shop-1`. Asking for a single key shows that the other accounts were left out before any key
  // was read.
  auto exact = run("  shop-1\t");
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->fetched, 2u);
  EXPECT_EQ(key_requests, std::vector<std::string>{"shop-1"});
  key_requests.clear();
  // The comparison is case-sensitive: `shop-2` does not match `Shop-2`. A filter that matches
  // nothing is an empty success, not an error, and no key is requested.
  auto by_case = run("shop-2");
  ASSERT_TRUE(by_case.has_value());
  EXPECT_EQ(by_case->fetched, 0u);
  EXPECT_TRUE(key_requests.empty());
  auto all = run();
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(key_requests, (std::vector<std::string>{"shop-1", "Shop-2"}));  // "quiet" collects nothing
}

TEST_F(ErliSync, ReplyShapesAndCursorEdges) {
  add_account("shop-1");
  auto order = fakes::make_erli_order("x-1", at(-1h), 1);
  order["cursor"] = "k1";
  // Orders may come under `items`, `data` or `orders`, or as a bare array. In the second row
  // `items` is an object, so it is passed over and `orders` is read. JSON with no such array
  // counts as an empty page and does not fail the run.
  const struct {
    std::string body;
    std::uint64_t fetched;
    std::string cursor;
  } cases[] = {
      {nlohmann::json{{"data", {order}}}.dump(), 1, "k1"},
      {nlohmann::json{{"items", {{"id", "no"}}}, {"orders", {order}}}.dump(), 1, "k1"},
      {nlohmann::json::array({order}).dump(), 1, "k1"},
      {"42", 0, ""},
      {R"({"items":{"id":"x"},"total":3})", 0, ""},
  };
  for (const auto& c : cases) {
    // Clears the cursor left by the row before, so that an empty value afterwards proves the run
    // stored none.
    exec(*database, "UPDATE integrations SET last_event_id = NULL");
    fake.server().enqueue("POST", "/orders/_search", fakes::FakeReply::json(200, c.body));
    auto result = run();
    ASSERT_TRUE(result.has_value()) << c.body;
    EXPECT_EQ(result->fetched, c.fetched) << c.body;
    EXPECT_EQ(cursor_of("shop-1"), c.cursor) << c.body;
  }

  // A full page whose last order has no cursor stores the one before; a full
  // page whose cursor is the position sent ends the account.
  nlohmann::json full = nlohmann::json::array();
  // 200 elements fill the page to its limit, which makes the run ask for another. The last element
  // has no cursor, so `p-198` from the one before it must serve.
  for (int i = 0; i < 200; ++i) {
    auto element = fakes::make_erli_order("f-" + std::to_string(i), at(-2h), i);
    if (i < 199) element["cursor"] = "p-" + std::to_string(i);
    full.push_back(element);
  }
  fake.server().clear_requests();
  fake.server().enqueue("POST", "/orders/_search", fakes::FakeReply::json(200, full.dump()));
  // The second page ends on `p-198`, the very position it was asked for. Without a stop here the
  // same request would repeat.
  full[199]["cursor"] = "p-198";
  fake.server().enqueue("POST", "/orders/_search", fakes::FakeReply::json(200, full.dump()));
  auto result = run();
  ASSERT_TRUE(result.has_value());
  // Fetched counts the elements received, not distinct orders: the same 200 come twice and give
  // 400.
  EXPECT_EQ(result->fetched, 400u);
  EXPECT_EQ(search_bodies().size(), 2u);
  EXPECT_EQ(search_bodies()[1]["pagination"]["after"], "p-198");
  EXPECT_EQ(cursor_of("shop-1"), "p-198");
}

TEST_F(ErliSync, ABadOrderIsSetAsideAndTheRestStored) {
  add_account("shop-1");
  add_account("shop-2");
  seed(5);
  // Whitespace alone counts as a missing value, both for this item name and for the tracking
  // number below.
  auto blank_name = fakes::make_erli_order("bad-name", at(-3 * days(1)), 2);
  blank_name["items"][0]["name"] = "  ";
  fake.put_order(blank_name);
  auto blank_tracking = fakes::make_erli_order("bad-tracking", at(-2 * days(1)), 1);
  blank_tracking["deliveryTracking"]["trackingNumber"] = "   ";
  fake.put_order(blank_tracking);

  auto result = run();
  ASSERT_TRUE(result.has_value()) << result.error().detail;
  // Both accounts see the same shop here; each sets the two aside.
  EXPECT_EQ(result->fetched, 14u);
  // Each account reads seven orders, which gives 14 fetched. Five of the seven are sound, which
  // gives 10 saved, and the two bad ones per account make four set aside.
  EXPECT_EQ(result->saved, 10u);
  ASSERT_EQ(result->set_aside.size(), 4u);
  EXPECT_EQ(result->set_aside[0].account, "shop-1");
  EXPECT_EQ(result->set_aside[0].order_id, "bad-name");
  EXPECT_EQ(result->set_aside[0].reason, "invalid item at index 0");
  EXPECT_EQ(result->set_aside[1].order_id, "bad-tracking");
  EXPECT_EQ(result->set_aside[2].account, "shop-2");
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE external_order_id LIKE 'bad-%'"), 0);
  // The reply carries the same entries under the keys `account` and `orderId`.
  EXPECT_NE(reply_of(*result).find(R"("setAside":[{"account":"shop-1","orderId":"bad-name",)"), std::string::npos);

  // Mended at Erli a month later, the order is still met and stored.
  clock.advance(30 * 24h);
  fake.update_order("bad-name", [](nlohmann::json& order) { order["items"][0]["name"] = "Kubek"; });
  auto later = run("shop-1");
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE external_order_id = 'bad-name'"), 1);
  // The order that was not mended last changed 32 days ago, beyond the 14-day window and before
  // the last run, yet it is met again. Orders set aside stay within reach of later runs. Just one
  // entry appears, since the filter leaves `shop-2` out.
  ASSERT_EQ(later->set_aside.size(), 1u);
  EXPECT_EQ(later->set_aside[0].order_id, "bad-tracking");
}

TEST_F(ErliSync, RefusedKeyIsReportedAndFailsTheRun) {
  add_account("shop-1");
  fake.server().enqueue("POST", "/orders/_search", fakes::FakeReply::json(401, R"({"message":"invalid key"})"));
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().key, AppErrorKey::OrderSync);
  EXPECT_EQ(result.error().event, "erli.orders.http_status");
  EXPECT_EQ(result.error().detail, R"(status=401 body={"message":"invalid key"})");
  EXPECT_TRUE(logged("WARN", "erli.orders.http_status"));
  // A refused key is also handed to the fixture's reporter, recorded as account, status and
  // message joined by bars. This comes on top of the error returned and the warning logged.
  EXPECT_EQ(auth_reports, std::vector<std::string>{
                              R"(shop-1|401|Erli POST /orders/_search zwrocilo 401: {"message":"invalid key"})"});
  // The key itself goes to Erli only as the bearer token.
  fake.server().clear_requests();
  // The refusal does not block the account: the next run uses the same key and succeeds.
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(fake.server().requests()[0].header("Authorization"), "Bearer " + fake.key());
}

TEST_F(ErliSync, MissingKeyFailsTheRun) {
  add_account("no-key");
  auto result = run();
  ASSERT_FALSE(result.has_value());
  // A key that can't be had gives its own error key, unlike a key Erli refuses, which gives
  // `OrderSync`. The run stops before any request is sent.
  EXPECT_EQ(result.error().key, AppErrorKey::MarketplaceTokenUnavailable);
  EXPECT_TRUE(fake.server().requests().empty());
}

TEST_F(ErliSync, TheHundredAndFirstPageFailsAndTheFirstHundredStay) {
  add_account("shop-1");
  int served = 0;
  // Every page is full and every id and cursor is new, so nothing but the page cap can end the
  // loop. Page `served` holds `g-` numbers from `served * 200` upwards: the first ends at `g-199`,
  // the hundredth at `g-19999`.
  fake.server().handle("POST", "/orders/_search", [&](const fakes::RecordedRequest&) {
    nlohmann::json page = {{"items", nlohmann::json::array()}};
    for (int i = 0; i < 200; ++i) {
      const std::string id = "g-" + std::to_string(served * 200 + i);
      page["items"].push_back({{"id", id}, {"updated", "2026-02-20T10:00:00+00:00"}, {"cursor", id}});
    }
    ++served;
    return fakes::FakeReply::json(200, page.dump());
  });
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().event, "erli.orders.page_limit");
  EXPECT_EQ(result.error().detail, "pagination exceeded 100 pages");
  // The cap is checked before the request, so page 101 is never asked for.
  EXPECT_EQ(served, 100);
  // Each page is stored as it arrives: 100 pages of 200 stay, although the run as a whole fails.
  EXPECT_EQ(orders_stored(), 20'000);
  EXPECT_EQ(cursor_of("shop-1"), "g-19999");
  // Everything up to the last page's change is stored: the next run may
  // start there.
  EXPECT_EQ(query_text(*database, "SELECT stored_through FROM erli_order_sync_marks"), "2026-02-20T10:00:00+00:00");
}

TEST_F(ErliSync, PicturesFromLinesOffersCacheAndProducts) {
  add_account("shop-1");
  // A local offer for `local-1` that already has a picture. The line with that key must take it
  // from here without asking Erli.
  exec(*database,
       "INSERT INTO offers (owner, source_platform, external_offer_id, title, sku, status, price_amount, "
       "currency, available_quantity, tax_rate, condition_code, created_at, updated_at, "
       "primary_image_url) VALUES ('owner-a', 'erli', 'local-1', 'Lokalna', 'S1', 'ACTIVE', 1, 'PLN', 1, "
       "'23', 'new', 'x', 'x', 'https://local/1.jpg')");
  nlohmann::json order = {{"id", "p-1"}, {"updated", at(-1h)}, {"items", nlohmann::json::array()}};
  auto line = [](nlohmann::json fields) {
    fields["name"] = "Linia";
    return fields;
  };
  // A picture on the line itself is used first, with the spaces around its address trimmed.
  order["items"].push_back(line({{"externalId", "own"}, {"images", {{{"url", " https://own/1.jpg "}}}}}));
  order["items"].push_back(line({{"externalId", "local-1"}}));
  // The slash and the space test the encoding: sent raw, the slash would split the key into two
  // path segments.
  order["items"].push_back(line({{"externalId", "a/b c"}}));
  // A numeric `id` stands in for a missing `externalId` and is stored as the text `77`.
  order["items"].push_back(line({{"id", 77}}));
  // With neither key the line is stored as order id plus zero-based position, `p-1-line-4`. No
  // product is asked for under that made-up name.
  order["items"].push_back(line({{"note", "no key"}}));
  fake.put_order(order);
  // `photos` is a string that itself holds JSON, so it has to be parsed a second time.
  fake.put_product("a/b c", {{"photos", R"([{"url":"https://erli/abc.jpg"}])"}});

  ASSERT_TRUE(run().has_value());
  auto image = [&](const std::string& offer) {
    // `COALESCE` turns a NULL picture into `-`, which can't be confused with an empty text.
    return query_text(*database,
                      "SELECT COALESCE(image_url, '-') FROM order_items WHERE external_offer_id = '" + offer + "'");
  };
  EXPECT_EQ(image("own"), "https://own/1.jpg");
  EXPECT_EQ(image("local-1"), "https://local/1.jpg");
  EXPECT_EQ(image("a/b c"), "https://erli/abc.jpg");
  EXPECT_EQ(image("77"), "-");
  EXPECT_EQ(image("p-1-line-4"), "-");
  EXPECT_EQ(fake.product_requests(), (std::vector<std::string>{"a/b c", "77"}));
  bool encoded = false;
  // `product_requests` gives the decoded key, so the encoding can be seen only in the raw request
  // target.
  for (const auto& request : fake.server().requests())
    if (request.target == "/products/a%2Fb%20c") encoded = true;
  EXPECT_TRUE(encoded);

  // Within a day nothing is asked again, not even the key Erli had no picture for.
  clock.advance(2h);
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(fake.product_requests().size(), 2u);
  // Storing the order again keeps the picture it had, even though no product request was made.
  EXPECT_EQ(image("a/b c"), "https://erli/abc.jpg");
}

TEST_F(ErliSync, AnUnreadableElementFailsThePageWithNothingOfItStored) {
  add_account("shop-1");
  fake.server().enqueue(
      "POST", "/orders/_search",
      fakes::FakeReply::json(
          200, nlohmann::json{{"items", {fakes::make_erli_order("ok", at(-1h)), {{"status", "x"}}}}}.dump()));
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().event, "erli.orders.parse_order");
  // The second element has no `id`. Unlike an order that is merely set aside, it fails the run,
  // and the readable order before it on the page is not stored either.
  EXPECT_EQ(orders_stored(), 0);
}

// Every fault of the stand-in gives the run's failure and loses nothing
// stored before it.
TEST_F(ErliSync, FaultsFailTheRunAndLoseNothing) {
  add_account("shop-1");
  seed(3);
  ASSERT_TRUE(run().has_value());
  const std::string cursor = cursor_of("shop-1");
  // The event tells the stage that failed: `http_status` for a reply with an error status,
  // `request` when no reply came, `parse_page` for a body that is not JSON, and `parse_order` for
  // valid JSON with a wrongly typed member.
  const struct {
    const char* name;
    fakes::FakeReply reply;
    std::string_view event;
  } cases[] = {
      {"rate limited", fakes::FakeReply::json(429, R"({"message":"slow down"})"), "erli.orders.http_status"},
      {"server error", fakes::FakeReply::json(500, "oops"), "erli.orders.http_status"},
      {"unavailable", fakes::FakeReply::json(503, ""), "erli.orders.http_status"},
      {"dropped", fakes::FakeReply::dropped(), "erli.orders.request"},
      {"truncated", fakes::FakeReply::json(200, R"({"items":[{"id":"e-1","upd)"), "erli.orders.parse_page"},
      {"wrong type", fakes::FakeReply::json(200, R"({"items":[{"id":17}]})"), "erli.orders.parse_order"},
      {"wrong member", fakes::FakeReply::json(200, R"({"items":[{"id":"e-1","items":"many"}]})"),
       "erli.orders.parse_order"},
  };
  for (const auto& c : cases) {
    fake.server().enqueue("POST", "/orders/_search", c.reply);
    auto result = run();
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().key, AppErrorKey::OrderSync) << c.name;
    EXPECT_EQ(result.error().event, c.event) << c.name;
    // Three orders and the old cursor are the state left by the good run above. They must survive
    // each fault in turn, since all rows share one database.
    EXPECT_EQ(orders_stored(), 3) << c.name;
    EXPECT_EQ(cursor_of("shop-1"), cursor) << c.name;
  }
  // None of these statuses is reported as a key problem, in contrast to the 401 above.
  EXPECT_TRUE(auth_reports.empty());
  // Equal counts mean that no item is left without its order.
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_items"),
            count("SELECT COUNT(*) FROM order_items WHERE order_db_id IN (SELECT id FROM orders)"));
}

}  // namespace
}  // namespace kx::testing
