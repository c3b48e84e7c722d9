// The Erli offer mapping: a product document read into the local offer,
// the create and update bodies (5 and 5.0 kept apart), the image helpers
// and the two guards.

#include "integrations/erli/offers.h"

#include <gtest/gtest.h>

namespace kx::erli {
namespace {

using Json = nlohmann::json;
using offers::OfferStatus;

// A price of 1999 is in hundredths, so it becomes 19.99, and the numeric id 12 becomes the text
// "12". The name is trimmed. The blank sku is replaced by one built from the id, while the
// negative stock passes through as it is, so a caller can't assume the model's quantity is valid.
TEST(ErliOfferModel, ReadsTheProductFields) {
  const Json product = Json::parse(R"({"externalId": 12, "name": "  Kubek  ", "price": 1999, "stock": -3,
    "sku": " ", "ean": "5901234123457", "status": "active",
    "description": {"sections": [{"items": [{"type": "TEXT", "content": "<p>Hello <b>world</b></p>"},
                                            {"type": "IMAGE", "content": "x"}]},
                                 {"items": [{"type": "TEXT", "content": "<i>again</i>"}]}]},
    "images": [{"url": "https://img/1.jpg"}]})");
  // The mapping returns an empty result when it can't build an offer, so the assertion after this
  // call has to stop the test before the fields are read through the pointer syntax.
  auto model = erli_offer_to_model("owner-a", "shop", product);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->owner, "owner-a");
  EXPECT_EQ(model->account_name, "shop");
  EXPECT_EQ(model->source_platform, "erli");
  EXPECT_EQ(model->marketplace, "erli");
  EXPECT_EQ(model->external_offer_id, "12");
  EXPECT_EQ(model->title, "Kubek");
  EXPECT_DOUBLE_EQ(model->price_amount, 19.99);
  EXPECT_EQ(model->available_quantity, -3);  // refused later by the offer check
  // The sku " " counts as missing once trimmed, so "ERLI-" plus the external id takes its place. A
  // sku with some text in it is kept with its spaces, as the " s " case further down shows.
  EXPECT_EQ(model->sku, "ERLI-12");
  EXPECT_EQ(model->ean, "5901234123457");
  EXPECT_EQ(model->status, OfferStatus::Active);
  // Tags are removed from each TEXT item and the two sections are joined by a line break. The
  // IMAGE item adds nothing, or its content "x" would show up between them.
  EXPECT_EQ(model->description, "Hello world\nagain");
  EXPECT_EQ(model->primary_image_url, "https://img/1.jpg");
  // The product names no currency, tax rate or condition, so these three are the mapping's fixed
  // defaults. Category and brand have no default and stay empty.
  EXPECT_EQ(model->currency, "PLN");
  EXPECT_EQ(model->tax_rate, "UNKNOWN");
  EXPECT_EQ(model->condition_code, "NEW");
  EXPECT_EQ(model->sync_status, offers::OfferSyncStatus::Synced);
  EXPECT_FALSE(model->category);
  EXPECT_FALSE(model->brand);
}

