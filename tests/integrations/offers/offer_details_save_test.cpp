// Saving an edited platform document: which checks refuse a save and in
// what order, and that a refused save writes nothing.

#include "integrations/offers/offer_save_commands.h"

#include <gtest/gtest.h>

#include "integrations/allegro/offer_details.h"
#include "integrations/erli/offer_details.h"
#include "integrations/inpost_merchant/offer_details.h"
#include "offer_editor_fixture.h"

namespace kx::commerce {
namespace {

using Json = nlohmann::json;

// Saves run either through the fixture's save, which picks the step by the row's platform, or
// through offer_save_platform_details with a step named by the case. A refused save is judged by
// two snapshots, the row and traces, both taken before the call and compared after it.
class OfferDetailsSaveTest : public kx::testing::OfferEditorFixture {
 protected:
  // The number of events and of outbox entries in one text, such as "0/0". An accepted save adds
  // one to each, so comparing the text covers both tables at once.
  std::string traces() {
    return kx::testing::query_text(*database,
                                   "SELECT (SELECT COUNT(*) FROM commerce_events) || '/' || "
                                   "(SELECT COUNT(*) FROM integration_outbox)");
  }
};

// Each of these passes its platform's check for a name, at the top for Allegro and Erli and under
// product for InPost. A refusal of one of them is therefore about the row, the step or the
// revision, not about the document.
const Json kAllegroDocument = Json::parse(R"({"name":"Kubek","sellingMode":{"price":{"amount":"10.00"}}})");
const Json kErliDocument = Json::parse(R"({"externalId":"P-1","name":"Kubek","price":1000})");
const Json kInpostDocument = Json::parse(R"({"product":{"name":"Kubek"},"price":{"grossPrice":{"amount":10}}})");

TEST_F(OfferDetailsSaveTest, RefusedSavesWriteNothing) {
  struct Case {
    const char* name;
    const char* platform;
    const char* account;
    const char* status;
    std::int64_t expected_revision;  // the stored one is 4
    // The step called: the command's dispatch, or one platform's step directly.
    const char* step;
    // Null for the Allegro row without account, which shows that the account is checked before the
    // document is looked at.
    Json payload;
    std::string_view event;
    AppErrorKey kind;
    std::string detail;
  };
  // A manual row is refused at two levels: the dispatch finds no adapter for it, and each
  // platform's step, called directly, turns away a row of another platform. Cases with two faults
  // fix the order of the checks: the Allegro row without account also brings a null document and
  // fails on the account, and the ended Erli row is also saved from revision 5 against a stored 4
  // and fails on the revision.
  const Case cases[] = {
      {"manual through the command", "manual", "sklep", "DRAFT", 4, "command", kAllegroDocument,
       "commerce.adapter.missing", AppErrorKey::Integration, "no offer update adapter for platform manual"},
      {"manual through the Erli step", "manual", "sklep", "DRAFT", 4, "erli", kErliDocument, "erli.offer.platform",
       AppErrorKey::Integration, "offer does not belong to Erli"},
      {"manual through the InPost step", "manual", "sklep", "DRAFT", 4, "inpost_merchant", kInpostDocument,
       "inpost_merchant.offer.platform", AppErrorKey::Integration, "offer does not belong to InPost Merchant"},
      {"manual through the Allegro step", "manual", "sklep", "DRAFT", 4, "allegro", kAllegroDocument,
       "offer.details.platform", AppErrorKey::Offer, "marketplace offer adapter mismatch"},
      {"Erli offer through the Allegro step", "erli", "sklep", "ACTIVE", 4, "allegro", kAllegroDocument,
       "offer.details.platform", AppErrorKey::Offer, "marketplace offer adapter mismatch"},
      {"Allegro without account", "allegro", nullptr, "ACTIVE", 4, "command", nullptr, "allegro.offer.details.account",
       AppErrorKey::Offer, "offer has no Allegro account"},
      {"Erli without account", "erli", nullptr, "ACTIVE", 4, "command", kErliDocument, "erli.offer.identity",
       AppErrorKey::MarketplaceValidation, "offer has no account"},
      {"InPost without account", "inpost_merchant", nullptr, "ACTIVE", 4, "command", kInpostDocument,
       "inpost_merchant.offer.identity", AppErrorKey::MarketplaceValidation, "offer has no account"},
      {"Allegro document without name", "allegro", "sklep", "ACTIVE", 4, "command", Json::parse(R"({"name":" "})"),
       "allegro.offer.details.invalid_draft", AppErrorKey::Offer, "offer draft is incomplete"},
      {"Erli document without name", "erli", "sklep", "ACTIVE", 4, "command", Json::parse(R"({"externalId":"P"})"),
       "erli.offer.save.invalid", AppErrorKey::MarketplaceValidation, "offer draft is incomplete"},
      {"InPost document without product name", "inpost_merchant", "org-1", "ACTIVE", 4, "command",
       Json::parse(R"({"product":{"name":"  "}})"), "inpost_merchant.offer.save.invalid",
       AppErrorKey::MarketplaceValidation, "offer draft is incomplete"},
      {"revision one behind", "allegro", "sklep", "ACTIVE", 3, "command", kAllegroDocument,
       "offer.details.revision_conflict", AppErrorKey::Offer, "offer changed while it was being edited"},
      {"ended", "inpost_merchant", "org-1", "ENDED", 4, "command", kInpostDocument, "offer.details.ended",
       AppErrorKey::Offer, "ended offer is immutable"},
      {"ended and stale: the revision first", "erli", "sklep", "ENDED", 5, "command", kErliDocument,
       "offer.details.revision_conflict", AppErrorKey::Offer, "offer changed while it was being edited"},
      {"a document the register refuses", "erli", "sklep", "ACTIVE", 4, "command",
       Json::parse(R"({"externalId":"P-1","name":"Kubek","stock":-1})"), "offer.model.invalid", AppErrorKey::Offer,
       "offer quantity cannot be negative"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows of earlier cases stay in the table, so each case looks at its own id only and compares
    // the traces with its own start.
    const std::int64_t id = insert_offer(c.platform, c.account, nullptr, c.status, "SYNCED");
    const std::string before = row_text(id);
    const std::string traces_before = traces();
    const std::string step = c.step;
    Status saved;
    // Other than "command", the step is a platform's name, and it may differ from the platform of
    // the row.
    if (step == "command")
      saved = save(id, c.expected_revision, c.payload);
    else
      saved = offer_save_platform_details(step, *database, clock, id, c.expected_revision, c.payload);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().event, c.event);
    EXPECT_EQ(saved.error().key, c.kind);
    EXPECT_EQ(saved.error().detail, c.detail);
    // The row text includes the revision, the update time and both documents, so a half-done save
    // would show here.
    EXPECT_EQ(row_text(id), before);
    EXPECT_EQ(traces(), traces_before);
  }
}

TEST_F(OfferDetailsSaveTest, ASaveRewritesTheMappedFieldsAndLeavesTheIdentity) {
  const std::int64_t id = insert_offer("inpost_merchant", "org-1", "im-7", "ACTIVE", "SYNCED");
  // Marker values that no save could produce: if they are still there afterwards, the save has
  // left the marketplace's document and time alone.
  kx::testing::exec(*database,
                    "UPDATE offers SET source_payload_json = '{\"kept\":true}', "
                    "external_updated_at = 'remote-time' WHERE id = " +
                        std::to_string(id));
  // Moves the clock off the time it started at, so that the new updated_at, 10:00:01.500, can only
  // come from the save.
  clock.advance(std::chrono::milliseconds(1500));
  Json edited = fakes::make_merchant_offer("im-7", 1);
  // A load would turn such metadata into validation issues; after a save the issues stay "[]".
  edited["metadata"] = {{"validationErrors", {{{"code", "X"}}}}};  // not the marketplace's word here
  ASSERT_TRUE(save(id, 4, edited).has_value());
  // What the save has changed: the mapped fields, SYNCED to PENDING, revision 4 to 5, the time and
  // the pending document. The source document and the external id are as before.
  EXPECT_EQ(row_text(id),
            Json::array({"Miska z glazurą", "GL-101", "ACTIVE", "PENDING", 59.9, 5, "2026-03-01T10:00:01.500+00:00",
                         R"({"kept":true})", edited.dump(), nullptr, "im-7"})
                .dump());
  EXPECT_EQ(column(id, "account_name"), "org-1");
  EXPECT_EQ(column(id, "external_updated_at"), "remote-time");
  EXPECT_EQ(column(id, "created_at"), "2026-01-01T00:00:00+00:00");
  EXPECT_EQ(column(id, "validation_issues"), "[]");
  EXPECT_EQ(column(id, "marketplace"), "inpost-pl");
  // The key is made of the offer's id and the new revision, 5, not the 4 the save started from.
  // The payload is empty: the entry points to the offer and does not carry the document.
  EXPECT_EQ(kx::testing::query_text(*database,
                                    "SELECT operation || ' ' || idempotency_key || ' ' || platform || ' ' "
                                    "|| payload_json FROM integration_outbox"),
            "UPSERT offer:" + std::to_string(id) + ":5:UPSERT inpost_merchant {}");
  EXPECT_EQ(kx::testing::query_text(*database, "SELECT event_type || ' ' || payload_json FROM commerce_events"),
            "OFFER_DETAILS_SAVED {}");
}

TEST_F(OfferDetailsSaveTest, TwoSavesGiveTwoEntriesAndTheSecondFromTheSameRevisionFails) {
  const std::int64_t id = insert_offer("allegro", "sklep", "A-1", "ACTIVE", "SYNCED");
  ASSERT_TRUE(save(id, 4, kAllegroDocument).has_value());
  // The first save has moved the stored revision to 5, so a second one from 4 is stale even though
  // its document is the same.
  auto again = save(id, 4, kAllegroDocument);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().event, "offer.details.revision_conflict");
  ASSERT_TRUE(save(id, 5, kAllegroDocument).has_value());
  // Saving the same document twice still gives two keys, because the revision is part of them: 5
  // and 6. The refused save between them has left no entry.
  EXPECT_EQ(kx::testing::query_text(*database, "SELECT group_concat(idempotency_key, ' ') FROM integration_outbox"),
            "offer:" + std::to_string(id) + ":5:UPSERT offer:" + std::to_string(id) + ":6:UPSERT");
  // The status is the document's (no publication: DRAFT), not a transition.
  EXPECT_EQ(column(id, "status"), "DRAFT");
  // From 4, two accepted saves give 6; the refused one does not count.
  EXPECT_EQ(column(id, "revision"), "6");
}

}  // namespace
}  // namespace kx::commerce
