// Draft -> load -> save -> reload against the Allegro and InPost merchant
// stand-ins: the revision each step gives, the PENDING mark of a save, and
// what a reload does to a local edit (Allegro keeps it, InPost replaces it).

#include <gtest/gtest.h>

#include "offer_editor_fixture.h"

namespace kx::commerce {
namespace {

using Json = nlohmann::json;

// Takes one offer per platform through the whole editing cycle and checks the row, the outbox and
// the requests after each step. Each test creates a draft at revision 1, saves an edit on it,
// marks the row as published with publish_as() and gives the platform's server a document before
// loading again. That order matters: while the row has no external id a load answers from the
// register, and once it has one the load goes to the platform. Revisions run 1, 2, 3 through
// draft, save and reload.
class OfferRoundTripTest : public kx::testing::OfferEditorFixture {
 protected:
  // What publishing leaves behind: the marketplace's id on the row.
  void publish_as(std::int64_t id, const std::string& external_id) {
    // Written by SQL so that nothing else on the row moves: the revision, the pending payload and
    // the sync status stay as the save left them, and the reload meets an unsent edit.
    kx::testing::exec(*database,
                      "UPDATE offers SET external_offer_id = '" + external_id + "' WHERE id = " + std::to_string(id));
  }
  // The revision in the key is the one the save produced, not the one it started from. For offer 5
  // saved from revision 1 the key is "offer:5:2:UPSERT".
  std::int64_t outbox_entries(std::int64_t id, std::int64_t revision) {
    return count(
        "SELECT COUNT(*) FROM integration_outbox WHERE aggregate_type = 'OFFER' AND operation = 'UPSERT' "
        "AND status = 'PENDING' AND aggregate_id = " +
        std::to_string(id) + " AND idempotency_key = 'offer:" + std::to_string(id) + ":" + std::to_string(revision) +
        ":UPSERT'");
  }
};

// Name and price differ from the local edit (39.90 against 45.00), so the checks can tell which
// side a value came from.
Json allegro_remote_document() {
  return Json::parse(R"({
    "id": "A-1", "name": "Kubek z Allegro", "external": {"id": "K-1"}, "category": {"id": "257"},
    "sellingMode": {"format": "BUY_NOW", "price": {"amount": "39.90", "currency": "PLN"}},
    "stock": {"available": 7, "unit": "UNIT"}, "publication": {"status": "ACTIVE"},
    "parameters": [{"id": "11323", "values": ["Nowy"]}],
    "updatedAt": "2026-02-28T09:00:00.000Z"})");
}

TEST_F(OfferRoundTripTest, AllegroKeepsTheLocalEditThroughAReload) {
  auto created = create_marketplace_offer_draft(*database, services, {"allegro", "sklep"});
  ASSERT_TRUE(created.has_value()) << created.error().debug();
  const std::int64_t id = created->offer.id;
  EXPECT_EQ(created->offer.revision, 1);

  auto loaded = load("allegro", id);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().debug();
  EXPECT_EQ(loaded->offer.revision, 1);  // the local path changes nothing

  // The edit starts from the loaded payload, so fields the test does not touch go back unchanged.
  // The price is text in Allegro's document, and "45.00" ends up as the number 45.0 in the column.
  Json edited = loaded->editable_payload;
  edited["name"] = "Kubek ręcznie malowany";
  edited["sellingMode"]["price"]["amount"] = "45.00";
  ASSERT_TRUE(save(id, 1, edited).has_value());
  EXPECT_EQ(column(id, "revision"), "2");
  EXPECT_EQ(column(id, "sync_status"), "PENDING");
  EXPECT_EQ(column(id, "title"), "Kubek ręcznie malowany");
  EXPECT_EQ(column(id, "price_amount"), "45.0");
  EXPECT_EQ(document(id, "pending_payload_json"), edited);
  // A save writes the pending document only; the source document is still the one the draft was
  // created with.
  EXPECT_EQ(document(id, "source_payload_json"), created->source_payload);
  EXPECT_EQ(outbox_entries(id, 2), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM commerce_events WHERE event_type = 'OFFER_DETAILS_SAVED'"), 1);

  // A second save from the same revision is refused and changes nothing.
  const std::string before = row_text(id);
  // The row is at revision 2 by now, so passing 1 again plays an editor window that was opened
  // before the first save.
  auto stale = save(id, 1, edited);
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error().event, "offer.details.revision_conflict");
  EXPECT_EQ(stale.error().detail, "offer changed while it was being edited");
  EXPECT_EQ(row_text(id), before);
  // Still one entry: the refused save must not queue a second upload.
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_outbox"), 1);

  // Published meanwhile; the reload reads Allegro's document and keeps the
  // edit that still waits.
  publish_as(id, "A-1");
  // The document has to be in place before the load, which now asks the server because the row has
  // an external id.
  allegro.set_offer("A-1", allegro_remote_document());
  auto reloaded = load("allegro", id);
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().debug();
  // The reload writes to the row and so takes a revision itself, 2 to 3. An editor still holding
  // revision 2 would be refused.
  EXPECT_EQ(reloaded->offer.revision, 3);
  EXPECT_EQ(reloaded->source_payload, allegro_remote_document());
  EXPECT_EQ(reloaded->editable_payload, edited);
  EXPECT_EQ(reloaded->offer.sync_status, offers::OfferSyncStatus::Pending);
  // The row and the editor differ at this point: the title column follows the fetched document,
  // while the editable payload above still carries the edited name.
  EXPECT_EQ(reloaded->offer.title, "Kubek z Allegro");
  // Allegro's timestamp is kept as text in its own form, with milliseconds and "Z". The loading
  // time below comes from the manual clock and has the register's form.
  EXPECT_EQ(reloaded->offer.external_updated_at, "2026-02-28T09:00:00.000Z");
  EXPECT_EQ(reloaded->offer.details_loaded_at, "2026-03-01T10:00:00+00:00");

  auto asked = allegro.server().requests_to("GET", "/sale/product-offers/A-1");
  // One request in the whole test, so the load before publishing did not fetch this offer.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("Authorization"), "Bearer token-sklep");
  EXPECT_EQ(asked[0].header("Accept"), "application/vnd.allegro.public.v1+json");
  EXPECT_EQ(asked[0].header("User-Agent"), "kartonix/1.0.0 (+https://kartonix.test/allegro-api-info/)");

  // The next save starts from the reloaded revision.
  ASSERT_TRUE(save(id, 3, edited).has_value());
  // Saved from revision 3, hence 4 in the key.
  EXPECT_EQ(outbox_entries(id, 4), 1);
  // The entry for revision 2 is still there: a newer save adds an entry and does not replace the
  // older one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_outbox"), 2);
}

TEST_F(OfferRoundTripTest, InpostReplacesTheLocalEditWithTheFetchedOffer) {
  auto created = create_marketplace_offer_draft(*database, services, {"inpost_merchant", "org-1"});
  ASSERT_TRUE(created.has_value()) << created.error().debug();
  const std::int64_t id = created->offer.id;

  Json edited = created->editable_payload;
  edited["product"]["name"] = "Miska z glazurą";
  edited["stock"]["quantity"] = 4;
  ASSERT_TRUE(save(id, 1, edited).has_value());
  EXPECT_EQ(column(id, "revision"), "2");
  EXPECT_EQ(column(id, "sync_status"), "PENDING");
  EXPECT_EQ(column(id, "available_quantity"), "4");
  // Without an external id the pending edit is read back from the register, and the empty request
  // list below proves that no call was made.
  auto local = load("inpost_merchant", id);
  ASSERT_TRUE(local.has_value()) << local.error().debug();
  EXPECT_EQ(local->editable_payload, edited);
  EXPECT_TRUE(merchant.server().requests().empty());

  publish_as(id, "im-1");
  Json remote = fakes::make_merchant_offer("im-1", 2);
  // The same text that the fixture's token source builds for "org-1"; the two must agree for the
  // server to know the caller.
  merchant.set_token("org-1", "token-org-1");
  merchant.put_offer("org-1", "im-1", remote);
  // Three shapes of attachment: name and address under `fileName` and `url`, one without an
  // address, and one under `name` and `fileUrl`.
  merchant.set_attachments("org-1", "im-1", Json::parse(R"([{"fileName": "a.jpg", "url": "https://cdn.example/a.jpg"},
                                           {"fileName": "b.jpg"},
                                           {"name": "c.jpg", "fileUrl": "https://cdn.example/c.jpg"}])"));
  auto reloaded = load("inpost_merchant", id);
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().debug();
  Json expected = remote;
  // The attachment without an address is dropped, and priorities count the images that remain:
  // c.jpg is third in the listing but gets 2, leaving no gap.
  expected["images"] = Json::parse(R"([{"fileName": "a.jpg", "fileUrl": "https://cdn.example/a.jpg", "priority": 1},
                                        {"fileName": "c.jpg", "fileUrl": "https://cdn.example/c.jpg", "priority": 2}])");
  EXPECT_EQ(reloaded->source_payload, expected);
  EXPECT_EQ(reloaded->editable_payload, expected);  // the edit is gone
  // With the edit replaced nothing waits to be sent, so the PENDING mark of the save goes too.
  EXPECT_EQ(reloaded->offer.sync_status, offers::OfferSyncStatus::Synced);
  EXPECT_EQ(reloaded->offer.revision, 3);
  EXPECT_EQ(reloaded->offer.title, "Talerz deserowy");
  EXPECT_EQ(reloaded->offer.primary_image_url, "https://cdn.example/a.jpg");
  EXPECT_EQ(reloaded->offer.external_updated_at, remote["updatedAt"].get<std::string>());

