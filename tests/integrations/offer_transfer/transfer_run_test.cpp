// The offer transfer: the options arithmetic, and whole runs against a
// stand-in offer editor (drafts and saves on the real register, image
// uploads recorded) with source images served by a loopback host.
#include "integrations/offer_transfer/transfer_run.h"

#include <set>

#include "domain/offers/offer_category_map.h"
#include "domain/offers/offer_publish_records.h"
#include "fakes/loopback_server.h"
#include "fakes/manual_clock.h"
#include "integrations/offer_transfer/transfer_fixture.h"
#include "support/log.h"
#include "support/settings.h"

namespace kx::offer_transfer::testing {
namespace {

using Json = nlohmann::json;
using Kind = OfferDescriptionPart::Kind;

// The offer editor the transfer is wired to, played on the register itself:
// a draft is a new DRAFT offer with a small platform document, a save
// stores the edited document as the pending one at the expected revision,
// an upload answers a new address on the platform.
class StandInEditor {
 public:
  // `database` is the fixture's handle, opened in its SetUp.
  explicit StandInEditor(const std::shared_ptr<Database>& database) : database_(database) {}

  std::set<std::string> unknown_accounts;  // their draft creation fails
  // Makes the save fail for each of the three platforms before the register is touched, so the
  // draft made earlier stays as it was.
  bool refuse_saves = false;
  std::vector<std::string> uploaded;  // "platform id bytes content-type", in order

  OfferTransferEditor editor() {
    OfferTransferEditor editor;
    editor.create_draft = [this](std::string_view platform, std::string_view account) -> Result<std::int64_t> {
      // The account is checked before anything is written, so a refused account leaves no draft
      // row behind.
      if (unknown_accounts.contains(std::string(account)))
        return fail(AppError::integration("inpost_merchant.offer.draft.account", "unknown InPost Merchant account"));
      return create_draft(platform, account);
    };
    // Reads from the register with the fixed owner and ignores the platform, so the transfer gets
    // back the draft's own document and, after a save, the pending one.
    editor.load_details = [this](std::string_view, std::int64_t id) -> Result<offers::OfferEditorContext> {
      auto locked = database_->lock();
      return offers::offer_details_payloads_load(locked.connection, kOwner, id);
    };
    // The save succeeds only at the revision the caller has loaded, and raises it by one. A draft
    // loaded at revision 1 is stored as revision 2; a second save that still names 1 would change
    // no row.
    auto save = [this](const Json& payload, std::int64_t id, std::int64_t revision) -> Status {
      if (refuse_saves) return fail(AppError::offer("offer.details.invalid", "offer draft is incomplete"));
      auto locked = database_->lock();
      auto changed = db_execute(locked.connection,
                                "UPDATE offers SET pending_payload_json=?3, revision=revision+1, sync_status='PENDING' "
                                "WHERE id=?1 AND revision=?2",
                                id, revision, payload.dump());
      // The statement itself succeeds when no row matches, so the number of changed rows has to be
      // checked to notice a stale revision.
      if (!changed || *changed != 1)
        return fail(AppError::offer("offer.details.revision_conflict", "offer changed while it was being edited"));
      return {};
    };
    // One lambda serves the three platforms. It stores the document exactly as handed over, so the
    // tests see what the transfer built and not what a platform's own save would make of it.
    editor.save_allegro = save;
    editor.save_erli = save;
    editor.save_inpost_merchant = save;
    // The Allegro adapter has no file name parameter, unlike the InPost one, so its record
    // consists of four words and not five.
    editor.upload_allegro = [this](std::int64_t id, std::string_view bytes, std::string_view type) {
      return upload("allegro", id, bytes, "", type);
    };
    editor.upload_inpost_merchant = [this](std::int64_t id, std::string_view bytes, std::string_view name,
                                           std::string_view type) {
      return upload("inpost_merchant", id, bytes, name, type);
    };
    // The source images are served from a loopback address, which this setting allows. The
    // fetching itself is the real one, so status and address checks apply as in the program.
    const ImageFetchPolicy policy =
        image_fetch_policy(AppSettings::from_environment({{"KARTONIX_TEST_IMAGE_FETCH_ALLOW_LOOPBACK", "1"}}));
    // The policy is captured by value because the local one is gone once editor() returns.
    editor.fetch_image = [policy](std::string_view address) { return offer_image_fetch(address, policy); };
    return editor;
  }

