// The Allegro offer document mapping: the new offer's document, the three
// readers on documents with missing members, wrong types and unknown
// parameters, validation messages, the update body (a PAUSED offer keeps
// Allegro's state), the read-only clean-up and the id of a Location address.

#include "integrations/allegro/offer_document.h"

#include <gtest/gtest.h>

namespace kx::allegro {
namespace {

using Json = nlohmann::json;
using offers::OfferIssue;
using offers::OfferStatus;
using offers::OfferSyncStatus;

// Pins the new-offer document down to the member, then feeds it to the local reader. The two
// halves belong together: a default changed in the body builder must still come back as a plain
// draft, with no category, description or price picked up from the empty placeholders.
TEST(AllegroOfferDocument, NewOfferBodyReadsAsALocalDraft) {
  // The argument ends up in "external.id", which the local reader later returns as the sku, so
  // "E-1" makes the full round trip through the document.
  const Json body = allegro_new_offer_body("E-1");
  // The whole document is compared, so an extra member fails as surely as a missing one. The order
  // of members does not matter, since both sides are parsed JSON objects.
  EXPECT_EQ(body, Json::parse(R"({
    "name": "Nowa oferta Allegro", "category": {"id": ""}, "language": "pl-PL", "external": {"id": "E-1"},
    "images": [], "description": {"sections": [{"items": [{"type": "TEXT", "content": "<p></p>"}]}]},
    "productSet": [{"quantity": {"value": 1}, "product": {"name": "Nowy produkt", "category": {"id": ""},
                    "images": [], "parameters": []}}],
    "parameters": [], "sellingMode": {"format": "BUY_NOW", "price": {"amount": "0.00", "currency": "PLN"}},
    "stock": {"available": 0, "unit": "UNIT"}, "payments": {"invoice": "VAT"},
    "publication": {"status": "INACTIVE", "marketplaces": {"base": {"id": "allegro-pl"}}},
    "delivery": {"handlingTime": "PT24H"}, "afterSalesServices": {},
    "taxSettings": {"rates": [{"countryCode": "PL", "rate": "23.00"}], "subject": "GOODS"},
    "location": {"countryCode": "PL", "province": "", "city": "", "postCode": ""},
    "messageToSellerSettings": {"mode": "OPTIONAL"}, "b2b": {"buyableOnlyByBusiness": false}})"));
  // The JSON library compares an integer and a floating-point number by value, so the comparison
  // above would also accept 1.0 here. This line pins the kind of number, not just its value.
  EXPECT_TRUE(body["/productSet/0/quantity/value"_json_pointer].is_number_integer());

  // No external offer id is passed, so the model describes an offer that Allegro does not have
  // yet. That is what makes the sync state below LocalOnly and not Pending.
  const auto model = allegro_offer_document_to_local("owner-a", "shop", body, std::nullopt);
  ASSERT_TRUE(model);
  // Starts from a default model and sets only what the document should contribute. Whatever is not
  // assigned must still have its default, which is how the empty category id, the "<p></p>"
  // description and the "0.00" price are shown to leave nothing behind.
  offers::OfferModel expected;
  expected.owner = "owner-a";
  expected.account_name = "shop";
  expected.source_platform = "allegro";
  expected.marketplace = "allegro-pl";
  expected.title = "Nowa oferta Allegro";
  expected.sku = "E-1";
  // The document says INACTIVE. The local reader takes that as a draft, while the readers of
  // Allegro's own offers take the same word as Paused; the reader table below has a row for that
  // difference.
  expected.status = OfferStatus::Draft;
  expected.sync_status = OfferSyncStatus::LocalOnly;
  // The rate is "23.00" in the document and loses its trailing zeros on the way into the model.
  expected.tax_rate = "23";
  expected.condition_code = "NEW";
  EXPECT_EQ(*model, expected);
}

// One document through the list reader, the fetched reader and the local
// reader (with and without an external offer id).
struct ReaderCase {
  // Raw JSON text, kept as text so that a failing row can be named by its own document in the
  // trace.
  const char* document;
  bool remote_read;  // the list and fetched readers give a model
  // Differs from remote_read because the readers insist on different things: the local one needs a
  // name that is not blank but no id, the other two need a text id and accept a blank name.
  bool local_read;
  // With no usable "external.id" the sku is made up: "ALG-" and the document's id for the remote
  // readers ("ALG-1"), "ALG-DRAFT" for the local reader, or "ALG-" and the id passed to it
  // ("ALG-9").
  std::string title, remote_sku, local_sku, local_sku_with_id, remote_currency, local_currency;
  // Price and quantity have one expectation each, because the three readers must agree on them.
  double price;
  std::int64_t quantity;
  // Kept apart because a state that is missing or not understood is Error when it comes from
  // Allegro but Draft for a local document.
  OfferStatus remote_status, local_status;
};

// Rows are filled by position, so a new member in ReaderCase must be added to them in the same
// place. Where a reader is expected to refuse the document, its columns only fill the row and are
// not compared. As an example, the row with "EURO" and INACTIVE expects the remote readers to keep
// the currency and report Paused, and the local reader to fall back to PLN and Draft.
const ReaderCase kReaderCases[] = {
    // everything missing but the identity
    {R"({"id":"1","name":"Kubek"})", true, true, "Kubek", "ALG-1", "ALG-DRAFT", "ALG-9", "PLN", "PLN", 0, 0,
     OfferStatus::Error, OfferStatus::Draft},
    // an empty name: the list reader takes it, the local reader does not
    {R"({"id":"1","name":"   "})", true, false, "   ", "ALG-1", "", "", "PLN", "", 0, 0, OfferStatus::Error,
     OfferStatus::Draft},
    // names and ids of other types
    {R"({"id":1,"name":"Kubek"})", false, true, "Kubek", "", "ALG-DRAFT", "ALG-9", "", "PLN", 0, 0, OfferStatus::Error,
     OfferStatus::Draft},
    {R"({"id":"1","name":7})", false, false, "", "", "", "", "", "", 0, 0, OfferStatus::Error, OfferStatus::Draft},
    {R"([{"id":"1","name":"Kubek"}])", false, false, "", "", "", "", "", "", 0, 0, OfferStatus::Error,
     OfferStatus::Draft},
    // a four-letter currency, a title to trim, a blank sku, INACTIVE
    {R"({"id":"1","name":" Kubek ","external":{"id":"  "},
        "sellingMode":{"price":{"amount":"12.5","currency":"EURO"}},"stock":{"available":3},
        "publication":{"status":"INACTIVE"}})",
     true, true, " Kubek ", "ALG-1", "ALG-DRAFT", "ALG-9", "EURO", "PLN", 12.5, 3, OfferStatus::Paused,
     OfferStatus::Draft},
    // a price as a number, a fractional stock, an unknown state; the sku kept untrimmed
    {R"({"id":"1","name":"Kubek","external":{"id":" K-1 "},"sellingMode":{"price":{"amount":12.5,"currency":3}},
        "stock":{"available":2.5},"publication":{"status":"SOMETHING"}})",
     true, true, "Kubek", " K-1 ", " K-1 ", " K-1 ", "PLN", "PLN", 0, 0, OfferStatus::Error, OfferStatus::Draft},
    // a price that is no number, a stock beyond the 64-bit range, a state of another type
    {R"({"id":"1","name":"Kubek","sellingMode":{"price":{"amount":"abc","currency":"EUR"}},
        "stock":{"available":9223372036854775808},"publication":{"status":1}})",
     true, true, "Kubek", "ALG-1", "ALG-DRAFT", "ALG-9", "EUR", "EUR", 0, 0, OfferStatus::Error, OfferStatus::Draft},
    // a whole floating-point stock and a negative one (refused later by the offer check)
    {R"({"id":"1","name":"Kubek","stock":{"available":4.0},"publication":{"status":"ACTIVE"}})", true, true, "Kubek",
     "ALG-1", "ALG-DRAFT", "ALG-9", "PLN", "PLN", 0, 4, OfferStatus::Active, OfferStatus::Active},
    {R"({"id":"1","name":"Kubek","stock":{"available":-2},"publication":{"status":"ACTIVATING"}})", true, true, "Kubek",
     "ALG-1", "ALG-DRAFT", "ALG-9", "PLN", "PLN", 0, -2, OfferStatus::Ready, OfferStatus::Ready},
    {R"({"id":"1","name":"Kubek","stock":"5","publication":{"status":"ENDED"}})", true, true, "Kubek", "ALG-1",
     "ALG-DRAFT", "ALG-9", "PLN", "PLN", 0, 0, OfferStatus::Ended, OfferStatus::Ended},
};

