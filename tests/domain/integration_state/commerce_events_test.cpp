// The traces of a change for each aggregate: the stored aggregate type, the
// outbox key and the event key of a failure.
#include "domain/integration_state/commerce_events.h"

#include <gtest/gtest.h>

#include "db/temp_database.h"

namespace kx::integration_state {
namespace {

// Gives each test an empty migrated file. A database that fails to open ends the test in SetUp,
// before its body can use the null pointer.
class CommerceEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
  }
  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
};

TEST_F(CommerceEventsTest, EachAggregateByItsOwnNames) {
  struct Case {
    Aggregate aggregate;
    // The upper-case name goes into the aggregate_type column of both tables, while the key below
    // starts with the lower-case one.
    const char* stored;
    const char* key;
    const char* audit_event;
    const char* outbox_event;
  } cases[] = {
      {Aggregate::Offer, "OFFER", "offer:9:5:UPSERT", "offer.audit.insert", "offer.outbox.insert"},
      {Aggregate::Return, "RETURN", "return:9:5:UPSERT", "return.audit.insert", "return.outbox.insert"},
      {Aggregate::Invoice, "INVOICE", "invoice:9:5:UPSERT", "invoice.audit.insert", "invoice.outbox.insert"},
  };
  for (const auto& c : cases) {
    // The key joins the aggregate's name, the two numbers and the action with colons, as in
    // offer:9:5:UPSERT.
    EXPECT_EQ(outbox_key(c.aggregate, 9, 5, "UPSERT"), c.key);
    // Both tables start empty in each round, so the counts of 1 below speak of this round's two
    // writes.
    kx::testing::exec(*database, "DELETE FROM commerce_events; DELETE FROM integration_outbox;");
    {
      // The block ends the lock before query_i64 takes its own.
      auto locked = database->lock();
      ASSERT_TRUE(commerce_event_insert(locked.connection,
                                        {c.aggregate, "owner-a", 9, "SAVED", "{}", "2026-03-01T10:00:00+00:00"}));
      ASSERT_TRUE(outbox_enqueue(locked.connection,
                                 {c.aggregate, "owner-a", "erli", 9, 5, "UPSERT", "{}", "2026-03-01T10:00:00+00:00"}));
    }
    EXPECT_EQ(kx::testing::query_i64(*database, std::string("SELECT COUNT(*) FROM commerce_events WHERE "
                                                            "aggregate_type = '") +
                                                    c.stored + "'"),
              1);
    // The entry handed to outbox_enqueue holds no key, so this also shows that the function
    // derives the same one as outbox_key from the entry's fields.
    EXPECT_EQ(kx::testing::query_i64(*database, std::string("SELECT COUNT(*) FROM integration_outbox WHERE "
                                                            "aggregate_type = '") +
                                                    c.stored + "' AND idempotency_key = '" + c.key + "'"),
              1);
  }
  // A failed write names the aggregate's step.
  kx::testing::exec(*database, "DROP TABLE commerce_events; DROP TABLE integration_outbox;");
  // With the tables gone both inserts must fail, and the error's event has to tell the aggregate
  // and the step apart, as in return.audit.insert against return.outbox.insert.
  for (const auto& c : cases) {
    auto locked = database->lock();
    auto event = commerce_event_insert(locked.connection, {c.aggregate, "owner-a", 9, "SAVED", "{}", "now"});
    ASSERT_FALSE(event);
    EXPECT_EQ(event.error().event, c.audit_event);
    auto entry = outbox_enqueue(locked.connection, {c.aggregate, "owner-a", "erli", 9, 5, "UPSERT", "{}", "now"});
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error().event, c.outbox_event);
  }
}

}  // namespace
}  // namespace kx::integration_state