 private:
  // Makes the draft in two steps, the record and then its source document, under one lock. Only
  // the source document is set; the pending one appears with the first save, which is how tests
  // tell a saved copy from a bare draft.
  Result<std::int64_t> create_draft(std::string_view platform, std::string_view account) {
    offers::OfferModel model;
    model.owner = kOwner;
    model.source_platform = std::string(platform);
    model.account_name = std::string(account);
    model.marketplace = std::string(platform);
    model.title = "Nowa oferta";
    model.sku = "DRAFT";
    model.condition_code = "NEW";
    model.tax_rate = "23";
    // Platforms other than the first two get the Erli form. The members with values, such as the
    // language and the status, let tests check that the transfer edits the draft's document and
    // does not replace it.
    const Json document = platform == "allegro"           ? Json::parse(R"({"name":"","language":"pl-PL"})")
                          : platform == "inpost_merchant" ? Json::parse(R"({"product":{"name":""},"status":"DRAFT"})")
                                                          : Json::parse(R"({"name":"","status":"inactive"})");
    auto locked = database_->lock();
    const std::int64_t id =
        TRY(offers::offer_repo_save(locked.connection, std::nullopt, std::nullopt, model, march_first()));
    TRY(db_result(
        db_execute(locked.connection, "UPDATE offers SET source_payload_json=?2 WHERE id=?1", id, document.dump()),
        "test.draft"));
    return id;
  }

  Result<std::string> upload(std::string_view platform, std::int64_t id, std::string_view bytes, std::string_view name,
                             std::string_view type) {
    uploaded.push_back(std::string(platform) + " " + std::to_string(id) + " " + std::string(bytes) + " " +
                       std::string(name) + (name.empty() ? "" : " ") + std::string(type));
    return "https://" + std::string(platform) + ".fake/img/" + std::to_string(uploaded.size());
  }

  const std::shared_ptr<Database>& database_;
};

// Sets only the content type and the body; the other members of the reply, the status among them,
// keep their defaults.
fakes::FakeReply image(std::string type, std::string body) {
  fakes::FakeReply reply;
  reply.content_type = std::move(type);
  reply.body = std::move(body);
  return reply;
}

class TransferRun : public TransferFixture {
 protected:
  void SetUp() override {
    TransferFixture::SetUp();
    // The bodies are short words instead of real images, so that an upload record names the
    // picture it came from.
    images.reply("GET", "/1.jpg", image("image/jpeg", "one"));
    images.reply("GET", "/2.png", image("image/png", "two"));
    images.reply("GET", "/desc.gif", image("image/gif", "desc"));
    images.reply("GET", "/broken.jpg", fakes::FakeReply{404, {}, "", "text/plain"});
  }

  std::string image_url(std::string_view path) const { return images.base_url() + std::string(path); }

