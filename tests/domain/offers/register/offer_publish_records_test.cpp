// What a push writes when it ends (the offer, its waiting outbox entries),
// the one-time adoption of a marketplace id, and the image queue of a copy.
#include "domain/offers/offer_publish_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/offers/register/offers_fixture.h"

namespace kx::offers {
namespace {

using testing::erli_model;
using testing::exec;
using testing::kOtherOwner;
using testing::kOwner;

// The tests put an offer and its outbox entries into a known state with plain SQL, report the end
// of a push through the functions under test, and compare whole rows as text. The helpers take the
// lock per call, and a test moves `now` forward when it needs a later time.
class OfferPublishRecords : public testing::OfferRegisterFixture {
 protected:
  // An Erli offer with two waiting outbox entries and one done.
  std::int64_t offer_with_entries() {
    std::int64_t id = save(erli_model());
    // Removes the entry the save queued, so only the three entries below exist.
    exec(*database, "DELETE FROM integration_outbox");
    for (const char* entry : {"a PENDING", "b PENDING", "c DONE"}) {
      // The first character is the key and the text from the third on is the status: "a PENDING"
      // gives "a" and "PENDING".
      std::string key(entry, 1), status(entry + 2);
      exec(*database,
           "INSERT INTO integration_outbox (owner, platform, aggregate_type, aggregate_id, operation, idempotency_key, "
           "payload_json, status, attempts, created_at, updated_at) VALUES ('" +
               std::string(kOwner) + "', 'erli', 'OFFER', " + std::to_string(id) + ", 'UPSERT', '" + key +
               "', '{}', '" + status + "', 0, 't', 't')");
    }
    return id;
  }
  // One line per entry: key, status, attempts, last error, next attempt. COALESCE is needed
  // because joining a NULL makes the whole line NULL and group_concat would skip that entry. The
  // inner query sets the order.
  std::string entries() {
    return text(
        "SELECT group_concat(idempotency_key || ' ' || status || ' ' || attempts || ' ' || "
        "COALESCE(last_error, '-') || ' ' || COALESCE(next_attempt_at, '-'), '; ') FROM "
        "(SELECT * FROM integration_outbox ORDER BY id)");
  }
  Status failure(std::int64_t id, const std::string& detail) {
    auto locked = database->lock();
    return offer_push_record_failure(locked.connection, kOwner, id, detail, now);
  }
  // No sent revision is given here, so the waiting entries are closed without comparing revisions.
  Status success(std::int64_t id, std::optional<std::string_view> remote_time = std::nullopt) {
    auto locked = database->lock();
    return offer_push_record_success(locked.connection, kOwner, id, std::nullopt, remote_time, now);
  }
};

TEST_F(OfferPublishRecords, RefusalMarksTheOfferAndCountsTheWaitingEntries) {
  std::int64_t id = offer_with_entries();
  ASSERT_TRUE(failure(id, "422 parametry"));
  // The second refusal comes at 10:01, so the next attempt expected below is 10:06, five minutes
  // after the latest failure and not after the first.
  now += std::chrono::seconds(60);
  ASSERT_TRUE(failure(id, "422 znowu"));
  OfferRecord record = must_get(id);
  EXPECT_EQ(record.sync_status, OfferSyncStatus::Error);
  // Two refusals still leave one issue: it is replaced, not added again.
  ASSERT_EQ(record.validation_issues.size(), 1u);
  EXPECT_EQ(record.validation_issues[0],
            (OfferIssue{"PLATFORM_REJECTED", "ERROR", "offer.sync.platform_rejected", std::nullopt}));
  // Both waiting entries count two attempts and carry the newer text. The finished entry is not
  // touched.
  EXPECT_EQ(entries(),
            "a PENDING 2 422 znowu 2026-03-01T10:06:00+00:00; b PENDING 2 422 znowu 2026-03-01T10:06:00+00:00; "
            "c DONE 0 - -");
}

TEST_F(OfferPublishRecords, RefusalTextIsCutByCharacters) {
  std::int64_t id = offer_with_entries();
  std::string detail;
  // The letter takes two bytes in UTF-8, so the text has 2500 characters but 5000 bytes.
  for (int i = 0; i < 2500; ++i) detail += "ż";
  ASSERT_TRUE(failure(id, detail));
  // length() counts characters on text and bytes on a blob. A cut at 2000 characters gives 2000
  // and 4000; a cut at 2000 bytes would have left only 1000 letters.
  EXPECT_EQ(count("SELECT length(last_error) FROM integration_outbox WHERE idempotency_key = 'a'"), 2000);
  EXPECT_EQ(count("SELECT length(CAST(last_error AS BLOB)) FROM integration_outbox WHERE idempotency_key = 'a'"), 4000);
}

TEST_F(OfferPublishRecords, SuccessPromotesThePushedDocumentAndKeepsTheRemoteTimeUnlessGiven) {
  std::int64_t id = offer_with_entries();
  exec(*database,
       "UPDATE offers SET source_payload_json = '{\"v\":1}', pending_payload_json = '{\"v\":2}', "
       "details_loaded_at = 'before', external_updated_at = '2026-02-01T00:00:00+00:00', sync_status = 'PENDING'");
  // A refusal first, so that the success has an issue, an error text and an attempt count to deal
  // with.
  ASSERT_TRUE(failure(id, "odmowa"));
  ASSERT_TRUE(success(id));
  EXPECT_EQ(must_get(id).sync_status, OfferSyncStatus::Synced);
  EXPECT_TRUE(must_get(id).validation_issues.empty());
  // The pushed document becomes the source and takes the current load time. With no remote time
  // given, the February one stays.
  EXPECT_EQ(text("SELECT source_payload_json || ' ' || pending_payload_json || ' ' || details_loaded_at || ' ' || "
                 "external_updated_at FROM offers"),
            "{\"v\":2} {\"v\":2} 2026-03-01T10:00:00+00:00 2026-02-01T00:00:00+00:00");
  // Success clears the error text but keeps the attempt count and the next attempt time, 10:05,
  // left by the refusal.
  EXPECT_EQ(entries(), "a DONE 1 - 2026-03-01T10:05:00+00:00; b DONE 1 - 2026-03-01T10:05:00+00:00; c DONE 0 - -");

  // Without a pending document: the source stays, and so does its load time.
  exec(*database, "UPDATE offers SET pending_payload_json = NULL, details_loaded_at = 'kept'");
  ASSERT_TRUE(success(id, "2026-03-01T09:59:00+00:00"));
  // The empty pending document is filled from the source, and the given remote time replaces the
  // stored one.
  EXPECT_EQ(text("SELECT source_payload_json || ' ' || pending_payload_json || ' ' || details_loaded_at || ' ' || "
                 "external_updated_at FROM offers"),
            "{\"v\":2} {\"v\":2} kept 2026-03-01T09:59:00+00:00");
}

TEST_F(OfferPublishRecords, SuccessClosesOnlyTheRevisionThePushSent) {
  // Revision 1 pushed; revision 2 saved while the push ran.
  std::int64_t id = save(erli_model());
  OfferModel edited = erli_model();
  edited.title = "Kubek z Erli 400 ml";
  // Saved against revision 1, so the offer is now at 2 with a waiting entry for each revision.
  ASSERT_TRUE(try_save(edited, id, 1));
  exec(*database,
       "UPDATE offers SET source_payload_json = '{\"v\":1}', pending_payload_json = '{\"v\":2}', "
       "details_loaded_at = 'before', external_updated_at = '2026-02-01T00:00:00+00:00'");
  // Reports the end of a push that sent the given revision. ASSERT_TRUE needs a function that
  // returns void, and on failure it leaves only this lambda.
  auto push_ended = [&](std::int64_t sent) {
    auto locked = database->lock();
    ASSERT_TRUE(offer_push_record_success(locked.connection, kOwner, id, sent, "2026-03-01T09:59:00+00:00", now));
  };
  const std::string key = "offer:" + std::to_string(id) + ":";
  push_ended(1);
  // The push of revision 1 succeeded, but revision 2 has not been sent, so the offer must not
  // count as synced.
  EXPECT_EQ(must_get(id).sync_status, OfferSyncStatus::Pending);
  EXPECT_EQ(must_get(id).title, "Kubek z Erli 400 ml");
  // The seller's document stays; the marketplace's time is kept all the same.
  EXPECT_EQ(text("SELECT source_payload_json || ' ' || pending_payload_json || ' ' || details_loaded_at || ' ' || "
                 "external_updated_at FROM offers"),
            "{\"v\":1} {\"v\":2} before 2026-03-01T09:59:00+00:00");
  // Only the entry of the sent revision is closed. Closing both would lose the seller's later
  // edit.
  EXPECT_EQ(text("SELECT group_concat(idempotency_key || ' ' || status, '; ') FROM (SELECT * FROM "
                 "integration_outbox ORDER BY id)"),
            key + "1:UPSERT DONE; " + key + "2:UPSERT PENDING");

  // The read-back of a push of revision 1 replaces only the stored document.
  {
    OfferModel read_back = erli_model();
    read_back.title = "Kubek z Erli (Erli)";
    auto locked = database->lock();
    ASSERT_TRUE(offer_push_store_read_back(locked.connection, kOwner, id, 1, read_back, nlohmann::json{{"v", 3}},
                                           std::nullopt, now));
  }
  EXPECT_EQ(must_get(id).title, "Kubek z Erli 400 ml");
  // The source takes the document that was read back, while the title, the pending document and
  // the sync status still belong to the unsent edit.
  EXPECT_EQ(text("SELECT source_payload_json || ' ' || pending_payload_json || ' ' || sync_status FROM offers"),
            "{\"v\":3} {\"v\":2} PENDING");

  // Now the sent revision is the current one, so the pending document replaces the one read back
  // and the last entry closes.
  push_ended(2);
  EXPECT_EQ(must_get(id).sync_status, OfferSyncStatus::Synced);
  EXPECT_EQ(text("SELECT source_payload_json || ' ' || pending_payload_json FROM offers"), "{\"v\":2} {\"v\":2}");
  EXPECT_EQ(text("SELECT group_concat(status, ' ') FROM integration_outbox"), "DONE DONE");
}

TEST_F(OfferPublishRecords, AnOfferAdoptsOneMarketplaceIdOnly) {
  std::int64_t id = save(testing::manual_model());
  auto adopt = [&](const char* owner, std::string_view external) {
    auto locked = database->lock();
    return offer_adopt_external_id(locked.connection, owner, id, external, now);
  };
  // Another owner's call fails and leaves the id free, so the real owner can still take it.
  EXPECT_FALSE(adopt(kOtherOwner, "x"));
  ASSERT_TRUE(adopt(kOwner, "111"));
  auto again = adopt(kOwner, "222");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().key, AppErrorKey::Offer);
  // An offer that has an id and one that is not found share this text, so a caller cannot tell
  // them apart by it.
  EXPECT_EQ(again.error().detail, "offer already has a marketplace id or was not found");
  EXPECT_EQ(must_get(id).external_offer_id, "111");
}

TEST_F(OfferPublishRecords, ImageQueueIsWrittenWholeAndReadInOrder) {
  std::int64_t id = save(testing::manual_model());
  auto replace = [&](std::vector<std::string> urls) {
    auto locked = database->lock();
    return offer_pending_images_replace(locked.connection, kOwner, id, urls, now);
  };
  auto list = [&] {
    auto locked = database->lock();
    return offer_pending_images_list(locked.connection, kOwner, id).value();
  };
  ASSERT_TRUE(replace({"u1", "u2", "u3", "u4", "u5"}));
  // The second queue is shorter than the first, so leftovers of the five rows would show in the
  // list or in the positions, which start at 0 again.
  ASSERT_TRUE(replace({"v2", "v1"}));
  EXPECT_EQ(list(), (std::vector<std::string>{"v2", "v1"}));
  EXPECT_EQ(text("SELECT group_concat(position, ',') FROM offer_pending_images"), "0,1");

  // A failing insert leaves the former queue as it was.
  exec(*database,
       "CREATE TRIGGER refuse_bad BEFORE INSERT ON offer_pending_images WHEN NEW.source_url = 'bad' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // "ok" is accepted before "bad" aborts, so the old queue comes back only if the removal of the
  // old rows and the first insert are undone together.
  auto refused = replace({"ok", "bad"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().event, "offer.pending_images.insert");
  EXPECT_EQ(list(), (std::vector<std::string>{"v2", "v1"}));

  {
    auto locked = database->lock();
    // The inner block releases the lock before list() takes it again.
    ASSERT_TRUE(offer_pending_images_delete(locked.connection, kOwner, id));
  }
  EXPECT_TRUE(list().empty());
}

}  // namespace
}  // namespace kx::offers