// Runs one table through three readers so that their differences stay deliberate. The list reader
// and the fetched reader share one set of expectations; the local reader has its own and is called
// twice, without and with an external id.
TEST(AllegroOfferDocument, ReadersTakeWhatTheDocumentHolds) {
  for (const ReaderCase& c : kReaderCases) {
    // Adds the document's text to any failure inside the loop; without it a failed check would not
    // tell which row it came from.
    SCOPED_TRACE(c.document);
    const Json document = Json::parse(c.document);
    const auto summary = allegro_offer_base_fields("o", "shop", document);
    const auto remote = allegro_remote_offer_to_local("o", "shop", document);
    // Has to be an ASSERT: the models are dereferenced right after, which is undefined for an
    // empty optional.
    ASSERT_EQ(summary.has_value(), c.remote_read);
    ASSERT_EQ(remote.has_value(), c.remote_read);
    if (c.remote_read) {
      // Both optionals hold the same model type, so taking their addresses lets one block check
      // the list reader and the fetched reader alike.
      for (const auto* model : {&*summary, &*remote}) {
        EXPECT_EQ(model->title, c.title);
        // A text "external.id" is used as it stands, " K-1 " with its blanks included. A blank one
        // counts as missing and gives "ALG-1".
        EXPECT_EQ(model->sku, c.remote_sku);
        EXPECT_EQ(model->currency, c.remote_currency);
        // Only a text amount is read: "12.5" gives 12.5, while the JSON number 12.5 and the text
        // "abc" both give 0 and do not make the reader refuse the document.
        EXPECT_DOUBLE_EQ(model->price_amount, c.price);
        // The stock must be a whole number that fits: 4.0 gives 4 and -2 stays -2, while 2.5, the
        // text "5" and 9223372036854775808, one more than the largest signed 64-bit value, give 0.
        EXPECT_EQ(model->available_quantity, c.quantity);
        // ACTIVATING becomes Ready and INACTIVE becomes Paused. A missing state, an unknown word
        // and a number in its place all become Error, so an offer with an unreadable state is not
        // mistaken for a live one.
        EXPECT_EQ(model->status, c.remote_status);
        EXPECT_EQ(model->sync_status, OfferSyncStatus::Synced);
        // A literal is enough, since the rows these readers accept all carry the id "1".
        EXPECT_EQ(model->external_offer_id, "1");
        // No row names a marketplace, so this is the fallback; documents that do name one are in
        // the field cases below.
        EXPECT_EQ(model->marketplace, "allegro-pl");
      }
      // Checked for the list reader alone. It leaves the rate unread, which the end of the next
      // test confirms with a document that does hold one.
      EXPECT_EQ(summary->tax_rate, "UNKNOWN");
    }
    // The last argument, not the document's own "id", tells the local reader whether Allegro
    // already has the offer. Both calls use the same document, so any difference between the two
    // models comes from that argument.
    const auto local = allegro_offer_document_to_local("o", "shop", document, std::nullopt);
    const auto local_with_id = allegro_offer_document_to_local("o", "shop", document, "9");
    ASSERT_EQ(local.has_value(), c.local_read);
    // A refused document has no local model, so the checks below would dereference an empty
    // optional.
    if (!c.local_read) continue;
    // A literal works for every row that gets here, because the local reader trims the title: "
    // Kubek " arrives as "Kubek", where the remote readers keep the blanks.
    EXPECT_EQ(local->title, "Kubek");
    EXPECT_EQ(local->sku, c.local_sku);
    // The passed id only replaces the "ALG-DRAFT" fallback. A row with its own sku, such as " K-1
    // ", gives the same sku with and without it.
    EXPECT_EQ(local_with_id->sku, c.local_sku_with_id);
    // The local reader wants a three-letter code: "EUR" is kept, while "EURO" and the number 3
    // fall back to PLN.
    EXPECT_EQ(local->currency, c.local_currency);
    EXPECT_DOUBLE_EQ(local->price_amount, c.price);
    EXPECT_EQ(local->available_quantity, c.quantity);
    // Unknown, missing and non-text states become Draft here, as does INACTIVE. ACTIVE, ACTIVATING
    // and ENDED map as they do for the remote readers.
    EXPECT_EQ(local->status, c.local_status);
    EXPECT_EQ(local->sync_status, OfferSyncStatus::LocalOnly);
    // With an external id the offer exists on Allegro, so the local document is a change waiting
    // to be sent and no longer a purely local one.
    EXPECT_EQ(local_with_id->sync_status, OfferSyncStatus::Pending);
    EXPECT_EQ(local_with_id->external_offer_id, "9");
  }
}

