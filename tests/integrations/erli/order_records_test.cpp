// Erli orders read from the owned value of a search page.
#include "integrations/erli/order_records.h"

#include <gtest/gtest.h>

#include "integrations/erli/order_readers.h"

namespace kx::erli {
namespace {

using Json = nlohmann::json;

// Turns the reading of one order into a single text, "ok" or the error message, so a table can
// compare it directly. The argument must be valid JSON, because a syntax error would throw here
// instead of giving a message.
std::string outcome(std::string_view order) {
  auto result = read_erli_order_owned(Json::parse(order));
  return result ? "ok" : result.error();
}

// Amounts stay the whole numbers Erli sends, so 2999 is still 2999 here and becomes a decimal text
// later, in the order adapter. The unknown member at the top level does not make the reading fail.
TEST(ErliOrderTest, AFullOrder) {
  auto order = read_erli_order_owned(Json::parse(R"({
    "id": "ERL-1", "status": "purchased", "sellerStatus": "new",
    "user": {"email": "k@example.pl", "deliveryAddress": {"firstName": "Jan", "lastName": "Nowak",
      "companyName": null, "street": "Polna", "buildingNumber": "1/2", "zip": "00-001", "city": "Warszawa",
      "country": "PL", "phone": "500"}},
    "items": [{"id": 1, "externalId": "ext-1", "sku": "K-1", "ean": "590", "name": "Kubek", "quantity": 2,
               "unitPrice": 2999, "slug": "kubek", "productUrl": "https://erli.pl/produkt/kubek,1",
               "offerUrl": null}],
    "delivery": {"name": "Paczkomat", "typeId": "inpostParcelLocker", "price": 1299, "cod": true,
                 "pickupPlace": {"id": "WAW01M", "name": "Paczkomat WAW01M"}},
    "totalPrice": 7297,
    "deliveryTracking": {"status": "sent", "trackingNumber": "6200"},
    "payment": {"status": "paid"},
    "created": "2024-05-01T10:00:00.000Z", "updated": "2024-05-02T10:00:00.000Z",
    "comment": "Prosz\u0119 szybko", "cursor": "c-1", "unknown": {"a": [1, 2]}})"));
  ASSERT_TRUE(order) << order.error();
  EXPECT_EQ(order->id, "ERL-1");
  EXPECT_EQ(order->seller_status, "new");
  // The values are given in the order of the struct's fields, so a field added or moved in the
  // middle shifts the later ones. The null company name becomes an empty optional.
  EXPECT_EQ(order->user, (ErliUser{"k@example.pl", ErliAddress{"Jan", "Nowak", std::nullopt, "Polna", "1/2", "00-001",
                                                               "Warszawa", "PL", "500"}}));
  // The list is optional, so its presence is tested first; the size is not looked at when there is
  // no list.
  ASSERT_TRUE(order->items && order->items->size() == 1);
  const ErliItem& item = order->items->front();
  EXPECT_EQ(item.external_id, "ext-1");
  EXPECT_EQ(item.unit_price, 2999);
  // The three unknown members are kept with their values; the known ones only in their fields.
  ASSERT_EQ(item.other.size(), 3u);
  EXPECT_EQ(item.other.at("slug"), "kubek");
  EXPECT_EQ(item.other.at("productUrl"), "https://erli.pl/produkt/kubek,1");
  // A null in an unknown member is kept as a JSON null. In a known field it would become an empty
  // optional, so here the caller can still tell null from missing.
  EXPECT_TRUE(item.other.at("offerUrl").is_null());
  EXPECT_EQ(order->delivery, (ErliDelivery{"Paczkomat", "inpostParcelLocker", 1299, true,
                                           ErliPickupPlace{"WAW01M", "Paczkomat WAW01M"}}));
  EXPECT_EQ(order->total_price, 7297);
  EXPECT_EQ(order->delivery_tracking, (ErliTracking{"sent", "6200"}));
  EXPECT_EQ(order->payment, ErliPayment{"paid"});
  EXPECT_EQ(order->created, "2024-05-01T10:00:00.000Z");
  // The document's escape is decoded by the JSON parser, since a raw string leaves it alone, while
  // the expected text's escape is decoded by C++. Both must end as the same bytes.
  EXPECT_EQ(order->comment, "Prosz\u0119 szybko");
  EXPECT_EQ(order->cursor, "c-1");
}

// A null member reads the same as a missing one for these optional fields, so both documents give
// the same record with nothing but the id.
TEST(ErliOrderTest, OnlyTheIdIsRequired) {
  EXPECT_EQ(read_erli_order_owned(Json::parse(R"({"id":"ERL-2"})")), ErliOrder{.id = "ERL-2"});
  EXPECT_EQ(read_erli_order_owned(Json::parse(
                R"({"id":"ERL-2","status":null,"sellerStatus":null,"user":null,"items":null,"delivery":null,
                    "totalPrice":null,"deliveryTracking":null,"payment":null,"created":null,"updated":null,
                    "comment":null,"cursor":null})")),
            ErliOrder{.id = "ERL-2"});
  // An empty object is not the same as null: the delivery exists, with all its fields at their
  // defaults.
  auto delivery =
      read_erli_order_owned(Json::parse(R"({"id":"E","delivery":{},"deliveryTracking":{"trackingNumber":"62"}})"));
  ASSERT_TRUE(delivery) << delivery.error();
  EXPECT_EQ(delivery->delivery, ErliDelivery{});  // a missing "cod" is false
  EXPECT_EQ(delivery->delivery_tracking, (ErliTracking{std::nullopt, "62"}));
  // The vendor the order was marked sent with.
  auto marked =
      read_erli_order_owned(Json::parse(R"({"id":"E","deliveryTracking":{"trackingNumber":"62","vendor":"gls"}})"));
  ASSERT_TRUE(marked) << marked.error();
  // The third value is the vendor. The aggregate above leaves it out, so a tracking without a
  // vendor must compare equal to one where it is empty.
  EXPECT_EQ(marked->delivery_tracking, (ErliTracking{std::nullopt, "62", "gls"}));
}

// An array is read by position, in the order of the record's fields, and a null stands for a field
// without a value. The tracking given with two elements is accepted, so its last field, the
// vendor, may be left off.
TEST(ErliOrderTest, ArrayForms) {
  // The buyer given as [e-mail, address] reads like its object form.
  auto order = read_erli_order_owned(Json::parse(
      R"({"id":"E","user":["k@example.pl",{"city":"Krak\u00f3w"}],"delivery":["DPD",null,1500,false,null],
          "payment":["unpaid"],"deliveryTracking":[null,"62"]})"));
  ASSERT_TRUE(order) << order.error();
  EXPECT_EQ(order->user, (ErliUser{"k@example.pl", ErliAddress{.city = "Krak\u00f3w"}}));
  EXPECT_EQ(order->delivery, (ErliDelivery{"DPD", std::nullopt, 1500, false, std::nullopt}));
  EXPECT_EQ(order->payment, ErliPayment{"unpaid"});
  // All 13 fields appear by position, from the id first to the cursor last. The empty array in
  // fifth place gives a list that is present but has no lines, which differs from the missing list
  // a null would give.
  auto whole = read_erli_order_owned(Json::parse(R"(["E","s",null,null,[],null,100,null,null,null,null,null,"cur"])"));
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(
      *whole,
      (ErliOrder{.id = "E", .status = "s", .items = std::vector<ErliItem>{}, .total_price = 100, .cursor = "cur"}));
}

// Wrong types are refused and not converted: 12.5 is not cut to 12, and "1250" is not read as a
// number. A null "cod" fails although a missing one is false. Items must be objects, while other
// parts also accept arrays, but not ones that are too long.
TEST(ErliOrderTest, Failures) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"status":"x"})", "missing field `id`"},
      {R"({"id":17})", "invalid type: integer `17`, expected a string"},
      {R"({"id":"E","totalPrice":12.5})", "invalid type: floating point `12.5`, expected i64"},
      {R"({"id":"E","totalPrice":"1250"})", "invalid type: string \"1250\", expected i64"},
      {R"({"id":"E","delivery":{"cod":null}})", "invalid type: null, expected a boolean"},
      {R"({"id":"E","delivery":{"cod":"true"}})", "invalid type: string \"true\", expected a boolean"},
      {R"({"id":"E","items":["Kubek"]})", "invalid type: string \"Kubek\", expected struct ErliItem"},
      {R"({"id":"E","items":[5]})", "invalid type: integer `5`, expected struct ErliItem"},
      {R"({"id":"E","items":[[1,"K-1"]]})", "invalid type: sequence, expected struct ErliItem"},
      {R"({"id":"E","items":{}})", "invalid type: map, expected a sequence"},
      {R"({"id":"E","items":[{"quantity":"2"}]})", "invalid type: string \"2\", expected i64"},
      {R"({"id":"E","user":"k@example.pl"})", "invalid type: string \"k@example.pl\", expected struct ErliUser"},
      {R"({"id":"E","user":{"deliveryAddress":5}})", "invalid type: integer `5`, expected struct ErliAddress"},
      {R"({"id":"E","delivery":{"pickupPlace":true}})",
       "invalid type: boolean `true`, expected struct ErliPickupPlace"},
      {R"({"id":"E","deliveryTracking":[]})", "invalid length 0, expected struct ErliTracking with 3 elements"},
      {R"({"id":"E","payment":[]})", "invalid length 0, expected struct ErliPayment with 1 element"},
      {R"({"id":"E","payment":["paid",1]})", "invalid length 2, expected fewer elements in array"},
      {R"({"id":"E","user":["k@example.pl"]})", "invalid length 1, expected struct ErliUser with 2 elements"},
      // "cod" takes its default when the array ends before it; the pickup point does not.
      {R"({"id":"E","delivery":["DPD",null,1500,true]})",
       "invalid length 4, expected struct ErliDelivery with 5 elements"},
      {R"(["E"])", "invalid length 1, expected struct ErliOrder with 13 elements"},
      {"null", "invalid type: null, expected struct ErliOrder"},
      {R"("ERL-1")", "invalid type: string \"ERL-1\", expected struct ErliOrder"},
  };
  // The whole message is compared, wording included. It names what was found and what was
  // expected, so a renamed record or a change in its field count changes the text.
  for (const auto& [order, message] : cases) EXPECT_EQ(outcome(order), message) << order;
}