  auto attachments =
      merchant.server().requests_to("GET", fakes::InpostMerchantOfferFake::attachments_path("org-1", "im-1"));
  ASSERT_EQ(attachments.size(), 1u);
  // The query string is part of `target` but not of the path used for the look-up, so it is
  // compared on its own here.
  EXPECT_EQ(attachments[0].target, fakes::InpostMerchantOfferFake::attachments_path("org-1", "im-1") +
                                       "?limit=60&offset=0&attachmentType=IMAGE");
  EXPECT_EQ(attachments[0].header("Accept"), "application/json");
  EXPECT_FALSE(attachments[0].header("User-Agent").has_value());
}

TEST_F(OfferRoundTripTest, ErliDraftIsEditedLocallyUntilPublishedThenReadFromErli) {
  auto created = create_marketplace_offer_draft(*database, services, {"erli", "sklep-erli"});
  ASSERT_TRUE(created.has_value()) << created.error().debug();
  const std::int64_t id = created->offer.id;
  Json edited = created->editable_payload;
  edited["name"] = "Dzbanek";
  // Erli's price is a whole number of hundredths: 8900 is stored as 89.0.
  edited["price"] = 8900;
  ASSERT_TRUE(save(id, 1, edited).has_value());
  EXPECT_EQ(column(id, "price_amount"), "89.0");
  EXPECT_EQ(column(id, "external_offer_id"), "NULL");  // a save names no product either
  auto local = load("erli", id);
  ASSERT_TRUE(local.has_value()) << local.error().debug();
  EXPECT_EQ(local->editable_payload, edited);
  EXPECT_TRUE(erli.server().requests().empty());

  // The draft's payload already names its product although the column is still null. Publishing
  // under that same id lets the server find the product on the reload.
  const std::string product_id = edited["externalId"].get<std::string>();
  publish_as(id, product_id);
  // The added status makes the remote document differ from the edit, so the checks below can tell
  // the source payload from the editable one.
  Json product = edited;
  product["status"] = "active";
  erli.put_product(product_id, product);
  auto reloaded = load("erli", id);
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().debug();
  EXPECT_EQ(reloaded->source_payload, product);
  EXPECT_EQ(reloaded->editable_payload, edited);  // Erli keeps the local edit too
  EXPECT_EQ(reloaded->offer.sync_status, offers::OfferSyncStatus::Pending);
  EXPECT_EQ(reloaded->offer.revision, 3);
  // Exactly one fetch, made by the reload.
  EXPECT_EQ(erli.product_requests(), (std::vector<std::string>{product_id}));
}

}  // namespace
}  // namespace kx::commerce
