// Loading a marketplace offer's details: the dispatch and its log lines,
// the checks made before any request, the marketplaces' failures (nothing
// stored on any of them), and documents with unknown members, missing
// fields and wrong types, stored exactly as read.

#include "integrations/offers/offer_details_commands.h"

#include <gtest/gtest.h>

#include "offer_editor_fixture.h"

namespace kx::commerce {
namespace {

using Json = nlohmann::json;
using fakes::FakeReply;

// Cases insert an offer row, script the fake server of its platform, run a load and then compare
// the result with the row. Some go through get_marketplace_offer_details, which finds the platform
// from the row, logs and builds a reply. Others call the fixture's load, which is told the
// platform and can therefore be pointed at a row of another one; it also hands back the error with
// its event, key and detail.
class OfferDetailsLoadTest : public kx::testing::OfferEditorFixture {};

// The stand-ins as a case's script sees them.
struct StandIns {
  // References, so that a script queues its replies on the fixture's own servers, the ones the
  // load then asks.
  fakes::AllegroFake& allegro;
  fakes::ErliFake& erli;
  fakes::InpostMerchantOfferFake& merchant;
};

// The start line is written before the adapter is looked up, so a platform without one still
// leaves a start and an error line, but no done line.
TEST_F(OfferDetailsLoadTest, ManualOfferHasNoAdapterAndTheFailureIsLogged) {
  const std::int64_t id = insert_offer("manual", nullptr, nullptr, "DRAFT", "LOCAL_ONLY");
  const CommandReply reply = get_marketplace_offer_details(*database, services, id);
  // The caller gets the translated key alone; the event and the detail that names the platform are
  // found only in the log.
  EXPECT_EQ(reply, CommandReply::failure("i18n:err_integration_operation"));
  const std::string at = "id=" + std::to_string(id) + " platform=manual";
  EXPECT_TRUE(logged("INFO", "load_details start " + at));
  EXPECT_TRUE(logged("ERROR", "load_details failed " + at +
                                  " event=commerce.adapter.missing key=err_integration_operation "
                                  "detail=no offer details adapter for platform manual"));
  EXPECT_FALSE(logged("INFO", "load_details done " + at));
}

// The log lines carry the platform, and the command is given only an id. With no row 999 there is
// no platform to name, so the load has to end before its start line.
TEST_F(OfferDetailsLoadTest, UnknownOfferIsAnsweredWithoutALogLine) {
  const CommandReply reply = get_marketplace_offer_details(*database, services, 999);
  EXPECT_FALSE(reply.ok);
  // Entries of other targets may be present; an absent snapshot counts as an empty log.
  for (const auto& entry : dev_log_snapshot().value_or(std::vector<LogEntry>{}))
    EXPECT_NE(entry.target, "offers.edit") << entry.message;
}

TEST_F(OfferDetailsLoadTest, SuccessfulLoadLogsStartAndDoneAndRepliesTheTriple) {
  const std::int64_t id = insert_offer("allegro", "sklep", "A-9");
  // An id and a name are enough for a successful load; a document without the name is refused in
  // the failure table below.
  allegro.set_offer("A-9", Json::parse(R"({"id":"A-9","name":"Kubek"})"));
  const CommandReply reply = get_marketplace_offer_details(*database, services, id);
  ASSERT_TRUE(reply.ok) << reply.body;
  const Json body = Json::parse(reply.body);
  EXPECT_EQ(body["sourcePayload"], Json::parse(R"({"id":"A-9","name":"Kubek"})"));
  // Nothing has been saved for this offer yet, so the document to edit is the one just read.
  EXPECT_EQ(body["editablePayload"], body["sourcePayload"]);
  EXPECT_EQ(body["offer"]["id"], id);
  // The order is checked on the raw text, because the parsed Json sorts its keys and would put
  // editablePayload first. Position 0 means that the reply opens with the offer.
  EXPECT_EQ(reply.body.find(R"({"offer":)"), 0u);
  EXPECT_LT(reply.body.find("\"sourcePayload\""), reply.body.find("\"editablePayload\""));
  const std::string at = "id=" + std::to_string(id) + " platform=allegro";
  EXPECT_TRUE(logged("INFO", "load_details start " + at));
  EXPECT_TRUE(logged("INFO", "load_details done " + at));
}

// One table for the three platforms: a case gives the row, the marketplace's answer, the expected
// error and whether a request may have gone out. Whatever the failure, the row must read the same
// afterwards.
TEST_F(OfferDetailsLoadTest, FailuresBeforeAndAfterTheRequestStoreNothing) {
  struct Case {
    const char* name;
    const char* platform;
    const char* account;
    const char* external_id;
    // Queues the marketplace's answer; left empty where the load has to stop before it asks.
    std::function<void(StandIns)> script;
    // The expected event. An empty one marks the platform mismatch, whose event is written out in
    // the loop.
    std::string_view event;
    AppErrorKey kind;
    // Tells a check made on the row or the token from a refusal by the marketplace: true when at
    // least one request was sent.
    bool requested;
  };
  // The platforms sort the same trouble under different keys, so the expectations can't be shared.
  // A missing account is Offer for Allegro but MarketplaceValidation for Erli and InPost; a
  // missing name is Offer for Allegro but MarketplaceUnavailable for the other two; a body that is
  // not JSON is MarketplaceUnavailable for Allegro but Integration for InPost.
  const Case cases[] = {
      {"allegro without account",
       "allegro",
       nullptr,
       "A-1",
       {},
       "allegro.offer.details.account",
       AppErrorKey::Offer,
       false},
      {"allegro without token",
       "allegro",
       "no-token",
       "A-1",
       {},
       "application.error.propagated",
       AppErrorKey::MarketplaceTokenUnavailable,
       false},
      {"allegro 404 with JSON", "allegro", "sklep", "A-1",
       [](StandIns t) {
         // The body parses, so it is the status that must fail the load: the event ends in
         // .response, not in .body.
         t.allegro.server().enqueue("GET", "/sale/product-offers/A-1",
                                    FakeReply::json(404, R"({"errors":[{"code":"NOT_FOUND","message":"gone"}]})"));
       },
       "allegro.offer.details.response", AppErrorKey::MarketplaceValidation, true},
      {"allegro body not JSON", "allegro", "sklep", "A-1",
       [](StandIns t) {
         // The status is 200 here, which leaves the unreadable body as the sole reason to fail.
         t.allegro.server().enqueue("GET", "/sale/product-offers/A-1", FakeReply{200, {}, "<html>", "text/html"});
       },
       "allegro.offer.details.body", AppErrorKey::MarketplaceUnavailable, true},
      {"allegro document without name", "allegro", "sklep", "A-1",
       [](StandIns t) { t.allegro.set_offer("A-1", Json::parse(R"({"id":"A-1","title":"x"})")); },
       "allegro.offer.details.invalid", AppErrorKey::Offer, true},
      {"erli without account",
       "erli",
       nullptr,
       "P-1",
       {},
       "erli.offer.identity",
       AppErrorKey::MarketplaceValidation,
       false},
      {"erli refused key", "erli", "sklep-erli", "P-1",
       [](StandIns t) {
         // A 401 gets a key of its own, MarketplaceAuthentication, while the 404 answers in this
         // table become MarketplaceValidation.
         t.erli.server().enqueue("GET", "/products/P-1", FakeReply::json(401, R"({"message":"bad key"})"));
       },
       "erli.offer.get.response", AppErrorKey::MarketplaceAuthentication, true},
      {"erli product without name", "erli", "sklep-erli", "P-2",
       [](StandIns t) { t.erli.put_product("P-2", Json::parse(R"({"externalId":"P-2"})")); },
       "erli.offer.details.incomplete", AppErrorKey::MarketplaceUnavailable, true},
      {"inpost without account",
       "inpost_merchant",
       nullptr,
       "im-1",
       {},
       "inpost_merchant.offer.identity",
       AppErrorKey::MarketplaceValidation,
       false},
      {"inpost 404", "inpost_merchant", "org-1", "im-1",
       [](StandIns t) {
         t.merchant.server().enqueue("GET", fakes::InpostMerchantOfferFake::offer_path("org-1", "im-1"),
                                     FakeReply::json(404, R"({"message":"no such offer"})"));
       },
       "inpost_merchant.offer.details.response", AppErrorKey::MarketplaceValidation, true},
      {"inpost body not JSON", "inpost_merchant", "org-1", "im-1",
       [](StandIns t) {
         // Both the status and the body are bad, and the body decides: the event is .body, whereas
         // the 404 with a JSON body above gives .response.
         t.merchant.server().enqueue("GET", fakes::InpostMerchantOfferFake::offer_path("org-1", "im-1"),
                                     FakeReply{502, {}, "Bad Gateway", "text/plain"});
       },
       "inpost_merchant.offer.details.body", AppErrorKey::Integration, true},
      {"inpost offer without product name", "inpost_merchant", "org-1", "im-1",
       [](StandIns t) {
         // A name of two spaces counts as no name.
         t.merchant.put_offer("org-1", "im-1", Json::parse(R"({"id":"im-1","product":{"name":"  "}})"));
       },
       "inpost_merchant.offer.details.incomplete", AppErrorKey::MarketplaceUnavailable, true},
      {"inpost platform mismatch", "inpost_merchant", "org-1", nullptr, {}, "", AppErrorKey::Integration, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases reuse external ids such as A-1 and im-1, so the previous case's row goes before the
    // next is inserted.
    kx::testing::exec(*database, "DELETE FROM offers");
    // The fakes live through the whole loop. Requests left from an earlier case would make a case
    // that must send none look as if it had sent one.
    allegro.server().clear_requests();
    erli.server().clear_requests();
    merchant.server().clear_requests();
    erli_reports.clear();
    // Calling an empty std::function throws, hence the test before the call.
    if (c.script) c.script(StandIns{allegro, erli, merchant});
    const std::int64_t id = insert_offer(c.platform, c.account, c.external_id);
    // The last case loads an InPost offer through the Erli loader.
    const bool mismatch = c.event.empty();
    // Taken after the insert and before the load, so that any column row_text covers would show a
    // write made by the failing load.
    const std::string before = row_text(id);
    // For the mismatch the row stays an InPost one and only the loader changes; its own platform
    // check has to refuse the row.
    auto details = load(mismatch ? "erli" : c.platform, id);
    ASSERT_FALSE(details.has_value());
    EXPECT_EQ(details.error().key, c.kind) << details.error().debug();
    if (mismatch)
      EXPECT_EQ(details.error().event, "erli.offer.platform");
    else
      EXPECT_EQ(details.error().event, c.event);
    EXPECT_EQ(row_text(id), before);
    // The three servers are added up, so a request sent to the wrong marketplace counts as well.
    const std::size_t requests =
        allegro.server().requests().size() + erli.server().requests().size() + merchant.server().requests().size();
    EXPECT_EQ(requests > 0, c.requested);
  }
}

TEST_F(OfferDetailsLoadTest, ErliRefusedKeyIsReportedForTheOffersAccount) {
  const std::int64_t id = insert_offer("erli", "sklep-erli", "P-1");
  erli.server().enqueue("GET", "/products/P-1", FakeReply::json(401, R"({"message":"bad key"})"));
  ASSERT_FALSE(load("erli", id).has_value());
  // A report is the account and the status joined by a bar. The marketplace's answer does not name
  // the account, so it has to come from the offer's row.
  EXPECT_EQ(erli_reports, (std::vector<std::string>{"sklep-erli|401"}));
  // Other refusals are not reported.
  erli.server().enqueue("GET", "/products/P-1", FakeReply::json(404, R"({"message":"none"})"));
  // The 404 fails the load too, but the list, which is not cleared in between, must still hold
  // just the entry of the 401.
  ASSERT_FALSE(load("erli", id).has_value());
  EXPECT_EQ(erli_reports.size(), 1u);
}

TEST_F(OfferDetailsLoadTest, AllegroPlatformCheckComesBeforeTheAccount) {
  // This row is wrong for the Allegro loader in two ways, another platform and no account, so the
  // event shows which check ran first.
  const std::int64_t id = insert_offer("erli", nullptr, "P-1");
  auto details = load("allegro", id);
  ASSERT_FALSE(details.has_value());
  EXPECT_EQ(details.error().event, "allegro.offer.details.platform");
  EXPECT_EQ(details.error().detail, "offer does not belong to Allegro");
}

TEST_F(OfferDetailsLoadTest, InpostAnswerWithoutWrapperIsTheOfferAndFailedAttachmentsKeepItsImages) {
  const std::int64_t id = insert_offer("inpost_merchant", "org-1", "im-2");
  Json offer = fakes::make_merchant_offer("im-2", 0);
  // The document's own image is the only one to be had, since the request for the attachments is
  // answered with a 500.
  offer["images"] = Json::parse(R"([{"fileName":"own.jpg","fileUrl":"https://cdn.example/own.jpg","priority":1}])");
  // Unwrapped, the reply is the offer itself instead of an object with an "offer" member, and the
  // loader has to take both forms.
  merchant.put_offer("org-1", "im-2", offer, /*wrapped=*/false);
  // Attachments are fetched by a request of their own, and its failure must not fail a load whose
  // offer document was read.
  merchant.server().enqueue("GET", fakes::InpostMerchantOfferFake::attachments_path("org-1", "im-2"),
                            FakeReply::json(500, R"({"message":"down"})"));
  auto details = load("inpost_merchant", id);
  ASSERT_TRUE(details.has_value()) << details.error().debug();
  EXPECT_EQ(details->source_payload, offer);
  EXPECT_EQ(details->offer.primary_image_url, "https://cdn.example/own.jpg");
}

TEST_F(OfferDetailsLoadTest, InpostMetadataOfTheWholeReplyBecomesIssues) {
  const std::int64_t id = insert_offer("inpost_merchant", "org-1", "im-3");
  Json offer = fakes::make_merchant_offer("im-3", 3);
  // The reply is built by hand because the metadata sits beside "offer" in the wrapper, outside
  // the document. The nested braces make validationErrors an array with one object, hence the one
  // issue expected below.
  merchant.server().enqueue(
      "GET", fakes::InpostMerchantOfferFake::offer_path("org-1", "im-3"),
      FakeReply::json(200, Json{{"offer", offer},
                                {"metadata", {{"validationErrors", {{{"code", "EAN"}, {"path", "/product/ean"}}}}}}}
                               .dump()));
  auto details = load("inpost_merchant", id);
  ASSERT_TRUE(details.has_value()) << details.error().debug();
  EXPECT_EQ(details->source_payload, offer);  // the document, not the wrapper
  ASSERT_EQ(details->offer.validation_issues.size(), 1u);
  EXPECT_EQ(details->offer.validation_issues[0].code, "EAN");
}

// Documents as a marketplace may send them: parameters of types nobody
// declared, members missing, values of the wrong type. Each is read as far
// as it goes and stored member for member.
TEST_F(OfferDetailsLoadTest, OddDocumentsAreReadAsFarAsTheyGoAndStoredWhole) {
  // The name is usable, which is what the load needs. Around it stand numbers in place of texts,
  // such as currency 3, texts in place of numbers, such as the amount "abc", and lists that mix
  // objects with a number, a null or a bare address.
  const Json allegro_document = Json::parse(R"({
    "id": "A-5", "name": "  Wazon  ", "external": {"id": 17},
    "sellingMode": {"price": {"amount": "abc", "currency": 3}},
    "stock": {"available": "dużo"},
    "publication": {"status": "SOMETHING_NEW"},
    "parameters": [{"id": "1", "type": "hologram", "rangeValue": {"from": 1}}, 5, null, {"values": "x"}],
    "productSet": "none", "images": [{"url": 12}, "https://cdn.example/w.jpg"],
    "futureSection": {"deep": [1, {"x": null}]}, "updatedAt": 1700000000})");
  // Some values here look convertible, and they are not treated alike: the quantity "7" is not
  // taken as 7, while the rate "8%" does become 8.
  const Json inpost_document = Json::parse(R"({
    "id": "im-5", "product": {"name": "Wazon", "ean": 5901234123457, "sku": "", "brand": ["x"]},
    "price": {"grossPrice": {"amount": "12,50", "currency": "zł"}, "taxRateInfo": {"rate": "8%"}},
    "stock": {"quantity": "7"}, "status": 3, "attributes": [{"type": "COLOR_HEX", "value": "#fff"}],
    "updatedAt": {"at": "now"}})");
  // The product gives its id as the number 555 while the row holds the text "555"; the load is not
  // refused for that.
  const Json erli_document = Json::parse(R"({
    "externalId": 555, "name": "Wazon", "price": "12.50", "stock": "many", "ean": "59012",
    "images": "none", "status": "weird", "description": {"sections": "x"}, "packaging": {"tags": [1]}})");