// Each row changes a few members of a small product and lists the outcome in the order of the
// fields below. The expected stock and price are 0 wherever the product gives none.
TEST(ErliOfferModel, FieldCases) {
  struct Case {
    const char* product;
    double price;
    std::int64_t stock;
    std::optional<std::string> ean;
    OfferStatus status;
    // An empty optional here means the model must hold no description at all, which differs from
    // holding an empty text.
    std::optional<std::string> description;
    std::string sku;
  } cases[] = {
      // a floating-point price or stock gives 0; a negative price is limited at 0
      {R"({"externalId":"AB1","name":"n","price":19.99,"stock":2.0})", 0, 0, std::nullopt, OfferStatus::Error,
       std::nullopt, "ERLI-AB1"},
      {R"({"externalId":"AB1","name":"n","price":-5,"status":"inactive","sku":" s "})", 0, 0, std::nullopt,
       OfferStatus::Paused, std::nullopt, " s "},
      // beyond the signed 64-bit range: 0
      {R"({"externalId":"AB1","name":"n","price":18446744073709551615,"stock":18446744073709551615})", 0, 0,
       std::nullopt, OfferStatus::Error, std::nullopt, "ERLI-AB1"},
      // an EAN of 11 digits, or with a letter, is none; 8 digits is one
      {R"({"externalId":"AB1","name":"n","ean":"12345678901"})", 0, 0, std::nullopt, OfferStatus::Error, std::nullopt,
       "ERLI-AB1"},
      {R"({"externalId":"AB1","name":"n","ean":"590123412345A"})", 0, 0, std::nullopt, OfferStatus::Error, std::nullopt,
       "ERLI-AB1"},
      {R"({"externalId":"AB1","name":"n","ean":"12345678","status":"ACTIVE"})", 0, 0, "12345678", OfferStatus::Error,
       std::nullopt, "ERLI-AB1"},
      // a description made only of tags is none; a text one is stripped
      {R"({"externalId":"AB1","name":"n","description":"<p><br></p>"})", 0, 0, std::nullopt, OfferStatus::Error,
       std::nullopt, "ERLI-AB1"},
      {R"({"externalId":"AB1","name":"n","description":"a<br>b  \n c>d"})", 0, 0, std::nullopt, OfferStatus::Error,
       "a b c d", "ERLI-AB1"},
  };
  for (const auto& c : cases) {
    auto model = erli_offer_to_model("o", "a", Json::parse(c.product));
    ASSERT_TRUE(model) << c.product;
    EXPECT_DOUBLE_EQ(model->price_amount, c.price) << c.product;
    EXPECT_EQ(model->available_quantity, c.stock) << c.product;
    EXPECT_EQ(model->ean, c.ean) << c.product;
    // The status words are compared exactly: "inactive" gives Paused, but a missing status and the
    // upper-case "ACTIVE" both give Error.
    EXPECT_EQ(model->status, c.status) << c.product;
    // In a plain text description each tag and each run of white space ends up as one space, and
    // so does a stray ">". That turns "a<br>b  \n c>d" into "a b c d".
    EXPECT_EQ(model->description, c.description) << c.product;
    EXPECT_EQ(model->sku, c.sku) << c.product;
  }
}

// A model needs a name with visible text and an id that is a number or a text with content. The
// rows break one condition each: blank name, empty id, boolean id, no id, numeric name, and a
// document that is no object.
TEST(ErliOfferModel, NoModelWithoutUsableIdOrName) {
  for (const char* product :
       {R"({"externalId": 12, "name": "   "})", R"({"externalId": "", "name": "n"})",
        R"({"externalId": true, "name": "n"})", R"({"name": "n"})", R"({"externalId": "x", "name": 5})", R"([1])"}) {
    EXPECT_FALSE(erli_offer_to_model("o", "a", Json::parse(product))) << product;
  }
}

// A number is written as JSON writes it, so 12 gives "12" and 1.5 gives "1.5". Spaces in a text id
// are part of the id and must survive, because the same text is used to address the product later.
TEST(ErliOfferExternalId, NumbersAsJsonWritesThemTextsUntrimmed) {
  EXPECT_EQ(erli_product_external_id(Json::parse(R"({"externalId": 12})")), "12");
  EXPECT_EQ(erli_product_external_id(Json::parse(R"({"externalId": 1.5})")), "1.5");
  EXPECT_EQ(erli_product_external_id(Json::parse(R"({"externalId": " a "})")), " a ");
  EXPECT_EQ(erli_product_external_id(Json::parse(R"({"externalId": null})")), std::nullopt);
  // A bare JSON text is not a product, even though its content looks like an id.
  EXPECT_EQ(erli_product_external_id(Json::parse(R"("12")")), std::nullopt);
}

// An array and a null payload count as an empty one, so all three calls give the same body. Ready
// and Paused both lead to "inactive"; a new offer goes live just when its status is Active.
TEST(ErliOfferCreateBody, DefaultsForAnEmptyOrNonObjectPayload) {
  const Json expected = Json::parse(R"({"images": [], "name": "Nowa oferta Erli", "price": 0, "stock": 0,
    "dispatchTime": {"period": 2, "unit": "day"}, "status": "inactive"})");
  EXPECT_EQ(erli_offer_create_body(Json::object(), OfferStatus::Ready), expected);
  EXPECT_EQ(erli_offer_create_body(Json::parse("[1, 2]"), OfferStatus::Ready), expected);
  EXPECT_EQ(erli_offer_create_body(Json(), OfferStatus::Paused), expected);
}

