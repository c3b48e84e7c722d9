// The purge of orders older than a number of months: which orders it picks,
// what goes with them, which label files it removes and what it reports.
#include <gtest/gtest.h>

#include "domain/maintenance/maintenance_fixture.h"
#include "domain/maintenance/retention.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

// The tests call the purge function directly, without the router, and compare what it reports with
// what the tables and the label folder really hold. Both helpers query the orders table, so a
// wrong count in the result cannot hide a wrong deletion.
class PurgeOrdersTest : public MaintenanceFixture {
 protected:
  std::int64_t orders_of(const char* owner) {
    return count(std::string("SELECT COUNT(*) FROM orders WHERE owner = '") + owner + "'");
  }
  bool order_exists(std::int64_t id) {
    return count("SELECT COUNT(*) FROM orders WHERE id = " + std::to_string(id)) == 1;
  }
};

// Now is 2024-06-15T12:00:00Z; one month back is 2024-05-16T12:00:00+00:00.
TEST_F(PurgeOrdersTest, TheEarliestLineTimeDecidesElseTheLastChange) {
  // The earliest bought_at decides when there are lines, and external_updated_at when there are
  // none. An order with neither has no known age and stays. The comparison is strict: one second
  // before the cutoff is purged, the cutoff itself is not.
  struct Case {
    const char* what;
    std::vector<std::string> bought_at;
    std::optional<std::string> external_updated_at;
    bool purged;
  } cases[] = {
      {"old line", {"2024-05-01T00:00:00Z"}, std::nullopt, true},
      {"old line wins over a recent change", {"2024-05-01T00:00:00Z"}, "2024-06-14T00:00:00Z", true},
      {"recent line wins over an old change", {"2024-06-01T00:00:00Z"}, "2020-01-01T00:00:00Z", false},
      {"earliest of several lines", {"2024-06-10T00:00:00Z", "2024-05-10T00:00:00Z"}, std::nullopt, true},
      {"no line, old change", {}, "2024-05-16T11:59:59+00:00", true},
      {"no line, change at the cutoff", {}, "2024-05-16T12:00:00+00:00", false},
      {"no line, no change", {}, std::nullopt, false},
  };
  std::vector<std::int64_t> ids;
  // All orders are in place before the single purge, so one cutoff judges them together and no
  // case can depend on an earlier run.
  for (const auto& c : cases) ids.push_back(add_order(kOwnerA, c.bought_at, c.external_updated_at));
  auto result = purge_orders_older_than(app, *database, 1);
  ASSERT_TRUE(result) << result.error().debug();
  // Summed from the table, so a new case needs no second edit; as it stands four of the seven
  // orders go.
  std::uint64_t expected = 0;
  for (size_t index = 0; index < std::size(cases); ++index) {
    EXPECT_EQ(order_exists(ids[index]), !cases[index].purged) << cases[index].what;
    expected += cases[index].purged ? 1 : 0;
  }
  EXPECT_EQ(result->orders, expected);
}

