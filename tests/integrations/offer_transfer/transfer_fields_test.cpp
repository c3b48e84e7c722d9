// The transfer fields read from a source offer, the capabilities of the
// targets, title truncation and the small reading rules.
#include "integrations/offer_transfer/transfer_fields.h"

#include <gtest/gtest.h>

namespace kx::offer_transfer {
namespace {

using Json = nlohmann::json;
using Kind = OfferDescriptionPart::Kind;

// Checks how an offer's marketplace document and its local record become one set of transfer
// fields. The record built here has a recognisable value in each field it sets, so an expected
// "REC-1" or 12.5 shows that the document's value was missing or refused and the record's was
// used. One test per platform covers a full document, others cover the fallbacks, and the last
// group calls the helpers for tax rates, durations, titles and lists on their own.
offers::OfferRecord record_of(std::string platform) {
  offers::OfferRecord record;
  record.source_platform = std::move(platform);
  record.title = "Record title";
  record.sku = "REC-1";
  record.ean = "5900000000001";
  record.brand = "RecordBrand";
  record.description = "Plain <text> & more";
  record.primary_image_url = "https://img.example/primary.jpg";
  record.price_amount = 12.5;
  record.currency = "EUR";
  record.available_quantity = 7;
  record.tax_rate = "8%";
  return record;
}

TEST(TransferCapabilitiesTest, FixedRecordPerPlatformAndExactNames) {
  // The records are compared as a whole, so a change to any capability of a platform has to be
  // repeated here. The second to last numbers, 75, 150 and 200, are the limits used in the title
  // test below.
  EXPECT_EQ(offer_transfer_capabilities("allegro"),
            (OfferTransferCapabilities{"allegro", 16, true, true, false, 75, true}));
  EXPECT_EQ(offer_transfer_capabilities("erli"),
            (OfferTransferCapabilities{"erli", 20, true, false, false, 150, false}));
  EXPECT_EQ(offer_transfer_capabilities("inpost_merchant"),
            (OfferTransferCapabilities{"inpost_merchant", 20, false, true, true, 200, true}));
  // Names are matched as they stand: a capital letter or a leading blank is enough for a refusal,
  // with no trimming or case folding first.
  for (const char* platform : {"Allegro", "manual", "", " erli"}) {
    auto refused = offer_transfer_capabilities(platform);
    ASSERT_FALSE(refused) << platform;
    EXPECT_EQ(refused.error().key, AppErrorKey::Integration);
    EXPECT_EQ(refused.error().event, "offer.transfer.platform.unsupported");
    // The refused name goes into the detail unchanged, so for the empty name the text ends in a
    // blank.
    EXPECT_EQ(refused.error().detail, std::string("offer transfer is not supported for platform ") + platform);
  }
}

TEST(TransferCategoryTest, CategoryIdByPlatform) {
  // Each document holds both paths, with "x" in the one that belongs to the other platform;
  // reading the wrong path would return "x".
  const Json allegro = Json::parse(R"({"category":{"id":"  257 "},"product":{"categoryId":"x"}})");
  const Json inpost = Json::parse(R"({"category":{"id":"x"},"product":{"categoryId":" C-9 "}})");
  EXPECT_EQ(offer_payload_category_id("allegro", allegro), "257");
  EXPECT_EQ(offer_payload_category_id("inpost_merchant", inpost), "C-9");
  // No category is read for Erli, even from a document that has one.
  EXPECT_EQ(offer_payload_category_id("erli", allegro), std::nullopt);
  EXPECT_EQ(offer_payload_category_id("allegro", Json::parse(R"({"category":{"id":"   "}})")), std::nullopt);
  // A number is not converted: the id must be a JSON text.
  EXPECT_EQ(offer_payload_category_id("allegro", Json::parse(R"({"category":{"id":257}})")), std::nullopt);
  // A document that is not an object gives no id and does not throw.
  EXPECT_EQ(offer_payload_category_id("allegro", Json::parse("[1]")), std::nullopt);
}

TEST(TransferFieldsTest, UnknownPlatformReadsTheRecordOnly) {
  // The name and images would be valid on Allegro; "manual" has no reader for documents, so they
  // must not show up in the fields.
  const Json payload = Json::parse(R"({"name":"ignored","images":["https://a/1.jpg","https://a/2.jpg"]})");
  const OfferTransferFields fields = offer_transfer_fields_from_payload(record_of("manual"), payload);
  EXPECT_EQ(fields.title, "Record title");
  EXPECT_EQ(fields.sku, "REC-1");
  EXPECT_EQ(fields.ean, "5900000000001");
  EXPECT_EQ(fields.brand, "RecordBrand");
  ASSERT_EQ(fields.description_parts.size(), 1u);
  // The record's description is plain text, so it is escaped and wrapped in a paragraph to become
  // markup: < turns into &lt; and & into &amp;.
  EXPECT_EQ(fields.description_parts[0], (OfferDescriptionPart{Kind::Markup, "<p>Plain &lt;text&gt; &amp; more</p>"}));
  EXPECT_EQ(fields.images, std::vector<std::string>{"https://img.example/primary.jpg"});
  EXPECT_EQ(fields.price, 12.5);
  EXPECT_EQ(fields.currency, "EUR");
  EXPECT_EQ(fields.quantity, 7);
  // The record built above sets no unit, so UNIT is the default.
  EXPECT_EQ(fields.unit, "UNIT");
  // The record's "8%" passes through the same rate clean-up as a document's rate.
  EXPECT_EQ(fields.tax_rate, "8");
  EXPECT_EQ(fields.handling_days, std::nullopt);
  EXPECT_EQ(fields.gpsr, std::nullopt);

  offers::OfferRecord bare = record_of("manual");
  // A description of blanks yields no part at all, not an empty paragraph, and a missing primary
  // image yields an empty list.
  bare.description = "   ";
  bare.primary_image_url.reset();
  const OfferTransferFields empty = offer_transfer_fields_from_payload(bare, payload);
  EXPECT_TRUE(empty.description_parts.empty());
  EXPECT_TRUE(empty.images.empty());
}

TEST(TransferFieldsTest, AllegroDocument) {
  // Many values carry blanks, odd case or a wrong type on purpose, to show what is trimmed,
  // skipped or passed on.
  const Json payload = Json::parse(R"({
    "name": "  Kubek ceramiczny  ",
    "external": {"id": " KUB-1 "},
    "productSet": [{"product": {"parameters": [
        {"name": "Kolor", "values": ["biały"]},
        {"name": "gtin", "values": [" 5901234123457 "]},
        {"name": "Marka", "values": ["Kartonix"]}]},
      "safetyInformation": {"type": "TEXT", "description": " Nie dla dzieci "}}],
    "description": {"sections": [
        {"items": [{"type": "TEXT", "content": "<p>Opis</p>"}, {"type": "IMAGE", "url": " https://img/d.jpg "}]},
        {"items": [{"type": "TEXT", "content": "   "}]}]},
    "images": ["https://img/1.jpg", "", 5, "https://img/2.jpg"],
    "sellingMode": {"price": {"amount": " 49.90 ", "currency": "PLN"}},
    "stock": {"available": -3, "unit": "PAIR"},
    "taxSettings": {"rates": [{"rate": "5.00", "countryCode": "CZ"}, {"rate": "23.00", "countryCode": "PL"}]},
    "delivery": {"handlingTime": "pt48h"}
  })");
  const OfferTransferFields fields = offer_transfer_fields_from_payload(record_of("allegro"), payload);
  EXPECT_EQ(fields.title, "Kubek ceramiczny");
  EXPECT_EQ(fields.sku, "KUB-1");
  // Read from the parameter named "gtin", so the name matches in lower case as well; the blanks
  // around the value are trimmed.
  EXPECT_EQ(fields.ean, "5901234123457");
  EXPECT_EQ(fields.brand, "Kartonix");
  // Parts keep the order of the sections and their items. The second section holds nothing but
  // blanks and adds no part.
  EXPECT_EQ(fields.description_parts,
            (std::vector<OfferDescriptionPart>{{Kind::Markup, "<p>Opis</p>"}, {Kind::Image, "https://img/d.jpg"}}));
  // An empty text entry is skipped on Allegro, as are entries that are not texts.
  EXPECT_EQ(fields.images, (std::vector<std::string>{"https://img/1.jpg", "https://img/2.jpg"}));
  // The amount is a text in this document; " 49.90 " is trimmed and then read as a number.
  EXPECT_EQ(fields.price, 49.9);
  EXPECT_EQ(fields.currency, "PLN");
  // A negative stock is passed on as it is, neither raised to 0 nor replaced by the record's 7.
  EXPECT_EQ(fields.quantity, -3);
  EXPECT_EQ(fields.unit, "PAIR");
  // The Polish entry wins although the Czech one stands first.
  EXPECT_EQ(fields.tax_rate, "23");
  // Lower case is accepted, and 48 hours make 48 / 24 = 2 days.
  EXPECT_EQ(fields.handling_days, 2);
  ASSERT_TRUE(fields.gpsr);
  EXPECT_EQ(fields.gpsr->safety_information, "Nie dla dzieci");
  // A gpsr value exists as soon as the safety text does; the parts the document lacks stay empty.
  EXPECT_EQ(fields.gpsr->manufacturer_name, std::nullopt);
}

TEST(TransferFieldsTest, AllegroFallBacksToTheRecord) {
  // ean first with no values decides alone: the later GTIN is not looked at.
  const Json payload = Json::parse(R"({
    "name": "   ",
    "productSet": [{"product": {"parameters": [{"name": "ean", "values": []}, {"name": "GTIN", "values": ["1"]}]}}],
    "sellingMode": {"price": {"amount": "abc", "currency": "ZLOTY"}},
    "stock": {"available": 2.5, "unit": " "},
    "taxSettings": {"rates": []}
  })");
  const OfferTransferFields fields = offer_transfer_fields_from_payload(record_of("allegro"), payload);
  // A name of blanks counts as missing.
  EXPECT_EQ(fields.title, "Record title");
  EXPECT_EQ(fields.sku, "REC-1");
  EXPECT_EQ(fields.ean, "5900000000001");
  EXPECT_EQ(fields.brand, "RecordBrand");
  // "abc" does not read as a number, so the record's 12.5 is used and not 0.
  EXPECT_EQ(fields.price, 12.5);
  // "ZLOTY" is not taken as a currency; price and currency both come from the record here.
  EXPECT_EQ(fields.currency, "EUR");
  // A fractional stock reads as 0. Unlike the price, it does not fall back to the record, which
  // has 7.
  EXPECT_EQ(fields.quantity, 0);
  EXPECT_EQ(fields.unit, "UNIT");
  // With no rate entries the record's "8%" decides, cleaned to "8".
  EXPECT_EQ(fields.tax_rate, "8");
  EXPECT_TRUE(fields.images.empty());
  EXPECT_TRUE(fields.description_parts.empty());
  EXPECT_EQ(fields.gpsr, std::nullopt);
}

TEST(TransferFieldsTest, AllegroTaxRateEntryChoice) {
  // The record's rate is 8, so an expected "8" marks a case in which the document gave no usable
  // rate.
  struct Case {
    const char* rates;
    std::optional<std::string> expected;
  } cases[] = {
      {R"([{"countryCode":"CZ","rate":"21"},{"countryCode":"PL","rate":"23"}])", "23"},
      {R"([{"countryCode":"CZ","rate":"21"}])", "21"},
      {R"([{"countryCode":"pl","rate":"21"},{"rate":"5"}])", "21"},  // "PL" exactly, else the first entry
      {R"([{"countryCode":"PL","rate":23}])", "8"},                  // not a text: the record's rate
      {"[]", "8"},
  };
  for (const auto& c : cases) {
    // Indexing creates the nested taxSettings object, so the document holds nothing but the rates.
    Json payload = Json::object();
    payload["taxSettings"]["rates"] = Json::parse(c.rates);
    EXPECT_EQ(offer_transfer_fields_from_payload(record_of("allegro"), payload).tax_rate, c.expected) << c.rates;
  }
}

TEST(TransferFieldsTest, ErliDocument) {
  const Json payload = Json::parse(R"({
    "name": "Mata", "sku": "MAT-2", "ean": "  ",
    "description": {"sections": [{"items": [{"type": "TEXT", "content": "<b>x</b>"}]}]},
    "images": ["", {"url": " https://e/1.jpg "}, {"internalUrl": "https://e/2.jpg"}, {"url": 4, "internalUrl": "https://e/3.jpg"}, {}],
    "price": 4999, "stock": 12, "dispatchTime": {"period": 3, "unit": "day"}
  })");
  const OfferTransferFields fields = offer_transfer_fields_from_payload(record_of("erli"), payload);
  EXPECT_EQ(fields.title, "Mata");
  EXPECT_EQ(fields.sku, "MAT-2");
  EXPECT_EQ(fields.ean, "5900000000001");  // blank: the record's
  EXPECT_EQ(fields.brand, "RecordBrand");  // Erli has none: the record's
  // Unlike Allegro, an empty text entry stays in the list. For an object the url is used, or
  // internalUrl when url is missing or not a text, as with the number 4; the empty object adds
  // nothing.
  EXPECT_EQ(fields.images, (std::vector<std::string>{"", "https://e/1.jpg", "https://e/2.jpg", "https://e/3.jpg"}));
  // Erli's price is a whole number of hundredths: 4999 / 100 = 49.99.
  EXPECT_EQ(fields.price, 49.99);
  // The document names no currency, and the result is PLN, not the record's EUR.
  EXPECT_EQ(fields.currency, "PLN");
  EXPECT_EQ(fields.quantity, 12);
  EXPECT_EQ(fields.unit, "UNIT");
  EXPECT_EQ(fields.tax_rate, "8");  // Erli has none: the record's
  // Taken from a period of 3 with the unit day.
  EXPECT_EQ(fields.handling_days, 3);
  EXPECT_EQ(fields.gpsr, std::nullopt);

