// The InPost merchant publisher against the stand-in: the bodies it sends,
// a create whose id is found in the organisation's offer list across pages,
// the queued images (one failing, kept and tried again at the next push), a
// create whose command ran out bound at the next push without a second
// create, the close action, and the search's 20-page bound.
#include "integrations/inpost_merchant/offer_publish.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "domain/offers/offer_editor_repository.h"
#include "domain/offers/offer_publish_records.h"
#include "fakes/inpost_merchant_fake.h"
#include "fakes/inpost_publish_fake.h"
#include "integrations/inpost_merchant/offers.h"
#include "integrations/offers/publish_fixture.h"
#include "support/integration_http.h"
#include "support/log.h"

namespace kx::inpost_merchant {
namespace {

using nlohmann::json;
using offers::OfferStatus;

constexpr const char* kOrg = "org-1";

class InpostPublish : public offers::testing::PublishFixture {
 protected:
  // The base set-up comes first; the listing is served because a create that yields no id is
  // resolved by searching it.
  void SetUp() override {
    PublishFixture::SetUp();
    publish.serve_organization(kOrg);
    publish.serve_listing(kOrg);
  }
  OfferPublishServices services() {
    OfferPublishServices out;
    out.api_base = merchant.base_url();
    out.clock = &clock;
    out.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-m"); };
    out.download_image = [](std::string_view url) -> Result<OfferImage> {
      const HttpClient client = TRY(integration_http_client());
      auto answer = client.send(HttpRequest{"GET", std::string(url), {}, {}});
      if (!answer) return fail(AppError::marketplace_unavailable("test.image.send", answer.error().display()));
      if (answer->status != 200)
        return fail(AppError::marketplace_unavailable("test.image.status", std::to_string(answer->status)));
      // The content type is fixed here and not read from the reply.
      return OfferImage{answer->body, "image/jpeg"};
    };
    return out;
  }
  // "internal" and "somethingElse" are planted: the create body must leave them out. The name is a
  // parameter so that a test can build a changed document that differs in nothing else.
  static json offer_document(std::string name = "Kubek ceramiczny") {
    return json{{"externalId", "KUB-1"},
                {"product", {{"name", std::move(name)}, {"brand", "Glinka"}, {"internal", "x"}}},
                {"stock", {{"quantity", 5}, {"unit", "UNIT"}}},
                {"price", {{"grossPrice", {{"amount", "19.99"}, {"currency", "PLN"}}}}},
                {"status", "PUBLISHED"},
                {"somethingElse", 1}};
  }
  // No external id and a PENDING sync state, so the next push has to create the offer.
  std::int64_t new_draft() {
    return put({"inpost_merchant", kOrg, std::nullopt, OfferStatus::Active, "PENDING", offer_document(), std::nullopt});
  }
  Status push(std::int64_t id) { return inpost_merchant_offer_publish(*database, services(), id); }
  // The ASSERT returns from this helper only, so the test itself goes on after a failure. The lock
  // is held until the helper returns, which is before the push that follows.
  void queue_images(std::int64_t id, const std::vector<std::string>& urls) {
    auto locked = database->lock();
    ASSERT_TRUE(offers::offer_pending_images_replace(locked.connection, offers::testing::kOwner, id, urls, now));
  }
  // The "offers.transfer" lines logged since the last dev_log_clear, as
  // "{level} {message}" with the port of the stand-in's addresses as "P".
  std::vector<std::string> transfer_lines() {
    std::vector<std::string> lines;
    for (const auto& entry : dev_log_snapshot().value_or(std::vector<LogEntry>{})) {
      if (entry.target != "offers.transfer") continue;
      std::string line = entry.level + " " + entry.message;
      const std::string port = std::to_string(merchant.server().port());
      for (auto at = line.find(port); at != std::string::npos; at = line.find(port)) line.replace(at, port.size(), "P");
      lines.push_back(line);
    }
    return lines;
  }
  // The inner SELECT sorts before the URLs are joined with blanks. group_concat over no rows gives
  // NULL, which becomes "-", so an empty queue still reads as text.
  std::string queue(std::int64_t id) {
    return text(
        "SELECT COALESCE(group_concat(source_url, ' '), '-') FROM (SELECT source_url FROM "
        "offer_pending_images WHERE offer_id = " +
        std::to_string(id) + " ORDER BY position)");
  }