// An old order still to ship stays and is counted; every other old one goes.
TEST_F(PurgeOrdersTest, OrdersStillToShipAreKept) {
  // Each statement changes an order that add_order made as delivered. It is held back while its
  // fulfilment is UNFULFILLED or PROCESSING, unless payment is pending, it is cancelled, or it is
  // locally marked as shipped or archived.
  struct Case {
    const char* what;
    const char* change;  // a statement on the order ?1
    bool kept;
  } cases[] = {
      {"paid, not sent", "UPDATE orders SET canonical_fulfillment_status = 'UNFULFILLED' WHERE id = ?1", true},
      {"paid, in processing", "UPDATE orders SET canonical_fulfillment_status = 'PROCESSING' WHERE id = ?1", true},
      {"delivered", "UPDATE orders SET canonical_status = 'CONFIRMED' WHERE id = ?1", false},
      {"awaiting payment",
       "UPDATE orders SET canonical_status = 'PENDING_PAYMENT', canonical_fulfillment_status = 'UNFULFILLED' "
       "WHERE id = ?1",
       false},
      {"cancelled",
       "UPDATE orders SET canonical_status = 'CANCELED', canonical_fulfillment_status = 'UNFULFILLED' WHERE id = ?1",
       false},
      {"marked sent here",
       "UPDATE orders SET canonical_fulfillment_status = 'UNFULFILLED', local_status = 'SHIPPED' WHERE id = ?1", false},
      {"archived",
       "UPDATE orders SET canonical_fulfillment_status = 'UNFULFILLED', local_status = 'ARCHIVED' WHERE id = ?1",
       false},
  };
  std::vector<std::int64_t> ids;
  for (const auto& c : cases) {
    // The lines are from January, far behind the May cutoff, so age never saves an order here and
    // the status alone decides.
    ids.push_back(add_order(kOwnerA, {"2024-01-01T00:00:00Z"}, std::nullopt));
    insert(c.change, {std::to_string(ids.back())});
  }
  // Not sent, but with a live shipment: on its way.
  auto shipped = add_order(kOwnerA, {"2024-01-01T00:00:00Z"}, std::nullopt);
  insert("UPDATE orders SET canonical_fulfillment_status = 'UNFULFILLED' WHERE id = ?1", {std::to_string(shipped)});
  // The shipment has an empty label path, which shows that the shipment itself, not a printed
  // label, takes the order out of the ones still to ship.
  add_shipment(kOwnerA, shipped, "");
  auto result = purge_orders_older_than(app, *database, 1);
  ASSERT_TRUE(result) << result.error().debug();
  for (size_t index = 0; index < std::size(cases); ++index)
    EXPECT_EQ(order_exists(ids[index]), cases[index].kept) << cases[index].what;
  EXPECT_FALSE(order_exists(shipped));
  // Five of the seven cases go, and the order with a shipment makes six. The two held back are
  // reported apart and are not part of that number.
  EXPECT_EQ(result->orders, 6u);
  EXPECT_EQ(result->kept_to_ship, 2u);
}

// The latest cutoff of a purge that removed orders is kept for the owner.
TEST_F(PurgeOrdersTest, ThePurgesCutoffIsRemembered) {
  // The inner query yields NULL when the key is absent, and COALESCE turns that into "-", so a
  // missing setting reads differently from any stored time.
  auto removed_before = [&] {
    return query_text(*database,
                      "SELECT COALESCE((SELECT value FROM app_settings WHERE key = "
                      "'orders_removed_before:owner-a'), '-')");
  };
  // The database has no orders yet. A purge that removes nothing must not record a cutoff, or it
  // would claim that orders had been removed up to that time.
  EXPECT_EQ(purge_orders_older_than(app, *database, 1).value().orders, 0u);
  EXPECT_EQ(removed_before(), "-");  // nothing removed
  add_order(kOwnerA, {"2024-01-01T00:00:00Z"}, std::nullopt);
  ASSERT_EQ(purge_orders_older_than(app, *database, 1).value().orders, 1u);
  // One month counts as 30 days here: 15 June 12:00 less 30 days is 16 May 12:00.
  EXPECT_EQ(removed_before(), "2024-05-16T12:00:00+00:00");
  add_order(kOwnerA, {"2023-01-01T00:00:00Z"}, std::nullopt);
  // Twelve months put the cutoff in June 2023, which still takes the order of January 2023. It
  // lies before the stored May 2024 value, so the later one must stay.
  ASSERT_EQ(purge_orders_older_than(app, *database, 12).value().orders, 1u);
  EXPECT_EQ(removed_before(), "2024-05-16T12:00:00+00:00");  // an earlier cutoff does not move it back
}

