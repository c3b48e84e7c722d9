// Reading one offer and saving the offer form: the revision check before
// ENDED, the kept marketplace identity, the traces of each save, and the
// stored status's price rule.
#include "domain/offers/offer_repository.h"

#include <gtest/gtest.h>

#include "domain/offers/register/offers_fixture.h"

namespace kx::offers {
namespace {

using testing::erli_model;
using testing::exec;
using testing::kOtherOwner;
using testing::kOwner;
using testing::manual_model;

// Saves, reads and refuses offers through the repository functions on a database that the fixture
// creates afresh for each test. Models go in through save and try_save, raw SQL puts stored rows
// into states these tests need, and must_get, events, outbox and count read back what was kept. An
// insert stores revision 1 and an accepted update adds one, so the expected revision passed to
// try_save depends on the calls before it. Refused calls are told apart by the key, event and
// detail of their error, and the tests then check that rows, events and outbox entries did not
// change.
class OfferRepository : public testing::OfferRegisterFixture {};

TEST_F(OfferRepository, InsertStoresTheModelAtRevisionOne) {
  OfferModel model = manual_model(" Kubek ");
  model.brand = "Marka";
  model.validation_issues = {OfferIssue{"NO_IMAGE", "WARN", "offer.image.missing", std::nullopt}};
  std::int64_t id = save(model);
  OfferRecord record = must_get(id);
  EXPECT_EQ(record.id, id);
  // The blanks around the title are stored as given: the save validates the title but does not
  // trim it.
  EXPECT_EQ(record.title, " Kubek ");
  EXPECT_EQ(record.source_platform, "manual");
  EXPECT_EQ(record.account_name, std::nullopt);
  EXPECT_EQ(record.marketplace, std::nullopt);
  EXPECT_EQ(record.brand, "Marka");
  EXPECT_EQ(record.status, OfferStatus::Draft);
  EXPECT_EQ(record.sync_status, OfferSyncStatus::LocalOnly);
  EXPECT_DOUBLE_EQ(record.price_amount, 19.99);
  EXPECT_EQ(record.revision, 1);
  // This is the fixture's fixed time, 1'772'359'200 seconds after the epoch, written with the
  // offset +00:00 and not with Z.
  EXPECT_EQ(record.created_at, "2026-03-01T10:00:00+00:00");
  EXPECT_EQ(record.updated_at, record.created_at);
  EXPECT_EQ(record.validation_issues, model.validation_issues);
  EXPECT_EQ(events(id), "OFFER_SAVED {}");
  // A manual offer queues nothing. The reader turns the NULL that group_concat gives for no rows
  // into this empty text.
  EXPECT_EQ(outbox(id), "");
}

TEST_F(OfferRepository, UpdateChecksOwnerThenRevisionThenEnded) {
  std::int64_t id = save(manual_model());
  // Raw SQL moves the stored revision to 4, so the expected 3 below is stale and the next accepted
  // save must give 5.
  exec(*database, "UPDATE offers SET revision = 4");
  auto other = manual_model();
  other.owner = kOtherOwner;
  struct Case {
    const char* name;
    OfferModel model;
    // Without an id the save inserts; without an expected revision it updates whatever revision is
    // stored.
    std::optional<std::int64_t> id, expected;
    const char* event;
  };
  // The first two rows expect no revision, so their error can come only from finding the offer or
  // checking its owner.
  const Case cases[] = {
      {"another owner's offer", other, id, std::nullopt, "offer.save.not_found"},
      {"a missing offer", manual_model(), id + 100, std::nullopt, "offer.save.not_found"},
      {"stale revision", manual_model("Nowy"), id, 3, "offer.save.revision_conflict"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    auto saved = try_save(entry.model, entry.id, entry.expected);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().key, AppErrorKey::Offer);
    EXPECT_EQ(saved.error().event, entry.event);
  }
  // A foreign offer shares the event of a missing one; the owner mismatch shows only in the
  // detail.
  EXPECT_EQ(try_save(other, id).error().detail, "offer does not belong to the current owner");
  EXPECT_EQ(must_get(id).title, "Kubek ceramiczny");
  EXPECT_EQ(must_get(id).revision, 4);
  // The single event belongs to the first insert; the refused saves left none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM commerce_events"), 1);

  auto without_check = try_save(manual_model("Nowy"), id);
  ASSERT_TRUE(without_check) << without_check.error().debug();
  EXPECT_EQ(must_get(id).revision, 5);
  EXPECT_EQ(must_get(id).title, "Nowy");

  // Only the status changes here and the revision stays 5, so expecting 5 passes the revision
  // check and reaches the ENDED rule.
  exec(*database, "UPDATE offers SET status = 'ENDED'");
  EXPECT_EQ(try_save(manual_model(), id, 5).error().detail, "ended offer is immutable");
  // A wrong revision is reported before the end.
  EXPECT_EQ(try_save(manual_model(), id, 4).error().detail, "offer was modified by another operation");
  EXPECT_EQ(must_get(id).revision, 5);
}

TEST_F(OfferRepository, FormSaveOfMarketplaceOfferKeepsIdentityAndQueuesUpserts) {
  std::int64_t id = save(erli_model());
  exec(*database, "UPDATE offers SET sync_status = 'SYNCED', source_payload_json = '{\"a\":1}'");
  // Removes the entry queued by the insert, so the outbox text below holds just the two form
  // saves.
  exec(*database, "DELETE FROM integration_outbox");
  OfferModel form = manual_model("Kubek po edycji");  // the form sends no identity, image or EAN
  ASSERT_TRUE(try_save(form, id, 1));
  ASSERT_TRUE(try_save(form, id, 2));
  OfferRecord record = must_get(id);
  EXPECT_EQ(record.source_platform, "erli");
  EXPECT_EQ(record.account_name, "sklep-erli");
  EXPECT_EQ(record.external_offer_id, "erli-1");
  EXPECT_EQ(record.marketplace, "erli");
  // The form's missing image does not erase the stored one, whereas its missing EAN clears the
  // stored EAN on the next line.
  EXPECT_EQ(record.primary_image_url, "https://img.example/kubek.jpg");
  EXPECT_EQ(record.ean, std::nullopt);
  EXPECT_EQ(record.status, OfferStatus::Active);  // the stored status stays
  EXPECT_EQ(record.sync_status, OfferSyncStatus::Pending);
  EXPECT_EQ(record.revision, 3);
  EXPECT_EQ(record.title, "Kubek po edycji");
  EXPECT_EQ(text("SELECT source_payload_json FROM offers"), "{\"a\":1}");
  std::string i = std::to_string(id);
  // The key holds the offer id and the revision the save produced. For offer 1 the two saves give
  // offer:1:2:UPSERT and offer:1:3:UPSERT, so a second save queues its own entry instead of
  // colliding with the first.
  EXPECT_EQ(outbox(id), "offer:" + i + ":2:UPSERT PENDING 0 {}; offer:" + i + ":3:UPSERT PENDING 0 {}");
  EXPECT_EQ(events(id), "OFFER_SAVED {}; OFFER_SAVED {}; OFFER_SAVED {}");
}

TEST_F(OfferRepository, ManualUpdateStaysLocal) {
  std::int64_t id = save(manual_model());
  ASSERT_TRUE(try_save(manual_model("Drugi"), id, 1));
  EXPECT_EQ(must_get(id).sync_status, OfferSyncStatus::LocalOnly);
  EXPECT_EQ(events(id), "OFFER_SAVED {}; OFFER_SAVED {}");
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_outbox"), 0);
}

// The form validates a DRAFT model; an ACTIVE offer still needs its price.
TEST_F(OfferRepository, ActiveOfferIsNotSavedAtPriceZero) {
  std::int64_t id = save(erli_model());
  // The form model is a DRAFT, for which price 0 is valid. The refusal comes from the ACTIVE
  // status of the stored row.
  OfferModel form = manual_model();
  form.price_amount = 0;
  auto saved = try_save(form, id, 1);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().event, "offer.model.invalid");
  EXPECT_EQ(saved.error().detail, "active offer must have a positive price");
  EXPECT_EQ(must_get(id).revision, 1);
  EXPECT_DOUBLE_EQ(must_get(id).price_amount, 19.99);
  EXPECT_EQ(count("SELECT COUNT(*) FROM commerce_events"), 1);
  // Neither the refused save nor this SQL raised the revision, so the same form with the same
  // expected 1 is now accepted.
  exec(*database, "UPDATE offers SET status = 'PAUSED'");
  EXPECT_TRUE(try_save(form, id, 1));
}

TEST_F(OfferRepository, DuplicateMarketplaceKeyWritesNothing) {
  save(erli_model());
  auto again = try_save(erli_model());
  ASSERT_FALSE(again);
  // The second model passes validation and the insert itself fails, hence a Database error and not
  // an Offer one.
  EXPECT_EQ(again.error().key, AppErrorKey::Database);
  EXPECT_EQ(again.error().event, "offer.save.insert");
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM commerce_events"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_outbox"), 1);
  // Manual offers have no account or external id and never collide.
  save(manual_model());
  save(manual_model());
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers"), 3);
}