  // Must stay declared before publish: members are initialised in this order, and publish is built
  // on top of merchant.
  fakes::InpostMerchantFake merchant;
  fakes::InpostPublishFake publish{merchant};
};

TEST(InpostPublishBodies, CreateAndPatchSendOnlyTheSectionsAndMembersThePlatformTakes) {
  const json pending = {{"externalId", "KUB-1"},
                        {"product", {{"name", "Kubek"}, {"internal", 1}}},
                        {"images", {{{"fileName", "a.jpg"}, {"fileUrl", "u"}, {"priority", 1}, {"id", "x"}}, "raw"}},
                        {"status", "PUBLISHED"},
                        {"postSale", nullptr}};
  // Unknown members go at each level: "internal" in the product and "id" in the image. The image
  // "raw" is no object and passes unchanged, while status and the null postSale are not sent at
  // all.
  EXPECT_EQ(inpost_merchant_offer_create_body(pending),
            (json{{"externalId", "KUB-1"},
                  {"product", {{"name", "Kubek"}}},
                  {"images", {{{"fileName", "a.jpg"}, {"fileUrl", "u"}, {"priority", 1}}, "raw"}}}));

  // source is what the platform is known to hold, pending is what it should hold, and patch is the
  // expected difference, section by section.
  struct Case {
    const char* name;
    json source, pending, patch;
  };
  // In a merge patch a null removes the member, so a section that is in source but gone from
  // pending must be sent as an explicit null; leaving it out would keep it on the platform.
  const Case cases[] = {
      {"a removed postSale is null",
       {{"postSale", {{"returns", true}}}, {"stock", {{"quantity", 1}}}},
       {{"stock", {{"quantity", 1}}}},
       {{"postSale", nullptr}}},
      {"a held externalId is never replaced", {{"externalId", "A"}}, {{"externalId", "B"}}, json::object()},
      {"an empty externalId is", {{"externalId", ""}}, {{"externalId", "B"}}, {{"externalId", "B"}}},
      {"5 and 5.0 differ",
       {{"stock", {{"quantity", 5}}}},
       {{"stock", {{"quantity", 5.0}}}},
       {{"stock", {{"quantity", 5.0}}}}},
      {"equal sections are skipped",
       {{"price", {{"grossPrice", 1}}}},
       {{"price", {{"grossPrice", 1}}}},
       json::object()},
  };
  // The json == operator treats 5 and 5.0 as equal, so the expectation cannot tell which of them
  // was sent. What that row proves is that the section is sent at all, and thus that the body is
  // built with a stricter comparison than ==.
  for (const auto& c : cases) EXPECT_EQ(inpost_merchant_offer_patch_body(c.source, c.pending), c.patch) << c.name;
}

TEST_F(InpostPublish, CreateWithoutAnIdIsResolvedAcrossPagesAndItsImagesFollowTheNextPushToo) {
  // With pages of 30, 45 offers fill the first page and half of the second, which pushes the
  // created one onto page two.
  publish.seed_listing(kOrg, 45);
  // The command finishes without naming the offer, so the id can come only from the listing.
  publish.script_create({fakes::InpostCreateStep{.names_offer = false, .command_polls = 2}});
  publish.put_image("front.jpg");
  publish.put_image("side.jpg", 1);  // unreachable at the first push
  publish.put_image("top.jpg");
  const std::int64_t id = new_draft();
  queue_images(id, {publish.image_url("front.jpg"), publish.image_url("side.jpg"), publish.image_url("top.jpg")});

  // Drops the lines logged during the set-up, since the comparison below is with the complete
  // list.
  dev_log_clear();
  auto pushed = push(id);
  ASSERT_TRUE(pushed) << pushed.error().debug();
  // One ERROR line for the failed image, then one closing line with the counts. A failed image
  // does not fail the push.
  EXPECT_EQ(transfer_lines(), (std::vector<std::string>{
                                  "ERROR pending_image_failed offer_id=" + std::to_string(id) +
                                      " url=http://127.0.0.1:P/images/side.jpg detail=404",
                                  "INFO pending_images_done offer_id=" + std::to_string(id) + " total=3 failed=1"}));
  // 46 offers are listed: 30 at offset 0 and 16 at offset 30, the new one among them, so no third
  // page is asked for.
  EXPECT_EQ(publish.listing_offsets(), (std::vector<std::string>{"0", "30"}));
  EXPECT_EQ(column(id, "external_offer_id"), "inp-1");
  EXPECT_EQ(column(id, "sync_status"), "SYNCED");
  EXPECT_EQ(column(id, "external_updated_at"), "2026-03-01T12:00:00.000Z");
  // The journal entry of the create is gone once the external id is stored in the row.
  EXPECT_EQ(journal(id), "-");
  EXPECT_EQ(publish.uploaded_files("inp-1"), (std::vector<std::string>{"front.jpg", "top.jpg"}));
  // The failed image stays queued, and the offer says one is pending.
  EXPECT_EQ(queue(id), publish.image_url("side.jpg"));
  // The path is index 0 although side.jpg was second of the three queued images.
  EXPECT_EQ(
      column(id, "validation_issues"),
      R"([{"code":"IMAGES_PENDING","severity":"WARNING","messageKey":"offer.sync.images_pending","path":"/images/0"}])");
  // Only the platform's members were sent, the reference among them.
  const json sent = publish.create_bodies().at(0);
  EXPECT_EQ(sent["externalId"], "KUB-1");
  EXPECT_FALSE(sent.contains("somethingElse"));
  EXPECT_FALSE(sent["product"].contains("internal"));

  // The streamed push(id) runs only when the assertion fails, so a passing test pushes once here.
  // This holds for each assertion of this form.
  ASSERT_TRUE(push(id)) << push(id).error().debug();
  EXPECT_EQ(publish.offers_created(), 1u);
  // side.jpg comes last and the other two appear once: images that got through are not uploaded
  // again.
  EXPECT_EQ(publish.uploaded_files("inp-1"), (std::vector<std::string>{"front.jpg", "top.jpg", "side.jpg"}));
  EXPECT_EQ(queue(id), "-");
  EXPECT_EQ(column(id, "validation_issues"), "[]");
}

TEST_F(InpostPublish, DraftWithoutItsOwnReferenceIsCreatedWithTheSku) {
  json pending = offer_document();
  // Without this the document's KUB-1 would be sent, and the fallback to the SKU given to put
  // would not be reached.
  pending.erase("externalId");
  const std::int64_t id =
      put({"inpost_merchant", kOrg, std::nullopt, OfferStatus::Active, "PENDING", pending, std::nullopt, "KUB-9"});
  ASSERT_TRUE(push(id));
  EXPECT_EQ(publish.create_bodies().at(0)["externalId"], "KUB-9");
  EXPECT_EQ(column(id, "external_offer_id"), "inp-1");
}

TEST_F(InpostPublish, CommandThatRunsOutIsBoundAtTheNextPushWithoutASecondCreate) {
  // The offer is made on the platform, but its command needs more polls than the publisher is
  // willing to wait for.
  publish.script_create({fakes::InpostCreateStep{.names_offer = true, .command_polls = 100}});
  const std::int64_t id = new_draft();
  auto pushed = push(id);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().notice, "err_offer_create_unresolved_inpost_merchant");
  // The accepted create and its reference stay in the journal, and the row stays PENDING and not
  // ERROR: the outcome is unknown, not refused.
  EXPECT_EQ(journal(id), "ACCEPTED KUB-1");
  EXPECT_EQ(column(id, "sync_status"), "PENDING");

