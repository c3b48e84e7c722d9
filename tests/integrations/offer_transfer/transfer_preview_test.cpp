// The transfer preview through its command: the reply's JSON, the field
// entries per target platform, the title fitted to the target and the
// remembered category.
#include "integrations/offer_transfer/transfer_preview.h"

#include "domain/offers/offer_category_map.h"
#include "integrations/offer_transfer/transfer_fixture.h"

namespace kx::offer_transfer::testing {
namespace {

using Json = nlohmann::json;

// This document has no "Marka" parameter, no safety information and no tax settings, so tests can
// add them or watch how the preview fills the gap. The handling time of 48 hours is reported as 2
// days.
const char* kAllegroSource = R"({
  "name": "Kubek ceramiczny biały 330 ml",
  "category": {"id": "257"},
  "external": {"id": "KUB-1"},
  "productSet": [{"product": {"parameters": [{"name": "EAN", "values": ["5901234123457"]}]}}],
  "images": ["https://img/1.jpg", "https://img/2.jpg"],
  "sellingMode": {"price": {"amount": "19.99", "currency": "PLN"}},
  "delivery": {"handlingTime": "PT48H"}
})";

class TransferPreview : public TransferFixture {
 protected:
  // Returns the raw reply, so that tests can compare failures as well as successful bodies.
  CommandReply preview(std::int64_t id, const std::string& target) {
    return call("preview_offer_transfer", {{"sourceId", id}, {"targetPlatform", target}});
  }
  Json preview_json(std::int64_t id, const std::string& target) {
    auto reply = preview(id, target);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. A failed reply yields a null document.
    EXPECT_TRUE(reply.ok) << reply.body;
    return reply.ok ? Json::parse(reply.body) : Json();
  }
  // "key:STATUS[:detail]" of every entry.
  static std::vector<std::string> entries(const Json& reply) {
    std::vector<std::string> out;
    for (const auto& entry : reply["fields"]) {
      std::string line = entry["key"].get<std::string>() + ":" + entry["status"].get<std::string>();
      // The detail is added only when the entry has that member, so an expected "title:COPIED"
      // also checks that no detail was written.
      if (entry.contains("detail")) line += ":" + entry["detail"].get<std::string>();
      out.push_back(line);
    }
    return out;
  }
};

TEST_F(TransferPreview, AllegroToInpostReplyAsWritten) {
  const auto id = add_offer("allegro", "sklep", Json::parse(kAllegroSource));
  {
    // The braces give the connection back before the command runs on the same database. The stored
    // row links source category 257 to C-9 for this owner and this target.
    auto locked = database->lock();
    ASSERT_TRUE(offers::offer_category_map_upsert(locked.connection, kOwner, "allegro", "257", "inpost_merchant", "C-9",
                                                  march_first()));
  }
  // The body is compared as text, which also fixes the order of the members and the absence of
  // "detail" where there is none. The remembered C-9 is only a suggestion: the category entry
  // stays MANUAL.
  auto reply = preview(id, "inpost_merchant");
  ASSERT_TRUE(reply.ok) << reply.body;
  // The record's brand and tax rate fill what the document lacks.
  EXPECT_EQ(
      reply.body,
      R"({"sourcePlatform":"allegro","targetPlatform":"inpost_merchant","capabilities":{"platform":"inpost_merchant",)"
      R"("maxTitleLen":200,"images":{"copyUrls":false,"uploadCopies":true,"uploadNeedsPublishedOffer":true,)"
      R"("maxImages":20},"needsCategory":true},"fields":[{"key":"title","status":"COPIED"},)"
      R"({"key":"sku","status":"COPIED"},{"key":"description","status":"CONVERTED"},)"
      R"({"key":"images","status":"COPIED","detail":"2"},{"key":"price","status":"COPIED"},)"
      R"({"key":"quantity","status":"COPIED"},{"key":"ean","status":"COPIED","detail":"5901234123457"},)"
      R"({"key":"brand","status":"MANUAL"},{"key":"tax_rate","status":"COPIED","detail":"23"},)"
      R"({"key":"handling_time","status":"CONVERTED","detail":"2"},{"key":"safety","status":"MANUAL"},)"
      R"({"key":"category","status":"MANUAL"},{"key":"parameters","status":"MANUAL"}],"imageCount":2,)"
      R"("suggestedCategoryId":"C-9","titlePreview":"Kubek ceramiczny biały 330 ml","titleTruncated":false})");
}