TEST_F(OfferRepository, InvalidModelTouchesNothing) {
  OfferModel model = manual_model();
  model.currency = "pln";
  EXPECT_EQ(try_save(model).error().event, "offer.model.invalid");
  // Neither count can be negative, so a sum of 0 means that both tables are empty.
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers") + count("SELECT COUNT(*) FROM commerce_events"), 0);
}

// One unreadable row fails only its own lookups.
TEST_F(OfferRepository, GetReadsOnlyTheOfferAskedFor) {
  std::int64_t good = save(manual_model("Dobry"));
  std::int64_t broken = save(manual_model("Zepsuty"));
  std::int64_t bad_issues = save(manual_model("Zepsute uwagi"));
  // Status texts are matched by exact case, so the lower-case text makes this row unreadable.
  exec(*database, "UPDATE offers SET status = 'active' WHERE id = " + std::to_string(broken));
  // Valid JSON of the wrong shape: the code is a number where a text is needed.
  exec(*database, "UPDATE offers SET validation_issues = '[{\"code\":1}]' WHERE id = " + std::to_string(bad_issues));
  EXPECT_EQ(must_get(good).title, "Dobry");
  auto status = get(broken);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().detail, "unknown offer status: active");
  auto issues = get(bad_issues);
  ASSERT_FALSE(issues);
  EXPECT_EQ(issues.error().key, AppErrorKey::Database);
  EXPECT_EQ(issues.error().event, "offer.list.issues");
  auto other_owner = get(good, kOtherOwner);
  ASSERT_FALSE(other_owner);
  EXPECT_EQ(other_owner.error().event, "offer.get.not_found");
  EXPECT_EQ(other_owner.error().detail, "offer not found");
}

