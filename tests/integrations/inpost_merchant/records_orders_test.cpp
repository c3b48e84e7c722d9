// InPost merchant order pages read from the reply text.
#include "integrations/inpost_merchant/records_orders.h"

#include <gtest/gtest.h>

#include "support/json/json.h"

namespace kx::inpost_merchant {
namespace {

// Reads order pages from JSON text and compares either the parsed records or the exact error
// message. outcome() reduces a parse to "ok" or its error, so the failure tests can hold rows of
// input and message, while the success tests parse directly and look into the records. The tests
// share no state and need no order. Together they fix three rules: absent members take defaults,
// unknown members are skipped, and one bad element fails the whole page.
std::string outcome(std::string_view text) {
  auto result = json::from_text<InpostOrdersPage>(text);
  return result ? "ok" : result.error();
}

TEST(InpostMerchantRecordsTest, GoldenPage) {
  // The text mixes known members with two that the records do not hold, "unknownBlock" and the
  // "trackingNumber" of an order line. Both must be skipped, nested values included, for the parse
  // to succeed.
  auto page = json::from_text<InpostOrdersPage>(R"({
    "data": [{
      "id": "ord-1", "status": "PAID", "createdAt": "2024-05-01T10:00:00+02:00", "updatedAt": "2024-05-01T11:00:00",
      "comment": "Proszę dzwonić", "paymentDetails": {"paymentStatus": "PAID", "selectedPaymentType": "BLIK"},
      "customer": {"email": "a@b.pl", "firstName": "Jan", "lastName": "Nowak", "phoneNumber": "600100200",
                   "address": {"street": "Polna", "building": "5", "flat": "2", "city": "Łódź",
                               "postCode": "90-001", "countryCode": "PL"}},
      "delivery": {"name": "Jan Nowak", "deliveryType": "APM", "deliveryPoint": "LOD01M", "phoneNumber": "600100200",
                   "price": {"amount": "12.50", "currency": "PLN"},
                   "parcels": [{"trackingNumber": "620000000000000000000001", "status": "SENT"}, {}]},
      "finalPrice": {"amount": 112.5, "currency": "PLN"},
      "orderLines": [{"quantity": 2, "offer": {"offerId": "of-1", "product": {"name": "Kubek"},
                                               "price": {"amount": 50}}, "trackingNumber": "skipped"}],
      "unknownBlock": {"nested": [1, 2, {"x": null}]}
    }],
    "page": {"total": 31, "offset": 0}})");
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->data.size(), 1u);
  const auto& order = page->data[0];
  EXPECT_EQ(order.id, "ord-1");
  EXPECT_EQ(order.status, "PAID");
  EXPECT_EQ(order.created_at, "2024-05-01T10:00:00+02:00");  // kept as text
  EXPECT_EQ(order.payment_details, (PaymentDetails{"PAID", "BLIK"}));
  EXPECT_EQ(order.customer->address, (Address{"Polna", "5", "2", "Łódź", "90-001", "PL"}));
  EXPECT_EQ(order.delivery->delivery_point, "LOD01M");
  // A quoted amount stays text, so "12.50" keeps its final zero. The unquoted 112.5 of
  // "finalPrice" below becomes a double instead.
  EXPECT_EQ(order.delivery->price, (ApiMoney{AmountValue{std::string("12.50")}, "PLN"}));
  // The empty object in "parcels" is kept as a parcel without values, so the list still has two
  // entries.
  EXPECT_EQ(order.delivery->parcels, (std::vector<Parcel>{{"620000000000000000000001", "SENT"}, {}}));
  EXPECT_EQ(order.final_price, (ApiMoney{AmountValue{112.5}, "PLN"}));
  ASSERT_EQ(order.order_lines.size(), 1u);
  EXPECT_EQ(order.order_lines[0].quantity, 2);
  EXPECT_EQ(order.order_lines[0].offer->product, Product{"Kubek"});
  // This price has no "currency", which reads as nullopt and not as an empty text or a default
  // currency.
  EXPECT_EQ(order.order_lines[0].offer->price, (ApiMoney{AmountValue{50.0}, std::nullopt}));
  // The total is taken as sent: 31 here, although the page carries one order.
  EXPECT_EQ(page->page->total, json::Usize{31});
}

TEST(InpostMerchantRecordsTest, OrderWithOnlyItsIdAndTheDefaults) {
  auto page = json::from_text<InpostOrdersPage>(R"({"data":[{"id":"o"}]})");
  ASSERT_TRUE(page) << page.error();
  // Comparing with a record that sets nothing but the id covers the defaults of the remaining
  // fields at once.
  EXPECT_EQ(page->data[0], InpostMerchantOrder{.id = "o"});
  EXPECT_EQ(page->page, std::nullopt);
  EXPECT_TRUE(json::from_text<InpostOrdersPage>("{}")->data.empty());
  // Nine elements: "orderLines" takes its default.
  auto nine = json::from_text<InpostOrdersPage>(R"({"data":[["o","NEW",null,null,null,null,null,null,null]]})");
  ASSERT_TRUE(nine) << nine.error();
  // In the array form values go by position. The two texts fill id and status, the seven nulls
  // fill the optional fields, and the tenth place may be left out because "orderLines" has a
  // default.
  EXPECT_EQ(nine->data[0], (InpostMerchantOrder{.id = "o", .status = "NEW"}));
  // Six-element delivery: "parcels" takes its default.
  auto delivery =
      json::from_text<InpostOrdersPage>(R"({"data":[{"id":"o","delivery":[null,null,null,null,null,null]}]})");
  // The list has to stop before "parcels": a null in that place would be refused, since a default
  // stands in for an absent value and not for null.
  ASSERT_TRUE(delivery) << delivery.error();
  EXPECT_TRUE(delivery->data[0].delivery->parcels.empty());
  auto customer = json::from_text<InpostOrdersPage>(R"({"data":[{"id":"o","customer":["e","f","l","p",null]}]})");
  ASSERT_TRUE(customer) << customer.error();
  EXPECT_EQ(customer->data[0].customer, (Customer{"e", "f", "l", "p", std::nullopt}));
}

