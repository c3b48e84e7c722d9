// The merchant offer helpers: the mapping onto the offer model and the
// small readers, case by case.

#include "integrations/inpost_merchant/offers.h"

#include <gtest/gtest.h>

namespace kx::inpost_merchant {
namespace {

using Json = nlohmann::json;

// Calls the mapping with a fixed owner and account, so each case varies only the offer document,
// the metadata and the optional external id. The mapping tests feed it small JSON documents and
// check the fallbacks for values that are missing or of the wrong type. The remaining tests call
// the small helpers directly: addresses, guards, error texts and keys, attachments, categories,
// token claims and headers. No request is sent anywhere, so each expectation depends on its
// literal input alone.
std::optional<offers::OfferModel> model_of(const Json& offer, const Json& metadata = Json::object(),
                                           std::optional<std::string> id = std::nullopt) {
  return inpost_merchant_offer_to_model("owner-a", "org-1", offer, metadata, id);
}

TEST(InpostMerchantOfferModel, FieldRules) {
  // The values need tidying on purpose: blanks around the name and the currency, a lower-case
  // currency, a price given as text and a tax rate with a percent sign.
  auto model = model_of(Json::parse(R"({"id":"991","status":"SOLDOUT",
      "product":{"name":"  Kubek ","ean":"5901234123457","brand":"","categoryId":"c-1"},
      "price":{"grossPrice":{"amount":"12.5","currency":" eur "},"taxRateInfo":{"taxRate":"23%"}},
      "stock":{"quantity":-5},"images":[{"fileUrl":"https://cdn.example/1.jpg"}]})"));
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(model->title, "Kubek");
  EXPECT_EQ(model->external_offer_id, "991");
  EXPECT_EQ(model->price_amount, 12.5);
  EXPECT_EQ(model->currency, "EUR");
  EXPECT_EQ(model->sku, "5901234123457");  // no sku or externalId: the EAN
  EXPECT_EQ(model->ean, "5901234123457");
  // SOLDOUT is still an active offer. The lack of stock shows in the quantity, which is passed on
  // even when it is negative.
  EXPECT_EQ(model->status, offers::OfferStatus::Active);
  EXPECT_EQ(model->available_quantity, -5);
  EXPECT_EQ(model->tax_rate, "23");
  // An empty brand stays an empty text and does not become a missing value.
  EXPECT_EQ(model->brand, "");
  EXPECT_EQ(model->primary_image_url, "https://cdn.example/1.jpg");
  EXPECT_EQ(model->source_platform, "inpost_merchant");
  EXPECT_EQ(model->marketplace, "inpost-pl");
  EXPECT_EQ(model->sync_status, offers::OfferSyncStatus::Synced);
}

TEST(InpostMerchantOfferModel, EdgeCases) {
  // Expected values in the order of the checks below, except that the EAN comes last.
  struct Case {
    const char* offer;
    const char* sku;
    double price;
    const char* currency;
    std::int64_t quantity;
    const char* tax;
    std::optional<std::string> ean;
  };
  // First case: a decimal comma makes the price 0, "euro" is no three-letter code and gives PLN,
  // 3.0 is not an integer and gives 0, and an empty sku falls back to the id as INPOST-7. Second:
  // an integer price is accepted, but a quantity given as text is not. Third: without an id the
  // sku ends in DRAFT, and the tax rate is read from "rate" and kept as "8.00". Fourth: "%" leaves
  // an empty tax rate, which is not the same as UNKNOWN.
  const Case cases[] = {
      {R"({"id":"7","product":{"name":"A","sku":""},"price":{"grossPrice":{"amount":"12,50","currency":"euro"}},
          "stock":{"quantity":3.0}})",
       "INPOST-7", 0, "PLN", 0, "UNKNOWN", std::nullopt},
      {R"({"product":{"name":"A","ean":"12345678901"},"price":{"grossPrice":{"amount":12,"currency":"zł1"}},
          "stock":{"quantity":"4"},"price2":1})",
       "12345678901", 12, "PLN", 0, "UNKNOWN", std::nullopt},
      {R"({"product":{"name":"A"},"price":{"taxRateInfo":{"rate":"8.00"}}})", "INPOST-DRAFT", 0, "PLN", 0, "8.00",
       std::nullopt},
      {R"({"product":{"name":"A","ean":"1234567A"},"price":{"taxRateInfo":{"value":"%"}}})", "1234567A", 0, "PLN", 0,
       "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offer);
    auto model = model_of(Json::parse(c.offer));
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->sku, c.sku);
    EXPECT_EQ(model->price_amount, c.price);
    EXPECT_EQ(model->currency, c.currency);
    EXPECT_EQ(model->available_quantity, c.quantity);
    EXPECT_EQ(model->tax_rate, c.tax);
    // The sku takes the product's EAN as it stands, while the ean field is checked: eleven digits,
    // or eight characters with a letter, give a sku but no EAN.
    EXPECT_EQ(model->ean, c.ean);
    // None of these documents has a status, and a missing one means a draft.
    EXPECT_EQ(model->status, offers::OfferStatus::Draft);
  }
  // A name is the one thing the mapping insists on. Blanks only count as no name, and the result
  // is then empty instead of an offer without a title.
  EXPECT_FALSE(model_of(Json::parse(R"({"product":{"name":"   "}})")).has_value());
  EXPECT_FALSE(model_of(Json::parse(R"({"product":{}})")).has_value());
  // The id passed by the caller wins over the document's own id, here "1". The unknown status does
  // not stop the mapping.
  EXPECT_EQ(model_of(Json::parse(R"({"id":"1","status":"weird","product":{"name":"A"}})"), Json::object(), "x-9")
                ->external_offer_id,
            "x-9");
}