// The part readers can be called on their own, outside a whole order. Null is a success holding an
// empty optional, not an error, so a caller has two things to check.
TEST(ErliOrderTest, PartReadersGiveNoneForNull) {
  // The null pointer becomes a JSON null, and value() would throw if the reading had failed.
  EXPECT_EQ(read_erli_user_owned(nullptr).value(), std::nullopt);
  EXPECT_EQ(read_erli_item_list_owned(nullptr).value(), std::nullopt);
  EXPECT_EQ(read_erli_delivery_owned(Json::parse(R"({"cod":true})")).value(), (ErliDelivery{.cod = true}));
  EXPECT_EQ(read_erli_tracking_owned(nullptr).value(), std::nullopt);
  EXPECT_EQ(read_erli_payment_owned(Json::parse(R"({"status":"paid"})")).value(), ErliPayment{"paid"});
  EXPECT_EQ(read_erli_address_owned(Json::parse(R"({"zip":"00-001"})")).value(), ErliAddress{.zip = "00-001"});
  // The pickup place has no field that may be left off, so an array with one of its two elements
  // is refused.
  EXPECT_EQ(read_erli_pickup_place_owned(Json::parse(R"(["P1"])")).error(),
            "invalid length 1, expected struct ErliPickupPlace with 2 elements");
}

}  // namespace
}  // namespace kx::erli