// Parameters, tax rates, category, marketplace and image of a fetched and a
// local document.
TEST(AllegroOfferDocument, DocumentFieldCases) {
  struct Case {
    // Holds just the members under test, so a row shows nothing but what its expectations depend
    // on.
    const char* members;  // added to {"id":"1","name":"n"}
    std::optional<std::string> ean, brand;
    std::string condition, tax_rate, marketplace;
    // The category needs two expectations because the readers part ways on a blank id; the image,
    // like the members above, must be the same from both.
    std::optional<std::string> remote_category, local_category, image;
  } cases[] = {
      {R"({})", std::nullopt, std::nullopt, "NEW", "UNKNOWN", "allegro-pl", std::nullopt, std::nullopt, std::nullopt},
      // lower-case names match, a longer name does not; ids stand in for missing values
      {R"j({"productSet":[{"product":{"parameters":[{"name":"ean","values":["590"]},
          {"name":"Marka (producent)","values":["X"]},{"name":"brand","values":[],"valuesIds":["b-1"]}]}}],
          "parameters":[{"name":"Stan","valuesIds":["11323_1"]}]})j",
       "590", "b-1", "11323_1", "UNKNOWN", "allegro-pl", std::nullopt, std::nullopt, std::nullopt},
      // unknown parameter shapes: not objects, names of other types, values of other types; the first
      // listed name ends the walk even without a value
      {R"({"productSet":[{"product":{"parameters":[7,"GTIN",{"name":5,"values":["x"]},
          {"name":"GTIN","values":[1],"valuesIds":{"a":1}},{"name":"EAN","values":["later"]},
          {"name":"BRAND","type":"dictionary","rangeValue":{"from":"1"},"values":["B"]}]}}],
          "parameters":{"name":"STAN"}})",
       std::nullopt, "B", "NEW", "UNKNOWN", "allegro-pl", std::nullopt, std::nullopt, std::nullopt},
      {R"({"productSet":{"product":{"parameters":[{"name":"EAN","values":["590"]}]}}})", std::nullopt, std::nullopt,
       "NEW", "UNKNOWN", "allegro-pl", std::nullopt, std::nullopt, std::nullopt},
      // tax rates
      {R"({"taxSettings":{"rates":[{"countryCode":"CZ","rate":"21.00"},{"countryCode":"PL","rate":"5.50"}]}})",
       std::nullopt, std::nullopt, "NEW", "5.5", "allegro-pl", std::nullopt, std::nullopt, std::nullopt},
      {R"({"taxSettings":{"rates":[{"countryCode":"CZ","rate":"0.00"}]}})", std::nullopt, std::nullopt, "NEW", "0",
       "allegro-pl", std::nullopt, std::nullopt, std::nullopt},
      {R"({"taxSettings":{"rates":[{"rate":"10"}]}})", std::nullopt, std::nullopt, "NEW", "10", "allegro-pl",
       std::nullopt, std::nullopt, std::nullopt},
      {R"({"taxSettings":{"rates":[{"rate":"8.00"}]}})", std::nullopt, std::nullopt, "NEW", "8", "allegro-pl",
       std::nullopt, std::nullopt, std::nullopt},
      {R"({"taxSettings":{"rates":[]}})", std::nullopt, std::nullopt, "NEW", "UNKNOWN", "allegro-pl", std::nullopt,
       std::nullopt, std::nullopt},
      {R"({"taxSettings":{"rates":[{"countryCode":"PL","rate":23}]}})", std::nullopt, std::nullopt, "NEW", "UNKNOWN",
       "allegro-pl", std::nullopt, std::nullopt, std::nullopt},
      {R"({"taxSettings":{"rates":["23"]}})", std::nullopt, std::nullopt, "NEW", "UNKNOWN", "allegro-pl", std::nullopt,
       std::nullopt, std::nullopt},
      // categories: the list reader keeps a blank id, the local reader does not
      {R"({"category":{"id":" "}})", std::nullopt, std::nullopt, "NEW", "UNKNOWN", "allegro-pl", " ", std::nullopt,
       std::nullopt},
      {R"({"category":{"id":" 257 "}})", std::nullopt, std::nullopt, "NEW", "UNKNOWN", "allegro-pl", " 257 ", " 257 ",
       std::nullopt},
      {R"({"category":{"id":257}})", std::nullopt, std::nullopt, "NEW", "UNKNOWN", "allegro-pl", std::nullopt,
       std::nullopt, std::nullopt},
      // marketplaces: the single one first, even when it is no text
      {R"({"publication":{"marketplace":{"id":""},"marketplaces":{"base":{"id":"allegro-cz"}}}})", std::nullopt,
       std::nullopt, "NEW", "UNKNOWN", "", std::nullopt, std::nullopt, std::nullopt},
      {R"({"publication":{"marketplace":{"id":3},"marketplaces":{"base":{"id":"allegro-cz"}}}})", std::nullopt,
       std::nullopt, "NEW", "UNKNOWN", "allegro-pl", std::nullopt, std::nullopt, std::nullopt},
      {R"({"publication":{"marketplaces":{"base":{"id":"allegro-cz"}}}})", std::nullopt, std::nullopt, "NEW", "UNKNOWN",
       "allegro-cz", std::nullopt, std::nullopt, std::nullopt},
      // images: the offer's first, else the product's; "primaryImage" is not read
      {R"({"images":["a.jpg"],"productSet":[{"product":{"images":["b.jpg"]}}],"primaryImage":{"url":"c.jpg"}})",
       std::nullopt, std::nullopt, "NEW", "UNKNOWN", "allegro-pl", std::nullopt, std::nullopt, "a.jpg"},
      {R"({"images":[{"url":"a.jpg"}],"productSet":[{"product":{"images":["b.jpg"]}}]})", std::nullopt, std::nullopt,
       "NEW", "UNKNOWN", "allegro-pl", std::nullopt, std::nullopt, "b.jpg"},
      {R"({"primaryImage":{"url":"c.jpg"}})", std::nullopt, std::nullopt, "NEW", "UNKNOWN", "allegro-pl", std::nullopt,
       std::nullopt, std::nullopt},
  };
  // Each row goes through the fetched reader and the local reader. The list reader reads less and
  // is checked once, after the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    // The identity is added after parsing because both readers would refuse the bare members: the
    // fetched one needs a text id, and both need a text name.
    Json document = Json::parse(c.members);
    document["id"] = "1";
    document["name"] = "n";
    const auto remote = allegro_remote_offer_to_local("o", "shop", document);
    const auto local = allegro_offer_document_to_local("o", "shop", document, std::nullopt);
    ASSERT_TRUE(remote && local);
    for (const auto* model : {&*remote, &*local}) {
      // The first parameter with a listed name decides, even if it yields nothing. In the row of
      // odd shapes the "GTIN" entry has only a number in "values" and an object in "valuesIds", so
      // the result is empty and the later "EAN" is not consulted.
      EXPECT_EQ(model->ean, c.ean);
      // Names match as a whole and without regard to case: "brand" matches, "Marka (producent)"
      // does not. An empty "values" list falls through to "valuesIds", which gives "b-1".
      EXPECT_EQ(model->brand, c.brand);
      // The condition comes from the offer's own "parameters", not the product's in these rows. If
      // that member is no list, or is absent, the condition is NEW.
      EXPECT_EQ(model->condition_code, c.condition);
      // The rate for PL wins wherever it stands: after CZ "21.00", PL "5.50" gives "5.5". Without
      // a PL entry the first rate is used. Only zeros after the decimal point are dropped, so
      // "0.00" gives "0" and "10" stays "10". A rate that is a number is not read.
      EXPECT_EQ(model->tax_rate, c.tax_rate);
      // Once "publication.marketplace" is there, the base marketplace is no longer looked at: an
      // empty id stays empty, and the number 3 gives the default "allegro-pl" instead of
      // "allegro-cz".
      EXPECT_EQ(model->marketplace, c.marketplace);
      // Only text entries count as images. An offer image given as an object with a "url" is
      // passed over, and the product's "b.jpg" is taken.
      EXPECT_EQ(model->primary_image_url, c.image);
    }
    // Kept as it came, so " " remains a category here. The local reader drops the blank id but
    // does not trim a filled one: both give " 257 " with its blanks.
    EXPECT_EQ(remote->category, c.remote_category);
    EXPECT_EQ(local->category, c.local_category);
    // The standalone lookup must follow the local reader's rule, blank ids included, or the two
    // would name different categories for one document.
    EXPECT_EQ(allegro_offer_category_id(document), c.local_category);
  }
  // the list reader takes the primary image address, and nothing else of the above
  const auto summary =
      allegro_offer_base_fields("o", "shop", Json::parse(R"({"id":"1","name":"n","primaryImage":{"url":"c.jpg"},
        "images":["a.jpg"],"taxSettings":{"rates":[{"rate":"8.00"}]}})"));
  ASSERT_TRUE(summary);
  // The reverse of the fetched reader, which ignores "primaryImage": with both members present the
  // list reader takes "c.jpg" and not "a.jpg".
  EXPECT_EQ(summary->primary_image_url, "c.jpg");
  EXPECT_EQ(summary->tax_rate, "UNKNOWN");
}

