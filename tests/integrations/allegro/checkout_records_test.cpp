// Allegro checkout forms: a typical form read whole, the same form from a
// page's text and from a single reply's bytes, and one case per rule of the
// form's records (order, line items, money, buyer, payment, delivery,
// invoice request, fulfilment, shipments).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "integrations/allegro/records_checkout.h"
#include "support/json/json.h"

namespace kx::allegro {
namespace {

using Json = nlohmann::json;
using namespace std::chrono;

// KX_SOURCE_DIR comes from the build, so the test does not depend on the working directory. If the
// file cannot be opened the text is empty, and the first parse of it fails.
std::string golden_text() {
  std::ifstream file(std::string(KX_SOURCE_DIR) + "/tests/integrations/allegro/data/checkout_form.json");
  std::stringstream buffer;
  buffer << file.rdbuf();
  return buffer.str();
}

// Builds the expected instant from its UTC parts. The result is a point in time, so a form's time
// given with another offset compares equal once the offset is applied.
json::DateTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
  return json::DateTime(sys_days(year(y) / mo / d).time_since_epoch() + hours(h) + minutes(mi) + seconds(s) +
                        milliseconds(ms));
}

// Cuts the position only at the very end of a message. A message that has none comes back
// unchanged.
std::string without_position(const std::string& message) {
  static const std::regex position(" at line [0-9]+ column [0-9]+$");
  return std::regex_replace(message, position, "");
}

TEST(CheckoutRecordsTest, TypicalFormReadsEveryDeclaredMember) {
  std::string text = golden_text();
  auto form = json::from_bytes<OrderForm>(text);
  // Fatal on purpose: the checks below dereference the result.
  ASSERT_TRUE(form) << form.error();
  EXPECT_EQ(form->id, "29b0f1a0-07d2-11ef-8f6e-5b5a2d1c9e11");
  EXPECT_EQ(form->message_to_seller, "Proszę o staranne zapakowanie, to prezent. Dziękuję!");
  EXPECT_EQ(form->status, "READY_FOR_PROCESSING");
  EXPECT_EQ(form->updated_at, utc(2024, 5, 1, 10, 25, 0, 456));

  const Buyer& buyer = form->buyer;
  EXPECT_EQ(buyer.id, "87654321");
  EXPECT_EQ(buyer.login, "Klient_Testowy");
  EXPECT_EQ(buyer.email, "k8qj3x+2a1b3c4@allegromail.pl");
  EXPECT_EQ(buyer.first_name, "Anna");
  EXPECT_EQ(buyer.company_name, std::nullopt);  // null in the document
  EXPECT_EQ(buyer.phone_number, "+48 600 100 200");
  // These records are filled by position, and the fields hold plain text, so a swapped pair would
  // still compile. The buyer's address puts the city before the post code, while the pickup
  // address further down has them the other way round.
  EXPECT_EQ(buyer.address, (BuyerAddress{"ul. Długa 15/3", "Kraków", "31-147", "PL"}));

  ASSERT_TRUE(form->payment);
  EXPECT_EQ(form->payment->provider, "P24");
  // The expected 08:20:31.123 corresponds to 10:20:31.123 in the document's own offset. The
  // milliseconds must survive as well.
  EXPECT_EQ(form->payment->finished_at, utc(2024, 5, 1, 8, 20, 31, 123));  // +02:00 applied
  EXPECT_EQ(form->payment->paid_amount, (Money{"249.85", "PLN"}));

  EXPECT_EQ(form->fulfillment, (Fulfillment{"NEW", ShipmentSummary{"NONE"}}));

  const Delivery& delivery = form->delivery;
  // Optional parts are asserted before use, so an absent one ends the test instead of being
  // dereferenced.
  ASSERT_TRUE(delivery.address);
  EXPECT_EQ(delivery.address->zip_code, "31-147");
  EXPECT_EQ(delivery.address->phone_number, "+48600100200");
  EXPECT_EQ(delivery.method, (DeliveryMethod{"b20ef9e1-faa2-4f25-9455-f6a3a59b2c31", "Allegro Paczkomaty InPost"}));
  ASSERT_TRUE(delivery.pickup_point);
  EXPECT_EQ(delivery.pickup_point->id, "KRA01M");
  EXPECT_EQ(delivery.pickup_point->address, (PickupAddress{"ul. Krótka 2", "31-148", "Kraków", "PL"}));
  EXPECT_EQ(delivery.cost, (Money{"8.99", "PLN"}));
  EXPECT_EQ(delivery.smart, true);

  const Invoice& invoice = form->invoice;
  EXPECT_TRUE(invoice.required);
  // The due date is a calendar date without time or zone, so no offset can move it to another day.
  EXPECT_EQ(invoice.due_date, year(2024) / May / 15);
  ASSERT_TRUE(invoice.address && invoice.address->company);
  // The ids are an optional list, and this comparison checks both that it is present and what it
  // holds.
  EXPECT_EQ(invoice.address->company->ids, (std::vector<InvoiceId>{{"PL_NIP", "6762461234"}}));
  EXPECT_EQ(invoice.address->company->vat_payer_status, "ACTIVE");
  EXPECT_EQ(invoice.address->natural_person, std::nullopt);

  ASSERT_EQ(form->line_items.size(), 5u);
  // Checking the fifth item together with the count shows that the sequence was read to its end.
  const LineItem& last = form->line_items[4];
  EXPECT_EQ(last.offer, (Offer{"12345678904", "Fartuch kuchenny bawełniany – szary"}));
  EXPECT_EQ(last.quantity, 5u);
  EXPECT_EQ(last.price, (Money{"59.99", "PLN"}));
  EXPECT_EQ(last.bought_at, utc(2024, 5, 1, 10, 14, 0));

  EXPECT_EQ(form->marketplace.id, "allegro-pl");
  EXPECT_EQ(form->summary.total_to_pay, (Money{"249.85", "PLN"}));
}

// Forms arrive by two routes, as text inside a page and as the bytes of one reply. Comparing whole
// records means a field read differently on either route fails here.
TEST(CheckoutRecordsTest, PageTextAndSingleReplyBytesGiveEqualForms) {
  std::string form = golden_text();
  auto single = json::from_bytes<OrderForm>(form);
  ASSERT_TRUE(single) << single.error();
  // The count keys around the list are not part of the page record and must be skipped. Two copies
  // of the form show that reading goes on correctly after the first.
  std::string page_text = "{\"count\": 2, \"checkoutForms\": [" + form + ", " + form + "], \"totalCount\": 2}";
  auto page = json::from_text<CheckoutFormsPage>(page_text);
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->checkout_forms.size(), 2u);
  EXPECT_EQ(page->checkout_forms[0], *single);
  EXPECT_EQ(page->checkout_forms[1], *single);
  // The page record also has its one-element array form.
  auto array_page = json::from_text<CheckoutFormsPage>("[[" + form + "]]");
  ASSERT_TRUE(array_page) << array_page.error();
  EXPECT_EQ(array_page->checkout_forms.at(0), *single);
  // The text is 12 characters long, and the error points at the closing brace: only there is it
  // certain that the key will not come.
  EXPECT_EQ(json::from_text<CheckoutFormsPage>("{\"count\": 0}").error(),
            "missing field `checkoutForms` at line 1 column 12");
}

