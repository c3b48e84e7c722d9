// The deduction of shipped orders: which orders count as shipped, which
// lines are taken off which product, the stamp, and that an order is taken
// at most once and completely (an injected failure rolls the order back; a
// run killed part-way leaves every order whole or untouched).
#include "stockcore/catalog/deduction.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <thread>

#include "db/migrate.h"
#include "server/account/account_purges.h"
#include "stockcore/catalog/catalog_fixture.h"
#include "stockcore/catalog/ledger.h"
#include "support/test_child.h"

namespace kx::stockcore {
namespace {

using testing::kOtherOwner;
using testing::kOwner;

class Deduction : public testing::StockFixture {
 protected:
  DeductionRun deduct(const std::string& owner = kOwner) {
    auto locked = database->lock();
    return stock_deduct_shipped_orders(locked.connection, owner, system_clock_source().now_utc());
  }
  std::string stamp(std::int64_t order_id) {
    return text("SELECT stock_deducted_at FROM orders WHERE id = " + std::to_string(order_id));
  }
};

TEST_F(Deduction, TakesShippedOrdersOffStockOnce) {
  std::int64_t mug = product("KUBEK", 10);
  link(mug, "allegro", "A-1");
  std::int64_t delivered = order("Z-1", "DELIVERED", std::string("NEW"));
  std::int64_t local = order("Z-2", "UNFULFILLED", std::string("SHIPPED"));
  std::int64_t confirmed = order("Z-3", "UNFULFILLED");
  std::int64_t foreign = order("Z-4", "SHIPPED", std::nullopt, "allegro", kOtherOwner);
  for (std::int64_t id : {delivered, local, confirmed, foreign}) line(id, "A-1", 2);
  EXPECT_EQ(deduct(), (DeductionRun{2, 2, 0}));
  EXPECT_EQ(qty_of(mug), 6);
  EXPECT_EQ(text("SELECT group_concat(delta || ' ' || reason || ' ' || ref_id || ' ' || COALESCE(note, 'NULL'), "
                 "';') FROM stock_history"),
            "-2 sale Z-1 NULL;-2 sale Z-2 NULL");
  // One stamp text for the whole run; the confirmed and the other owner's order are untouched.
  EXPECT_NE(stamp(delivered), "NULL");
  EXPECT_EQ(stamp(delivered), stamp(local));
  EXPECT_EQ(stamp(confirmed), "NULL");
  EXPECT_EQ(stamp(foreign), "NULL");
  EXPECT_EQ(deduct(), (DeductionRun{0, 0, 0}));
  EXPECT_EQ(qty_of(mug), 6);
}

TEST_F(Deduction, LinesWithoutAProductOrQuantityAreStampedOver) {
  std::int64_t by_ean = product("SKU-E", 3, std::string("EAN-5"));
  std::int64_t archived = product("ARCH", 3, std::nullopt, kOwner, true);
  std::int64_t order_id = order("Z-9");
  line(order_id, "EAN-5", 5);
  line(order_id, "EAN-5", 0);
  line(order_id, "EAN-5", -2);
  line(order_id, "", 4);
  line(order_id, "ARCH", 1);
  line(order_id, "UNKNOWN", 1);
  std::int64_t empty = order("Z-10");
  EXPECT_EQ(deduct(), (DeductionRun{2, 1, 0}));
  EXPECT_EQ(qty_of(by_ean), -2);  // no lower bound
  EXPECT_EQ(qty_of(archived), 3);
  EXPECT_NE(stamp(order_id), "NULL");
  EXPECT_NE(stamp(empty), "NULL");
}

TEST_F(Deduction, ReducesPlacementsInPickOrder) {
  std::int64_t mug = product("KUBEK", 12);
  location("A", "bin", 10);
  location("B", "bin", 100);
  place(mug, "A", 4);
  place(mug, "B", 8);
  std::int64_t order_id = order("Z-1");
  line(order_id, "KUBEK", 10);
  deduct();
  EXPECT_EQ(text("SELECT group_concat(code || '=' || qty) FROM stock_product_locations"), "B=2");
  EXPECT_EQ(text("SELECT location FROM stock_products WHERE id = " + std::to_string(mug)), "B");
}

TEST_F(Deduction, AFailureAfterTheStampRollsTheOrderBackForTheNextRun) {
  std::int64_t mug = product("KUBEK", 10);
  std::int64_t first = order("Z-1");
  line(first, "KUBEK", 1);
  std::int64_t failing = order("Z-2");
  line(failing, "KUBEK", 2);
  line(failing, "KUBEK", 3);
  sql("CREATE TRIGGER refuse_second BEFORE INSERT ON stock_history WHEN NEW.ref_id = 'Z-2' AND NEW.delta = -3 "
      "BEGIN SELECT RAISE(ABORT, 'injected'); END");
  EXPECT_EQ(deduct(), (DeductionRun{1, 1, 1}));
  // The failing order kept nothing: not its first line, not its stamp.
  EXPECT_EQ(qty_of(mug), 9);
  EXPECT_EQ(stamp(failing), "NULL");
  EXPECT_EQ(number("SELECT COUNT(*) FROM stock_history WHERE ref_id = 'Z-2'"), 0);
  sql("DROP TRIGGER refuse_second");
  EXPECT_EQ(deduct(), (DeductionRun{1, 2, 0}));
  EXPECT_EQ(qty_of(mug), 4);
}

TEST_F(Deduction, MarkingStampsWithoutChangingStock) {
  std::int64_t mug = product("KUBEK", 10);
  std::int64_t shipped = order("Z-1");
  line(shipped, "KUBEK", 4);
  std::int64_t confirmed = order("Z-2", "UNFULFILLED");
  {
    auto locked = database->lock();
    ASSERT_TRUE(stock_mark_shipped_orders_deducted(locked.connection, kOwner, system_clock_source().now_utc()));
  }
  EXPECT_NE(stamp(shipped), "NULL");
  EXPECT_EQ(stamp(confirmed), "NULL");
  EXPECT_EQ(deduct(), (DeductionRun{0, 0, 0}));
  EXPECT_EQ(qty_of(mug), 10);
}

// An order is taken off once per marketplace and external order id: a purge
// of the account's orders and a synchronisation that brings them back
// without their stamps leave the stock as it was, and so does an order that
// a count stamped before the purge. The same number on another marketplace
// is another order.
TEST_F(Deduction, APurgedAndResynchronisedOrderIsNotTakenOffAgain) {
  std::int64_t mug = product("KUBEK", 10);
  auto ship = [&](const std::string& number_text, const std::string& marketplace) {
    std::int64_t id = order(number_text, "SHIPPED", std::nullopt, marketplace);
    line(id, "KUBEK", 2);
    return id;
  };
  ship("Z-1", "allegro");
  EXPECT_EQ(deduct(), (DeductionRun{1, 1, 0}));
  ship("Z-2", "allegro");
  {
    auto locked = database->lock();
    // as a count does
    ASSERT_TRUE(stock_mark_shipped_orders_deducted(locked.connection, kOwner, system_clock_source().now_utc()));
  }
  EXPECT_EQ(qty_of(mug), 8);
  {
    auto locked = database->lock();
    auto purged = account_purge_orders(locked.connection, kOwner, "allegro", "sklep");
    ASSERT_TRUE(purged) << purged.error().debug();
    EXPECT_EQ(*purged, 2u);
  }
  EXPECT_EQ(number("SELECT COUNT(*) FROM orders"), 0);
  // The synchronisation brings both back, unstamped.
  std::int64_t first = ship("Z-1", "allegro");
  std::int64_t counted = ship("Z-2", "allegro");
  std::int64_t other = ship("Z-1", "erli");
  EXPECT_EQ(deduct(), (DeductionRun{3, 1, 0, 2}));
  EXPECT_EQ(qty_of(mug), 6);  // only the Erli order
  EXPECT_EQ(text("SELECT group_concat(delta || ' ' || ref_id, ';') FROM stock_history"), "-2 Z-1;-2 Z-1");
  EXPECT_NE(stamp(first), "NULL");
  EXPECT_NE(stamp(counted), "NULL");
  EXPECT_NE(stamp(other), "NULL");
  EXPECT_EQ(deduct(), (DeductionRun{0, 0, 0}));
}

// The claims start with the orders an earlier version stamped, so those are
// not taken off again after a purge either.
TEST_F(Deduction, OrdersStampedBeforeTheClaimsExistAreClaimed) {
  std::int64_t mug = product("KUBEK", 10);
  std::int64_t old_order = order("Z-1");
  line(old_order, "KUBEK", 2);
  sql("DROP TABLE stock_order_claims");
  sql("UPDATE orders SET stock_deducted_at = '2025-01-01T00:00:00+00:00'");
  {
    auto locked = database->lock();
    ASSERT_TRUE(db_create_stock_tables(locked.connection));
  }
  EXPECT_EQ(text("SELECT owner || ' ' || marketplace || ' ' || external_order_id || ' ' || claimed_at FROM "
                 "stock_order_claims"),
            "owner-a allegro Z-1 2025-01-01T00:00:00+00:00");
  sql("UPDATE orders SET stock_deducted_at = NULL");
  EXPECT_EQ(deduct(), (DeductionRun{1, 0, 0, 1}));
  EXPECT_EQ(qty_of(mug), 10);
}

// A line the register cannot take (beyond the bound, or taking the product
// below it) rolls its order back for the next run, and nothing overflows.
TEST_F(Deduction, ALineBeyondTheBoundRollsItsOrderBack) {
  std::int64_t mug = product("KUBEK", -kStockQtyLimit + 1);
  std::int64_t huge = order("Z-1");
  line(huge, "KUBEK", std::numeric_limits<std::int64_t>::max());
  std::int64_t below = order("Z-2");
  line(below, "KUBEK", 2);
  std::int64_t fits = order("Z-3");
  line(fits, "KUBEK", 1);
  EXPECT_EQ(deduct(), (DeductionRun{1, 1, 2}));
  EXPECT_EQ(qty_of(mug), -kStockQtyLimit);
  EXPECT_EQ(stamp(huge), "NULL");
  EXPECT_EQ(stamp(below), "NULL");
  EXPECT_EQ(number("SELECT COUNT(*) FROM stock_order_claims"), 1);
}

// ---- a run killed part-way ----------------------------------------------

constexpr int kKilledOrders = 3000;

// The child: deducts the prepared orders of the file named by the variable,
// announcing on the pipe after its first commits, until it is killed.
TEST(DeductionChild, DISABLED_RunsUntilKilled) {
  const char* file = std::getenv("KX_DEDUCTION_FILE");
  const char* fd_text = std::getenv("KX_DEDUCTION_READY_FD");
  ASSERT_TRUE(file && fd_text);
  auto database = db_open_and_migrate(file);
  ASSERT_TRUE(database);
  auto locked = (*database)->lock();
  static int ready_fd = std::atoi(fd_text);
  static int commits = 0;
  sqlite3_commit_hook(
      locked.connection,
      [](void*) {
        if (++commits == 200) {
          char byte = 1;
          (void)!write(ready_fd, &byte, 1);
        }
        return 0;
      },
      nullptr);
  stock_deduct_shipped_orders(locked.connection, kOwner, system_clock_source().now_utc());
  pause();  // a run that ended before the kill shows as every order stamped
}

TEST_F(Deduction, ARunKilledPartWayLeavesEveryOrderWholeOrUntouched) {
  std::int64_t first = product("P-1", 0);
  std::int64_t second = product("P-2", 0);
  sql("BEGIN");
  for (int index = 0; index < kKilledOrders; ++index) {
    std::int64_t order_id = order("Z-" + std::to_string(index));
    line(order_id, "P-1", 1);
    line(order_id, "P-2", 2);
  }
  sql("COMMIT");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  std::atomic<pid_t> child{-1};
  const std::string file = (folder.path() / "dorvantel.db").string();
  pid_t pid = kx::testing::spawn_test_child(
      "DeductionChild.DISABLED_RunsUntilKilled",
      {{"KX_DEDUCTION_FILE", file}, {"KX_DEDUCTION_READY_FD", std::to_string(ready[1])}}, child);
  ASSERT_GT(pid, 0);
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  kill(pid, SIGKILL);
  int status = kx::testing::wait_test_child(pid);
  ASSERT_TRUE(WIFSIGNALED(status));

  // Reopen as the next start does: the log is recovered.
  database.reset();
  app.database.reset();
  database = kx::testing::open_migrated(file);
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
  std::int64_t stamped = number("SELECT COUNT(*) FROM orders WHERE stock_deducted_at IS NOT NULL");
  EXPECT_GE(stamped, 199);  // the hook runs just before the 200th commit
  EXPECT_LT(stamped, kKilledOrders) << "the child was killed after its run ended";
  // Whole or untouched: a stamped order has both journal rows, an unstamped one none.
  EXPECT_EQ(number("SELECT COUNT(*) FROM orders o WHERE (o.stock_deducted_at IS NOT NULL) <> "
                   "((SELECT COUNT(*) FROM stock_history h WHERE h.ref_id = o.external_order_id) = 2)"),
            0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM stock_history WHERE ref_id NOT IN (SELECT external_order_id FROM orders "
                   "WHERE stock_deducted_at IS NOT NULL)"),
            0);
  EXPECT_EQ(qty_of(first), -stamped);
  EXPECT_EQ(qty_of(second), -2 * stamped);
  // The next run completes.
  EXPECT_EQ(deduct(), (DeductionRun{kKilledOrders - stamped, 2 * (kKilledOrders - stamped), 0}));
  EXPECT_EQ(qty_of(first), -kKilledOrders);
  EXPECT_EQ(qty_of(second), -2 * kKilledOrders);
  EXPECT_EQ(number("SELECT COUNT(*) FROM stock_history"), 2 * kKilledOrders);
  EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace kx::stockcore
