// The stock sync against the Allegro and Erli stand-ins: which products are
// candidates, what is pushed and recorded, and how failures are counted.

#include "stockcore/push/stock_sync.h"

#include <gtest/gtest.h>

#include "stockcore/market_fixture.h"
#include "support/in_flight.h"

namespace kx::stockcore {
namespace {

using testing::exec;
using testing::query_text;
using testing::StockMarketFixture;

// Seeds products with their stock, market links and last recorded quantity, runs the sync for one
// owner and compares what the fake marketplaces received with what the run recorded. A product is
// a candidate when its stock differs from last_pushed_qty, so a successful push takes it out of
// the next run and a failed one leaves it in. Many tests therefore sync twice: the second run
// shows whether the first recorded its result. The database, the services and the fakes come from
// the fixture, and their state carries over between the syncs of one test.
class StockSyncTest : public StockMarketFixture {
 protected:
  // A failed sync is reported without stopping the test, and a default SyncOutcome is returned in
  // its place. A test that expects a refusal has to call stock_sync itself, because going through
  // here would fail it.
  SyncOutcome sync() {
    auto outcome = stock_sync(*database, services, "owner-a");
    EXPECT_TRUE(outcome) << stock_failure_text(outcome.error());
    return outcome.value_or(SyncOutcome{});
  }
  // COALESCE turns a missing record into the text NULL, which keeps "nothing pushed yet" apart
  // from a recorded "0".
  std::string last_pushed(std::int64_t id) {
    return query_text(*database,
                      "SELECT COALESCE(last_pushed_qty, 'NULL') FROM stock_products WHERE id = " + std::to_string(id));
  }
};

TEST_F(StockSyncTest, OnlyActiveLinkedProductsThatDifferArePushed) {
  // Three ways not to be a candidate: stock 4 with 4 already recorded, no link to push to, and a
  // linked product without a record that is archived.
  add_product("SAME", 4, {{"allegro", "shop", "al-same"}}, "4");
  add_product("UNLINKED", 4);
  const auto archived = add_product("ARCH", 4, {{"allegro", "shop", "al-arch"}});
  exec(*database,
       "UPDATE stock_products SET archived_at = '2026-12-02T00:00:00+00:00' WHERE id = " + std::to_string(archived));
  EXPECT_EQ(sync(), (SyncOutcome{0, 0, 0, std::nullopt}));
  EXPECT_TRUE(allegro_commands.commands().empty());

  // Stock 0 with nothing recorded still differs, so the offer is sent an explicit 0 and the record
  // moves from NULL to 0.
  const auto never = add_product("NEVER", 0, {{"allegro", "shop", "al-never"}});
  const auto changed = add_product("CHANGED", 6, {{"erli", "shop", "e-changed"}}, "2");
  EXPECT_EQ(sync(), (SyncOutcome{2, 2, 0, std::nullopt}));
  EXPECT_EQ(allegro_commands.quantities(), (std::map<std::string, std::int64_t>{{"al-never", 0}}));
  EXPECT_EQ(erli_changes.stocks(), (std::map<std::string, std::int64_t>{{"e-changed", 6}}));
  EXPECT_EQ(last_pushed(never), "0");
  EXPECT_EQ(last_pushed(changed), "6");
  EXPECT_EQ(sync().products, 0);
}

TEST_F(StockSyncTest, OnlyOffersThePushReachesMakeACandidate) {
  // Nothing is recorded for a link of another marketplace, so such a product
  // is never taken; a negative quantity recorded as 0 is not taken again.
  const auto other = add_product("IM", 3, {{"inpost_merchant", "org", "im-1"}});
  // The stock of -2 is sent and recorded as 0. The next run has to compare with that 0 too:
  // comparing -2 with 0 would pick the product again on every sync.
  const auto negative = add_product("NEG", -2, {{"allegro", "shop", "al-neg"}}, "5");
  EXPECT_EQ(sync(), (SyncOutcome{1, 1, 0, std::nullopt}));
  EXPECT_EQ(allegro_commands.quantities(), (std::map<std::string, std::int64_t>{{"al-neg", 0}}));
  EXPECT_EQ(last_pushed(negative), "0");
  EXPECT_EQ(last_pushed(other), "NULL");
  EXPECT_EQ(sync().products, 0);
  EXPECT_TRUE(merchant.server().requests().empty());
}

TEST_F(StockSyncTest, FailuresAreCountedAndTheLastOneKept) {
  const auto first = add_product("F-1", 3, {{"allegro", "no-token", "al-1"}}, "1");
  const auto second = add_product("F-2", 5, {{"erli", "shop", "e-2"}}, "1");
  // One reply is queued, so just the first sync meets the 500 for this offer.
  erli_changes.enqueue_reply("e-2", fakes::FakeReply::json(500, "awaria"));
  const SyncOutcome outcome = sync();
  EXPECT_EQ(outcome.products, 2);
  EXPECT_EQ(outcome.errors, 2);
  EXPECT_EQ(outcome.pushed, 0);
  EXPECT_EQ(outcome.last_error, "Erli 500 Internal Server Error");
  // A failed push must not touch the record. It stays at 1 against stocks of 3 and 5, and that
  // difference is what brings both products back in the next run.
  EXPECT_EQ(last_pushed(first), "1");
  EXPECT_EQ(last_pushed(second), "1");
  // Both are taken again; the Erli one goes through now.
  const SyncOutcome again = sync();
  EXPECT_EQ(again.products, 2);
  EXPECT_EQ(again.errors, 1);
  EXPECT_EQ(last_pushed(second), "5");
}

// While another synchronisation of the owner runs in this process, a second
// one is refused before it reads or sends anything.
TEST_F(StockSyncTest, ASecondSyncOfTheOwnerMeanwhileIsRefused) {
  const auto id = add_product("NEVER", 4, {{"allegro", "shop", "al-never"}});
  {
    // The claim is keyed by owner and lasts until the end of this block. The sync at the end of
    // the test lies outside it and can run.
    const InFlightClaim running("stock_sync:owner-a");
    auto refused = stock_sync(*database, services, "owner-a");
    // Fatal checks here and on the next line, because the error and then the refusal pointer are
    // read right after them.
    ASSERT_FALSE(refused);
    ASSERT_NE(refused.error().stock_refusal(), nullptr);
    EXPECT_EQ(refused.error().stock_refusal()->kind, StockRefusalKind::SyncInProgress);
    EXPECT_EQ(stock_failure_text(refused.error()), "Synchronizacja stanów już trwa");
  }
  EXPECT_TRUE(allegro_commands.commands().empty());
  EXPECT_EQ(last_pushed(id), "NULL");
  EXPECT_EQ(sync(), (SyncOutcome{1, 1, 0, std::nullopt}));
}

TEST_F(StockSyncTest, ShippedOrdersAreTakenOffBeforeThePush) {
  // Stock and record are both 10, so the product becomes a candidate only if the order is taken
  // off first: 10 - 4 = 6, which differs from 10.
  const auto id = add_product("SOLD", 10, {{"allegro", "shop", "al-sold"}}, "10");
  // Marketplace and account equal those of the product's link, and the item below carries the
  // linked offer id.
  exec(*database,
       "INSERT INTO orders (owner, marketplace, account_name, external_order_id, "
       "canonical_fulfillment_status) VALUES ('owner-a', 'allegro', 'shop', 'A-1', 'SHIPPED')");
  // MAX(id) picks the order inserted just above.
  exec(*database,
       "INSERT INTO order_items (order_db_id, external_offer_id, product_name, quantity, price, currency, "
       "bought_at) VALUES ((SELECT MAX(id) FROM orders), 'al-sold', 'Linia', 4, '9.99', 'PLN', "
       "'2026-12-01T00:00:00+00:00')");
  EXPECT_EQ(sync(), (SyncOutcome{1, 1, 0, std::nullopt}));
  EXPECT_EQ(allegro_commands.quantities(), (std::map<std::string, std::int64_t>{{"al-sold", 6}}));
  EXPECT_EQ(last_pushed(id), "6");
}

}  // namespace
}  // namespace kx::stockcore