  ASSERT_TRUE(push(id)) << push(id).error().debug();
  EXPECT_EQ(publish.offers_created(), 1u);
  // Still the one body from the first push: the second push found the existing offer and bound its
  // id.
  EXPECT_EQ(publish.create_bodies().size(), 1u);
  EXPECT_EQ(column(id, "external_offer_id"), "inp-1");
  EXPECT_EQ(journal(id), "-");
}

TEST_F(InpostPublish, ChangeSavedWhileCreatingStaysPendingForTheNextPush) {
  const std::int64_t id = new_draft();
  // Read before the push starts; the save below passes it as the revision that its edit was based
  // on.
  const std::int64_t loaded = std::stoll(column(id, "revision"));
  std::promise<void> entered, leave;
  // The callback captures this by value. A plain future cannot be copied, a shared_future can.
  std::shared_future<void> left = leave.get_future().share();
  // Runs once the create is accepted and holds it there until leave is set, which opens a fixed
  // window for the save. A promise can be set only once, so the callback serves a single create.
  publish.on_create_accepted([&entered, left](const std::string&) {
    entered.set_value();
    left.wait();
  });
  Status pushed;
  // The push needs its own thread because it blocks inside the create while this thread saves the
  // edit.
  std::thread pushing([&] { pushed = push(id); });
  entered.get_future().wait();
  json saved = offer_document("Kubek ceramiczny 400 ml");
  {
    auto model = inpost_merchant_offer_to_model(offers::testing::kOwner, kOrg, saved, json::object(), std::nullopt);
    ASSERT_TRUE(model);
    // The save takes the database lock while the create is still open, so it gets through only if
    // the push does not hold that lock during its HTTP call. The block ends before leave is set,
    // so the push can then take the lock to record its result.
    auto locked = database->lock();
    ASSERT_TRUE(offers::offer_repo_save_edited_details(locked.connection, offers::testing::kOwner, id, loaded, *model,
                                                       saved, clock.now_utc()));
  }
  leave.set_value();
  // pushed is written by the other thread and may be read only after the join.
  pushing.join();
  // The callback refers to local promises and would set entered a second time, so it is removed
  // before the next push.
  publish.on_create_accepted({});
  ASSERT_TRUE(pushed) << pushed.error().debug();
  EXPECT_EQ(column(id, "external_offer_id"), "inp-1");
  EXPECT_EQ(column(id, "sync_status"), "PENDING");
  EXPECT_EQ(column(id, "title"), "Kubek ceramiczny 400 ml");
  // The source keeps the name that was really sent, while the title column already has the edited
  // one. That difference is what the next push patches.
  EXPECT_EQ(source_of(id)["product"]["name"], "Kubek ceramiczny");
  // The first push settles only its own outbox entry; the one added by the save is still waiting.
  EXPECT_EQ(outbox_states(id), "DONE 0; PENDING 0");

  ASSERT_TRUE(push(id)) << push(id).error().debug();
  EXPECT_EQ(publish.offers_created(), 1u);
  ASSERT_EQ(publish.patch_bodies().size(), 1u);
  EXPECT_EQ(publish.patch_bodies()[0]["product"]["name"], "Kubek ceramiczny 400 ml");
  EXPECT_EQ(column(id, "sync_status"), "SYNCED");
  EXPECT_EQ(outbox_states(id), "DONE 0; DONE 0");
}

TEST_F(InpostPublish, RefusedCreateIsRecordedAndAFailedCommandMadeNothing) {
  // The create request itself is answered with 422, so no command exists and the journal stays
  // empty, unlike the create that ran out of time.
  publish.script_create({fakes::InpostCreateStep{.rejected = true}});
  const std::int64_t id = new_draft();
  auto pushed = push(id);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().event, "inpost_merchant.offer.create.response");
  EXPECT_EQ(pushed.error().detail, "status=422 Unprocessable Entity Brak kategorii produktu");
  EXPECT_EQ(column(id, "sync_status"), "ERROR");
  EXPECT_EQ(journal(id), "-");