// Zero does not mean everything: it gives the same cutoff as one month, 2024-05-16T12:00. The two
// orders stand one hour on either side of it, so a cutoff that moved by more than an hour would
// fail one of the checks.
TEST_F(PurgeOrdersTest, ZeroMonthsPurgesOrdersOlderThanThirtyDays) {
  auto old_order = add_order(kOwnerA, {"2024-05-16T11:00:00Z"}, std::nullopt);
  auto recent = add_order(kOwnerA, {"2024-05-16T13:00:00Z"}, std::nullopt);
  EXPECT_EQ(purge_orders_older_than(app, *database, 0).value().orders, 1u);
  EXPECT_FALSE(order_exists(old_order));
  EXPECT_TRUE(order_exists(recent));
}

TEST_F(PurgeOrdersTest, OtherOwnersAreNeverTouched) {
  // From 2001, so by age it would go at once; nothing but the owner condition keeps it. Its
  // shipment, line and label file are checked too, because each could be lost in a separate step.
  auto theirs = add_order(kOwnerB, {"2001-01-01T00:00:00Z"}, std::nullopt);
  write_label(labels / "theirs.pdf");
  add_shipment(kOwnerB, theirs, (labels / "theirs.pdf").string());
  add_order(kOwnerA, {"2001-01-01T00:00:00Z"}, std::nullopt);

  auto result = purge_orders_older_than(app, *database, 1);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->orders, 1u);
  EXPECT_EQ(orders_of(kOwnerA), 0);
  EXPECT_EQ(orders_of(kOwnerB), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE owner = 'owner-b'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_items WHERE order_db_id = " + std::to_string(theirs)), 1);
  EXPECT_TRUE(fs::exists(labels / "theirs.pdf"));
}

TEST_F(PurgeOrdersTest, OrdersGoWithTheirRowsAndLabelFiles) {
  // Two lines and six shipments hang on this order, so the deletion has to cope with several
  // dependents of one kind. The second order has its own rows and label, which must come through
  // untouched.
  auto old_order = add_order(kOwnerA, {"2024-01-01T00:00:00Z", "2024-01-02T00:00:00Z"}, std::nullopt);
  auto kept = add_order(kOwnerA, {"2024-06-01T00:00:00Z"}, std::nullopt);
  write_label(labels / "a1.pdf");
  write_label(labels / "nested" / "a2.pdf");
  write_label(data_dir / "outside.pdf");
  write_label(labels / "kept.pdf");
  add_shipment(kOwnerA, old_order, (labels / "a1.pdf").string());
  add_shipment(kOwnerA, old_order, (labels / "nested" / "a2.pdf").string());    // below: removed
  add_shipment(kOwnerA, old_order, (data_dir / "outside.pdf").string());        // outside: kept
  // As text this path begins with the label folder, but it resolves to the file beside it. A plain
  // prefix comparison would accept it and delete outside.pdf.
  add_shipment(kOwnerA, old_order, (labels / ".." / "outside.pdf").string());   // escape: kept
  add_shipment(kOwnerA, old_order, (labels / "removed-by-hand.pdf").string());  // gone: not counted
  // A path of blanks names no file; it must neither fail the purge nor add to the count.
  add_shipment(kOwnerA, old_order, std::string("   "));
  add_shipment(kOwnerA, kept, (labels / "kept.pdf").string());

  auto result = purge_orders_older_than(app, *database, 1);
  ASSERT_TRUE(result) << result.error().debug();
  EXPECT_EQ(result->orders, 1u);
  // Only a1.pdf and nested/a2.pdf count: two shipments point outside the folder, one file is
  // already gone and one path is blank.
  EXPECT_EQ(result->labels_deleted, 2u);
  EXPECT_FALSE(fs::exists(labels / "a1.pdf"));
  EXPECT_FALSE(fs::exists(labels / "nested" / "a2.pdf"));
  EXPECT_TRUE(fs::exists(data_dir / "outside.pdf"));
  EXPECT_TRUE(fs::exists(labels / "kept.pdf"));

  std::string id = std::to_string(old_order);
  for (const std::string& sql : {
           "SELECT COUNT(*) FROM order_items WHERE order_db_id = " + id,
           "SELECT COUNT(*) FROM order_platform_params WHERE order_db_id = " + id,
           "SELECT COUNT(*) FROM order_delivery_overrides WHERE order_db_id = " + id,
           "SELECT COUNT(*) FROM shipments WHERE order_db_id = " + id,
       })
    EXPECT_EQ(count(sql), 0) << sql;
  // The kept order keeps its rows; its shipment link is the only one left.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pickup_shipments"), 1);
  // Detail rows carry no order id, so they are checked by their total. add_order makes one buyer
  // and one payment row per order, and the one left belongs to the kept order.
  EXPECT_EQ(count("SELECT COUNT(*) FROM buyers"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payment_details"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_items WHERE order_db_id = " + std::to_string(kept)), 1);
}