TEST(InpostMerchantRecordsTest, AmountIsANumberOrATextAndNothingElse) {
  struct Case {
    const char* amount;
    std::optional<AmountValue> value;
  };
  // Numbers become doubles and texts are kept unread, even when empty or not numeric.
  // 18446744073709551615 is 2^64 - 1, which a double cannot hold exactly; the parsed value and the
  // literal both round to 2^64, so they compare equal.
  const Case cases[] = {
      {"12", AmountValue{12.0}},
      {"12.5", AmountValue{12.5}},
      {"-3", AmountValue{-3.0}},
      {"18446744073709551615", AmountValue{18446744073709551615.0}},
      {"\"12.50\"", AmountValue{std::string("12.50")}},
      {"\"\"", AmountValue{std::string()}},
      {"\"12,50 zł\"", AmountValue{std::string("12,50 zł")}},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string text = std::string(R"({"data":[{"id":"o","finalPrice":{"amount":)") + c.amount + "}}]}";
    auto page = json::from_text<InpostOrdersPage>(text);
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->data[0].final_price->amount, c.value) << c.amount;
  }
  // A price object without "amount" is still a price, with its fields unset; it does not turn into
  // a missing price.
  EXPECT_EQ(json::from_text<InpostOrdersPage>(R"({"data":[{"id":"o","finalPrice":{}}]})")->data[0].final_price,
            ApiMoney{});
  for (const char* amount : {"true", "[1]", "{\"v\":1}"}) {
    std::string text = std::string(R"({"data":[{"id":"o","finalPrice":{"amount":)") + amount + "}}]}";
    std::string message = outcome(text);
    // The column is left out of the comparison because it differs with the length of the amount.
    EXPECT_TRUE(message.starts_with("data did not match any variant of untagged enum AmountValue at line 1"))
        << amount << ": " << message;
  }
  // Broken JSON inside the amount is reported as a syntax error, not as an amount of the wrong
  // kind. The column is that of the brace after the comma, character 46.
  EXPECT_EQ(outcome(R"({"data":[{"id":"o","finalPrice":{"amount":[1,}}]})"), "expected value at line 1 column 46");
}

TEST(InpostMerchantRecordsTest, FailuresFailTheWholePage) {
  // Columns count from 1 and point at the last character read when the error arose. In the first
  // row the second order closes at character 36, and its missing id is noticed there. In the
  // duplicate row the error comes at the end of the second "comment" key, character 43, before its
  // value is read. A quantity must be written as an integer: 1.0 and 1e2 are refused although
  // their values are whole, while -2 passes.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"data":[{"id":"a"},{"status":"NEW"}]})", "missing field `id` at line 1 column 36"},
      {R"({"data":[{"id":7}]})", "invalid type: integer `7`, expected a string at line 1 column 16"},
      {R"({"data":[{"id":"a","status":null}]})", "invalid type: null, expected a string at line 1 column 32"},
      {R"({"data":[{"id":"a","orderLines":null}]})", "invalid type: null, expected a sequence at line 1 column 36"},
      {R"({"data":[{"id":"a","delivery":{"parcels":null}}]})",
       "invalid type: null, expected a sequence at line 1 column 45"},
      {R"({"data":[{"id":"a","delivery":{"parcels":[null]}}]})",
       "invalid type: null, expected struct Parcel at line 1 column 46"},
      {R"({"data":[{"id":"a","orderLines":[{"quantity":1.0}]}]})",
       "invalid type: floating point `1.0`, expected i64 at line 1 column 48"},
      {R"({"data":[{"id":"a","orderLines":[{"quantity":1e2}]}]})",
       "invalid type: floating point `100.0`, expected i64 at line 1 column 48"},
      {R"({"data":[{"id":"a","orderLines":[{"quantity":"1"}]}]})",
       "invalid type: string \"1\", expected i64 at line 1 column 48"},
      {R"({"data":[{"id":"a","orderLines":[{"quantity":-2}]}]})", "ok"},
      {R"({"data":[{"id":"a","comment":null,"comment":"x"}]})", "duplicate field `comment` at line 1 column 43"},
      {R"({"data":null})", "invalid type: null, expected a sequence at line 1 column 12"},
      {R"({"page":{"total":-1}})", "invalid value: integer `-1`, expected usize at line 1 column 19"},
      {R"({"page":{"total":"5"}})", "invalid type: string \"5\", expected usize at line 1 column 20"},
      {R"({"page":{"total":0}})", "ok"},
      // "data" takes its default; "page" is the missing field.
      {R"([[]])", "invalid length 1, expected struct InpostOrdersPage with 2 elements at line 1 column 4"},
      {R"([])", "invalid length 1, expected struct InpostOrdersPage with 2 elements at line 1 column 2"},
      {R"({"data":[["o"]]})",
       "invalid length 2, expected struct InpostMerchantOrder with 10 elements at line 1 column 14"},
  };
  // The input is added to the failure text because the rows have no names of their own.
  for (const auto& [input, message] : cases) EXPECT_EQ(outcome(input), message) << input;
}

}  // namespace
}  // namespace kx::inpost_merchant