  // An Allegro offer of category 257: two list images and one description image.
  std::int64_t allegro_source(std::vector<std::string> list = {}) {
    // An empty list stands for the default pair, so a source without list images cannot be made
    // through this helper.
    if (list.empty()) list = {image_url("/1.jpg"), image_url("/2.png")};
    Json document = Json::parse(R"({
      "name": "Kubek ceramiczny",
      "category": {"id": "257"},
      "external": {"id": "KUB-1"},
      "productSet": [{"product": {"parameters": [{"name": "EAN", "values": ["5901234123457"]},
                                                  {"name": "Marka", "values": ["Kartonix"]}]},
                      "safetyInformation": {"description": "Nie dla dzieci"}}],
      "sellingMode": {"price": {"amount": "19.99", "currency": "PLN"}},
      "stock": {"available": 7, "unit": "UNIT"},
      "taxSettings": {"rates": [{"countryCode": "PL", "rate": "23.00"}]},
      "delivery": {"handlingTime": "PT48H"}
    })");
    document["images"] = list;
    // The braces make a single section with two items, a text and an image. The image address
    // depends on the running server, so it cannot be part of the literal above.
    document["description"]["sections"] = Json::array(
        {{{"items",
           {{{"type", "TEXT"}, {"content", "<p>Opis</p>"}}, {{"type", "IMAGE"}, {"url", image_url("/desc.gif")}}}}}});
    return add_offer("allegro", "sklep", document);
  }

  TransferOfferInput input(std::int64_t source, std::string platform, std::vector<std::string> accounts,
                           TransferImageMode images_mode = TransferImageMode::CopyUrls) {
    TransferOfferInput input;
    input.source_id = source;
    input.target_platform = std::move(platform);
    input.target_accounts = std::move(accounts);
    input.options.description = TransferDescriptionMode::Full;
    input.options.images = images_mode;
    // The markup turns the source price of 19.99 into 26.65, a value that shows in the copy
    // whether the option was applied. Options not set here keep their defaults.
    input.options.price_markup_percent = 33.3;
    return input;
  }

  Result<OfferTransferResult> run(const TransferOfferInput& input) {
    const OfferTransferEditor wired = editor.editor();
    return offer_transfer_run(*database, wired, input, clock);
  }

  // The pending document the copy was saved with.
  Json saved(std::int64_t id) {
    return Json::parse(text("SELECT pending_payload_json FROM offers WHERE id = " + std::to_string(id)));
  }
  std::vector<std::string> queue(std::int64_t id) {
    auto locked = database->lock();
    auto urls = offers::offer_pending_images_list(locked.connection, kOwner, id);
    // A failed query is noted as a test failure and then read as an empty queue, so a check for an
    // empty queue cannot pass unnoticed on an error.
    EXPECT_TRUE(urls) << urls.error().debug();
    return urls.value_or(std::vector<std::string>{});
  }
  std::int64_t offers_count() { return count("SELECT COUNT(*) FROM offers"); }