// One change of the typical form: the member at `pointer` replaced by
// `value` (a JSON text), or removed when `value` is null.
struct Change {
  // A JSON pointer, such as /lineItems/0/price for the price of the first item.
  const char* pointer;
  // A null pointer removes the member, while the text "null" sets it to JSON null. The tables need
  // both, because many members treat the two differently: a missing /payment and a null one are
  // fine, but a null /summary is refused.
  const char* value;
  const char* message;  // "ok" or the failure without its position
};

// Applies one change to a copy of the form, reads the result and returns "ok" or the error. The
// base is never altered, so the rows of a table cannot influence each other. On failure out keeps
// its former content, which is why callers assert "ok" before looking at it.
std::string read_changed(const Json& base, const Change& change, OrderForm* out = nullptr) {
  Json document = base;
  Json::json_pointer pointer(change.pointer);
  if (change.value == nullptr) {
    // Erasing goes by key on the parent, so a removal must name a member of an object, not an
    // element of an array.
    document[pointer.parent_pointer()].erase(pointer.back());
  } else {
    // Assigning through the pointer also creates a member that was not there, which the row with
    // the unknown delivery key relies on.
    document[pointer] = Json::parse(change.value);
  }
  auto form = json::from_bytes<OrderForm>(document.dump());
  // The document is written out anew before it is read, on one line and with sorted keys.
  // Positions therefore say nothing about the file and are dropped from the message.
  if (!form) return without_position(form.error());
  if (out) *out = *form;
  return "ok";
}