TEST_F(PurgeOrdersTest, NothingOldEnoughRepliesZeros) {
  write_label(labels / "a.pdf");
  auto order = add_order(kOwnerA, {"2024-06-01T00:00:00Z"}, std::nullopt);
  add_shipment(kOwnerA, order, (labels / "a.pdf").string());
  // Comparing with a default result covers every compared field at once, freed bytes included, so
  // an idle purge may not report a shrink of the file.
  EXPECT_EQ(purge_orders_older_than(app, *database, 1).value(), PurgeResult{});
  EXPECT_TRUE(fs::exists(labels / "a.pdf"));
}

TEST_F(PurgeOrdersTest, FreedBytesIsTheShrinkOfTheDatabaseFile) {
  // Enough old rows that compaction gives pages back.
  std::string big(2000, 'n');
  // 200 orders with 2,000 characters each put about 400,000 bytes of text in the file, enough to
  // make the shrink clear.
  for (int index = 0; index < 200; ++index) {
    auto id = add_order(kOwnerA, {"2020-01-01T00:00:00Z"}, std::nullopt);
    insert("UPDATE orders SET message_to_seller = ?1 WHERE id = ?2", {big, std::to_string(id)});
  }
  auto result = purge_orders_older_than(app, *database, 1);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->orders, 200u);
  // The limit is the message text alone. The orders' other rows go too, so the real figure has to
  // lie above 400,000.
  EXPECT_GT(result->freed_bytes, 200 * 2000);
  // The figure is the file's real size: nothing is left waiting in the log.
  EXPECT_EQ(fs::file_size(data_dir / "dorvantel.db-wal"), 0u);
}

// A purge changes the connection's log threshold, page cache and mapping
// limit for its own work only: they read as before afterwards. A log hook
// set by someone else (then the threshold reads 0) stays in place, and the
// purge still ends with an empty log.
TEST_F(PurgeOrdersTest, TheConnectionsSettingsAreAsBeforeAfterAPurge) {
  int commits = 0;
  // SQLite calls this after each commit in WAL mode. It captures nothing, so it converts to the
  // plain function pointer the C interface wants, and the counter arrives through the first
  // argument.
  auto count_commit = [](void* counter, sqlite3*, const char*, int) {
    ++*static_cast<int*>(counter);
    return SQLITE_OK;
  };
  // A connection has room for one log hook, and SQLite's automatic checkpoint uses that same
  // place. Setting either one replaces the other, so the two cases can share a connection.
  struct Case {
    const char* what;
    bool own_hook;
  } cases[] = {{"SQLite's own checkpoints", false}, {"a hook of someone else", true}};
  for (const auto& c : cases) {
    if (c.own_hook)
      sqlite3_wal_hook(database->lock().connection, count_commit, &commits);
    else
      sqlite3_wal_autocheckpoint(database->lock().connection, 1000);
    // Each pass adds its own twenty orders. The first purge removes its twenty, so the second pass
    // again reports exactly 20.
    for (int index = 0; index < 20; ++index) add_order(kOwnerA, {"2020-01-01T00:00:00Z"}, std::nullopt);
    std::vector<std::int64_t> before;
    for (const char* pragma : {"PRAGMA wal_autocheckpoint", "PRAGMA cache_size", "PRAGMA mmap_size"})
      before.push_back(count(pragma));
    // Taken after the inserts, since their commits reach the hook as well and would otherwise pass
    // for the purge's own.
    int commits_before = commits;
    auto result = purge_orders_older_than(app, *database, 1);
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(result->orders, 20u) << c.what;
    EXPECT_EQ(fs::file_size(data_dir / "dorvantel.db-wal"), 0u) << c.what;
    std::vector<std::int64_t> after;
    for (const char* pragma : {"PRAGMA wal_autocheckpoint", "PRAGMA cache_size", "PRAGMA mmap_size"})
      after.push_back(count(pragma));
    EXPECT_EQ(after, before) << c.what;
    // Without the hook nothing increases the counter, so the remaining checks apply to the second
    // case alone.
    if (!c.own_hook) continue;
    EXPECT_GT(commits, commits_before) << "the purge's commits reach the hook";
    commits_before = commits;
    // An ordinary write after the purge: its commits are counted only if the hook is still
    // installed.
    add_order(kOwnerA, {"2024-06-01T00:00:00Z"}, std::nullopt);
    EXPECT_GT(commits, commits_before) << "the hook is still set";
  }
}

