// The stock overview and the movements journal through their commands.

#include "stockcore/analytics/analytics.h"

#include <gtest/gtest.h>

#include <chrono>

#include "stockcore/analytics/analytics_commands.h"
#include "stockcore/catalog/catalog_fixture.h"
#include "support/time.h"

namespace kx::stockcore {
namespace {

using testing::quoted;
using testing::StockFixture;
using Json = nlohmann::json;

// Writes products, orders and journal rows straight into a migrated database, then reads them back
// through the stock_overview and stock_movements commands and compares the JSON. The overview
// tests work out each figure from a few products, one per rule. The movement tests date their rows
// back from the current time, because the command looks at a period of days that ends now.
// Failures are compared as whole replies, so a changed error text shows up too.
class AnalyticsTest : public StockFixture {
 protected:
  // The base has to run first, as it creates the router that the analytics commands are added to.
  void SetUp() override {
    StockFixture::SetUp();
    register_stock_analytics_commands(*router);
  }
  // Inserts through product() and then sets the two columns that builder leaves out. The unit
  // value is stored as text exactly as given, so a test can pass a decimal comma or something that
  // is no number; nullopt stores NULL.
  std::int64_t product_with(const std::string& sku, std::int64_t qty, std::int64_t min_qty,
                            std::optional<std::string> unit_value) {
    const auto id = product(sku, qty);
    sql("UPDATE stock_products SET min_qty = " + std::to_string(min_qty) +
        ", unit_value = " + testing::sql_or_null(unit_value) + " WHERE id = " + std::to_string(id));
    return id;
  }
  // A journal row `hours_ago` before now.
  void movement(std::int64_t product_id, std::int64_t delta, const std::string& reason, double hours_ago) {
    // Fractions of an hour are kept: 0.01 becomes 36 seconds. The cast is needed because a
    // duration in double does not convert by itself to the clock's own ticks.
    const auto at = std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                           std::chrono::duration<double>(hours_ago * 3600));
    // Writes the journal only and leaves the product's qty alone, so the two need not agree in
    // these tests. The owner is the one the fixture signs in.
    sql("INSERT INTO stock_history (owner, product_id, delta, reason, created_at) VALUES ('owner-a', " +
        std::to_string(product_id) + ", " + std::to_string(delta) + ", " + quoted(reason) + ", " +
        quoted(format_rfc3339_utc(at)) + ")");
  }
};

// An empty register gives zeros and a formatted "0.00", not nulls, and a low threshold of 5 with
// no setting stored.
TEST_F(AnalyticsTest, OverviewOfNoProducts) {
  EXPECT_EQ(call_json("stock_overview"), Json::parse(R"({"stockValue":"0.00","currency":"PLN","products":0,
      "units":0,"low":0,"out":0,"unplaced":0,"lowThreshold":5})"));
}

// A min_qty of 0 falls back to the owner's threshold of 5, a negative one means never low, and a
// positive one replaces the threshold. A product that is out is not counted as low as well.
TEST_F(AnalyticsTest, OverviewFigures) {
  sql("INSERT INTO app_settings (key, value) VALUES ('stock_low_threshold::owner-a', '5')");
  product_with("LOW", 3, 0, "12,50");                   // low, 37.50
  product_with("NEVER", 3, -1, "abc");                  // not low, no value
  product_with("ZERO", 0, 0, "9.99");                   // out, not low
  product_with("NEG", -4, 0, "10");                     // out, no units
  const auto own = product_with("OWN", 8, 10, "1.25");  // low by its own threshold, 10.00
  place(own, "A-1", 8);
  const auto half = product_with("HALF", 6, 2, std::nullopt);
  place(half, "A-2", 4);  // 2 unplaced
  // Left out of every figure; its 50 units at 100 would show at once in the value.
  const auto archived = product_with("ARCH", 50, 0, "100");
  sql("UPDATE stock_products SET archived_at = '2026-01-02T00:00:00+00:00' WHERE id = " + std::to_string(archived));
  // The value is 3 x 12.50 + 8 x 1.25 = 47.50, and the units are 3 + 3 + 8 + 6 = 20, with the -4
  // counted as none. Unplaced counts products, not units: LOW, NEVER and HALF.
  EXPECT_EQ(call_json("stock_overview"), Json::parse(R"({"stockValue":"47.50","currency":"PLN","products":6,
      "units":20,"low":2,"out":2,"unplaced":3,"lowThreshold":5})"));
}

// The order's two units are still in qty when the command is called, so out = 1 shows that the
// overview deducts shipped orders before it counts.
TEST_F(AnalyticsTest, OverviewCountsShippedOrdersFirst) {
  const auto sold = product_with("SOLD", 2, 0, "5.00");
  link(sold, "allegro", "sold-offer");
  line(order("A-1", "DELIVERED"), "sold-offer", 2);
  const Json overview = call_json("stock_overview");
  EXPECT_EQ(overview["out"], 1);
  EXPECT_EQ(overview["stockValue"], "0.00");
}

TEST_F(AnalyticsTest, MovementsClampTheirArguments) {
  struct Case {
    Json payload;
    std::int64_t days, page, page_size;
  };
  const auto id = product("P");
  // The rows lie between 1 and 1.44 hours back, so all 45 fall inside even the shortest period of
  // one day.
  for (int i = 0; i < 45; ++i) movement(id, 1, "receipt", 1 + i * 0.01);
  // Days are held to 1..365 and the page size to 1..200. 45 rows at 20 a page make 3 pages, so
  // page 9 becomes 3 and page -2 becomes 1.
  const Case cases[] = {
      {Json::object(), 30, 1, 20},
      {{{"days", 0}, {"pageSize", 0}}, 1, 1, 1},
      {{{"days", 1000}, {"pageSize", 500}}, 365, 1, 200},
      {{{"page", 9}}, 30, 3, 20},
      {{{"page", -2}}, 30, 1, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    const Json reply = call_json("stock_movements", c.payload);
    EXPECT_EQ(reply["days"], c.days);
    EXPECT_EQ(reply["page"], c.page);
    EXPECT_EQ(reply["pageSize"], c.page_size);
    EXPECT_EQ(reply["total"], 45);
  }
  const Json last = call_json("stock_movements", {{"page", 9}});
  // Two full pages take 40 of the 45 rows, and the clamped last page holds the other 5.
  EXPECT_EQ(last["rows"].size(), 5u);
}

TEST_F(AnalyticsTest, MovementsFilterPageAndSummarise) {
  const auto mug = product("MUG-1");
  sql("UPDATE stock_products SET name = 'Kubek 100%' WHERE id = " + std::to_string(mug));
  const auto bowl = product("BOWL");
  movement(mug, 10, "receipt", 50);
  movement(mug, -3, "sale", 49);
  movement(bowl, -5, "sale", 2);
  movement(bowl, 4, "return", 1.5);
  movement(bowl, -1, "adjust", 1);
  movement(mug, 2, "count", 0.5);
  movement(mug, 7, "import", 0.2);
  movement(mug, 99, "receipt", 24 * 40);  // before the period

  // The reason is trimmed and its case ignored, so "ALL " sets no filter. The seven recent rows
  // count; the one from 40 days back is outside the default 30 days.
  const Json all = call_json("stock_movements", {{"reason", "ALL "}});
  EXPECT_EQ(all["total"], 7);
  ASSERT_EQ(all["rows"].size(), 7u);
  EXPECT_EQ(all["rows"][0]["reason"], "import");
  EXPECT_EQ(all["rows"][0]["sku"], "MUG-1");
  EXPECT_EQ(all["rows"][0]["refId"], nullptr);
  // Received adds up receipt, return and import: 10 + 4 + 7 = 21. Sold is 3 + 5 = 8 as a positive
  // number, while adjusted keeps its sign.
  EXPECT_EQ(all["summary"], Json::parse(R"({"sold":8,"received":21,"adjusted":-1,"counted":2})"));
  // The return of 4 is not taken off the 5 sold, and qty is 0 because movement() never changes the
  // product.
  EXPECT_EQ(all["topSellers"][0], Json::parse(R"({"productId":)" + std::to_string(bowl) +
                                              R"(,"name":"Produkt BOWL","sku":"BOWL","sold":5,"qty":0})"));
  EXPECT_EQ(all["topSellers"].size(), 2u);
  std::int64_t inbound = 0, outbound = 0;
  std::string previous;
  for (const auto& day : all["series"]) {
    // Dates must rise strictly, so a day cannot appear twice. The empty starting text sorts before
    // any date.
    EXPECT_LT(previous, day["date"].get<std::string>());
    previous = day["date"];
    inbound += day["inbound"].get<std::int64_t>();
    outbound += day["outbound"].get<std::int64_t>();
  }
  // The oldest and newest rows are more than 48 hours apart, so they fall on different days
  // whatever time the test runs.
  EXPECT_GE(all["series"].size(), 2u);
  EXPECT_EQ(inbound, 21);
  EXPECT_EQ(outbound, 8);

  const Json sales = call_json("stock_movements", {{"reason", "Sale"}});
  EXPECT_EQ(sales["total"], 2);
  // The reason filter narrows the rows and the total but not the summary, which still covers all
  // kinds of movement.
  EXPECT_EQ(sales["summary"], all["summary"]);
  const Json searched = call_json("stock_movements", {{"search", " bowl "}});
  EXPECT_EQ(searched["total"], 3);
  // The user's % is a wildcard, as the LIKE pattern has it.
  EXPECT_EQ(call_json("stock_movements", {{"search", "100%"}})["total"], 4);
  // Both filters apply together, and the older receipt of 99 stays outside the period.
  EXPECT_EQ(call_json("stock_movements", {{"reason", "receipt"}, {"search", "mug"}})["total"], 1);
}

// A statement that fails fails the reading with the database's words: the
// movements are never shown as zeros or an empty page instead.
TEST_F(AnalyticsTest, AFailedStatementFailsTheMovements) {
  const auto mug = product("MUG", 1);
  movement(mug, 3, "receipt", 1);
  // A search longer than the database takes as a pattern: the count fails as it runs.
  EXPECT_EQ(call("stock_movements", {{"search", std::string(60000, 'a')}}),
            CommandReply::failure("query count: LIKE or GLOB pattern too complex"));
  // Sums beyond 64 bits: the summary fails as it runs.
  movement(mug, 5'000'000'000'000'000'000, "adjust", 2);
  // Each value fits in 64 bits, but their sum of 10^19 is above the limit of about 9.22 x 10^18.
  movement(mug, 5'000'000'000'000'000'000, "adjust", 3);
  EXPECT_EQ(call("stock_movements"), CommandReply::failure("query summary: integer overflow"));
  // The journal gone: the count kept compiled from the calls above fails.
  sql("ALTER TABLE stock_history RENAME TO stock_history_away");
  EXPECT_EQ(call("stock_movements"), CommandReply::failure("query count: no such table: stock_history"));
}

TEST_F(AnalyticsTest, NoSessionIsAPlainText) {
  // Done after SetUp has signed the owner in, so it shows that the commands look the session up
  // when they are called.
  sql("DELETE FROM app_settings WHERE key = 'srv_user_id'");
  for (const char* name : {"stock_overview", "stock_movements"}) {
    const CommandReply reply = call(name);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.body, "err_server_no_session");
  }
}

}  // namespace
}  // namespace kx::stockcore