// Quantity is an optional unsigned 32-bit number: 4294967295 is the largest accepted and
// 4294967296 is refused. Nothing is converted, so 2.0 and "2" fail too. An amount must be a
// string, but its content is not examined at this stage.
TEST(CheckoutRecordsTest, OrderLineItemAndMoneyRules) {
  const Json base = Json::parse(golden_text());
  const Change cases[] = {
      {"/payment", "null", "ok"},
      {"/payment", nullptr, "ok"},
      {"/messageToSeller", nullptr, "ok"},
      {"/summary", "null", "invalid type: null, expected struct Summary"},
      {"/summary", "{}", "ok"},
      {"/summary", R"({"totalToPay": null})", "ok"},
      {"/marketplace", nullptr, "missing field `marketplace`"},
      {"/marketplace", R"({"id": "allegro-pl", "name": "x"})", "ok"},
      {"/marketplace", R"({})", "missing field `id`"},
      {"/lineItems", "[]", "ok"},
      {"/lineItems", "null", "invalid type: null, expected a sequence"},
      {"/lineItems/0/quantity", nullptr, "ok"},
      {"/lineItems/0/quantity", "null", "ok"},
      {"/lineItems/0/quantity", "0", "ok"},
      {"/lineItems/0/quantity", "4294967295", "ok"},
      {"/lineItems/0/quantity", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"/lineItems/0/quantity", "-1", "invalid value: integer `-1`, expected u32"},
      {"/lineItems/0/quantity", "2.0", "invalid type: floating point `2.0`, expected u32"},
      {"/lineItems/0/quantity", "\"2\"", "invalid type: string \"2\", expected u32"},
      {"/lineItems/0/price", "null", "ok"},
      {"/lineItems/0/price/amount", "12.5", "invalid type: floating point `12.5`, expected a string"},
      {"/lineItems/0/price/amount", "\"dwanaście\"", "ok"},
      {"/lineItems/0/price/currency", nullptr, "missing field `currency`"},
      {"/lineItems/0/offer", "null", "invalid type: null, expected struct Offer"},
      {"/lineItems/0/offer", R"(["123", "Title"])", "ok"},
      {"/lineItems/0/offer", R"(["123"])", "invalid length 1, expected struct Offer with 2 elements"},
      {"/lineItems/0/offer/name", nullptr, "missing field `name`"},
      {"/lineItems/0/boughtAt", nullptr, "missing field `boughtAt`"},
      {"/lineItems/1", "5", "invalid type: integer `5`, expected struct LineItem"},
      {"/updatedAt", "\"2024-05-01T12:25:00+02:00\"", "ok"},
      {"/updatedAt", "\"2024-05-01\"", "premature end of input"},
      {"/updatedAt", "null", "invalid type: null, expected an RFC 3339 formatted date and time string"},
      {"/updatedAt", nullptr, "missing field `updatedAt`"},
      {"/status", "7", "invalid type: integer `7`, expected a string"},
  };
  // Pointer and value go into the failure text, since all rows report from this same line.
  for (const auto& c : cases) {
    EXPECT_EQ(read_changed(base, c), c.message) << c.pointer << " = " << (c.value ? c.value : "(removed)");
  }

  // The table only shows that a change is accepted. The checks from here on look at what was
  // actually read from it.
  OrderForm form;
  ASSERT_EQ(read_changed(base, {"/lineItems/0/quantity", nullptr, ""}, &form), "ok");
  EXPECT_EQ(form.line_items[0].quantity, std::nullopt);
  // The unchanged form has 456 milliseconds in this field. The new value has none, so the check
  // cannot pass on the old one.
  ASSERT_EQ(read_changed(base, {"/updatedAt", "\"2024-05-01T12:25:00+02:00\"", ""}, &form), "ok");
  EXPECT_EQ(form.updated_at, utc(2024, 5, 1, 10, 25, 0));
  ASSERT_EQ(read_changed(base, {"/lineItems/0/offer", R"(["123", "Title"])", ""}, &form), "ok");
  // A record may also be written as an array, whose elements fill the fields in order: "123" is
  // the id and "Title" the name.
  EXPECT_EQ(form.line_items[0].offer, (Offer{"123", "Title"}));
  ASSERT_EQ(read_changed(base, {"/lineItems/0/price/amount", "\"dwanaście\"", ""}, &form), "ok");
  // The word is kept as it came. Turning an amount into a number is not the reader's task.
  EXPECT_EQ(form.line_items[0].price->amount, "dwanaście");
}

