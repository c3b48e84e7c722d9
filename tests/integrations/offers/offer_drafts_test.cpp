// Platform drafts: the row and document each platform's draft gets, the
// checks that refuse one before anything is written, and the draft
// command's reply, which is the details load of the new offer.

#include "integrations/offers/offer_drafts.h"

#include <gtest/gtest.h>

#include "offer_editor_fixture.h"

namespace kx::commerce {
namespace {

using Json = nlohmann::json;

// Drafts are made in two ways here: create_marketplace_offer_draft gives the loaded details, the
// fixture's draft gives the new offer's id. Both leave a row that is then read column by column.
class OfferDraftsTest : public kx::testing::OfferEditorFixture {};

// 1772359200 seconds after the epoch is 2026-03-01T10:00:00 UTC, the created_at expected below;
// the last three digits are the milliseconds.
constexpr const char* kNowMillis = "1772359200000";  // the manual clock's time

TEST_F(OfferDraftsTest, EachPlatformGetsALocalDraftRowAndNothingIsSent) {
  struct Case {
    const char* platform;
    const char* account;
    std::string title, sku;
    const char* status;  // as the platform's mapping reads the document
  };
  // The sku is a prefix of the platform and the clock's milliseconds. Erli's draft document says
  // "inactive", which its mapping reads as PAUSED, so its status differs from the other two.
  const Case cases[] = {
      {"allegro", "sklep", "Nowa oferta Allegro", std::string("ALG-DRAFT-") + kNowMillis, "DRAFT"},
      {"erli", "sklep-erli", "Nowa oferta Erli", std::string("ERLI-DRAFT-") + kNowMillis, "PAUSED"},
      {"inpost_merchant", "org-1", "Nowa oferta InPost", std::string("KARTONIX-") + kNowMillis, "DRAFT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform);
    auto details = create_marketplace_offer_draft(*database, services, {c.platform, c.account});
    ASSERT_TRUE(details.has_value()) << details.error().debug();
    const std::int64_t id = details->offer.id;
    EXPECT_EQ(column(id, "title"), c.title);
    EXPECT_EQ(column(id, "sku"), c.sku);
    EXPECT_EQ(column(id, "account_name"), c.account);
    // No marketplace has given the offer an id yet, so the column stays empty.
    EXPECT_EQ(column(id, "external_offer_id"), "NULL");
    EXPECT_EQ(column(id, "status"), c.status);
    EXPECT_EQ(column(id, "sync_status"), "LOCAL_ONLY");
    EXPECT_EQ(column(id, "revision"), "1");
    EXPECT_EQ(column(id, "price_amount"), "0.0");
    EXPECT_EQ(column(id, "created_at"), "2026-03-01T10:00:00+00:00");
    EXPECT_EQ(column(id, "updated_at"), column(id, "created_at"));
    // A draft starts with the same document on both sides, as read and as pending, so there is
    // nothing that differs until the first save.
    EXPECT_EQ(column(id, "source_payload_json"), column(id, "pending_payload_json"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM commerce_events WHERE aggregate_id = " + std::to_string(id) +
                    " AND event_type = 'OFFER_DRAFT_CREATED'"),
              1);
    // The reply is the details load's, and a second load answers the same.
    auto again = load(c.platform, id);
    ASSERT_TRUE(again.has_value()) << again.error().debug();
    // Comparing the finished replies covers every field at once, and it shows that loading a draft
    // again changes nothing in them.
    EXPECT_EQ(reply_of(*details), reply_of(*again));
    EXPECT_EQ(details->source_payload, details->editable_payload);
  }
  // Creating a draft records an event but no outbox entry, unlike a save, which writes both.
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_outbox"), 0);
  // Not one request: the Erli product of a draft does not exist before it
  // is published.
  EXPECT_TRUE(allegro.server().requests().empty());
  EXPECT_TRUE(erli.server().requests().empty());
  EXPECT_TRUE(merchant.server().requests().empty());
}

TEST_F(OfferDraftsTest, DraftDocumentsOfErliAndInpost) {
  const std::string identity = std::string("KARTONIX-") + kNowMillis;
  auto inpost = draft("inpost_merchant", "org-1");
  ASSERT_TRUE(inpost.has_value()) << inpost.error().debug();
  // The stored text is compared letter by letter, with its keys in alphabetical order as Json
  // keeps them. One identity serves as externalId and as sku. The amount is written 0.0 and the
  // quantity 0, so the kind of number matters too.
  EXPECT_EQ(
      column(*inpost, "source_payload_json"),
      R"({"externalId":")" + identity +
          R"(","images":[],"price":{"grossPrice":{"amount":0.0,"currency":"PLN"},"taxRateInfo":{"taxRate":"23"}},)"
          R"("product":{"description":"","name":"Nowa oferta InPost","sku":")" +
          identity + R"("},"shippingTime":"P2D","stock":{"quantity":0,"unit":"UNIT"}})");
  // The tax rate is a text in the document and reaches its column unchanged.
  EXPECT_EQ(column(*inpost, "tax_rate"), "23");

  auto erli_id = draft("erli", "sklep-erli");
  ASSERT_TRUE(erli_id.has_value()) << erli_id.error().debug();
  const std::string erli_identity = std::string("ERLI-DRAFT-") + kNowMillis;
  // Erli's price is the whole number 0 where InPost has 0.0; for both, the row's price_amount
  // reads 0.0.
  EXPECT_EQ(column(*erli_id, "source_payload_json"),
            R"({"description":{"sections":[{"items":[{"content":"<p></p>","type":"TEXT"}]}]},)"
            R"("dispatchTime":{"period":2,"unit":"day"},"externalId":")" +
                erli_identity + R"(","images":[],"name":"Nowa oferta Erli","price":0,"sku":")" + erli_identity +
                R"(","status":"inactive","stock":0})");
  EXPECT_EQ(column(*erli_id, "description"), "NULL");  // "<p></p>" holds no text

  // Two Erli drafts of one account in the same millisecond both stand: a
  // draft claims no marketplace id.
  auto second = draft("erli", "sklep-erli");
  ASSERT_TRUE(second.has_value()) << second.error().debug();
  EXPECT_NE(*second, *erli_id);
  // The clock has not moved, so both drafts share one sku and are told apart by their row ids
  // alone.
  EXPECT_EQ(column(*second, "sku"), erli_identity);
}