  // Here the request is accepted and the command fails afterwards. That is a definite answer too,
  // so the journal entry is removed and a new create may follow.
  publish.script_create({fakes::InpostCreateStep{.command_fails = true}});
  auto failed = push(id);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().event, "inpost_merchant.offer.command.failed");
  EXPECT_EQ(failed.error().detail, "Oferta odrzucona");
  EXPECT_EQ(journal(id), "-");
  // Nothing stands in the way of the next create.
  ASSERT_TRUE(push(id));
  // Three pushes, one offer: neither the refused create nor the failed command left one behind.
  EXPECT_EQ(publish.offers_created(), 1u);
}

TEST_F(InpostPublish, EndedOfferIsClosedAfterThePatchAndAPausedOneIsLeftAlone) {
  json source = offer_document();
  source["status"] = "SOLDOUT";
  json pending = source;
  // The only difference from the source. The patch still carries the whole stock section, with the
  // unchanged unit.
  pending["stock"]["quantity"] = 0;
  publish.put_offer(kOrg, "inp-7", source);
  const std::int64_t ended =
      put({"inpost_merchant", kOrg, std::string("inp-7"), OfferStatus::Ended, "PENDING", source, pending});
  ASSERT_TRUE(push(ended)) << push(ended).error().debug();
  EXPECT_EQ(publish.patch_bodies(), (std::vector<json>{{{"stock", {{"quantity", 0}, {"unit", "UNIT"}}}}}));
  EXPECT_EQ(publish.actions(), std::vector<std::string>{"inp-7 close"});
  const auto patch = merchant.server().requests_to("PATCH", "/v1/organizations/org-1/offers/inp-7");
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_EQ(patch[0].header("Content-Type"), "application/merge-patch+json");
  EXPECT_EQ(patch[0].header("Authorization"), "Bearer token-m");

  publish.put_offer(kOrg, "inp-8", source);
  const std::int64_t paused =
      put({"inpost_merchant", kOrg, std::string("inp-8"), OfferStatus::Paused, "PENDING", source, std::nullopt});
  ASSERT_TRUE(push(paused));
  // Still the one close from the first offer: pushing the paused one added no action.
  EXPECT_EQ(publish.actions().size(), 1u);
}

TEST_F(InpostPublish, SearchStopsAfterTwentyFullPages) {
  // 20 pages of 30 are 600 offers, so with 700 listed each page is full and the search can end
  // only at its bound, not at a short page.
  publish.seed_listing(kOrg, 700);
  publish.script_create({fakes::InpostCreateStep{.names_offer = false}});
  // The created offer is listed after the 600 others: beyond the bound.
  const std::int64_t id = new_draft();
  auto pushed = push(id);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().notice, "err_offer_create_unresolved_inpost_merchant");
  EXPECT_EQ(publish.listing_offsets().size(), 20u);
  // The twentieth page starts at 19 x 30 = 570.
  EXPECT_EQ(publish.listing_offsets().back(), "570");
  // The search gave up without an answer, so the create stays in the journal and is not taken as
  // failed.
  EXPECT_EQ(journal(id), "ACCEPTED KUB-1");
}

}  // namespace
}  // namespace kx::inpost_merchant
