// Writing transfer fields into the target platforms' documents, and the
// lenient JSON pointer set under it.
#include "integrations/offer_transfer/transfer_writer.h"

#include <gtest/gtest.h>

#include "integrations/offer_transfer/json_pointer.h"

namespace kx::offer_transfer {
namespace {

using Json = nlohmann::json;
using Kind = OfferDescriptionPart::Kind;

// Values are picked so that each writer's conversions show: lower-case currency and unit, a price
// with one decimal, and an image address holding "&", "<" and ">". The GPSR values stand in the
// order safety text, manufacturer name, e-mail, phone, with the e-mail left absent.
OfferTransferFields sample_fields() {
  OfferTransferFields fields;
  fields.title = "Kubek";
  fields.sku = "KUB-1";
  fields.ean = "5901234123457";
  fields.brand = "Kartonix";
  fields.description_parts = {{Kind::Markup, "<p>Opis</p>"}, {Kind::Image, "https://img/d.jpg?a=1&b=<2>"}};
  fields.images = {"https://img/1.jpg", "https://img/2.png"};
  fields.price = 49.9;
  fields.currency = "pln";
  fields.quantity = 5;
  fields.unit = "szt";
  fields.tax_rate = "23";
  fields.handling_days = 2;
  fields.gpsr = OfferTransferGpsr{"Nie dla dzieci", "Kartonix sp. z o.o.", std::nullopt, "+48 600"};
  return fields;
}

TransferOptions options_with_category(std::optional<std::string> category) {
  TransferOptions options;
  options.category_id = std::move(category);
  return options;
}

// Runs the writer and unwraps its result. A failed write is recorded with EXPECT, because gtest's
// ASSERT macros cannot be used in a function that returns a value, and a null document is returned
// so that the empty result is never dereferenced.
Json write(std::string_view platform, const OfferTransferFields& fields, const TransferOptions& options = {},
           const Json& base = Json::object()) {
  auto written = offer_transfer_fields_to_payload(platform, base, fields, options);
  EXPECT_TRUE(written) << platform;
  return written ? *written : Json();
}

// The base document is merged into, not replaced: the warranty survives while "old" gives way to
// the new title. The category " 257 " is trimmed and appears twice, at the top level and inside
// the product.
TEST(TransferWriterTest, AllegroDocument) {
  const Json base = Json::parse(R"({"afterSalesServices":{"warranty":{"id":"w"}},"name":"old"})");
  const Json document = write("allegro", sample_fields(), options_with_category(" 257 "), base);
  // Comparing whole documents also catches keys that should not be there: the EAN, brand and
  // manufacturer from the sample have no place in this one. Amounts and rates are texts with two
  // decimals, so 49.9 becomes "49.90" and "23" becomes "23.00".
  EXPECT_EQ(document, Json::parse(R"({
    "afterSalesServices": {"warranty": {"id": "w"}},
    "name": "Kubek",
    "external": {"id": "KUB-1"},
    "images": ["https://img/1.jpg", "https://img/2.png"],
    "description": {"sections": [{"items": [{"type": "TEXT", "content": "<p>Opis</p>"}]},
                                 {"items": [{"type": "IMAGE", "url": "https://img/d.jpg?a=1&b=<2>"}]}]},
    "sellingMode": {"price": {"amount": "49.90", "currency": "PLN"}},
    "stock": {"available": 5, "unit": "SZT"},
    "productSet": [{"product": {"name": "Kubek", "category": {"id": "257"}},
                    "safetyInformation": {"type": "TEXT", "description": "Nie dla dzieci"}}],
    "taxSettings": {"rates": [{"countryCode": "PL", "rate": "23.00"}]},
    "delivery": {"handlingTime": "P2D"},
    "category": {"id": "257"}
  })"));
}

// The price is a whole number of hundredths, so 49.9 becomes 4990. A category is passed in but
// must not appear, and neither do the currency, unit, tax rate, brand and GPSR values.
TEST(TransferWriterTest, ErliDocument) {
  const Json document = write("erli", sample_fields(), options_with_category("257"));
  EXPECT_EQ(document, Json::parse(R"({
    "name": "Kubek", "sku": "KUB-1", "ean": "5901234123457", "price": 4990, "stock": 5,
    "images": [{"url": "https://img/1.jpg"}, {"url": "https://img/2.png"}],
    "description": {"sections": [{"items": [{"type": "TEXT", "content": "<p>Opis</p>"}]},
                                 {"items": [{"type": "IMAGE", "url": "https://img/d.jpg?a=1&b=<2>"}]}]},
    "dispatchTime": {"unit": "day", "period": 2}
  })"));
}

// The description is one HTML text here, so the image part turns into a paragraph holding its
// address, with "&" and the angle brackets escaped. The other two platforms carry that address
// unescaped in a field of its own. File names come from the last part of the image address, and
// priorities count from 1.
TEST(TransferWriterTest, InpostMerchantDocument) {
  const Json document = write("inpost_merchant", sample_fields(), options_with_category("C-9"));
  EXPECT_EQ(document, Json::parse(R"({
    "product": {"name": "Kubek", "sku": "KUB-1", "ean": "5901234123457", "brand": "Kartonix",
                "description": "<p>Opis</p><p>https://img/d.jpg?a=1&amp;b=&lt;2&gt;</p>", "categoryId": "C-9"},
    "price": {"grossPrice": {"amount": 49.9, "currency": "PLN"}, "taxRateInfo": {"taxRate": "23"}},
    "stock": {"quantity": 5, "unit": "SZT"},
    "images": [{"fileName": "1.jpg", "fileUrl": "https://img/1.jpg", "priority": 1},
               {"fileName": "2.png", "fileUrl": "https://img/2.png", "priority": 2}],
    "shippingTime": "P2D",
    "gpsr": {"safetyInformation": "Nie dla dzieci", "manufacturer": {"name": "Kartonix sp. z o.o.", "phone": "+48 600"}}
  })"));
}

// Each platform has its own bounds. Zero and negative days become PT0S for Allegro but are raised
// to one day for the other two. At the top, 90 days is cut to 60 for Allegro and to 30 for InPost,
// while Erli keeps 90. Allegro's single day is written as PT24H, not P1D.
TEST(TransferWriterTest, HandlingDaysPerPlatform) {
  struct Case {
    std::int64_t days;
    const char* allegro;
    std::int64_t erli;
    const char* inpost;
  } cases[] = {{0, "PT0S", 1, "P1D"},
               {-4, "PT0S", 1, "P1D"},
               {1, "PT24H", 1, "P1D"},
               {90, "P60D", 90, "P30D"},
               {30, "P30D", 30, "P30D"}};
  for (const auto& c : cases) {
    OfferTransferFields fields = sample_fields();
    fields.handling_days = c.days;
    EXPECT_EQ(write("allegro", fields)["delivery"]["handlingTime"], c.allegro) << c.days;
    EXPECT_EQ(write("erli", fields)["dispatchTime"]["period"], c.erli) << c.days;
    EXPECT_EQ(write("inpost_merchant", fields)["shippingTime"], c.inpost) << c.days;
  }
}

// Of 25 images Allegro takes the first 16 and the other two take 20. The title has 60 + 1 + 30 =
// 91 characters: Allegro gets just the 60 letters before the space, with no trailing blank and no
// piece of the second word, and Erli gets it whole.
TEST(TransferWriterTest, ImageLimitsAndTitleLimits) {
  OfferTransferFields fields = sample_fields();
  fields.images.clear();
  for (int i = 0; i < 25; ++i) fields.images.push_back("https://img/" + std::to_string(i) + ".jpg");
  fields.title = std::string(60, 'a') + " " + std::string(30, 'b');
  const Json allegro = write("allegro", fields);
  // This has to stop the test on a wrong size, since the next line reads index 15.
  ASSERT_EQ(allegro["images"].size(), 16u);
  EXPECT_EQ(allegro["images"][15], "https://img/15.jpg");
  EXPECT_EQ(allegro["name"], std::string(60, 'a'));
  // The title is written in two places, and both must carry the shortened form.
  EXPECT_EQ(allegro["productSet"][0]["product"]["name"], std::string(60, 'a'));
  EXPECT_EQ(write("erli", fields)["images"].size(), 20u);
  EXPECT_EQ(write("erli", fields)["name"], fields.title);
  const Json inpost = write("inpost_merchant", fields);
  ASSERT_EQ(inpost["images"].size(), 20u);
  EXPECT_EQ(inpost["images"][19]["priority"], 20);
  EXPECT_EQ(inpost["images"][0]["priority"], 1);
}

// Only the title is set. Optional values that are absent leave their keys out altogether, while
// the description, price and stock unit are still written with fallback values.
TEST(TransferWriterTest, EmptyAndAbsentValues) {
  OfferTransferFields fields;
  fields.title = "T";
  const Json allegro = write("allegro", fields, options_with_category("   "));
  EXPECT_EQ(allegro["description"]["sections"], Json::parse(R"([{"items":[{"type":"TEXT","content":"<p></p>"}]}])"));
  EXPECT_FALSE(allegro.contains("taxSettings"));
  EXPECT_FALSE(allegro.contains("delivery"));
  EXPECT_FALSE(allegro.contains("category"));  // a blank category is not written
  // With neither a category nor a safety text, the product entry holds the name and no empty
  // objects beside it.
  EXPECT_EQ(allegro["productSet"], Json::parse(R"([{"product":{"name":"T"}}])"));
  EXPECT_EQ(allegro["sellingMode"]["price"], Json::parse(R"({"amount":"0.00","currency":"PLN"})"));
  EXPECT_EQ(allegro["stock"]["unit"], "UNIT");
  const Json erli = write("erli", fields);
  EXPECT_EQ(erli["description"]["sections"][0]["items"][0]["content"], "<p></p>");
  EXPECT_FALSE(erli.contains("ean"));
  EXPECT_FALSE(erli.contains("dispatchTime"));
  const Json inpost = write("inpost_merchant", fields);
  // Without description parts this platform gets an empty text, not the empty paragraph that the
  // other two receive.
  EXPECT_EQ(inpost["product"]["description"], "");
  EXPECT_FALSE(inpost.contains("gpsr"));
  EXPECT_FALSE(inpost["product"].contains("categoryId"));
  // gpsr present without a safety text writes only the manufacturer rows.
  fields.gpsr = OfferTransferGpsr{std::nullopt, std::nullopt, "a@b.pl", std::nullopt};
  EXPECT_EQ(write("inpost_merchant", fields)["gpsr"], Json::parse(R"({"manufacturer":{"email":"a@b.pl"}})"));
  // The safety block depends on the safety text alone, so a manufacturer e-mail by itself must not
  // create one.
  EXPECT_FALSE(write("allegro", fields)["productSet"][0].contains("safetyInformation"));
}

TEST(TransferWriterTest, CurrencyUnitAndTaxForms) {
  EXPECT_EQ(offer_currency_normalize(" pln "), "PLN");
  // A currency that cannot be used falls back to PLN and is neither cut short nor passed through:
  // "EURO" does not become "EUR".
  EXPECT_EQ(offer_currency_normalize("EURO"), "PLN");
  EXPECT_EQ(offer_currency_normalize(""), "PLN");
  EXPECT_EQ(offer_currency_normalize("eur"), "EUR");
  EXPECT_EQ(offer_unit_normalize("  "), "UNIT");
  EXPECT_EQ(offer_unit_normalize(" szt "), "SZT");
  OfferTransferFields fields = sample_fields();
  // The same rate takes three forms: padded to "8.50" for Allegro, passed on as "8.5" for InPost,
  // and not written at all for Erli.
  fields.tax_rate = "8.5";
  EXPECT_EQ(write("allegro", fields)["taxSettings"]["rates"][0]["rate"], "8.50");
  EXPECT_EQ(write("inpost_merchant", fields)["price"]["taxRateInfo"]["taxRate"], "8.5");
  EXPECT_FALSE(write("erli", fields).contains("taxSettings"));
  fields.price = 10.005;  // two decimals, halves away from zero
  // The text amount and the amount in hundredths must round alike: 10.005 gives "10.01" here and
  // 1001 below.
  EXPECT_EQ(write("allegro", fields)["sellingMode"]["price"]["amount"], "10.01");
  EXPECT_EQ(write("erli", fields)["price"], 1001);
}

// Platform names are matched with their case, so "Erli" is refused although "erli" works. The
// error detail repeats the name as it was given.
TEST(TransferWriterTest, UnsupportedTargetFailsWithoutADocument) {
  auto refused = offer_transfer_fields_to_payload("Erli", Json::object(), sample_fields(), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().event, "offer.transfer.platform.unsupported");
  EXPECT_EQ(refused.error().detail, "offer transfer is not supported for platform Erli");
}

// The token after a missing container decides its kind: an index makes an array, any other name an
// object. For "/a/2/b" on an empty document, "a" becomes an array, empty objects are appended
// until index 2 exists, and "b" is set in the last one. A final index past the end is not padded:
// "/a/5" on two elements appends a third. Steps that cannot be applied leave the document
// unchanged and raise nothing.
TEST(JsonPointerSetTest, BuildsAndReplaces) {
  struct Case {
    const char* base;
    const char* pointer;
    const char* expected;
  } cases[] = {
      {"{}", "/productSet/0/product/name", R"({"productSet":[{"product":{"name":1}}]})"},
      {R"({"productSet":[]})", "/productSet/0/product/name", R"({"productSet":[{"product":{"name":1}}]})"},
      {R"({"productSet":null})", "/productSet/0/product/name", R"({"productSet":[{"product":{"name":1}}]})"},
      {R"({"a":[1,2]})", "/a/5", R"({"a":[1,2,1]})"},  // past the end: appended
      {R"({"a":[7,8]})", "/a/+1", R"({"a":[7,1]})"},   // "+1" is an index
      {R"({"a":[7,8]})", "/a/x", R"({"a":[7,8]})"},    // no index on an array: nothing set
      {R"({"a":[7,8]})", "/a/x/y", R"({"a":[7,8]})"},
      {R"({"a":"text"})", "/a/b/c", R"({"a":{"b":{"c":1}}})"},  // a text on the way is replaced
      {R"({"a":"text"})", "/a/b", R"({"a":"text"})"},           // but not as the last node
      {R"({"a":{"b":2}})", "/a", R"({"a":1})"},
      {"{}", "/a~1b/c~0d", R"({"a/b":{"c~d":1}})"},
      {"{}", "//a", R"({"a":1})"},                   // leading slashes dropped
      {"{}", "/a/2/b", R"({"a":[{},{},{"b":1}]})"},  // containers appended up to the index
      {"{}", "/a/-/b", R"({"a":{"-":{"b":1}}})"},    // "-" is no index
      {"5", "/a", "5"},                              // the last step on a number sets nothing
  };
  for (const auto& c : cases) {
    Json document = Json::parse(c.base);
    // The set works in place, so each row parses a document of its own.
    json_pointer_set(document, c.pointer, 1);
    EXPECT_EQ(document, Json::parse(c.expected)) << c.base << " " << c.pointer;
  }
}

// Lookup is stricter than the set above: "+0" and "01" are not indexes here, and a pointer without
// its leading slash finds nothing.
TEST(JsonPointerFindTest, Rfc6901) {
  const Json document = Json::parse(R"({"a":[{"b/c":1,"d~e":2}],"f":null})");
  EXPECT_EQ(*json_pointer_find(document, "/a/0/b~1c"), 1);
  EXPECT_EQ(*json_pointer_find(document, "/a/0/d~0e"), 2);
  EXPECT_EQ(*json_pointer_find(document, ""), document);
  // A key that holds null is found, giving a pointer to a null value. A null pointer is the answer
  // only for a path that does not exist.
  EXPECT_TRUE(json_pointer_find(document, "/f")->is_null());
  // In order: an index past the end, a leading zero, a sign, a name used on an array, an absent
  // key, no leading slash, and a step below a null.
  for (const char* missing : {"/a/1", "/a/01", "/a/+0", "/a/x", "/g", "a", "/f/x"})
    EXPECT_EQ(json_pointer_find(document, missing), nullptr) << missing;
}

}  // namespace
}  // namespace kx::offer_transfer
