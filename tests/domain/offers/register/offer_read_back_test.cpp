// The marketplace read-back: the insert of a new marketplace offer, the
// refresh of a known one, the conflict mark of a waiting local edit, and
// the storing of a loaded platform document, by the stored sync status.
#include "domain/offers/offer_repository.h"

#include <gtest/gtest.h>

#include "domain/offers/register/offers_fixture.h"

namespace kx::offers {
namespace {

using testing::erli_model;
using testing::exec;
using testing::kOwner;

// The tests bring an offer into a chosen sync status with a local edit, let marketplace data
// arrive through one of two repository calls, and check which side won. The upsert judges by sync
// status and change time; storing details judges by the caller's keep flag.
class OfferReadBack : public testing::OfferRegisterFixture {
 protected:
  Result<std::int64_t> upsert(const OfferModel& model, std::optional<std::string> changed_at) {
    auto locked = database->lock();
    return offer_repo_upsert_external(locked.connection, model, changed_at, now);
  }
  Status store(std::int64_t id, const OfferModel& model, const nlohmann::json& document, bool keep,
               std::optional<std::string> changed_at = std::nullopt) {
    auto locked = database->lock();
    return offer_repo_store_details(locked.connection, kOwner, id, model, document, changed_at, keep, now);
  }
  // A stored Erli offer in `sync` with a local edit and a stored change time.
  std::int64_t stored_with_edit(const std::string& sync) {
    // The first upsert inserts the offer at revision 1 with the February change time. The edit is
    // then written by plain SQL, which leaves the revision at 1, so a later 2 can only come from
    // the call under test.
    std::int64_t id = upsert(erli_model(), "2026-02-01T00:00:00Z").value();
    exec(*database, "UPDATE offers SET title = 'Lokalny tytuł', price_amount = 7.5, sync_status = '" + sync +
                        "', pending_payload_json = '{\"local\":true}', source_payload_json = '{\"old\":1}'");
    return id;
  }
  // Same identity as the stored offer but another title and status, so a take-over can be seen in
  // both.
  OfferModel remote() {
    OfferModel model = erli_model();
    model.title = "Tytuł z Erli";
    model.status = OfferStatus::Paused;
    return model;
  }
};

TEST_F(OfferReadBack, NewOfferIsInsertedThenSyncedWithItsEntryDone) {
  std::int64_t id = upsert(erli_model(), "2026-02-01T00:00:00Z").value();
  OfferRecord record = must_get(id);
  EXPECT_EQ(record.revision, 1);
  // The content came from the marketplace, so the new offer counts as synced, and its entry is
  // already done so that it is not pushed back.
  EXPECT_EQ(record.sync_status, OfferSyncStatus::Synced);
  EXPECT_EQ(record.status, OfferStatus::Active);
  // The change time is stored exactly as given, with its "Z", and not rewritten in the register's
  // own format.
  EXPECT_EQ(record.external_updated_at, "2026-02-01T00:00:00Z");
  EXPECT_EQ(outbox(id), "offer:" + std::to_string(id) + ":1:UPSERT DONE 0 {}");
  EXPECT_EQ(events(id), "OFFER_SAVED {}");
}

// The upsert by the stored sync status and the change time given.
TEST_F(OfferReadBack, UpsertStateTable) {
  struct Case {
    const char* before;
    std::optional<std::string> changed_at;
    const char* after;  // sync status
    bool replaced;      // the marketplace content taken over, revision + 1
  };
  const std::string same = "2026-02-01T00:00:00Z", newer = "2026-02-02T00:00:00Z";
  // Only PENDING protects the local edit, and only a changed time turns it into a conflict; an
  // equal or absent time leaves it waiting. From the other statuses the marketplace content is
  // taken over.
  const Case cases[] = {
      {"PENDING", same, "PENDING", false},
      {"PENDING", newer, "CONFLICT", false},
      {"PENDING", std::nullopt, "PENDING", false},
      {"ERROR", same, "SYNCED", true},
      {"ERROR", newer, "SYNCED", true},
      {"ERROR", std::nullopt, "SYNCED", true},
      {"CONFLICT", same, "SYNCED", true},
      {"CONFLICT", newer, "SYNCED", true},
      {"LOCAL_ONLY", newer, "SYNCED", true},
      {"SYNCED", std::nullopt, "SYNCED", true},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(entry.before) + " at " + entry.changed_at.value_or("no time"));
    // Leaves one offer per case, so the query without a WHERE clause reads the right row.
    exec(*database, "DELETE FROM offers");
    std::int64_t id = stored_with_edit(entry.before);
    auto again = upsert(remote(), entry.changed_at);
    ASSERT_TRUE(again) << again.error().debug();
    // The known offer is found again by its identity instead of being inserted a second time.
    EXPECT_EQ(*again, id);
    OfferRecord record = must_get(id);
    EXPECT_EQ(offer_sync_status_text(record.sync_status), entry.after);
    EXPECT_EQ(record.revision, entry.replaced ? 2 : 1);
    EXPECT_EQ(record.title, entry.replaced ? "Tytuł z Erli" : "Lokalny tytuł");
    EXPECT_EQ(record.status, entry.replaced ? OfferStatus::Paused : OfferStatus::Active);
    if (std::string(entry.after) == "CONFLICT") {
      EXPECT_EQ(record.validation_issues, std::vector<OfferIssue>{offer_remote_changed_issue()});
      // The newer time is stored together with the conflict, although the content itself is not
      // taken.
      EXPECT_EQ(record.external_updated_at, newer);
    }
    // The upsert leaves the pending document alone in each case, even where the visible fields are
    // replaced.
    EXPECT_EQ(text("SELECT pending_payload_json FROM offers"), "{\"local\":true}");
  }
}

TEST_F(OfferReadBack, PendingWithoutStoredTimeBecomesConflict) {
  std::int64_t id = stored_with_edit("PENDING");
  // With no stored time there is nothing to compare with, so a given time counts as a change. The
  // same time leaves an offer PENDING when it is already stored.
  exec(*database, "UPDATE offers SET external_updated_at = NULL");
  ASSERT_TRUE(upsert(remote(), "2026-02-01T00:00:00Z"));
  EXPECT_EQ(must_get(id).sync_status, OfferSyncStatus::Conflict);
  EXPECT_EQ(must_get(id).external_updated_at, "2026-02-01T00:00:00Z");
}

TEST_F(OfferReadBack, ConflictIssueText) {
  std::int64_t id = stored_with_edit("PENDING");
  ASSERT_TRUE(upsert(remote(), "2026-02-05T00:00:00Z"));
  // Checks the stored JSON itself, including the order of the keys and the explicit null path.
  EXPECT_EQ(text("SELECT validation_issues FROM offers WHERE id = " + std::to_string(id)),
            R"([{"code":"REMOTE_CHANGED","severity":"ERROR","messageKey":"offer.sync.remote_changed","path":null}])");
}

TEST_F(OfferReadBack, RefreshKeepsMissingDescriptionAndClearsMissingMarketplace) {
  OfferModel first = erli_model();
  first.description = "Opis";
  std::int64_t id = upsert(first, std::nullopt).value();
  OfferModel bare = erli_model();
  // An empty marketplace is stored as no value and clears the old one, whereas a missing
  // description or image leaves what is stored.
  bare.marketplace = "";
  bare.primary_image_url = std::nullopt;
  ASSERT_TRUE(upsert(bare, std::nullopt));
  OfferRecord record = must_get(id);
  EXPECT_EQ(record.description, "Opis");
  EXPECT_EQ(record.marketplace, std::nullopt);
  EXPECT_EQ(record.primary_image_url, "https://img.example/kubek.jpg");
}

// Storing a loaded document by the stored sync status and keep-local-edit.
TEST_F(OfferReadBack, StoreDetailsStateTable) {
  struct Case {
    const char* before;
    bool keep;
    const char* after;
    bool edit_kept;
  };
  // Keeping leaves both the sync status and the pending document as they were. Not keeping makes
  // the offer SYNCED and puts the loaded document in place of the edit.
  const Case cases[] = {
      {"PENDING", true, "PENDING", true}, {"PENDING", false, "SYNCED", false},    {"ERROR", true, "ERROR", true},
      {"ERROR", false, "SYNCED", false},  {"CONFLICT", true, "CONFLICT", true},   {"CONFLICT", false, "SYNCED", false},
      {"SYNCED", true, "SYNCED", true},   {"LOCAL_ONLY", false, "SYNCED", false},
  };
  const auto document = nlohmann::json::parse(R"({"z":1,"a":"x"})");
  for (const auto& entry : cases) {
    SCOPED_TRACE(std::string(entry.before) + (entry.keep ? " keep" : " replace"));
    exec(*database, "DELETE FROM offers");
    std::int64_t id = stored_with_edit(entry.before);
    auto stored = store(id, remote(), document, entry.keep);
    ASSERT_TRUE(stored) << stored.error().debug();
    OfferRecord record = must_get(id);
    EXPECT_EQ(offer_sync_status_text(record.sync_status), entry.after);
    // The revision rises by one whether or not the edit is kept, so a form opened earlier becomes
    // stale.
    EXPECT_EQ(record.revision, 2);
    // The keep flag does not protect the visible fields: the title comes from the marketplace in
    // each case, and only the status and the pending document are spared.
    EXPECT_EQ(record.title, "Tytuł z Erli");
    EXPECT_EQ(record.details_loaded_at, "2026-03-01T10:00:00+00:00");
    EXPECT_EQ(record.external_updated_at, "2026-02-01T00:00:00Z");  // no time given: kept
    // The source takes the loaded document in each case, with its keys sorted.
    EXPECT_EQ(text("SELECT source_payload_json FROM offers"), R"({"a":"x","z":1})");
    EXPECT_EQ(text("SELECT pending_payload_json FROM offers"),
              entry.edit_kept ? R"({"local":true})" : R"({"a":"x","z":1})");
  }
}

TEST_F(OfferReadBack, StoreDetailsRefusesAnotherIdentity) {
  std::int64_t id = stored_with_edit("SYNCED");
  OfferModel other = remote();
  // The id and the owner match but the platform does not, so the loaded document belongs to
  // another offer.
  other.source_platform = "allegro";
  auto stored = store(id, other, nlohmann::json::object(), false);
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().event, "offer.details.identity");
  EXPECT_EQ(stored.error().detail, "offer identity changed while loading details");
  // The refusal wrote nothing: the revision is unchanged.
  EXPECT_EQ(must_get(id).revision, 1);
  // An id with no offer is reported by the same event as a changed identity.
  EXPECT_EQ(store(id + 50, remote(), nlohmann::json::object(), false).error().event, "offer.details.identity");
}

}  // namespace
}  // namespace kx::offers