// Covers the way description HTML becomes plain text: tags are cut, runs of blanks shrink to one,
// and each TEXT item gives one line, across section borders too.
TEST(AllegroOfferDocument, DescriptionTextCases) {
  struct Case {
    const char* description;
    // Empty when no text is left at all, so that an empty paragraph does not count as a
    // description.
    std::optional<std::string> text;
  } cases[] = {
      {R"({"sections":[{"items":[{"type":"TEXT","content":"<p>Hello <b>world</b></p>"},
          {"type":"IMAGE","url":"a.jpg"}]},{"items":[{"type":"TEXT","content":"<ul><li>A</li></ul>"}]}]})",
       "Hello world\nA"},
      {R"({"sections":[{"items":[{"type":"TEXT","content":"<p></p>"}]}]})", std::nullopt},
      // the ">" ending a tag is a blank: paragraphs' words do not run together
      {R"({"sections":[{"items":[{"type":"TEXT","content":"<p>Pierwszy akapit.</p><p>Drugi akapit.</p>"}]}]})",
       "Pierwszy akapit. Drugi akapit."},
      {R"({"sections":[{"items":[{"type":"TEXT","content":"a<br/>b"}]}]})", "a b"},
      // empty item texts keep their line; entities stay; a stray ">" is a blank
      {R"({"sections":[{"items":[{"type":"TEXT","content":"<p> a  &amp;\n b</p>"},{"type":"TEXT","content":""},
          {"type":"TEXT","content":"x>y"}]}]})",
       "a &amp; b\n\nx y"},
      // sections and items of other shapes are skipped
      {R"({"sections":[5,{"items":{}},{"items":[{"type":"text","content":"no"},{"type":"TEXT","content":1},
          {"type":"TEXT","content":"yes"}]}]})",
       "yes"},
      {R"({"sections":{}})", std::nullopt},
      {R"("<p>plain</p>")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // No "id" here, as the local reader does not need one. The description sits beside a valid
    // name, so even one of the wrong shape leaves the document readable.
    const Json document = {{"name", "n"}, {"description", Json::parse(c.description)}};
    // Dereferenced without a check because the name is valid in every row. In the row with three
    // items, the first gives "a &amp; b", the empty one an empty line and "x>y" gives "x y",
    // joined to "a &amp; b\n\nx y".
    EXPECT_EQ(allegro_offer_document_to_local("o", "shop", document, std::nullopt)->description, c.text);
  }
}