// Guards the set of required keys from both sides: this text holds just enough to be read, and the
// two failures at the end show what is reported when something is left out.
TEST(CheckoutRecordsTest, FormWithOnlyItsRequiredKeys) {
  // Delivery and summary must be present but may be empty objects, while the invoice needs its
  // required flag.
  const char* minimal = R"({"id":"f1","buyer":{"id":"b","login":"l"},"status":"BOUGHT",
    "fulfillment":{"status":"NEW"},"delivery":{},"invoice":{"required":false},"lineItems":[],
    "marketplace":{"id":"allegro-pl"},"summary":{},"updatedAt":"2024-05-01T10:00:00Z"})";
  auto form = json::from_bytes<OrderForm>(minimal);
  ASSERT_TRUE(form) << form.error();
  EXPECT_EQ(form->message_to_seller, std::nullopt);
  EXPECT_EQ(form->payment, std::nullopt);
  EXPECT_EQ(form->buyer, (Buyer{.id = "b", .login = "l"}));
  EXPECT_EQ(form->delivery, Delivery{});
  // A default Invoice has required set to false, so the flag read from the text equals the
  // default.
  EXPECT_EQ(form->invoice, Invoice{});
  // In the two checks that follow, an object error names the first absent key and points at the
  // closing brace, column 32. An array error counts the elements instead, and optional ones must
  // be written as null to hold their place.
  EXPECT_EQ(form->summary.total_to_pay, std::nullopt);

  // The first missing key in declaration order is named.
  EXPECT_EQ(json::from_bytes<OrderForm>(R"({"buyer":{"id":"b","login":"l"}})").error(),
            "missing field `id` at line 1 column 32");
  // Eleven of twelve elements in the array form.
  EXPECT_EQ(json::from_bytes<OrderForm>(
                R"(["f1",null,{"id":"b","login":"l"},null,"BOUGHT",{"status":"NEW"},{},{"required":false},[],)"
                R"({"id":"allegro-pl"},{}])")
                .error(),
            "invalid length 11, expected struct OrderForm with 12 elements at line 1 column 113");
}