// A null name is kept and does not fall back to the default title, since the member is present.
// The unknown member "other" is dropped, while missing members such as the stock still get their
// defaults.
TEST(ErliOfferCreateBody, CopiesMembersKeepsNullAndBuildsImagesAndStatus) {
  const Json pending = Json::parse(R"({"name": null, "price": 500, "ean": "1", "other": 1,
    "images": ["https://a", {"url": "", "internalUrl": "https://b"}, {"internalUrl": "https://c",
    "isVariantImage": true, "isLifestyleImage": "yes"}, 7]})");
  // Four images go in and two come out. The second is dropped because its empty "url" hides the
  // usable "internalUrl", and the 7 is no image. In the third the boolean flag is copied, but
  // "yes" is not a boolean and is left out.
  const Json body = erli_offer_create_body(pending, OfferStatus::Active);
  EXPECT_EQ(body, Json::parse(R"({"name": null, "price": 500, "stock": 0, "ean": "1",
    "dispatchTime": {"period": 2, "unit": "day"}, "status": "active",
    "images": [{"url": "https://a"}, {"url": "https://c", "isVariantImage": true}]})"));
  // Written in key order.
  EXPECT_EQ(body.dump().substr(0, 30), R"({"dispatchTime":{"period":2,"u)");
}

// The patch compares each pending member with the source and sends just the differences, so an
// empty object means there is nothing to update. Images are compared by their URLs and the status
// by its Erli word.
TEST(ErliOfferPatchBody, OnlyWhatChanged) {
  // This one source serves all the rows: integer price 5, stock 3, already "active", one image.
  // Changing a value here changes what counts as a difference in each row.
  const Json source = Json::parse(R"({"name": "Old", "price": 5, "stock": 3, "status": "active",
    "images": [{"url": "https://a", "isVariantImage": false}], "dispatchTime": {"period": 2, "unit": "day"}})");
  struct Case {
    const char* pending;
    OfferStatus status;
    const char* expected;
  } cases[] = {
      // only the title changed, a READY offer sends no status
      {R"({"name": "New", "price": 5, "stock": 3})", OfferStatus::Ready, R"({"name": "New"})"},
      // 5.0 is not 5
      {R"({"name": "Old", "price": 5.0})", OfferStatus::Draft, R"({"price": 5.0})"},
      // a negative integer against a positive one, and the same object in another member order
      {R"({"stock": -3, "dispatchTime": {"unit": "day", "period": 2}})", OfferStatus::Error, R"({"stock": -3})"},
      // the status is already "active"; the images changed their flags only
      {R"({"images": [{"url": "https://a", "isVariantImage": true}]})", OfferStatus::Active, R"({})"},
      // a paused and an ended offer send "inactive"
      {R"({})", OfferStatus::Paused, R"({"status": "inactive"})"},
      {R"({})", OfferStatus::Ended, R"({"status": "inactive"})"},
      // other URLs: the pending list
      {R"({"images": ["https://b"]})", OfferStatus::Draft, R"({"images": [{"url": "https://b"}]})"},
      // URLs differ but the pending images are not an array: no images
      {R"({"images": "https://b"})", OfferStatus::Draft, R"({})"},
      // a member missing from the source is sent, null included
      {R"({"sku": null})", OfferStatus::Draft, R"({"sku": null})"},
  };
  for (const auto& c : cases) {
    const Json body = erli_offer_patch_body(source, Json::parse(c.pending), c.status);
    // The texts are compared because the JSON library's own equality treats 5 and 5.0 as the same
    // number. As text they differ, so a patch that sent 5 for 5.0 would fail here.
    EXPECT_EQ(body.dump(), Json::parse(c.expected).dump()) << c.pending;
  }
  // A source that is not an object: every pending member is sent.
  EXPECT_EQ(erli_offer_patch_body(Json(), Json::parse(R"({"name": "n"})"), OfferStatus::Active),
            Json::parse(R"({"name": "n", "status": "active"})"));
}

// The library's == converts between number kinds, so it can't tell an integer from a float. This
// comparison keeps them apart at any depth, and the patch body depends on that.
TEST(ErliOfferJsonEqual, IntegersAndFloatsApart) {
  EXPECT_FALSE(erli_json_equal(Json(5), Json(5.0)));
  EXPECT_TRUE(erli_json_equal(Json::parse("5"), Json(std::int64_t{5})));  // unsigned and signed storage
  EXPECT_TRUE(erli_json_equal(Json(2.5), Json(2.5)));
  // Converted to 64 signed bits, 18446744073709551615 has the value -1, so a comparison by plain
  // conversion would wrongly call these two equal.
  EXPECT_FALSE(erli_json_equal(Json(-1), Json::parse("18446744073709551615")));
  EXPECT_TRUE(erli_json_equal(Json::parse(R"([1, {"a": [2.0]}])"), Json::parse(R"([1, {"a": [2.0]}])")));
  EXPECT_FALSE(erli_json_equal(Json::parse(R"([1, {"a": [2.0]}])"), Json::parse(R"([1, {"a": [2]}])")));
  // The second object has one member more. Checking just the members of the first would miss it,
  // so the sizes have to count too.
  EXPECT_FALSE(erli_json_equal(Json::parse(R"({"a": 1})"), Json::parse(R"({"a": 1, "b": 2})")));
  EXPECT_FALSE(erli_json_equal(Json("1"), Json(1)));
  EXPECT_TRUE(erli_json_equal(Json(), Json()));
}

// "internalUrl" is read when "url" is missing altogether. A "url" that is present but null gives
// no address, and the text " x " keeps its spaces.
TEST(ErliOfferImages, EntryUrls) {
  EXPECT_EQ(erli_image_entry_url(Json::parse(R"({"url": null, "internalUrl": "https://b"})")), std::nullopt);
  EXPECT_EQ(erli_image_entry_url(Json::parse(R"({"internalUrl": "https://b"})")), "https://b");
  EXPECT_EQ(erli_image_entry_url(Json::parse(R"("")")), std::nullopt);
  EXPECT_EQ(erli_image_entry_url(Json::parse(R"(" x ")")), " x ");
  EXPECT_EQ(erli_image_entry_url(Json(3)), std::nullopt);
  const Json list = Json::parse(R"(["https://a", {"url": 1}, {"url": "https://c"}])");
  // The entry with a numeric URL is skipped without failing the list, and the others keep their
  // order.
  EXPECT_EQ(erli_image_urls(&list), (std::vector<std::string>{"https://a", "https://c"}));
  EXPECT_TRUE(erli_image_urls(nullptr).empty());
  // The helper takes a pointer, so the value needs a name here. A lone text is not a list and
  // yields no URLs, the same as a null pointer.
  const Json text("https://a");
  EXPECT_TRUE(erli_image_urls(&text).empty());
}

TEST(ErliOfferGuards, PlatformAndIdentity) {
  EXPECT_TRUE(erli_require_platform("erli"));
  auto refused = erli_require_platform("Erli");  // case-sensitive
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().key, AppErrorKey::Integration);
  EXPECT_EQ(refused.error().event, "erli.offer.platform");
  EXPECT_EQ(refused.error().detail, "offer does not belong to Erli");
  // An id that is present but empty passes this guard. It refuses a missing id alone, so the check
  // for empty text has to happen elsewhere.
  EXPECT_EQ(erli_offer_external_id(std::string(), "account"), "");
  // The second argument is the wording for the message: "external id" turns into "offer has no
  // external id".
  auto missing = erli_offer_external_id(std::nullopt, "external id");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().key, AppErrorKey::MarketplaceValidation);
  EXPECT_EQ(missing.error().event, "erli.offer.identity");
  EXPECT_EQ(missing.error().detail, "offer has no external id");
}

}  // namespace
}  // namespace kx::erli