  // A price with a fraction, or beyond the signed range, reads as 0 and falls back.
  for (const char* price : {"4999.5", "4999.0", "18446744073709551615", "\"4999\""}) {
    // A fresh copy for each price leaves the other fields valid, so the price alone causes the
    // fallback.
    Json changed = payload;
    changed["price"] = Json::parse(price);
    // 4999.0 is refused although it is whole, because JSON parsing makes it a floating-point
    // value. 18446744073709551615 is 2^64 - 1, above the signed 64-bit maximum, and the quoted
    // 4999 is a text.
    EXPECT_EQ(offer_transfer_fields_from_payload(record_of("erli"), changed).price, 12.5) << price;
  }
}

TEST(TransferFieldsTest, InpostMerchantDocument) {
  const Json payload = Json::parse(R"({
    "product": {"name": "Lampka", "sku": "LMP", "ean": "590", "brand": " Lumo ", "description": " <div>Opis</div><script>x</script> "},
    "images": [{"fileUrl": " https://i/1.png "}, "", {"fileName": "x"}],
    "price": {"grossPrice": {"amount": 19.99, "currency": "pln"}, "taxRateInfo": {"taxRate": "23,0"}},
    "stock": {"quantity": 4, "unit": "szt"},
    "shippingTime": "P3D",
    "gpsr": {"safetyInformation": " ", "manufacturer": {"name": "Lumo sp. z o.o.", "email": "a@b.pl"}}
  })");
  const OfferTransferFields fields = offer_transfer_fields_from_payload(record_of("inpost_merchant"), payload);
  EXPECT_EQ(fields.title, "Lampka");
  EXPECT_EQ(fields.brand, "Lumo");
  ASSERT_EQ(fields.description_parts.size(), 1u);
  EXPECT_EQ(fields.description_parts[0].kind, Kind::Markup);
  // The script element is removed from the markup; the test does not fix the exact remaining text.
  EXPECT_EQ(fields.description_parts[0].text.find("script"), std::string::npos);
  // The address is trimmed, the empty text entry stays as on Erli, and an object without fileUrl
  // adds nothing.
  EXPECT_EQ(fields.images, (std::vector<std::string>{"https://i/1.png", ""}));
  // Here the amount is a JSON number, where the Allegro document has a text.
  EXPECT_EQ(fields.price, 19.99);
  EXPECT_EQ(fields.currency, "pln");  // normalised only when written
  EXPECT_EQ(fields.unit, "szt");
  // "23,0" is read with a decimal comma, and the trailing zero is dropped.
  EXPECT_EQ(fields.tax_rate, "23");
  EXPECT_EQ(fields.handling_days, 3);
  ASSERT_TRUE(fields.gpsr);
  // The blank safety text becomes an empty value, yet the manufacturer's name and e-mail are
  // enough for a gpsr value to exist.
  EXPECT_EQ(fields.gpsr, (OfferTransferGpsr{std::nullopt, "Lumo sp. z o.o.", "a@b.pl", std::nullopt}));

  // An amount written with a decimal comma does not read, and falls back.
  Json comma = payload;
  // The comma is accepted in a tax rate but not in a price, so 12.5 comes from the record.
  comma["price"]["grossPrice"]["amount"] = "19,99";
  EXPECT_EQ(offer_transfer_fields_from_payload(record_of("inpost_merchant"), comma).price, 12.5);
}