// Objects may leave out optional members, but the array form needs every position: a buyer with
// seven of eight elements fails although the missing one could be null. Unknown keys are skipped
// with everything nested in them.
TEST(CheckoutRecordsTest, BuyerPaymentAndDeliveryRules) {
  const Json base = Json::parse(golden_text());
  const Change cases[] = {
      {"/buyer", R"({"id": "b", "login": "l"})", "ok"},
      {"/buyer", R"({"id": "b"})", "missing field `login`"},
      {"/buyer", R"({"login": "l"})", "missing field `id`"},
      {"/buyer", R"({})", "missing field `id`"},
      {"/buyer/login", "null", "invalid type: null, expected a string"},
      {"/buyer", "null", "invalid type: null, expected struct Buyer"},
      {"/buyer", R"(["b", null, "l", null, null, null, null])",
       "invalid length 7, expected struct Buyer with 8 elements"},
      {"/buyer/address", R"({"postCode": "00-001"})", "ok"},
      {"/buyer/address", R"({"zipCode": "00-001"})", "ok"},
      {"/buyer/address", "[1, 2, 3, 4]", "invalid type: integer `1`, expected a string"},
      {"/buyer/address", "[\"s\", \"c\", \"p\"]", "invalid length 3, expected struct BuyerAddress with 4 elements"},
      {"/delivery", "null", "invalid type: null, expected struct Delivery"},
      {"/delivery/method", R"({"id": "m"})", "missing field `name`"},
      {"/delivery/method", "null", "ok"},
      {"/delivery/pickupPoint", R"({"id": "p", "name": "n"})", "ok"},
      {"/delivery/pickupPoint", R"({"name": "n"})", "missing field `id`"},
      {"/delivery/smart", "null", "ok"},
      {"/delivery/smart", nullptr, "ok"},
      {"/delivery/smart", "\"yes\"", "invalid type: string \"yes\", expected a boolean"},
      {"/delivery", "[null, null, null, null, true]", "ok"},
      {"/delivery", "[null, null, null, null]", "invalid length 4, expected struct Delivery with 5 elements"},
      {"/delivery/whatever", R"({"deep": [1, {"x": null}]})", "ok"},
      {"/delivery/pickupPoint/address", "5", "invalid type: integer `5`, expected struct PickupAddress"},
      {"/payment", R"({"id": "p1"})", "ok"},
      {"/payment/finishedAt", "\"yesterday\"", "input contains invalid characters"},
      {"/payment/paidAmount", "\"249.85\"", "invalid type: string \"249.85\", expected struct Money"},
  };
  // Exact messages are compared, so a change in the reader's wording shows up here as well as a
  // change in its rules.
  for (const auto& c : cases) {
    EXPECT_EQ(read_changed(base, c), c.message) << c.pointer << " = " << (c.value ? c.value : "(removed)");
  }

  // One variable serves all the checks below. Every successful read replaces it whole, so nothing
  // carries over from the step before.
  OrderForm form;
  ASSERT_EQ(read_changed(base, {"/buyer", R"({"id": "b", "login": "l"})", ""}, &form), "ok");
  // Replacing the buyer drops the address, phone and the other optional members, and each must
  // come back as none, not as an empty string.
  EXPECT_EQ(form.buyer, (Buyer{.id = "b", .login = "l"}));
  ASSERT_EQ(read_changed(base, {"/buyer/address", R"({"postCode": "00-001"})", ""}, &form), "ok");
  EXPECT_EQ(form.buyer.address, (BuyerAddress{.post_code = "00-001"}));
  // "zipCode" is not a key of the buyer's address and is skipped.
  ASSERT_EQ(read_changed(base, {"/buyer/address", R"({"zipCode": "00-001"})", ""}, &form), "ok");
  // The address object was present, so the result is an address with no fields set, which differs
  // from having no address.
  EXPECT_EQ(form.buyer.address, BuyerAddress{});
  // The two addresses order their array forms differently.
  ASSERT_EQ(read_changed(base, {"/buyer/address", R"(["s", "c", "p", "PL"])", ""}, &form), "ok");
  EXPECT_EQ(form.buyer.address, (BuyerAddress{"s", "c", "p", "PL"}));
  ASSERT_EQ(read_changed(base, {"/delivery/pickupPoint/address", R"(["s", "p", "c", "PL"])", ""}, &form), "ok");
  // "p" lands in the zip code and "c" in the city. Read in the buyer's order, the two would be
  // exchanged.
  EXPECT_EQ(form.delivery.pickup_point->address,
            (PickupAddress{.street = "s", .zip_code = "p", .city = "c", .country_code = "PL"}));
  ASSERT_EQ(read_changed(base, {"/delivery", "[null, null, null, null, true]", ""}, &form), "ok");
  // Four nulls leave the earlier fields unset and the fifth element reaches smart, which also
  // shows that smart is the last field.
  EXPECT_EQ(form.delivery, (Delivery{.smart = true}));
  ASSERT_EQ(read_changed(base, {"/delivery/pickupPoint", R"({"id": "p", "name": "n"})", ""}, &form), "ok");
  EXPECT_EQ(form.delivery.pickup_point, (PickupPoint{"p", "n", std::nullopt, std::nullopt}));
  ASSERT_EQ(read_changed(base, {"/payment", R"({"id": "p1"})", ""}, &form), "ok");
  EXPECT_EQ(form.payment, (Payment{.id = "p1"}));
}