  fakes::LoopbackServer images;
  StandInEditor editor{database};
  fakes::ManualClock clock;  // 2026-03-01T10:00:00Z
};

TEST(TransferOptionsApplyTest, PriceArithmetic) {
  // The markup is a percentage added to the price: 10.00 with 15 is 10.00 × 1.15 = 11.50. With
  // -250 the factor would be -1.5, so it is held at 0 and the price cannot turn negative. Without
  // copy_price the result is 0 whatever the markup.
  struct Case {
    double price;
    bool copy_price;
    double markup;
    double expected;
  } cases[] = {
      {19.99, true, 33.3, 26.65},                                                       // 26.64667 rounded
      {10.00, true, 15, 11.50},       {9.99, true, 10, 10.99},                          // 10.989
      {19.99, true, 0, 19.99},        {19.99, true, -100, 0},  {19.99, true, -250, 0},  // a factor below 0 counts as 0
      {19.99, true, std::nan(""), 0}, {19.99, false, 50, 0},   {0.005, true, 0, 0.01},  // halves away from zero
  };
  for (const auto& c : cases) {
    OfferTransferFields fields;
    fields.price = c.price;
    TransferOptions options;
    options.copy_price = c.copy_price;
    options.price_markup_percent = c.markup;
    // Doubles are compared exactly on purpose: the rounding has to give the same number as the
    // two-digit literal.
    EXPECT_EQ(offer_transfer_apply_options(fields, options).price, c.expected) << c.price << " " << c.markup;
  }
}

TEST(TransferOptionsApplyTest, DescriptionImagesQuantityAndSwitches) {
  OfferTransferFields fields;
  fields.description_parts = {{Kind::Markup, "<p>a</p>"}, {Kind::Image, "https://i/x.jpg"}, {Kind::Markup, "<p>b</p>"}};
  fields.images = {"https://i/1.jpg"};
  fields.quantity = 9;
  fields.tax_rate = "23";
  fields.handling_days = 2;
  fields.gpsr = OfferTransferGpsr{"s", std::nullopt, std::nullopt, std::nullopt};
  // The text parts keep their order when the image between them is taken out, and they are not
  // merged into one.
  const std::vector<OfferDescriptionPart> text_only = {{Kind::Markup, "<p>a</p>"}, {Kind::Markup, "<p>b</p>"}};

  // Default options leave the description and the quantity as they are, which makes them the
  // baseline for the cases below.
  TransferOptions full;
  EXPECT_EQ(offer_transfer_apply_options(fields, full).description_parts, fields.description_parts);
  EXPECT_EQ(offer_transfer_apply_options(fields, full).quantity, 9);
  TransferOptions text;
  text.description = TransferDescriptionMode::TextOnly;
  EXPECT_EQ(offer_transfer_apply_options(fields, text).description_parts, text_only);
  // TEXT_ONLY concerns the images inside the description; the offer's own image list stays.
  EXPECT_EQ(offer_transfer_apply_options(fields, text).images, fields.images);
  TransferOptions no_images;  // FULL, but images NONE drops the image parts too
  no_images.images = TransferImageMode::None;
  EXPECT_EQ(offer_transfer_apply_options(fields, no_images).description_parts, text_only);
  EXPECT_TRUE(offer_transfer_apply_options(fields, no_images).images.empty());
  TransferOptions none;
  none.description = TransferDescriptionMode::None;
  EXPECT_TRUE(offer_transfer_apply_options(fields, none).description_parts.empty());

  // The source has 9 pieces. An override of 0 is a real value and does not fall back to 9, while a
  // negative one is raised to 0.
  for (auto [override_value, expected] : {std::pair<std::int64_t, std::int64_t>{-5, 0}, {0, 0}, {12, 12}}) {
    TransferOptions options;
    options.quantity_override = override_value;
    EXPECT_EQ(offer_transfer_apply_options(fields, options).quantity, expected) << override_value;
  }

  // A switch that is off clears the field to "not given", so that the document builders have
  // nothing to write for it.
  TransferOptions dropped;
  dropped.copy_tax_rate = false;
  dropped.copy_handling_time = false;
  dropped.copy_safety = false;
  const OfferTransferFields stripped = offer_transfer_apply_options(fields, dropped);
  EXPECT_EQ(stripped.tax_rate, std::nullopt);
  EXPECT_EQ(stripped.handling_days, std::nullopt);
  EXPECT_EQ(stripped.gpsr, std::nullopt);
  // The source fields are still complete after the stripped result was made: the options work on a
  // copy, so one source can serve several calls.
  EXPECT_EQ(offer_transfer_apply_options(fields, full).tax_rate, "23");
}

TEST_F(TransferRun, AllegroToErliKeepsTheAddressesOneCopyPerAccount) {
  const auto source = allegro_source();
  auto result = run(input(source, "erli", {"erli-a", "erli-b", "erli-a"}, TransferImageMode::UploadCopies));
  ASSERT_TRUE(result) << result.error().debug();
  // The size is asserted before the elements are used, since an index past the end would be
  // undefined behaviour.
  ASSERT_EQ(result->created.size(), 3u);  // the account named twice gives two copies
  EXPECT_EQ(result->created[0].account_name, "erli-a");
  EXPECT_EQ(result->created[2].account_name, "erli-a");
  EXPECT_NE(result->created[0].offer_id, result->created[2].offer_id);
  EXPECT_TRUE(result->failed.empty());
  EXPECT_EQ(result->uploaded_images, 0u);  // Erli takes addresses: nothing uploaded, even for UPLOAD_COPIES
  EXPECT_EQ(result->queued_images, 0u);
  EXPECT_TRUE(editor.uploaded.empty());
  // The image host saw no request at all, so the addresses were passed on without being fetched
  // first.
  EXPECT_TRUE(images.requests().empty());

  const Json copy = saved(result->created[0].offer_id);
  EXPECT_EQ(copy["name"], "Kubek ceramiczny");
  EXPECT_EQ(copy["status"], "inactive");  // the draft's own members stay
  // Erli's document holds the price as a whole number of hundredths: 26.65 × 100 = 2665.
  EXPECT_EQ(copy["price"], 2665);         // 19.99 with 33.3 % is 26.65
  EXPECT_EQ(copy["stock"], 7);
  EXPECT_EQ(copy["ean"], "5901234123457");
  EXPECT_EQ(copy["images"], Json::array({{{"url", image_url("/1.jpg")}}, {{"url", image_url("/2.png")}}}));
  // The source's PT48H arrives as a period of 2 days.
  EXPECT_EQ(copy["dispatchTime"], Json::parse(R"({"unit":"day","period":2})"));
  // The Allegro category 257 means nothing on the target, so it must not be carried over without a
  // mapping.
  EXPECT_FALSE(copy.contains("category"));
  // The reply's details are the first copy's, as loaded after its save.
  EXPECT_EQ(result->details.offer.id, result->created[0].offer_id);
  EXPECT_EQ(result->details.editable_payload, copy);
  EXPECT_EQ(result->details.offer.revision, 2);
  // No category was chosen and none remembered: nothing is written.
  EXPECT_EQ(count("SELECT COUNT(*) FROM offer_category_map"), 0);
}

TEST_F(TransferRun, InpostTargetQueuesImagesAndUsesTheRememberedCategory) {
  std::vector<std::string> many;
  // Nothing serves these addresses. That does no harm here, because the transfer only queues them
  // as text. There are 25 so that the target's limit of 20 comes into play.
  for (int i = 0; i < 25; ++i) many.push_back("https://img.example/" + std::to_string(i) + ".jpg");
  const auto source = allegro_source(many);
  {
    auto locked = database->lock();
    // The mapping is dated a day back, so that the renewed time checked at the end cannot be the
    // old one.
    ASSERT_TRUE(offers::offer_category_map_upsert(locked.connection, kOwner, "allegro", "257", "inpost_merchant", "C-9",
                                                  march_first() - std::chrono::hours(24)));
  }
  clock.advance(std::chrono::hours(2));
  // The failing account stands in the middle of the list, which shows that the run goes on to the
  // account after it.
  editor.unknown_accounts = {"org-gone"};
  auto result = run(input(source, "inpost_merchant", {"org-1", "org-gone", "org-2"}));
  ASSERT_TRUE(result) << result.error().debug();
  ASSERT_EQ(result->created.size(), 2u);
  EXPECT_EQ(result->created[1].account_name, "org-2");
  ASSERT_EQ(result->failed.size(), 1u);
  EXPECT_EQ(result->failed[0], (TransferFailed{"org-gone", "i18n:err_integration_operation"}));
  EXPECT_EQ(result->queued_images, 40u);  // 20 per created copy; COPY_URLS queues on InPost
  EXPECT_EQ(result->uploaded_images, 0u);

  const std::int64_t first = result->created[0].offer_id;
  const auto queued = queue(first);
  // The first 20 addresses are kept in their order and the last five are left out. Positions count
  // from 0, so the highest is 19.
  ASSERT_EQ(queued.size(), 20u);
  EXPECT_EQ(queued.front(), many[0]);
  EXPECT_EQ(queued.back(), many[19]);
  EXPECT_EQ(count("SELECT MAX(position) FROM offer_pending_images WHERE offer_id = " + std::to_string(first)), 19);
  const Json copy = saved(first);
  EXPECT_EQ(copy["images"], Json::array());  // the images wait for publishing
  EXPECT_EQ(copy["product"]["categoryId"], "C-9");
  EXPECT_EQ(copy["product"]["brand"], "Kartonix");
  // In this document the amount is a number, where Allegro's holds a text and Erli's a count of
  // hundredths.
  EXPECT_EQ(copy["price"]["grossPrice"]["amount"], 26.65);
  EXPECT_EQ(copy["status"], "DRAFT");
  // The description image keeps its address in the HTML.
  EXPECT_NE(copy["product"]["description"].get<std::string>().find("/desc.gif"), std::string::npos);
  // The category found in the memory is written back, its time renewed.
  EXPECT_EQ(text("SELECT target_category_id || ' ' || updated_at FROM offer_category_map"),
            "C-9 2026-03-01T12:00:00+00:00");
}

TEST_F(TransferRun, AllegroUploadCopiesFetchesEachDistinctImageOnce) {
  // The list mixes one address given twice, one answered with 404 and one with a scheme other than
  // HTTP, between two images that work.
  const auto source = allegro_source({image_url("/1.jpg"), image_url("/broken.jpg"), image_url("/2.png"),
                                      image_url("/1.jpg"), "ftp://img.example/x.jpg"});
  TransferOfferInput asked = input(source, "allegro", {"sklep-2"}, TransferImageMode::UploadCopies);
  // The blanks are there to be trimmed; the document and the memory below must both hold 300.
  asked.options.category_id = "  300 ";
  // The log is cleared so that the count of dropped images further down covers this run alone.
  dev_log_clear();
  auto result = run(asked);
  ASSERT_TRUE(result) << result.error().debug();
  ASSERT_EQ(result->created.size(), 1u);
  const std::int64_t copy_id = result->created[0].offer_id;
  // 1.jpg, 2.png and the description's desc.gif; broken.jpg and the ftp address are dropped.
  EXPECT_EQ(result->uploaded_images, 3u);
  // The list images are uploaded before the one in the description, in the order of the source,
  // and each upload names the copy's id, so the draft has to exist first.
  EXPECT_EQ(editor.uploaded, (std::vector<std::string>{"allegro " + std::to_string(copy_id) + " one image/jpeg",
                                                       "allegro " + std::to_string(copy_id) + " two image/png",
                                                       "allegro " + std::to_string(copy_id) + " desc image/gif"}));
  EXPECT_EQ(images.requests_to("GET", "/1.jpg").size(), 1u);
  const Json copy = saved(copy_id);
  // The list keeps its order and its duplicate: 1.jpg is upload 1, 2.png upload 2, and the second
  // 1.jpg uses the address of upload 1 again. The two dropped images leave no gap.
  EXPECT_EQ(copy["images"], Json::parse(R"(["https://allegro.fake/img/1","https://allegro.fake/img/2",
                                            "https://allegro.fake/img/1"])"));
  // The source had text and image in one section; in the copy the image stands in a second section
  // of its own. It was the third upload.
  EXPECT_EQ(copy["description"]["sections"][1]["items"][0]["url"], "https://allegro.fake/img/3");
  EXPECT_EQ(copy["category"]["id"], "300");
  // The category is written in two places of the Allegro document, and the two have to agree.
  EXPECT_EQ(copy["productSet"][0]["product"]["category"]["id"], "300");
  EXPECT_EQ(copy["sellingMode"]["price"]["amount"], "26.65");
  EXPECT_EQ(copy["taxSettings"]["rates"][0]["rate"], "23.00");
  EXPECT_EQ(copy["language"], "pl-PL");
  // The chosen category is remembered under the source's 257, so a later transfer between the same
  // platforms can suggest it.
  EXPECT_EQ(text("SELECT source_platform || ' ' || source_category_id || ' ' || target_platform || ' ' || "
                 "target_category_id FROM offer_category_map"),
            "allegro 257 allegro 300");
  // Each dropped image is logged; the copy itself does not fail.
  int dropped = 0;
  for (const auto& entry : dev_log_newest(200))
    if (entry.target == "offers.transfer" && entry.message.starts_with("image_copy_failed url=")) ++dropped;
  // One entry for the 404 answer and one for the ftp address; the duplicate of 1.jpg is no
  // failure.
  EXPECT_EQ(dropped, 2);
  // Allegro images go into the document at once, so nothing is left waiting for publishing.
  EXPECT_TRUE(queue(copy_id).empty());
}

TEST_F(TransferRun, AnEmptyCategoryCountsAsGiven) {
  const auto source = allegro_source();
  {
    // The mapping to 111 is stored first, so that a copy without a category proves the memory was
    // not asked.
    auto locked = database->lock();
    ASSERT_TRUE(offers::offer_category_map_upsert(locked.connection, kOwner, "allegro", "257", "allegro", "111",
                                                  march_first()));
  }
  TransferOfferInput asked = input(source, "allegro", {"sklep-2"});
  // The option is set here, unlike in the second run below, where it is absent. A set option
  // stands above the memory even if it names no category.
  asked.options.category_id = "";
  auto result = run(asked);
  ASSERT_TRUE(result) << result.error().debug();
  EXPECT_FALSE(saved(result->created[0].offer_id).contains("category"));
  // The remembered row is neither renewed nor overwritten, so the next transfer can still use it.
  EXPECT_EQ(text("SELECT updated_at FROM offer_category_map"), "2026-03-01T10:00:00+00:00");  // untouched
  // Without the option the memory gives 111 and COPY_URLS keeps the source addresses.
  auto remembered = run(input(source, "allegro", {"sklep-2"}));
  ASSERT_TRUE(remembered) << remembered.error().debug();
  const Json copy = saved(remembered->created[0].offer_id);
  // Finding 111 also confirms that the mapping was usable in the first run and was passed over
  // only because of the option.
  EXPECT_EQ(copy["category"]["id"], "111");
  EXPECT_EQ(copy["images"], Json::array({image_url("/1.jpg"), image_url("/2.png")}));
}

TEST_F(TransferRun, AFailedCopyKeepsWhatItMadeAndAddsNoCounts) {
  const auto source = allegro_source();
  // Drafts can still be made, but none of them can be saved, so both accounts fail at the last
  // step.
  editor.refuse_saves = true;
  const auto before = offers_count();
  auto result = run(input(source, "inpost_merchant", {"org-1", "org-2"}));
  // A run that creates no copy is an error as a whole. With at least one copy, the failed accounts
  // would be listed in a successful result instead.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().key, AppErrorKey::Offer);
  EXPECT_EQ(result.error().event, "offer.transfer.failed");
  EXPECT_EQ(result.error().detail, "i18n:err_offer_operation");      // the first failure's interface text
  // Nothing is rolled back: each account leaves its draft.
  EXPECT_EQ(offers_count(), before + 2);                             // the drafts stay
  // Two images for each of two drafts. The queue is filled before the save, so the rows exist
  // although the save failed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM offer_pending_images"), 4);  // and their queued images
}

TEST_F(TransferRun, FailuresBeforeAnyCopy) {
  const auto source = allegro_source();
  const auto never_loaded = add_offer("allegro", "sklep", std::nullopt);
  // Taken after both source offers are stored, so the comparison at the end counts only drafts.
  const auto before = offers_count();

  auto empty = run(input(source, "erli", {}));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().key, AppErrorKey::Offer);
  EXPECT_EQ(empty.error().detail, "no target account selected");