TEST_F(TransferPreview, EntriesPerTarget) {
  Json source = Json::parse(kAllegroSource);
  // The inner braces turn "values" into an array with one string, the same shape as the EAN
  // parameter beside it.
  source["productSet"][0]["product"]["parameters"].push_back({{"name", "Marka"}, {"values", {"Kartonix"}}});
  source["productSet"][0]["safetyInformation"] = {{"description", "Nie dla dzieci"}};
  const auto id = add_offer("allegro", "sklep", source);
  // From Allegro to Allegro the EAN and the brand are left to the user, with the known value given
  // as detail. This target also has four entries at the end that the other two lists lack.
  EXPECT_EQ(entries(preview_json(id, "allegro")),
            (std::vector<std::string>{
                "title:COPIED", "sku:COPIED", "description:COPIED", "images:COPIED:2", "price:COPIED",
                "quantity:COPIED", "ean:MANUAL:5901234123457", "brand:MANUAL:Kartonix", "tax_rate:COPIED:23",
                "handling_time:CONVERTED:2", "safety:CONVERTED", "category:MANUAL", "parameters:MANUAL",
                "shipping_rates:MANUAL", "return_policy:MANUAL", "warranty:MANUAL", "location:MANUAL"}));
  // An unsupported field still carries its value, so the user can see what will be lost. Erli's
  // list ends at safety, with no entry for category or parameters.
  EXPECT_EQ(
      entries(preview_json(id, "erli")),
      (std::vector<std::string>{"title:COPIED", "sku:COPIED", "description:COPIED", "images:COPIED:2", "price:COPIED",
                                "quantity:COPIED", "ean:COPIED:5901234123457", "brand:UNSUPPORTED:Kartonix",
                                "tax_rate:UNSUPPORTED:23", "handling_time:CONVERTED:2", "safety:UNSUPPORTED"}));
  // The safety text and the brand that the test added now change their entries from MANUAL to
  // CONVERTED and COPIED.
  EXPECT_EQ(entries(preview_json(id, "inpost_merchant")),
            (std::vector<std::string>{"title:COPIED", "sku:COPIED", "description:CONVERTED", "images:COPIED:2",
                                      "price:COPIED", "quantity:COPIED", "ean:COPIED:5901234123457",
                                      "brand:COPIED:Kartonix", "tax_rate:COPIED:23", "handling_time:CONVERTED:2",
                                      "safety:CONVERTED", "category:MANUAL", "parameters:MANUAL"}));
}

// The indexes below follow the fixed order of entries: 2 is the description, 3 the images and 9
// the handling time. With nothing to copy, images become MANUAL but keep the count 0 as detail.
TEST_F(TransferPreview, AnErliSourceWithoutImagesOrCategory) {
  const auto id = add_offer("erli", "erli-shop", Json::parse(R"({"name":"Mata","price":1000,"images":[]})"));
  const Json reply = preview_json(id, "allegro");
  EXPECT_EQ(reply["imageCount"], 0);
  // The member is written as null and not left out; the lookup on a const document needs the key
  // to exist.
  EXPECT_TRUE(reply["suggestedCategoryId"].is_null());
  EXPECT_EQ(entries(reply)[3], "images:MANUAL:0");
  EXPECT_EQ(entries(reply)[9], "handling_time:MANUAL");
  // An Erli source holds its description in sections, as Allegro does.
  EXPECT_EQ(entries(reply)[2], "description:COPIED");
  EXPECT_EQ(entries(preview_json(id, "inpost_merchant"))[2], "description:CONVERTED");
}

TEST_F(TransferPreview, TitleFittedToTheTarget) {
  const std::string long_title = std::string(60, 'a') + " " + std::string(19, 'b');  // 80 characters
  Json source = Json::parse(kAllegroSource);
  // With the blanks around it the name has 83 characters, the trimmed title 80.
  source["name"] = "  " + long_title + " ";
  const auto id = add_offer("allegro", "sklep", source);
  const Json to_allegro = preview_json(id, "allegro");
  // The second word is dropped whole, which leaves 60 characters and no blank at the end.
  EXPECT_EQ(to_allegro["titlePreview"], std::string(60, 'a'));
  EXPECT_EQ(to_allegro["titleTruncated"], true);
  EXPECT_EQ(entries(to_allegro)[0], "title:CONVERTED");
  const Json to_erli = preview_json(id, "erli");
  // The 80 characters fit Erli's limit, so the title is only trimmed, and trimming alone keeps the
  // status COPIED.
  EXPECT_EQ(to_erli["titlePreview"], long_title);  // blanks around do not count as a change
  EXPECT_EQ(to_erli["titleTruncated"], false);
  EXPECT_EQ(entries(to_erli)[0], "title:COPIED");
}

TEST_F(TransferPreview, Failures) {
  const auto id = add_offer("allegro", "sklep", Json::parse(kAllegroSource));
  const auto never_loaded = add_offer("allegro", "sklep", std::nullopt);
  // Platform names are matched with their case, so the capital letter makes this one unknown.
  EXPECT_EQ(preview(id, "Allegro"), CommandReply::failure("i18n:err_integration_operation"));
  EXPECT_EQ(preview(never_loaded, "erli"), CommandReply::failure("i18n:err_offer_details_not_loaded"));
  // An id that is not in the register gets a different text from an offer whose details were not
  // loaded.
  EXPECT_EQ(preview(12345, "erli"), CommandReply::failure("i18n:err_offer_operation"));
  // Calls the function directly, because the command answers with an interface text and the
  // error's detail can only be seen here.
  auto unsupported = offer_transfer_preview(*database, id, "manual");
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().detail, "offer transfer is not supported for platform manual");
  EXPECT_FALSE(call("preview_offer_transfer", {{"sourceId", id}}).ok);  // the argument is refused
  // A preview only reads: neither the successful path nor these failures may leave a remembered
  // category.
  EXPECT_EQ(count("SELECT COUNT(*) FROM offer_category_map"), 0);
}

}  // namespace
}  // namespace kx::offer_transfer::testing
