// The pending-shipment register: a row follows a shipment through its
// states, a retry may restart only a row whose create surely made nothing
// known, a known carrier id is never overwritten by a new start, and an
// order's rows are found whatever their keys.

#include "domain/shipments/pending_shipments.h"

#include <gtest/gtest.h>

#include "db/temp_database.h"

namespace kx::shipments {
namespace {

// These tests drive the pending-shipment calls against a migrated database in a temporary folder.
// A row is addressed by owner, provider and request key, and moves from a fresh start to Created
// and then to Recorded. Each test takes the database lock once and passes the same raw connection
// to the calls it makes. Calls that change a row are checked for success or refusal, and the rows
// are then read back to see what was really kept.
class Pending : public ::testing::Test {
 protected:
  void SetUp() override {
    database = testing::open_migrated(folder.path() / "dorvantel.db");
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the database
    // without checking it again.
    ASSERT_NE(database, nullptr);
  }
  // Key, order and reference are fixed, so two starts land on the same row and the body alone
  // tells which of them wrote it.
  PendingShipment start(std::string body) {
    PendingShipment pending;
    pending.request_key = "allegro:1";
    pending.order_db_id = 1;
    pending.reference = "form-1";
    pending.request_body = std::move(body);
    return pending;
  }
  std::optional<PendingShipment> load() {
    auto locked = database->lock();
    return pending_shipment_load(locked.connection, "u-1", "inpost_shipx", "allegro:1").value();
  }

  // Members are destroyed in reverse order, so the fixture lets go of the database before the
  // folder goes away.
  testing::TempFolder folder;
  std::shared_ptr<Database> database;
};

TEST_F(Pending, AKnownShipmentIsNeverReplacedByANewStart) {
  auto locked = database->lock();
  sqlite3* connection = locked.connection;
  ASSERT_TRUE(pending_shipment_begin(connection, "u-1", "inpost_shipx", start("{\"a\":1}"), "t1"));
  // A retry whose earlier create made nothing starts over with its own body.
  ASSERT_TRUE(pending_shipment_begin(connection, "u-1", "inpost_shipx", start("{\"a\":2}"), "t2"));
  // The outer value() unwraps the call's result and the arrow unwraps the optional row.
  EXPECT_EQ(pending_shipment_load(connection, "u-1", "inpost_shipx", "allegro:1").value()->request_body, "{\"a\":2}");
  ASSERT_TRUE(pending_shipment_mark_created(connection, "u-1", "inpost_shipx", "allegro:1", "700001", std::nullopt,
                                            std::string("inpost_locker_allegro"), "t3"));
  // The order matters: the first pass meets the row as mark_created left it, the second moves it
  // on to Recorded before trying again.
  for (auto state : {PendingState::Created, PendingState::Recorded}) {
    if (state == PendingState::Recorded)
      ASSERT_TRUE(pending_shipment_mark_recorded(connection, "u-1", "inpost_shipx", "allegro:1", "t4"));
    // The body {"a":3} differs from the stored {"a":2}, so a start that wrote before it was
    // refused would show in the checks below.
    auto refused = pending_shipment_begin(connection, "u-1", "inpost_shipx", start("{\"a\":3}"), "t5");
    ASSERT_FALSE(refused) << pending_state_text(state);
    EXPECT_TRUE(refused.error().is_constraint());
    auto kept = pending_shipment_load(connection, "u-1", "inpost_shipx", "allegro:1").value();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->state, state);
    EXPECT_EQ(kept->external_shipment_id, "700001");
    EXPECT_EQ(kept->request_body, "{\"a\":2}");
  }
  // Another owner's or another provider's key is a row of its own.
  EXPECT_FALSE(pending_shipment_load(connection, "u-2", "inpost_shipx", "allegro:1").value());
  EXPECT_FALSE(pending_shipment_load(connection, "u-1", "inpost_merchant", "allegro:1").value());
  ASSERT_TRUE(pending_shipment_remove(connection, "u-1", "inpost_shipx", "allegro:1"));
  // A missing row is a successful load holding an empty optional, not an error.
  EXPECT_FALSE(pending_shipment_load(connection, "u-1", "inpost_shipx", "allegro:1").value());
}

TEST_F(Pending, ChangingARowThatIsNotThereFailsAndAnUnknownStateDoesNotReadAsFresh) {
  auto locked = database->lock();
  sqlite3* connection = locked.connection;
  // With no row to change, both marks must report failure instead of passing as an update of
  // nothing.
  EXPECT_FALSE(pending_shipment_mark_created(connection, "u-1", "inpost_shipx", "allegro:1", "1", std::nullopt,
                                             std::nullopt, "t"));
  EXPECT_FALSE(pending_shipment_mark_recorded(connection, "u-1", "inpost_shipx", "allegro:1", "t"));
  // Plain SQL puts in a state text that the loader does not know.
  ASSERT_TRUE(db_exec(connection,
                      "INSERT INTO carrier_pending_shipments (owner, provider, request_key, order_db_id, reference, "
                      "state, request_body, started_at, updated_at) VALUES ('u-1', 'inpost_shipx', 'allegro:1', 1, "
                      "'r', 'sent?', '{}', 't', 't')"));
  // There is no value() here: the load itself must fail. An empty optional would tell the caller
  // that nothing had been started for this key.
  EXPECT_FALSE(pending_shipment_load(connection, "u-1", "inpost_shipx", "allegro:1"));
}

TEST_F(Pending, AnOrdersRowsAreFoundWhateverTheirKeys) {
  auto locked = database->lock();
  sqlite3* connection = locked.connection;
  auto row = [](std::string key, std::int64_t order_db_id) {
    PendingShipment pending;
    pending.request_key = std::move(key);
    pending.order_db_id = order_db_id;
    pending.reference = "E-1";
    pending.request_body = "{}";
    return pending;
  };
  // Two of the five rows match owner u-1, provider erli and order 1. The others differ in order,
  // provider or owner, and the last two start at t0, so they would come first if they leaked into
  // the result.
  ASSERT_TRUE(pending_shipment_begin(connection, "u-1", "erli", row("order:1:digest", 1), "t1"));
  ASSERT_TRUE(pending_shipment_begin(connection, "u-1", "erli", row("order:2", 2), "t1"));
  ASSERT_TRUE(pending_shipment_begin(connection, "u-1", "erli", row("order:1", 1), "t2"));
  ASSERT_TRUE(pending_shipment_begin(connection, "u-1", "inpost_shipx", row("order:1", 1), "t0"));
  ASSERT_TRUE(pending_shipment_begin(connection, "u-2", "erli", row("order:1", 1), "t0"));
  ASSERT_TRUE(
      pending_shipment_mark_created(connection, "u-1", "erli", "order:1", "ep-1", std::nullopt, std::nullopt, "t3"));
  auto rows = pending_shipments_of_order(connection, "u-1", "erli", 1);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  // Sorted by key, "order:1" would come first, being a prefix of "order:1:digest"; the expected
  // order follows the start times t1 and t2 instead.
  EXPECT_EQ((*rows)[0], row("order:1:digest", 1));  // the oldest first
  EXPECT_EQ((*rows)[1].request_key, "order:1");
  EXPECT_EQ((*rows)[1].state, PendingState::Created);
  EXPECT_EQ((*rows)[1].external_shipment_id, "ep-1");
  // An order without rows gives an empty list, not an error.
  EXPECT_TRUE(pending_shipments_of_order(connection, "u-1", "erli", 3).value().empty());
}

}  // namespace
}  // namespace kx::shipments