  // The detail repeats the name as it was given, capital letter included.
  auto capitalised = run(input(source, "Allegro", {"sklep"}));
  ASSERT_FALSE(capitalised);
  EXPECT_EQ(capitalised.error().key, AppErrorKey::Integration);
  EXPECT_EQ(capitalised.error().detail, "offer transfer is not supported for platform Allegro");

  auto not_loaded = run(input(never_loaded, "erli", {"erli-a"}));
  ASSERT_FALSE(not_loaded);
  EXPECT_EQ(not_loaded.error().detail, "marketplace offer details have not been loaded");
  // These three checks come before the first draft; otherwise a refused request would leave rows
  // behind in the register.
  EXPECT_EQ(offers_count(), before);  // no draft was made
}

TEST_F(TransferRun, UnwiredAdaptersFailTheCopyByName) {
  const auto source = allegro_source();
  // An editor with no adapter set. The transfer has to notice this itself and report it as a
  // failure of the account.
  OfferTransferEditor unwired;
  dev_log_clear();
  auto result = offer_transfer_run(*database, unwired, input(source, "erli", {"erli-a"}), clock);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().detail, "i18n:err_integration_operation");
  bool logged = false;
  // The result carries only the interface text, so the log is the one place where the missing
  // adapter and its platform are named. The message is compared whole, with account and target.
  for (const auto& entry : dev_log_newest(50))
    logged = logged || entry.message ==
                           "account_failed account=erli-a target=erli detail=no offer create adapter "
                           "for platform erli";
  EXPECT_TRUE(logged);
}