  const std::int64_t allegro_id = insert_offer("allegro", "sklep", "A-5");
  allegro.set_offer("A-5", allegro_document);
  const std::int64_t inpost_id = insert_offer("inpost_merchant", "org-1", "im-5");
  merchant.put_offer("org-1", "im-5", inpost_document);
  const std::int64_t erli_id = insert_offer("erli", "sklep-erli", "555");
  erli.put_product("555", erli_document);

  auto allegro_details = load("allegro", allegro_id);
  ASSERT_TRUE(allegro_details.has_value()) << allegro_details.error().debug();
  // Compared as parsed JSON, so members the register has no column for, such as futureSection,
  // must have survived.
  EXPECT_EQ(document(allegro_id, "source_payload_json"), allegro_document);
  EXPECT_EQ(column(allegro_id, "title"), "  Wazon  ");           // as Allegro has it
  EXPECT_EQ(column(allegro_id, "status"), "ERROR");              // a state nobody knows
  EXPECT_EQ(column(allegro_id, "external_updated_at"), "NULL");  // not a text

  auto inpost_details = load("inpost_merchant", inpost_id);
  ASSERT_TRUE(inpost_details.has_value()) << inpost_details.error().debug();
  EXPECT_EQ(document(inpost_id, "source_payload_json"), inpost_document);
  // The document has the EAN as a number, and it is not turned into a text: the column stays
  // empty.
  EXPECT_EQ(column(inpost_id, "ean"), "NULL");
  EXPECT_EQ(column(inpost_id, "tax_rate"), "8");
  // A quantity that is a text counts as none, so "7" gives 0.
  EXPECT_EQ(column(inpost_id, "available_quantity"), "0");
  // The column gets PLN although the document says "zł"; the stored document keeps its own word.
  EXPECT_EQ(column(inpost_id, "currency"), "PLN");
  EXPECT_EQ(column(inpost_id, "external_updated_at"), "NULL");