TEST_F(OfferRepository, DetailsPayloads) {
  std::int64_t id = save(erli_model());
  auto load = [&] {
    auto locked = database->lock();
    return offer_details_payloads_load(locked.connection, kOwner, id);
  };
  EXPECT_EQ(load().error().detail, "marketplace offer details have not been loaded");
  exec(*database, "UPDATE offers SET source_payload_json = '{\"b\":2,\"a\":1}'");
  auto source_only = load();
  ASSERT_TRUE(source_only) << source_only.error().debug();
  EXPECT_EQ(source_only->source_payload, nlohmann::json::parse("{\"a\":1,\"b\":2}"));
  // With no pending payload the editable payload is the source payload.
  EXPECT_EQ(source_only->editable_payload, source_only->source_payload);
  EXPECT_EQ(source_only->offer.id, id);
  exec(*database, "UPDATE offers SET pending_payload_json = '{\"a\":3}'");
  // A pending payload replaces the source as a whole. The source's "b" is gone, so the two are not
  // merged.
  EXPECT_EQ(load()->editable_payload, nlohmann::json::parse("{\"a\":3}"));
  // A pending text that is not JSON is an error; the load does not fall back to the source
  // payload.
  exec(*database, "UPDATE offers SET pending_payload_json = '{'");
  EXPECT_EQ(load().error().event, "offer.details.pending");
  {
    auto locked = database->lock();
    EXPECT_EQ(offer_details_payloads_load(locked.connection, kOwner, id + 9).error().event, "offer.details.not_found");
  }
}

TEST_F(OfferRepository, CommerceOfferLoadGivesThePlatform) {
  std::int64_t manual = save(manual_model());
  std::int64_t erli = save(erli_model());
  EXPECT_EQ(commerce_offer_load(*database, manual).value(), "manual");
  EXPECT_EQ(commerce_offer_load(*database, erli).value(), "erli");
  // The function takes no owner, so it depends on this setting, which SetUp wrote. Without it the
  // call fails although the offer is still stored.
  exec(*database, "DELETE FROM app_settings WHERE key = 'srv_user_id'");
  EXPECT_EQ(commerce_offer_load(*database, erli).error().key, AppErrorKey::ServerNoSession);
}

}  // namespace
}  // namespace kx::offers