TEST_F(TransferRun, ResultJson) {
  const auto source = allegro_source();
  // One account works and one fails, so that both lists in the reply have an element to show.
  editor.unknown_accounts = {"gone"};
  auto result = run(input(source, "erli", {"erli-a", "gone"}));
  ASSERT_TRUE(result) << result.error().debug();
  kx::json::ReplyWriter out;
  write_offer_transfer_result_json(*result, out);
  // The expected text stops inside the details, whose content depends on the offer. The part
  // before it is compared as text to fix the order of the members; the details are checked through
  // the parsed document below.
  const std::string expected_start = R"({"created":[{"offerId":)" + std::to_string(result->created[0].offer_id) +
                                     R"(,"accountName":"erli-a"}],"failed":[{"accountName":"gone","detail":)"
                                     R"("i18n:err_integration_operation"}],"uploadedImages":0,"queuedImages":0,)"
                                     R"("details":{"offer":{)";
  EXPECT_TRUE(out.text().starts_with(expected_start)) << out.text();
  const Json parsed = Json::parse(out.text());
  EXPECT_EQ(parsed["details"]["editablePayload"]["price"], 2665);
  EXPECT_TRUE(parsed["details"].contains("sourcePayload"));
}

TEST_F(TransferRun, TheCommandReadsItsInputAndReplies) {
  const auto source = allegro_source();
  // Through the router: the argument record, then the run (with no account
  // to copy to, so the reply does not depend on the editor's wiring).
  const Json accepted = {{"input",
                          {{"sourceId", source},
                           {"targetPlatform", "erli"},
                           {"targetAccounts", Json::array()},
                           {"options", {{"description", "FULL"}, {"images", "COPY_URLS"}}}}}};
  // This failure comes from the run, which refuses the empty account list, so it shows that the
  // argument was read. A reading error would name the field in its text, as in the last case.
  EXPECT_EQ(call("transfer_offer_to_platform", accepted), CommandReply::failure("i18n:err_offer_operation"));
  // The same request by position. The options need their nine elements here, because the array
  // form has no default for the quantity override.
  const Json as_array = {
      {"input", {source, "erli", Json::array(), {"FULL", "NONE", true, 0, nullptr, true, true, true, nullptr}}}};
  EXPECT_EQ(call("transfer_offer_to_platform", as_array), CommandReply::failure("i18n:err_offer_operation"));
  Json missing = accepted;
  missing["input"].erase("targetAccounts");
  const CommandReply refused = call("transfer_offer_to_platform", missing);
  EXPECT_FALSE(refused.ok);
  // The reader's message reaches the caller inside the reply. The body is only searched for it, so
  // the words around it may change.
  EXPECT_NE(refused.body.find("missing field `targetAccounts`"), std::string::npos) << refused.body;
}

}  // namespace
}  // namespace kx::offer_transfer::testing