TEST(AllegroOfferDocument, ValidationMessagesBecomeIssues) {
  // Mixes the three places that messages come from: "validation.errors", "validation.warnings" and
  // the top-level "warnings". The last entry is a bare text and not an object, yet it must still
  // be reported.
  const Json document = Json::parse(R"({
    "validation": {"errors": [{"code": "E1", "path": "name"}, {"code": "", "path": ""}],
                   "warnings": [{"path": 5, "code": 3}]},
    "warnings": ["plain text"]})");
  // The order is part of the expectation: errors, then validation warnings, then top-level
  // warnings. An empty code is text and is kept; the number 3 or a missing code becomes
  // "ALLEGRO_VALIDATION". An empty path and the number 5 both give no path.
  const std::vector<OfferIssue> expected = {
      {"E1", "ERROR", "offer_allegro_validation", "name"},
      {"", "ERROR", "offer_allegro_validation", std::nullopt},
      {"ALLEGRO_VALIDATION", "WARNING", "offer_allegro_validation", std::nullopt},
      {"ALLEGRO_VALIDATION", "WARNING", "offer_allegro_validation", std::nullopt},
  };
  EXPECT_EQ(allegro_offer_validation_issues(document), expected);
  // Members of the wrong type count as holding no messages, and so does a document that is not an
  // object. Neither may throw, since the reader has to cope with whatever was stored or received.
  EXPECT_TRUE(allegro_offer_validation_issues(Json::parse(R"({"validation": {"errors": {}}, "warnings": 1})")).empty());
  EXPECT_TRUE(allegro_offer_validation_issues(Json::parse(R"([1, 2])")).empty());
}