TEST_F(PurgeOrdersTest, AFailedSelectionDeletesNothing) {
  add_order(kOwnerA, {"2020-01-01T00:00:00Z"}, std::nullopt);
  // With the column renamed, the query that collects label paths can no longer be prepared. The
  // purge therefore fails while it is still selecting, before the first delete.
  exec(*database, "ALTER TABLE shipments RENAME COLUMN label_path TO label_elsewhere");
  auto result = purge_orders_older_than(app, *database, 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().key, AppErrorKey::Database);
  EXPECT_EQ(result.error().event, "maintenance.prepare_labels");
  EXPECT_EQ(orders_of(kOwnerA), 1);
}

TEST_F(PurgeOrdersTest, AFailedDeleteKeepsEveryOrderAndFile) {
  auto first = add_order(kOwnerA, {"2020-01-01T00:00:00Z"}, std::nullopt);
  auto blocked = add_order(kOwnerA, {"2020-01-02T00:00:00Z"}, std::nullopt);
  write_label(labels / "first.pdf");
  add_shipment(kOwnerA, first, (labels / "first.pdf").string());
  // The trigger lets the first order go and aborts on the second, so the whole batch has to be
  // rolled back. A temporary trigger exists on its own connection alone, so this works because the
  // purge uses the same one.
  exec(*database, "CREATE TEMP TRIGGER keep_order BEFORE DELETE ON orders WHEN old.id = " + std::to_string(blocked) +
                      " BEGIN SELECT RAISE(ABORT, 'kept'); END");

  auto result = purge_orders_older_than(app, *database, 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().event, "maintenance.order_delete.delete");
  EXPECT_EQ(orders_of(kOwnerA), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_items"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments"), 1);
  // The label belongs to the order that could be deleted. That it is still there shows that files
  // are not removed ahead of a successful delete, which no rollback could bring back.
  EXPECT_TRUE(fs::exists(labels / "first.pdf"));
}

TEST_F(PurgeOrdersTest, ABrokenLockFailsWithTheMaintenanceKey) {
  add_order(kOwnerA, {"2020-01-01T00:00:00Z"}, std::nullopt);
  // The owner is read before the lock; break the lock between the two.
  struct BreakingClock final : Clock {
    Database* database;
    // The purge asks for the time after it has read the owner and before it takes the lock.
    // Marking the mutex here lets the first read succeed and the lock fail; a different order of
    // those steps would end in another error.
    WallTime now_utc() override {
      database->mutex().mark_poisoned();
      return june_15_noon();
    }
    MonoTime now_monotonic() override { return {}; }
    void sleep_for(std::chrono::milliseconds) override {}
  } breaking;
  breaking.database = database.get();
  app.clock_source = &breaking;
  auto result = purge_orders_older_than(app, *database, 1);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().key, AppErrorKey::Database);
  EXPECT_EQ(result.error().event, "maintenance.database_lock");
  EXPECT_EQ(result.error().detail, "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace kx::testing