TEST_F(OfferDraftsTest, RefusedDraftsWriteNothing) {
  struct Case {
    const char* platform;
    const char* account;
    std::string_view event;
    AppErrorKey kind;
    std::string detail;
  };
  // Names are compared exactly: "Allegro" is no known platform and "ORG-1" is not the account
  // org-1. An empty platform takes the same path as an unknown one, which is why that detail ends
  // in a space.
  const Case cases[] = {
      {"manual", "sklep", "commerce.adapter.missing", AppErrorKey::Integration,
       "no offer create adapter for platform manual"},
      {"Allegro", "sklep", "commerce.adapter.missing", AppErrorKey::Integration,
       "no offer create adapter for platform Allegro"},
      {"", "sklep", "commerce.adapter.missing", AppErrorKey::Integration, "no offer create adapter for platform "},
      {"inpost_merchant", "org-2", "inpost_merchant.offer.draft.account", AppErrorKey::Integration,
       "unknown InPost Merchant account"},
      {"inpost_merchant", "ORG-1", "inpost_merchant.offer.draft.account", AppErrorKey::Integration,
       "unknown InPost Merchant account"},
      {"allegro", "no-token", "application.error.propagated", AppErrorKey::MarketplaceTokenUnavailable, ""},
      {"erli", "no-token", "application.error.propagated", AppErrorKey::MarketplaceTokenUnavailable, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.platform) + "/" + c.account);
    auto id = draft(c.platform, c.account);
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error().key, c.kind);
    // For a missing token only the key is compared, not the event and detail in the table.
    if (c.kind != AppErrorKey::MarketplaceTokenUnavailable) {
      EXPECT_EQ(id.error().event, c.event);
      EXPECT_EQ(id.error().detail, c.detail);
    }
  }
  // Counted once after the loop: the tables started empty, so a single row from any case would
  // show.
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM commerce_events"), 0);
}

TEST_F(OfferDraftsTest, WithoutASignedInOwnerNothingIsWritten) {
  // The account is one that can get a draft, so the missing owner is the only reason left to
  // refuse it.
  kx::testing::exec(*database, "DELETE FROM app_settings WHERE key = 'srv_user_id'");
  auto id = draft("allegro", "sklep");
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().key, AppErrorKey::ServerNoSession);
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers"), 0);
}

// The identity depends only on the prefix and the time passed in, so no database or fixture is
// needed.
TEST(OfferDraftIdentity, MillisecondsSinceTheEpochWithoutLeadingZeros) {
  using std::chrono::milliseconds;
  EXPECT_EQ(offer_draft_identity("ALG-DRAFT-", WallTime(milliseconds(1772359200123))), "ALG-DRAFT-1772359200123");
  // The number is not padded to a fixed width: 7 milliseconds give just "7".
  EXPECT_EQ(offer_draft_identity("KARTONIX-", WallTime(milliseconds(7))), "KARTONIX-7");
  // A time before the epoch keeps its minus sign, which follows the hyphen of the prefix and gives
  // two in a row.
  EXPECT_EQ(offer_draft_identity("ERLI-DRAFT-", WallTime(milliseconds(-5))), "ERLI-DRAFT--5");
}

}  // namespace
}  // namespace kx::commerce
