/*
 * Checks the data repairs that run when a database is opened, using real files so that a restart
 * can be imitated by closing and reopening. A finished repair leaves a flag row in app_settings,
 * and a start skips a repair whose flag is present. The fixture's first open sets the flags on an
 * empty database, so a test adds its rows, deletes the flag and opens the file again.
 */
#include "db/repairs.h"

#include <gtest/gtest.h>

#include "db/temp_database.h"

namespace kx {
namespace {

using testing::exec;
using testing::query_i64;

class Repairs : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the database is closed before its
  // folder goes away.
  testing::TempFolder folder;
  std::filesystem::path file = folder.path() / "dorvantel.db";
  std::shared_ptr<Database> database = testing::open_migrated(file);

  // Clears a repair's flag so that the next start runs it again.
  void rerun_on_next_start(const char* flag) {
    exec(*database, std::string("DELETE FROM app_settings WHERE key = '") + flag + "'");
  }
  void restart() {
    // Releases the old handle first; assignment alone would open the file a second time while the
    // first handle was still alive.
    database.reset();
    database = testing::open_migrated(file);
  }
};

TEST_F(Repairs, FreshStartWritesEveryFlagAndNoDeletionLine) {
  database.reset();
  testing::TempFolder other;
  ::testing::internal::CaptureStderr();
  auto fresh = testing::open_migrated(other.path() / "dorvantel.db");
  std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.find("[MIGRACJA]"), std::string::npos) << printed;
  // Each underscore matches one character and the % allows an optional fraction of a second, so
  // the flag value must be a timestamp with a zero UTC offset.
  EXPECT_EQ(query_i64(*fresh,
                      "SELECT COUNT(*) FROM app_settings WHERE key IN ('shipments_migrated_v1', "
                      "'pickups_migrated_v1', 'orphans_purged_v1', 'stock_placements_v1') AND value LIKE "
                      "'____-__-__T__:__:__%+00:00'"),
            4);
}

TEST_F(Repairs, OrphanPurgeRunsOnceAndCountsWhatItDeleted) {
  // The order refers to buyer 1. Buyer 2 and delivery 1 have no order, which makes the 2 deletions
  // in the printed line a sum over both tables.
  exec(*database,
       "INSERT INTO buyers (id) VALUES (1), (2); INSERT INTO delivery (id) VALUES (1);"
       "INSERT INTO orders (account_name, external_order_id, marketplace, owner, buyer_id) "
       "VALUES ('a', 'e', 'allegro', 'u1', 1)");
  rerun_on_next_start("orphans_purged_v1");
  ::testing::internal::CaptureStderr();
  restart();
  std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("[MIGRACJA] usunięto 2 osieroconych wierszy-satelitów\n"), std::string::npos) << printed;
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM buyers"), 1);
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM delivery"), 0);
  // With its flag set it does not run again.
  exec(*database, "INSERT INTO buyers (id) VALUES (5)");
  restart();
  // Buyers 1 and 5 remain. Buyer 5 has no order, so another purge would have left 1.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM buyers"), 2);
}

TEST_F(Repairs, FailedShipmentRepairLeavesNothingAndStopsTheStart) {
  // The trigger refuses S2 but not S1, so a repair without a transaction could leave S1 behind.
  exec(*database,
       "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner, shipment_ids) "
       "VALUES (1, 'a', 'e', 'allegro', 'u1', '[\"S1\",\"S2\"]');"
       "CREATE TRIGGER refuse_second BEFORE INSERT ON shipments WHEN NEW.external_shipment_id = 'S2' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  rerun_on_next_start("shipments_migrated_v1");
  database.reset();
  // Called directly because the test needs the error result, which restart() does not return.
  auto failed = db_open_and_migrate(file);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().detail.find("refused"), std::string::npos);
  {
    sqlite3* connection = nullptr;
    // A plain connection shows the file as the failed start left it; opening through the migration
    // would run the repair again.
    ASSERT_EQ(sqlite3_open(file.c_str(), &connection), SQLITE_OK);
    EXPECT_EQ(db_query_i64(connection, "SELECT COUNT(*) FROM shipments").value(), 0);
    // The flag must be undone together with the rows, or the next start would skip the unfinished
    // repair.
    EXPECT_EQ(db_query_i64(connection, "SELECT COUNT(*) FROM app_settings WHERE key = 'shipments_migrated_v1'").value(),
              0);
    EXPECT_EQ(db_query_i64(connection, "SELECT local_status IS NULL FROM orders").value(), 1);
    ASSERT_TRUE(db_exec(connection, "DROP TRIGGER refuse_second"));
    // Closed before the next start, which now finds no trigger and completes the same repair.
    sqlite3_close(connection);
  }
  database = testing::open_migrated(file);
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM shipments"), 2);
  EXPECT_EQ(testing::query_i64(*database, "SELECT local_status = 'SHIPPED' FROM orders"), 1);
}

TEST_F(Repairs, PlacementsCopyAgainWithoutDuplicatesWhenTheFlagIsGone) {
  exec(*database,
       "INSERT INTO stock_products (id, owner, sku, name, qty, location, created_at) "
       "VALUES (1, 'u1', 'S', 'N', 2, 'x-1', 'now');"
       "DELETE FROM app_settings WHERE key = 'stock_placements_v1'");
  restart();
  // The copied placement stays and only the flag goes, so the second run meets its own earlier
  // result.
  rerun_on_next_start("stock_placements_v1");
  restart();
  // A second row would make the count 2, and adding to the existing quantity would give 4 and a
  // count of 0. The code is stored in upper case, 'x-1' becoming 'X-1'.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM stock_product_locations WHERE code = 'X-1' AND qty = 2"), 1);
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM app_settings WHERE key = 'stock_placements_v1'"), 1);
}

}  // namespace
}  // namespace kx
