// Audit events and outbox entries of offers: their rows, and the outbox
// key that makes a repeated change add nothing.
#include "domain/offers/offer_audit.h"

#include <gtest/gtest.h>

#include "domain/integration_state/commerce_events.h"
#include "domain/offers/register/offers_fixture.h"

namespace kx::offers {

using integration_state::Aggregate;

namespace {

using testing::exec;
using testing::kOwner;

// Checks the rows that offer changes leave in commerce_events and integration_outbox. The tests
// insert through the integration_state functions while holding the database lock, then read the
// rows back as one joined string. The outbox key is built from the aggregate, its id, the revision
// and the operation, and it is what lets a repeated change be recognised. The base fixture
// supplies the database, the fixed time and the reading helpers.
class OfferAudit : public testing::OfferRegisterFixture {};

// Platform and owner are not part of the key, so two entries may share one key, as the last test
// shows.
TEST_F(OfferAudit, KeyCarriesIdRevisionAndOperation) {
  EXPECT_EQ(integration_state::outbox_key(Aggregate::Offer, 42, 3, kOutboxUpsert), "offer:42:3:UPSERT");
  EXPECT_EQ(integration_state::outbox_key(Aggregate::Offer, 7, 12, kOutboxChangeStatus), "offer:7:12:CHANGE_STATUS");
}

TEST_F(OfferAudit, EventAndEntryRows) {
  {
    auto locked = database->lock();
    ASSERT_TRUE(integration_state::commerce_event_insert(
        locked.connection, {Aggregate::Offer, kOwner, 9, kOfferStatusChanged, R"({"from":"DRAFT","to":"READY"})",
                            format_rfc3339_utc(now)}));
    ASSERT_TRUE(integration_state::outbox_enqueue(
        locked.connection, {Aggregate::Offer, kOwner, "erli", 9, 5, kOutboxChangeStatus, R"({"status":"READY"})",
                            format_rfc3339_utc(now)}));
  }
  // In SQL, joining with a NULL gives NULL, so one unset column would spoil the whole text and
  // fail the comparison.
  EXPECT_EQ(
      text("SELECT owner || '|' || aggregate_type || '|' || event_type || '|' || payload_json || '|' || created_at "
           "FROM commerce_events"),
      "owner-a|OFFER|OFFER_STATUS_CHANGED|{\"from\":\"DRAFT\",\"to\":\"READY\"}|2026-03-01T10:00:00+00:00");
  // A new entry starts as PENDING with 0 attempts, and its two times are equal because both come
  // from the one time passed in.
  EXPECT_EQ(
      text("SELECT platform || '|' || aggregate_type || '|' || operation || '|' || idempotency_key || '|' || "
           "status || '|' || attempts || '|' || created_at || '|' || updated_at FROM integration_outbox"),
      "erli|OFFER|CHANGE_STATUS|offer:9:5:CHANGE_STATUS|PENDING|0|2026-03-01T10:00:00+00:00|2026-03-01T10:00:00+00:00");
}

TEST_F(OfferAudit, RepeatedKeyLeavesTheEntryAsItIs) {
  {
    auto locked = database->lock();
    ASSERT_TRUE(integration_state::outbox_enqueue(
        locked.connection, {Aggregate::Offer, kOwner, "erli", 9, 5, kOutboxUpsert, "{}", format_rfc3339_utc(now)}));
  }
  // Makes the row differ from a fresh one, so that an overwrite by the repeated call would show.
  exec(*database, "UPDATE integration_outbox SET status='DONE', attempts=2, payload_json='{\"x\":1}'");
  {
    auto locked = database->lock();
    // The repeat succeeds although it adds no row, so a caller needn't treat it as an error. Its
    // later time and "{}" payload leave the stored entry as it was.
    EXPECT_TRUE(
        integration_state::outbox_enqueue(locked.connection, {Aggregate::Offer, kOwner, "erli", 9, 5, kOutboxUpsert,
                                                              "{}", format_rfc3339_utc(now + std::chrono::hours(1))}));
    // Another platform or owner is another entry.
    EXPECT_TRUE(integration_state::outbox_enqueue(
        locked.connection, {Aggregate::Offer, kOwner, "allegro", 9, 5, kOutboxUpsert, "{}", format_rfc3339_utc(now)}));
  }
  EXPECT_EQ(outbox(9), "offer:9:5:UPSERT DONE 2 {\"x\":1}; offer:9:5:UPSERT PENDING 0 {}");
}

}  // namespace
}  // namespace kx::offers
