/*
 * Checks how the marketplace links of one product are read straight from a SQLite connection. Each
 * test gets its own in-memory database with just the links table, fills it with raw SQL and
 * compares the returned list or error. The rows differ in owner, product and column type, so a
 * dropped filter or a stricter column read shows up as a changed list.
 */
#include "stockcore/catalog/offer_links.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace kx::stockcore {
namespace {

class StockLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &connection_), SQLITE_OK);
    exec(
        "CREATE TABLE stock_product_offers (id INTEGER PRIMARY KEY AUTOINCREMENT, owner TEXT NOT NULL, "
        "product_id INTEGER NOT NULL, marketplace TEXT NOT NULL, offer_id TEXT NOT NULL, account TEXT)");
  }
  void TearDown() override { sqlite3_close(connection_); }
  // A failed assertion here leaves only this helper, not the test that called it.
  void exec(const char* sql) { ASSERT_EQ(sqlite3_exec(connection_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
  sqlite3* connection_ = nullptr;
};

TEST_F(StockLinks, ReadsTheOwnersLinksOfTheProduct) {
  // Of these five rows only the first two survive: the others belong to another owner, another
  // product or hold a blob id. The NULL account comes back as empty text.
  exec(
      "INSERT INTO stock_product_offers (owner, product_id, marketplace, offer_id, account) VALUES "
      "('u1', 7, 'allegro', '111', 'acc-1'), ('u1', 7, 'erli', 'e-2', NULL), ('u2', 7, 'allegro', '333', 'x'), "
      "('u1', 8, 'allegro', '444', 'acc-1'), ('u1', 7, 'allegro', X'353535', 'acc-2')");
  auto links = stock_list_product_offer_links(connection_, "u1", 7).value();
  // The row whose offer id is stored as a blob cannot be read as text and is skipped.
  EXPECT_EQ(links, (std::vector<StockOfferLink>{{"allegro", "acc-1", "111"}, {"erli", "", "e-2"}}));
  EXPECT_TRUE(stock_list_product_offer_links(connection_, "", 7).value().empty());
  // An owner view without bytes is the empty text, not NULL (no row matches either way).
  exec("INSERT INTO stock_product_offers (owner, product_id, marketplace, offer_id) VALUES ('', 9, 'erli', 'e-9')");
  EXPECT_EQ(stock_list_product_offer_links(connection_, std::string_view(), 9).value(),
            (std::vector<StockOfferLink>{{"erli", "", "e-9"}}));
}

TEST_F(StockLinks, MissingTableIsReportedAsAFailedStep) {
  exec("DROP TABLE stock_product_offers");
  auto links = stock_list_product_offer_links(connection_, "u1", 7);
  ASSERT_FALSE(links);
  EXPECT_EQ(links.error().kind, StepFailure::Failed);
  EXPECT_EQ(links.error().text, "stock.offer_links.prepare: no such table: stock_product_offers");
}

}  // namespace
}  // namespace kx::stockcore