TEST(InpostMerchantOfferModel, ValidationIssuesAreDeduplicatedByCodeAndPath) {
  // Both lists feed one set of issues. The repeated E1 is dropped within the first list and again
  // from the second. E2 appears three times with different places: "/a", "/b" read from "field",
  // and none, since the path 7 is no text. The bare string has no code and gets the general one.
  auto metadata = Json::parse(R"({"metadata":{
      "validationErrors":[{"code":"E1"},{"code":"E1"},{"code":"E2","path":"/a"},{"code":"E2","field":"/b"},"odd"],
      "rejectionReasons":[{"code":"E1"},{"code":"E2","path":7}]}})");
  auto model = model_of(Json::parse(R"({"product":{"name":"A"}})"), metadata);
  ASSERT_TRUE(model.has_value());
  std::vector<std::pair<std::string, std::optional<std::string>>> issues;
  for (const auto& issue : model->validation_issues) {
    EXPECT_EQ(issue.severity, "ERROR");
    EXPECT_EQ(issue.message_key, "offer.inpost.validation");
    issues.emplace_back(issue.code, issue.path);
  }
  using P = std::pair<std::string, std::optional<std::string>>;
  // Issues keep the order in which they were first met, validation errors before rejection
  // reasons, so eight entries become these five.
  EXPECT_EQ(issues, (std::vector<P>{P{"E1", std::nullopt}, P{"E2", "/a"}, P{"E2", "/b"},
                                    P{"INPOST_VALIDATION", std::nullopt}, P{"E2", std::nullopt}}));
}

TEST(InpostMerchantOfferHelpers, ErrorsGuardsAndAddresses) {
  // Each id is escaped as a single path segment. A slash left as it is in "of/2" would address
  // another resource.
  EXPECT_EQ(inpost_merchant_offer_url("https://api.example", "org 1", "of/2"),
            "https://api.example/v1/organizations/org%201/offers/of%2F2");
  EXPECT_TRUE(inpost_merchant_require_platform("inpost_merchant").has_value());
  EXPECT_EQ(inpost_merchant_require_platform("allegro").error().key, AppErrorKey::Integration);
  // An empty id that is present passes the guard. Only a missing one is an error, and the label
  // given by the caller ends up in its detail.
  EXPECT_EQ(inpost_merchant_offer_external_id(std::string(""), "account").value(), "");
  EXPECT_EQ(inpost_merchant_offer_external_id(std::nullopt, "external id").error().detail, "offer has no external id");
  // A "message" that is no text does not make way for "detail": the general sentence is used at
  // once.
  EXPECT_EQ(inpost_merchant_error_message(Json::parse(R"({"message":5,"detail":"d"})")),
            "InPost Merchant rejected the operation");
  EXPECT_EQ(inpost_merchant_error_message(Json::parse(R"({"detail":"zły EAN"})")), "zły EAN");
  // A body that is a bare string is not quoted at all, while a long "message" in an object is cut
  // to 500 characters.
  EXPECT_EQ(inpost_merchant_error_message(Json(std::string(600, 'x'))), "InPost Merchant rejected the operation");
  EXPECT_EQ(inpost_merchant_error_message(Json{{"message", std::string(600, 'x')}}).size(), 500u);
  struct Case {
    std::uint16_t status;
    AppErrorKey key;
  };
  // Both 400 and 422 mean rejected input, whereas 401 and 403 stay apart as a sign-in and a
  // permission problem. The 418 stands for a status without a rule of its own.
  for (const Case c : {Case{400, AppErrorKey::MarketplaceValidation}, Case{422, AppErrorKey::MarketplaceValidation},
                       Case{401, AppErrorKey::MarketplaceAuthentication}, Case{403, AppErrorKey::MarketplacePermission},
                       Case{409, AppErrorKey::MarketplaceConflict}, Case{429, AppErrorKey::MarketplaceRateLimit},
                       Case{418, AppErrorKey::MarketplaceUnavailable}}) {
    EXPECT_EQ(inpost_merchant_http_error("inpost_merchant.offer.save", c.status, Json::object()).key, c.key)
        << c.status;
  }
  // The detail joins the status, its standard reason phrase and the platform's own message.
  EXPECT_EQ(inpost_merchant_http_error("e", 404, Json{{"message", "brak"}}).detail, "status=404 Not Found brak");
}