// Sets the offer fields that the update cases vary. The currency is left at its default, and the
// expected bodies say PLN.
offers::OfferRecord offer_of(OfferStatus status, std::string title, double price, std::int64_t quantity) {
  offers::OfferRecord offer;
  offer.source_platform = "allegro";
  offer.status = status;
  offer.title = std::move(title);
  offer.price_amount = price;
  offer.available_quantity = quantity;
  return offer;
}

// The common starting point of the update cases. It agrees with an offer titled "T" at 12.5 with 3
// in stock, so such an offer yields no difference in name, price or stock. The unit SET and the
// null duration are there to be preserved.
constexpr const char* kSource = R"({"id": "77", "name": "T",
  "sellingMode": {"format": "BUY_NOW", "price": {"amount": "12.50", "currency": "PLN"}},
  "stock": {"available": 3, "unit": "SET"}, "publication": {"status": "INACTIVE", "duration": null},
  "category": {"id": "257"}, "delivery": {"handlingTime": "PT24H"}})";

// The update body is a difference, not a full document: it combines the offer's own fields with
// the sections edited between the source and the pending document. An empty object therefore means
// that nothing has to be sent.
TEST(AllegroOfferDocument, UpdateBodyCases) {
  struct Case {
    const char* label;
    OfferStatus status;
    const char* title;
    // Compared with the source as an amount and not as text: 12.5009 against "12.50" is no change,
    // nor is 12.5 against "12.5". When sent, it has two decimals, as in "15.00".
    double price;
    std::int64_t quantity;
    // Without details there is nothing to compare with, so name, price and stock are all sent,
    // with UNIT as the unit. A source that is not an object, such as [1], is treated the same way.
    const char* source;   // nullptr: the details were never loaded
    const char* pending;  // nullptr: the same as the source
    // The full expected body. A member missing here is as much a statement as one present: the
    // paused rows have no "publication", and "unknownSection" does not appear.
    const char* body;
  } cases[] = {
      {"no details, active", OfferStatus::Active, "T", 12.5, 3, nullptr, nullptr,
       R"({"name": "T", "sellingMode": {"price": {"amount": "12.50", "currency": "PLN"}},
           "stock": {"available": 3, "unit": "UNIT"}, "publication": {"status": "ACTIVE"}})"},
      {"no details, ready", OfferStatus::Ready, "T", 12.5, 3, nullptr, nullptr,
       R"({"name": "T", "sellingMode": {"price": {"amount": "12.50", "currency": "PLN"}},
           "stock": {"available": 3, "unit": "UNIT"}})"},
      {"nothing changed", OfferStatus::Ready, "T", 12.5009, 3, kSource, nullptr, R"({})"},
      // read from Allegro as INACTIVE and edited: the state stays as Allegro has it
      {"paused, price and title edited", OfferStatus::Paused, "T2", 15, 3, kSource, nullptr,
       R"({"name": "T2", "sellingMode": {"price": {"amount": "15.00", "currency": "PLN"}}})"},
      {"paused, no details", OfferStatus::Paused, "T", 1, 0, nullptr, nullptr,
       R"({"name": "T", "sellingMode": {"price": {"amount": "1.00", "currency": "PLN"}},
           "stock": {"available": 0, "unit": "UNIT"}})"},
      {"paused, section edited", OfferStatus::Paused, "T", 12.5, 3, kSource,
       R"({"name": "T", "sellingMode": {"format": "BUY_NOW", "price": {"amount": "12.50", "currency": "PLN"}},
           "stock": {"available": 3, "unit": "SET"}, "publication": {"status": "INACTIVE", "duration": null},
           "category": {"id": "258"}, "delivery": {"handlingTime": "PT24H"}})",
       R"({"category": {"id": "258"}})"},
      {"ended", OfferStatus::Ended, "T", 12.5, 3, kSource, nullptr, R"({"publication": {"status": "ENDED"}})"},
      {"active when active", OfferStatus::Active, "T", 12.5, 3,
       R"({"name": "T", "sellingMode": {"price": {"amount": "12.5", "currency": "PLN"}},
           "stock": {"available": 3}, "publication": {"status": "ACTIVE"}})",
       nullptr, R"({})"},
      // a removed section is sent as null; changed sections are cut to what Allegro takes
      {"sections", OfferStatus::Ready, "T", 12.5, 3, kSource,
       R"({"name": "T", "sellingMode": {"format": "AUCTION", "price": {"amount": "12.50", "currency": "PLN"},
           "secret": 1}, "stock": {"available": 3, "unit": "SET"},
           "publication": {"status": "ACTIVE", "duration": "P10D", "marketplaces": {}},
           "productSet": [{"product": {"id": "p", "publication": {}, "isAiCoCreated": true}}, 3],
           "additionalMarketplaces": {"allegro-cz": {"sellingMode": {"price": {"amount": "3"}, "format": "x"},
                                                     "publication": {}}},
           "unknownSection": {"x": 1}})",
       R"({"category": null, "delivery": null,
           "sellingMode": {"format": "AUCTION", "price": {"amount": "12.50", "currency": "PLN"}},
           "publication": {"status": "ACTIVE", "duration": "P10D"},
           "productSet": [{"product": {"id": "p"}}, 3],
           "additionalMarketplaces": {"allegro-cz": {"sellingMode": {"price": {"amount": "3"}}}}})"},
      // a removed selling mode stays null, without a price
      {"selling mode removed, price changed", OfferStatus::Ready, "T", 13, 3, kSource,
       R"({"name": "T", "stock": {"available": 3, "unit": "SET"},
           "publication": {"status": "INACTIVE", "duration": null}, "category": {"id": "257"},
           "delivery": {"handlingTime": "PT24H"}})",
       R"({"sellingMode": null})"},
      // 3 and 3.0 differ; the stock section is rebuilt with the source's unit
      {"stock kinds", OfferStatus::Ready, "T", 12.5, 3,
       R"({"name": "T", "sellingMode": {"price": {"amount": "12.50", "currency": "PLN"}},
           "stock": {"available": 3.0, "unit": "PAIR"}})",
       R"({"name": "T", "sellingMode": {"price": {"amount": "12.50", "currency": "PLN"}},
           "stock": {"available": 3, "unit": "PAIR"}})",
       R"({"stock": {"available": 3, "unit": "PAIR"}})"},
      {"source of another type", OfferStatus::Draft, "T", 12.5, 3, R"([1])", R"({"name": "T"})",
       R"({"name": "T", "sellingMode": {"price": {"amount": "12.50", "currency": "PLN"}},
           "stock": {"available": 3, "unit": "UNIT"}})"},
  };
  // In the row that removes the selling mode the price changes to 13 as well. The removal wins:
  // the body has "sellingMode": null, since a price written into it would bring back the section
  // the edit took out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto offer = offer_of(c.status, c.title, c.price, c.quantity);
    // Stays empty for the rows without a source and becomes the null pointer passed below.
    std::optional<offers::OfferEditorContext> details;
    if (c.source) {
      details.emplace();
      details->offer = offer;
      details->source_payload = Json::parse(c.source);
      // Without a separate pending document both payloads are equal, so any difference in the body
      // can only come from the offer's own fields.
      details->editable_payload = Json::parse(c.pending ? c.pending : c.source);
    }
    EXPECT_EQ(allegro_offer_patch_body(offer, details ? &*details : nullptr), Json::parse(c.body));
  }
}