TEST(TransferRulesTest, TaxRate) {
  // Covers the steps in turn: " 23 % " loses blanks and sign, "8,5" gets a point, "22.755" is
  // rounded to two places as 22.76, and "23.00" drops its zeros. A text that is no single number
  // after that, such as "1.2.3" or ".", gives no rate, while "0" is a valid rate and stays
  // distinct from none.
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  } cases[] = {
      {" 23 % ", "23"},        {"8,5", "8.5"},      {"-5", "5"},  // the minus goes with the other characters
      {"zw", std::nullopt},    {"0", "0"},          {"0.00", "0"},      {"22.755", "22.76"}, {"23.00", "23"},
      {"1.2.3", std::nullopt}, {".", std::nullopt}, {"", std::nullopt}, {"5.", "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(offer_tax_rate_normalize(c.text), c.expected) << c.text;
}

TEST(TransferRulesTest, Durations) {
  // Days are taken as written, and positive hours are rounded up to whole days: 24 hours give 1,
  // 25 give 2 and 1 gives 1. The largest signed 64-bit hour count is 384307168202282325 × 24 + 7,
  // so it rounds up to ...326 and must not overflow on the way. One digit count further the number
  // itself does not fit and no value is returned.
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"pt48h", 2},
      {"PT0S", 0},
      {" P3D ", 3},
      {"PT24H", 1},
      {"PT25H", 2},
      {"PT1H", 1},
      {"PT+24H", 1},
      {"PT-48H", -1},
      {"P-2D", -2},
      {"PT", std::nullopt},
      {"PTH", std::nullopt},
      {"PTxH", std::nullopt},
      {"P", std::nullopt},
      {"PD", std::nullopt},
      {"3 days", std::nullopt},
      {"PT1M", std::nullopt},
      {"PT9223372036854775807H", 384307168202282326},
      {"PT99999999999999999999H", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(iso_duration_days(c.text), c.expected) << c.text;
}

TEST(TransferRulesTest, TitleTruncation) {
  // Sixty and thirty letters put the blank on either side of half the limit, 75 / 2 = 37 in whole
  // numbers, which decides whether the cut goes to the blank or through the word.
  const std::string sixty(60, 'a');
  const std::string thirty(30, 'b');
  // The last blank within the first 75 characters follows character 60: cut there.
  EXPECT_EQ(offer_title_truncate(sixty + " " + std::string(29, 'c'), 75), sixty);
  // It follows character 30 (fewer than 37 before it): the first 75 characters stay.
  const std::string long_word = thirty + " " + std::string(59, 'd');
  // 30 + 1 + 59 = 90 characters. Cutting at the blank would leave just 30 of the 75, so the word
  // is split.
  EXPECT_EQ(offer_title_truncate(long_word, 75), long_word.substr(0, 75));
  // Limits 150 and 200 keep an 80-character title whole.
  const std::string eighty = sixty + " " + std::string(19, 'e');
  // 60 + 1 + 19 = 80 characters, below both limits, so the blank after character 60 plays no part.
  EXPECT_EQ(offer_title_truncate(eighty, 150), eighty);
  EXPECT_EQ(offer_title_truncate("  " + eighty + "  ", 200), eighty);
  // Exactly the limit, blanks around: unchanged once trimmed.
  EXPECT_EQ(offer_title_truncate("  " + std::string(75, 'x') + " ", 75), std::string(75, 'x'));
  // Characters, not bytes: 40 two-byte letters fit a limit of 40.
  std::string polish;
  // Builds 40 characters in 80 bytes; a limit counted in bytes would cut the text in half.
  for (int i = 0; i < 40; ++i) polish += "ż";
  EXPECT_EQ(offer_title_truncate(polish, 40), polish);
  // 41 characters with no blank: the last letter is dropped as a whole, not split between its two
  // bytes.
  EXPECT_EQ(offer_title_truncate(polish + "ą", 40), polish);
  // Blanks before the cut go too.
  EXPECT_EQ(offer_title_truncate(std::string(37, 'f') + "   " + std::string(40, 'g'), 40), std::string(37, 'f'));
}

TEST(TransferRulesTest, PushUniqueText) {
  std::vector<std::string> list;
  // Texts are compared exactly and stored untrimmed, so " a" is kept beside "a". The repeated "a"
  // is dropped, and the blank and empty texts are not added.
  for (const char* text : {"a", " a", "a", "  ", "", "b"}) push_unique_text(list, text);
  // The order of first appearance is kept.
  EXPECT_EQ(list, (std::vector<std::string>{"a", " a", "b"}));
}

}  // namespace
}  // namespace kx::offer_transfer