// A due date has to be a real day: 2024-02-30 is well formed but out of range, and a bare number
// is refused for its type. A fulfilment status is free text, so a word the program does not know
// is still read.
TEST(CheckoutRecordsTest, InvoiceAndFulfillmentRules) {
  const Json base = Json::parse(golden_text());
  const Change cases[] = {
      {"/invoice", R"({"required": false})", "ok"},
      {"/invoice", "{}", "missing field `required`"},
      {"/invoice/required", "null", "invalid type: null, expected a boolean"},
      {"/invoice", "null", "invalid type: null, expected struct Invoice"},
      {"/invoice/dueDate", "\"2024-02-30\"", "input is out of range"},
      {"/invoice/dueDate", "20240215", "invalid type: integer `20240215`, expected a formatted date string"},
      {"/invoice/dueDate", "null", "ok"},
      {"/invoice/address/company/ids", "null", "ok"},
      {"/invoice/address/company/ids", "[]", "ok"},
      {"/invoice/address/company/ids", "{}", "invalid type: map, expected a sequence"},
      {"/invoice/address/company/ids", R"([{"type": "PL_NIP"}])", "missing field `value`"},
      {"/invoice/address/company/ids", R"([["PL_NIP", "123"]])", "ok"},
      {"/invoice/address/company/ids", "[null]", "invalid type: null, expected struct InvoiceId"},
      {"/invoice/address/naturalPerson", R"({"firstName": "Anna"})", "ok"},
      {"/invoice/address", R"(["s", "c", "z", "PL", null, null])", "ok"},
      {"/invoice/address", R"(["s", "c", "z", "PL", null])",
       "invalid length 5, expected struct InvoiceAddress with 6 elements"},
      {"/fulfillment", R"({"shipmentSummary": {"lineItemsSent": "ALL"}})", "missing field `status`"},
      {"/fulfillment", R"({"status": "SOMETHING_NEW"})", "ok"},
      {"/fulfillment", "null", "invalid type: null, expected struct Fulfillment"},
      {"/fulfillment/shipmentSummary", "{}", "ok"},
      {"/fulfillment/shipmentSummary", "[]", "invalid length 0, expected struct ShipmentSummary with 1 element"},
      {"/fulfillment/shipmentSummary", R"(["ALL"])", "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_changed(base, c), c.message) << c.pointer << " = " << (c.value ? c.value : "(removed)");
  }

  OrderForm form;
  ASSERT_EQ(read_changed(base, {"/invoice", R"({"required": false})", ""}, &form), "ok");
  EXPECT_EQ(form.invoice, Invoice{});
  ASSERT_EQ(read_changed(base, {"/invoice/address/company/ids", "[]", ""}, &form), "ok");
  // The list of ids keeps three states apart: filled, empty and none. The adapter that turns forms
  // into orders may then decide for itself what an empty list means.
  EXPECT_EQ(form.invoice.address->company->ids, std::vector<InvoiceId>{});  // empty, not none
  ASSERT_EQ(read_changed(base, {"/invoice/address/company/ids", "null", ""}, &form), "ok");
  EXPECT_EQ(form.invoice.address->company->ids, std::nullopt);
  ASSERT_EQ(read_changed(base, {"/invoice/address/company/ids", R"([["PL_NIP", "123"]])", ""}, &form), "ok");
  // An inner array stands for one id, with the type first and the value second.
  EXPECT_EQ(form.invoice.address->company->ids, (std::vector<InvoiceId>{{"PL_NIP", "123"}}));
  // Company and private person together.
  ASSERT_EQ(read_changed(base, {"/invoice/address/naturalPerson", R"({"firstName": "Anna"})", ""}, &form), "ok");
  // Neither part excludes the other. Adding a private person must not push out the company already
  // read.
  EXPECT_TRUE(form.invoice.address->company);
  EXPECT_EQ(form.invoice.address->natural_person, (InvoiceNaturalPerson{"Anna", std::nullopt}));
  ASSERT_EQ(read_changed(base, {"/invoice/address", R"(["s", "c", "z", "PL", null, null])", ""}, &form), "ok");
  // All six positions are given, and the two closing nulls become unset parts. With one null fewer
  // the table above expects an error.
  EXPECT_EQ(form.invoice.address, (InvoiceAddress{"s", "c", "z", "PL", std::nullopt, std::nullopt}));
  ASSERT_EQ(read_changed(base, {"/fulfillment/shipmentSummary", R"(["ALL"])", ""}, &form), "ok");
  // A record with a single field has an array form as well. It needs exactly that one element, so
  // an empty array is refused.
  EXPECT_EQ(form.fulfillment.shipment_summary, ShipmentSummary{"ALL"});
}

// There is no partial result: one form that cannot be read spoils the page, even when the form
// before it was sound.
TEST(CheckoutRecordsTest, PagesAndShipmentListsFailAsAWhole) {
  std::string form = golden_text();
  Json without_time = Json::parse(form);
  // Only a required key is taken out, so the second form differs from the first in nothing else.
  without_time.erase("updatedAt");
  auto page = json::from_text<CheckoutFormsPage>("{\"checkoutForms\":[" + form + "," + without_time.dump() + "]}");
  ASSERT_FALSE(page);
  EXPECT_EQ(without_position(page.error()), "missing field `updatedAt`");
  // Shows that the original message did carry a position, which means the comparison before it
  // really removed something.
  EXPECT_NE(page.error(), without_position(page.error()));
  EXPECT_EQ(json::from_text<std::vector<OrderForm>>("[null]").error(),
            "invalid type: null, expected struct OrderForm at line 1 column 5");

  // No field of a shipment is required, so an empty object gives an empty record, and the unknown
  // key x is passed over.
  auto shipments = json::from_bytes<OrderShipmentsResp>(
      R"({"shipments":[{},{"id":"s1","waybill":"W1","carrierId":"INPOST","carrierName":"InPost","x":1}]})");
  ASSERT_TRUE(shipments) << shipments.error();
  EXPECT_EQ(shipments->shipments, (std::vector<OrderShipment>{{}, {"s1", "W1", "INPOST", "InPost"}}));
  // A reply without the list counts as having no shipments, unlike a page, where checkoutForms is
  // required. An explicit null is still an error, reported at column 17 where the word ends.
  EXPECT_TRUE(json::from_bytes<OrderShipmentsResp>("{}")->shipments.empty());
  EXPECT_EQ(json::from_bytes<OrderShipmentsResp>(R"({"shipments":null})").error(),
            "invalid type: null, expected a sequence at line 1 column 17");
  // A repeated key is refused instead of letting the later value win. Column 25 is the end of the
  // second "waybill", so the error comes before its value is read.
  EXPECT_EQ(json::from_bytes<std::vector<OrderShipment>>(R"([{"waybill":"X","waybill":"Y"}])").error(),
            "duplicate field `waybill` at line 1 column 25");
}

}  // namespace
}  // namespace kx::allegro
