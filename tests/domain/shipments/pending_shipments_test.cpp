// The pending-shipment register: a row follows a shipment through its
// states, a retry may restart only a row whose create surely made nothing
// known, and a known carrier id is never overwritten by a new start.

#include "domain/shipments/pending_shipments.h"

#include <gtest/gtest.h>

#include "db/temp_database.h"

namespace kx::shipments {
namespace {

class Pending : public ::testing::Test {
 protected:
  void SetUp() override {
    database = testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
  }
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

  testing::TempFolder folder;
  std::shared_ptr<Database> database;
};

TEST_F(Pending, AKnownShipmentIsNeverReplacedByANewStart) {
  auto locked = database->lock();
  sqlite3* connection = locked.connection;
  ASSERT_TRUE(pending_shipment_begin(connection, "u-1", "inpost_shipx", start("{\"a\":1}"), "t1"));
  // A retry whose earlier create made nothing starts over with its own body.
  ASSERT_TRUE(pending_shipment_begin(connection, "u-1", "inpost_shipx", start("{\"a\":2}"), "t2"));
  EXPECT_EQ(pending_shipment_load(connection, "u-1", "inpost_shipx", "allegro:1").value()->request_body, "{\"a\":2}");
  ASSERT_TRUE(pending_shipment_mark_created(connection, "u-1", "inpost_shipx", "allegro:1", "700001", std::nullopt,
                                            std::string("inpost_locker_allegro"), "t3"));
  for (auto state : {PendingState::Created, PendingState::Recorded}) {
    if (state == PendingState::Recorded)
      ASSERT_TRUE(pending_shipment_mark_recorded(connection, "u-1", "inpost_shipx", "allegro:1", "t4"));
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
  EXPECT_FALSE(pending_shipment_load(connection, "u-1", "inpost_shipx", "allegro:1").value());
}

TEST_F(Pending, ChangingARowThatIsNotThereFailsAndAnUnknownStateDoesNotReadAsFresh) {
  auto locked = database->lock();
  sqlite3* connection = locked.connection;
  EXPECT_FALSE(pending_shipment_mark_created(connection, "u-1", "inpost_shipx", "allegro:1", "1", std::nullopt,
                                             std::nullopt, "t"));
  EXPECT_FALSE(pending_shipment_mark_recorded(connection, "u-1", "inpost_shipx", "allegro:1", "t"));
  ASSERT_TRUE(db_exec(connection,
                      "INSERT INTO carrier_pending_shipments (owner, provider, request_key, order_db_id, reference, "
                      "state, request_body, started_at, updated_at) VALUES ('u-1', 'inpost_shipx', 'allegro:1', 1, "
                      "'r', 'sent?', '{}', 't', 't')"));
  EXPECT_FALSE(pending_shipment_load(connection, "u-1", "inpost_shipx", "allegro:1"));
}

}  // namespace
}  // namespace kx::shipments
