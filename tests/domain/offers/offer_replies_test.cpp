// The offer object, its issue array, the facets and the editor context:
// golden replies.
#include "domain/offers/offer_replies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "domain/offers/offer_readers.h"

namespace kx::offers {
namespace {

// Pins the exact JSON text of offers, issues, facets and the editor context. Most tests start from
// the small record built here, change some fields, write it through a ReplyWriter and compare the
// whole string, so a change in key order, number form or escaping fails them. Fields not set here
// show the defaults of OfferRecord, such as DRAFT, LOCAL_ONLY and PLN. The stored form of the
// issues is also read back, to show that writing and reading agree.
OfferRecord offer() {
  OfferRecord record;
  record.id = 12;
  record.source_platform = "allegro";
  record.title = "Kubek";
  record.sku = "K-1";
  record.tax_rate = "23";
  record.condition_code = "NEW";
  record.created_at = "2024-05-01T10:00:00Z";
  record.updated_at = "2024-05-01T10:00:00Z";
  return record;
}

// A new writer for each call, so that the text returned holds this one offer and nothing written
// earlier.
std::string written(const OfferRecord& record) {
  json::ReplyWriter out;
  write_offer_list_item_json(record, out);
  return out.take();
}

// Missing optional values are written as null and their keys kept, so the object has the same 25
// keys whatever the offer holds. A price of zero is written as 0.0, while the whole-number fields
// have no decimal point.
TEST(OfferRepliesTest, AnOfferWithoutIssuesOrOptionalValues) {
  std::string text = written(offer());
  EXPECT_EQ(text,
            R"({"id":12,"sourcePlatform":"allegro","accountName":null,"externalOfferId":null,"marketplace":null,)"
            R"("title":"Kubek","sku":"K-1","ean":null,"status":"DRAFT","syncStatus":"LOCAL_ONLY","priceAmount":0.0,)"
            R"("currency":"PLN","availableQuantity":0,"taxRate":"23","category":null,"brand":null,)"
            R"("conditionCode":"NEW","description":null,"primaryImageUrl":null,"validationIssues":[],"revision":0,)"
            R"("createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:00:00Z","externalUpdatedAt":null,)"
            R"("detailsLoadedAt":null})");
  // Parsing also proves that the text is valid JSON, which the string comparison alone would not.
  EXPECT_EQ(nlohmann::ordered_json::parse(text).size(), 25u);
}

TEST(OfferRepliesTest, AFullOfferWithIssues) {
  OfferRecord record = offer();
  record.account_name = "sklep";
  record.external_offer_id = "1234567890";
  record.marketplace = "allegro-pl";
  // Holds the characters that need care: the quotes, the tab and the backslash come out escaped,
  // while the letter ó is written as it is.
  record.title = "Kubek \"Maj\u00f3wka\"\t\\ 0,5 l";
  record.ean = "5900000000001";
  record.status = OfferStatus::Active;
  record.sync_status = OfferSyncStatus::Conflict;
  record.price_amount = 19.99;
  // A negative quantity passes through unchanged; the writer does not raise it to zero.
  record.available_quantity = -1;
  record.category = "kuchnia";
  record.brand = "Halvik";
  record.description = "<p>Opis</p>";
  record.primary_image_url = "https://img/1.jpg";
  // One issue with a path and one without: the second keeps its "path" key, with null.
  record.validation_issues = {{"TITLE_TOO_LONG", "error", "offers.issue.title", "/name"},
                              {"NO_IMAGE", "warning", "offers.issue.image", std::nullopt}};
  record.revision = 7;
  record.external_updated_at = "2024-05-02T10:00:00Z";
  record.details_loaded_at = "2024-05-03T10:00:00Z";
  EXPECT_EQ(
      written(record),
      "{\"id\":12,\"sourcePlatform\":\"allegro\",\"accountName\":\"sklep\",\"externalOfferId\":\"1234567890\","
      "\"marketplace\":\"allegro-pl\",\"title\":\"Kubek \\\"Maj\u00f3wka\\\"\\t\\\\ 0,5 l\",\"sku\":\"K-1\","
      "\"ean\":\"5900000000001\",\"status\":\"ACTIVE\",\"syncStatus\":\"CONFLICT\",\"priceAmount\":19.99,"
      "\"currency\":\"PLN\",\"availableQuantity\":-1,\"taxRate\":\"23\",\"category\":\"kuchnia\","
      "\"brand\":\"Halvik\",\"conditionCode\":\"NEW\",\"description\":\"<p>Opis</p>\","
      "\"primaryImageUrl\":\"https://img/1.jpg\",\"validationIssues\":["
      "{\"code\":\"TITLE_TOO_LONG\",\"severity\":\"error\",\"messageKey\":\"offers.issue.title\",\"path\":\"/name\"},"
      "{\"code\":\"NO_IMAGE\",\"severity\":\"warning\",\"messageKey\":\"offers.issue.image\",\"path\":null}],"
      "\"revision\":7,\"createdAt\":\"2024-05-01T10:00:00Z\",\"updatedAt\":\"2024-05-01T10:00:00Z\","
      "\"externalUpdatedAt\":\"2024-05-02T10:00:00Z\",\"detailsLoadedAt\":\"2024-05-03T10:00:00Z\"}");
}

// JSON has no form for NaN, so the number gives way to null and the key stays. The commas in the
// searched text show that the neighbouring entries are still separated properly.
TEST(OfferRepliesTest, APriceThatIsNotFiniteIsNull) {
  OfferRecord record = offer();
  record.price_amount = std::nan("");
  EXPECT_NE(written(record).find(",\"priceAmount\":null,"), std::string::npos);
}

// "ERROR" is the text of both an offer status and a sync status, so it is the key in the reply
// that tells them apart.
TEST(OfferRepliesTest, EnumerationTexts) {
  const std::pair<OfferStatus, std::string_view> statuses[] = {
      {OfferStatus::Draft, "DRAFT"},   {OfferStatus::Ready, "READY"}, {OfferStatus::Active, "ACTIVE"},
      {OfferStatus::Paused, "PAUSED"}, {OfferStatus::Ended, "ENDED"}, {OfferStatus::Error, "ERROR"}};
  for (const auto& [status, text] : statuses) EXPECT_EQ(offer_status_text(status), text);
  const std::pair<OfferSyncStatus, std::string_view> syncs[] = {{OfferSyncStatus::LocalOnly, "LOCAL_ONLY"},
                                                                {OfferSyncStatus::Pending, "PENDING"},
                                                                {OfferSyncStatus::Synced, "SYNCED"},
                                                                {OfferSyncStatus::Error, "ERROR"},
                                                                {OfferSyncStatus::Conflict, "CONFLICT"}};
  for (const auto& [status, text] : syncs) EXPECT_EQ(offer_sync_status_text(status), text);
}

TEST(OfferRepliesTest, FacetsWritePlatformsOnlyWhenThereAreSome) {
  // The first facet has no platforms and the second has two. The choice is made for each facet,
  // not for the list: in "accountFacets" the first is written without the "platforms" key and the
  // second with it.
  const OfferFacet facets[] = {{"allegro", "Allegro", 3, {}}, {"sklep", std::nullopt, 2, {"A", "B"}}};
  json::ReplyWriter out;
  // Each call below writes a key with its array, so it needs an object already open around it.
  out.begin_object();
  json_entry_platforms("platformFacets", std::span(facets, 1), out);
  json_entry_platforms("accountFacets", facets, out);
  // An empty list of facets still writes its key, with [].
  json_entry_platforms("none", {}, out);
  out.end_object();
  EXPECT_EQ(out.text(), R"({"platformFacets":[{"key":"allegro","label":"Allegro","count":3}],)"
                        R"("accountFacets":[{"key":"allegro","label":"Allegro","count":3},)"
                        R"({"key":"sklep","label":null,"count":2,"platforms":["A","B"]}],"none":[]})");
}

TEST(OfferRepliesTest, EditorContextWritesItsDocumentsWithSortedKeys) {
  // The keys are given out of order at both levels. They come out by byte value, so "A" stands
  // before "a", while the array keeps its order and 5.0 stays a decimal. The offer is not sorted:
  // its text is the same as in a list.
  OfferEditorContext context{offer(), nullptr,
                             nlohmann::json::parse(R"({"b":{"z":1,"y":5.0},"a":[true,null,"\u00f3"],"A":-2})")};
  json::ReplyWriter out;
  write_offer_editor_context_json(context, out);
  EXPECT_EQ(out.text(), "{\"offer\":" + written(offer()) +
                            ",\"sourcePayload\":null,"
                            "\"editablePayload\":{\"A\":-2,\"a\":[true,null,\"\u00f3\"],\"b\":{\"y\":5.0,\"z\":1}}}");
}

// The text has to survive a round trip: the quote inside the path is escaped and read back, and a
// null path returns as no value. An empty list gives "[]", the same text the offer list fixture
// stores for an offer without issues.
TEST(OfferRepliesTest, StoredIssuesTextReadsBackAsTheSameIssues) {
  const std::vector<OfferIssue> issues{{"C", "error", "k", "/a\"b"}, {"D", "warning", "\u0142", std::nullopt}};
  std::string text = offer_issues_json_text(issues);
  EXPECT_EQ(text, R"([{"code":"C","severity":"error","messageKey":"k","path":"/a\"b"},)"
                  "{\"code\":\"D\",\"severity\":\"warning\",\"messageKey\":\"\u0142\",\"path\":null}]");
  EXPECT_EQ(read_offer_issue_list_text(text), issues);
  EXPECT_EQ(offer_issues_json_text({}), "[]");
}

}  // namespace
}  // namespace kx::offers