TEST(InpostMerchantOfferHelpers, AttachmentsCategoriesClaimsAndHeaders) {
  using Entry = std::optional<std::pair<std::string, std::string>>;
  // An empty "url" ends the search, so the usable "fileUrl" beside it is not tried. It is read
  // only when "url" is missing, as in the next check.
  EXPECT_EQ(inpost_merchant_attachment_parse(Json::parse(R"({"url":"","fileUrl":"https://x"})")), Entry{});
  EXPECT_EQ(inpost_merchant_attachment_parse(Json::parse(R"({"fileUrl":"https://x","name":"a.jpg"})")),
            (Entry{{"a.jpg", "https://x"}}));
  // A name that is no text becomes empty, yet the attachment is kept, because only the address is
  // required.
  EXPECT_EQ(inpost_merchant_attachment_parse(Json::parse(R"({"url":"https://y","fileName":3})")),
            (Entry{{"", "https://y"}}));

  // A numeric id is turned into text and "label" serves as the name. The list of children is
  // present but empty, which makes the category a leaf.
  auto category = inpost_merchant_category_normalize(Json::parse(R"({"id":12,"label":"Dom","children":[]})"));
  ASSERT_TRUE(category.has_value());
  EXPECT_EQ(*category, Json::parse(R"({"id":"12","name":"Dom","leaf":true,"path":"","children":[]})"));
  // Two of the three are dropped: 1.5 is no whole number and so no id, and the second has a blank
  // name.
  auto list = inpost_merchant_category_list_normalize(
      {Json::parse(R"({"id":1.5,"name":"x"})"), Json::parse(R"({"id":"a","name":" ","leaf":true})"),
       Json::parse(R"({"id":"b","name":"B","hasChildren":true,"path":"/b",
                       "children":[{"id":-3,"name":"C"}]})")});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["leaf"], false);
  // The child gives no hint about children at all, and is then not taken for a leaf, unlike the
  // category above with its empty list.
  EXPECT_EQ(list[0]["children"][0], Json::parse(R"({"id":"-3","name":"C","leaf":false,"path":"","children":[]})"));

  EXPECT_EQ(inpost_token_org_claim_text(Json::parse(R"({"sub":"u","org_id":"A1"})")), "org_id=\"A1\"");
  // A token without an organisation claim gives no text, so the caller can tell it from a claim
  // that is empty.
  EXPECT_EQ(inpost_token_org_claim_text(Json::parse(R"({"iss":"i","exp":1})")), std::nullopt);

  // Header names are matched without regard to case. A tab inside a value is accepted, but bytes
  // outside ASCII give the same dash as a missing header.
  std::vector<HttpHeader> headers{{"X-Request-Id", "abc\t1"}, {"X-Bad", "z\xc3\xb3"}};
  EXPECT_EQ(http_header_text_or_dash(headers, "x-request-id"), "abc\t1");
  EXPECT_EQ(http_header_text_or_dash(headers, "X-Bad"), "-");
  EXPECT_EQ(http_header_text_or_dash(headers, "Missing"), "-");
  // The number at "/a" is passed over as no text. The blank at "/b" is text, so the search stops
  // there and never reaches "x".
  EXPECT_EQ(json_first_nonblank_pointer_text(Json::parse(R"({"a":1,"b":" ","c":"x"})"), "/a", "/b", "/c"),
            std::nullopt);  // the first text found is blank
}

}  // namespace
}  // namespace kx::inpost_merchant
