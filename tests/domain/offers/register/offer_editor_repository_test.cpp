// The offer editor's two writes on a migrated register: a draft's insert
// and an edited document's save, what each refuses before and inside its
// transaction, and the statement text of the save.

#include "domain/offers/offer_editor_repository.h"

#include <gtest/gtest.h>

#include "offers_fixture.h"

namespace kx::offers::testing {
namespace {

using Json = nlohmann::json;

// Each helper holds the database lock for one repository call and uses the fixture's fixed time.
// Refusals are told apart by the event of the returned error, and a count over three tables shows
// whether a refused call wrote anything.
class OfferEditorRepositoryTest : public OfferRegisterFixture {
 protected:
  Result<std::int64_t> insert_draft(const OfferModel& model, const Json& document) {
    auto locked = database->lock();
    return offer_repo_insert_draft(locked.connection, model, document, now);
  }
  Status save_edited(std::int64_t id, std::int64_t expected, const OfferModel& model, const Json& payload) {
    auto locked = database->lock();
    return offer_repo_save_edited_details(locked.connection, kOwner, id, expected, model, payload, now);
  }
  // Gives the row counts as offers/events/outbox entries, for example "1/1/0". It notices added
  // and removed rows, not changes inside a row.
  std::string everything() {
    return text(
        "SELECT (SELECT COUNT(*) FROM offers) || '/' || (SELECT COUNT(*) FROM commerce_events) || '/' || "
        "(SELECT COUNT(*) FROM integration_outbox)");
  }
};

// The id is cleared so that a draft claims no marketplace offer, and the status is PAUSED because
// the Erli draft tests expect that one for an offer not yet sent.
OfferModel erli_draft_model() {
  OfferModel model = erli_model();
  model.external_offer_id.reset();
  model.status = OfferStatus::Paused;
  model.sync_status = OfferSyncStatus::LocalOnly;
  return model;
}

TEST_F(OfferEditorRepositoryTest, DraftInsertStoresTheDocumentTwiceAndOneEvent) {
  const Json document = Json::parse(R"({"name":"Kubek z Erli","z":[1,2.5,null],"a":{"ą":"ę"}})");
  auto id = insert_draft(erli_draft_model(), document);
  ASSERT_TRUE(id) << id.error().debug();
  // The keys went in as name, z, a and come out sorted, since nlohmann::json keeps objects in key
  // order. Null, the fraction and non-ASCII letters survive as they are.
  EXPECT_EQ(text("SELECT source_payload_json FROM offers"),
            R"({"a":{"ą":"ę"},"name":"Kubek z Erli","z":[1,2.5,null]})");
  // The source and the pending document start out as the same text, so a new draft shows no
  // difference between the two.
  EXPECT_EQ(text("SELECT pending_payload_json FROM offers"), text("SELECT source_payload_json FROM offers"));
  EXPECT_EQ(text("SELECT revision || ' ' || status || ' ' || sync_status || ' ' || created_at || ' ' || updated_at "
                 "FROM offers"),
            "1 PAUSED LOCAL_ONLY 2026-03-01T10:00:00+00:00 2026-03-01T10:00:00+00:00");
  EXPECT_EQ(events(*id), "OFFER_DRAFT_CREATED {}");
  // A draft is local until it is published, so creating one must not queue a push.
  EXPECT_EQ(outbox(*id), "");
}

TEST_F(OfferEditorRepositoryTest, DraftRefusalsWriteNothing) {
  OfferModel blank = erli_draft_model();
  blank.title = " ";
  auto invalid = insert_draft(blank, Json::object());
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().event, "offer.model.invalid");
  // 0xC3 opens a two-byte character that never follows. nlohmann::json accepts such a string but
  // throws when it writes it out, and the repository has to turn that into an error result.
  auto broken = insert_draft(erli_draft_model(), Json{{"name", "\xC3"}});  // not UTF-8
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().event, "offer.draft.payload");
  EXPECT_EQ(broken.error().key, AppErrorKey::Offer);
  // Two drafts claiming the same marketplace id collide on the unique key.
  OfferModel claimed = erli_model("ERLI-DRAFT-1");
  // The first claim of the id is valid and is the only insert in this test that succeeds.
  ASSERT_TRUE(insert_draft(claimed, Json::object()));
  auto twice = insert_draft(claimed, Json::object());
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().event, "offer.draft.insert");
  // One offer and one event from the accepted insert; the three refused ones added neither, and
  // nothing was queued.
  EXPECT_EQ(everything(), "1/1/0");
}

TEST_F(OfferEditorRepositoryTest, SaveOfABrokenDocumentFailsBeforeTheTransaction) {
  const std::int64_t id = save(erli_model());
  // Taken after the offer is stored, so a later difference can only come from the refused saves.
  const std::string before = everything();
  // The id and the revision are right and the model is valid, which leaves the document as the
  // only cause: 0xFF cannot occur in UTF-8.
  auto broken = save_edited(id, 1, erli_model(), Json{{"name", "\xFF"}});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().event, "offer.details.draft_json");
  EXPECT_EQ(everything(), before);
  auto missing = save_edited(id + 100, 1, erli_model(), Json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().event, "offer.details.not_found");
  OfferModel other_platform = erli_model();
  other_platform.source_platform = "inpost_merchant";
  // An edit may not move an offer to another platform, even with the right id and revision.
  auto mismatch = save_edited(id, 1, other_platform, Json::object());
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().event, "offer.details.platform");
  EXPECT_EQ(everything(), before);
}

TEST_F(OfferEditorRepositoryTest, SaveStatementIsTheStoredText) {
  const std::int64_t id = save(erli_model());
  // The save has to run first: it is what prepares the statement searched for below.
  ASSERT_TRUE(save_edited(id, 1, erli_model(), Json::object()));
  // The cached statement keeps its text, line breaks and indentation
  // included.
  const std::string expected =
      "UPDATE offers SET marketplace=?3, title=?4, sku=?5, ean=?6,\n"
      "                status=?7, sync_status='PENDING', price_amount=?8, currency=?9,\n"
      "                available_quantity=?10, tax_rate=?11, category=?12, brand=?13,\n"
      "                condition_code=?14, description=?15, primary_image_url=?16,\n"
      "                validation_issues=?17, pending_payload_json=?18,\n"
      "                revision=revision+1, updated_at=?19 WHERE owner=?1 AND id=?2";
  auto locked = database->lock();
  bool found = false;
  // Walks the statements still prepared on this connection; passing null starts at the first.
  // sqlite3_sql returns the text as it was prepared, with ?1 and not the bound value, so the
  // comparison is byte for byte. A finalized statement would no longer be listed.
  for (sqlite3_stmt* statement = sqlite3_next_stmt(locked.connection, nullptr); statement;
       statement = sqlite3_next_stmt(locked.connection, statement))
    if (expected == sqlite3_sql(statement)) found = true;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kx::offers::testing