TEST(AllegroOfferDocument, ReadOnlyMembersAndNullsAreStripped) {
  // Places a null directly in the document, in nested objects and in a list, because those
  // positions are not treated alike.
  const Json document = Json::parse(R"({"id": "1", "createdAt": "x", "updatedAt": "y", "validation": {},
    "warnings": [], "name": "n", "a": {"b": null, "c": {"d": null}}, "list": [null, {"e": null}], "f": null})");
  // Null members are removed at every depth, but an object emptied that way stays as {}. Nulls
  // that are list elements are kept: [null, {"e": null}] becomes [null, {}], so the elements keep
  // their positions.
  EXPECT_EQ(allegro_offer_strip_readonly(document),
            Json::parse(R"({"name": "n", "a": {"c": {}}, "list": [null, {}]})"));
  // The read-only names are removed only from the document's top-level object. Inside a list "id"
  // is ordinary data and stays, while the null beside it still goes.
  EXPECT_EQ(allegro_offer_strip_readonly(Json::parse(R"([{"id": 1, "x": null}])")), Json::parse(R"([{"id": 1}])"));
}

TEST(AllegroOfferDocument, OfferIdFromLocation) {
  // The id is the trimmed segment after "product-offers/": a trailing slash or further segments do
  // not matter, so " 78 /operations/1" gives "78". An empty or blank segment, or another resource
  // such as "offers", gives no id.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://api.allegro.pl/sale/product-offers/77/", "77"},
      {"https://api.allegro.pl/sale/product-offers/77", "77"},
      {"/sale/product-offers/ 78 /operations/1", "78"},
      {"https://api.allegro.pl/sale/product-offers/", std::nullopt},
      {"https://api.allegro.pl/sale/product-offers/  /x", std::nullopt},
      {"https://api.allegro.pl/sale/offers/77", std::nullopt},
  };
  for (const auto& [url, id] : cases) EXPECT_EQ(allegro_offer_id_from_url(url), id) << url;
}

}  // namespace
}  // namespace kx::allegro
