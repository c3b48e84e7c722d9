// A change is never stored without its traces: when the audit event or the
// outbox entry cannot be written, the whole change is rolled back.
#include <gtest/gtest.h>

#include "domain/offers/offer_changes.h"
#include "domain/offers/offer_repository.h"
#include "domain/offers/register/offers_fixture.h"

namespace kx::offers {
namespace {

using testing::erli_model;
using testing::exec;
using testing::kOwner;
using testing::manual_model;

class OfferRollback : public testing::OfferRegisterFixture {
 protected:
  void refuse(const char* table) {
    exec(*database, std::string("CREATE TRIGGER refuse_") + table + " BEFORE INSERT ON " + table +
                        " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }
  Status change(std::int64_t id, OfferStatus to) {
    auto locked = database->lock();
    return offer_status_change(locked.connection, kOwner, id, to, now);
  }
};

TEST_F(OfferRollback, SaveWithoutItsAuditEventIsUndone) {
  std::int64_t id = save(manual_model());
  refuse("commerce_events");
  auto saved = try_save(manual_model("Nowy"), id, 1);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().event, "offer.audit.insert");
  EXPECT_EQ(must_get(id).title, "Kubek ceramiczny");
  EXPECT_EQ(must_get(id).revision, 1);
  EXPECT_FALSE(try_save(manual_model()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers"), 1);
}

TEST_F(OfferRollback, StatusChangeWithoutItsOutboxEntryIsUndone) {
  std::int64_t id = save(erli_model());
  exec(*database, "UPDATE offers SET sync_status = 'SYNCED'");
  refuse("integration_outbox");
  auto changed = change(id, OfferStatus::Paused);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().event, "offer.outbox.insert");
  OfferRecord record = must_get(id);
  EXPECT_EQ(record.status, OfferStatus::Active);
  EXPECT_EQ(record.sync_status, OfferSyncStatus::Synced);
  EXPECT_EQ(record.revision, 1);
  EXPECT_EQ(events(id), "OFFER_SAVED {}");
  // The form save of a marketplace offer is undone the same way.
  EXPECT_EQ(try_save(manual_model("Nowy"), id).error().event, "offer.outbox.insert");
  EXPECT_EQ(must_get(id).title, "Kubek z Erli");
}

TEST_F(OfferRollback, RowWithAWrongColumnIsAReadError) {
  std::int64_t id = save(manual_model());
  // A price stored as a text that is no number.
  exec(*database, "UPDATE offers SET price_amount = 'abc'");
  auto record = get(id);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().key, AppErrorKey::Database);
  EXPECT_EQ(record.error().event, "offer.list.read_row");
}

}  // namespace
}  // namespace kx::offers