  auto erli_details = load("erli", erli_id);
  ASSERT_TRUE(erli_details.has_value()) << erli_details.error().debug();
  EXPECT_EQ(document(erli_id, "source_payload_json"), erli_document);
  EXPECT_EQ(column(erli_id, "available_quantity"), "0");

  // A value the register refuses fails the load and stores nothing.
  const std::int64_t negative_id = insert_offer("erli", "sklep-erli", "556");
  // The same document with a matching id and a negative stock. An unreadable stock such as "many"
  // was stored as 0 above, but -3 is a readable number and must be refused, not rounded up to 0.
  Json negative = erli_document;
  negative["externalId"] = 556;
  negative["stock"] = -3;
  erli.put_product("556", negative);
  const std::string before = row_text(negative_id);
  auto refused = load("erli", negative_id);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().event, "offer.model.invalid");
  EXPECT_EQ(row_text(negative_id), before);

  // Saved back unchanged, each document is kept exactly as the pending one.
  for (auto [id, doc] : {std::pair{allegro_id, allegro_document}, std::pair{inpost_id, inpost_document},
                         std::pair{erli_id, erli_document}}) {
    SCOPED_TRACE(id);
    // Read back from the row, since a save is refused unless it names the revision now stored.
    const std::int64_t revision = std::stoll(column(id, "revision"));
    ASSERT_TRUE(save(id, revision, doc).has_value());
    // Compared as text this time: the pending document is the plain dump of what was saved,
    // without spaces or reordering. The source document beside it must not change.
    EXPECT_EQ(column(id, "pending_payload_json"), doc.dump());
    EXPECT_EQ(document(id, "source_payload_json"), doc);
  }
}

}  // namespace
}  // namespace kx::commerce
