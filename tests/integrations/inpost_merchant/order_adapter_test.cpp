// The merchant order adapter: a platform order onto the canonical order,
// rule by rule, with the edge cases of the platform's optional members.

#include "integrations/inpost_merchant/order_adapter.h"

#include <gtest/gtest.h>

#include "fakes/manual_clock.h"
#include "support/json/json.h"

namespace kx::inpost_merchant {
namespace {

using orders::CanonicalFulfillmentStatus;
using orders::CanonicalOrderStatus;
using shipments::ShipmentStatus;

// Parses platform JSON with the production reader, so the cases cover the reading of optional
// members as well as the mapping. The helper below it adds a fixed owner, account and clock and
// returns the canonical order. The first tests call the carrier, street line and parcel functions
// directly, and the later ones check whole orders: a full one, a sparse one and a table of status
// words. Where a test also runs the register's validation, it shows which mapped orders would be
// accepted there.
InpostMerchantOrder read(const std::string& text) {
  auto order = json::from_text<InpostMerchantOrder>(text);
  EXPECT_TRUE(order.has_value()) << order.error();
  // A text that cannot be read has already failed the test above. The empty order only lets the
  // caller go on without touching a missing value.
  return order.value_or(InpostMerchantOrder{});
}

// The image cache is empty by default, and only a test that looks at pictures passes its own.
orders::CanonicalOrder map(const std::string& text, const InpostOfferImageCache& images = {}) {
  fakes::ManualClock clock;
  return inpost_merchant_order_to_canonical(read(text), "owner-a", "org-1", images, clock);
}

TEST(InpostMerchantCarrier, FirstMatchingRuleWins) {
  struct Case {
    std::optional<std::string> type, name;
    const char* carrier;
  };
  // The type decides only when it is one the rule knows: APM is enough for inpost, while COURIER
  // leaves the choice to the name. Names are compared without regard to case, so both "Paczkomat"
  // spellings match.
  const Case cases[] = {
      {"APM", "Kurier DPD", "inpost"},  // the type beats the name
      {"COURIER", "Kurier DPD", "dpd"},
      {std::nullopt, "InPost Paczkomat 24/7", "inpost"},
      {std::nullopt, "paczkomat", "inpost"},
      {std::nullopt, "Kurier DHL lub DPD", "dpd"},  // dpd is tested before dhl
      {std::nullopt, "Groups delivery", "ups"},     // a substring of a word counts
      {std::nullopt, "Poczta", "other"},
      {std::nullopt, std::nullopt, "other"},
  };
  for (const auto& c : cases) {
    Delivery delivery;
    delivery.delivery_type = c.type;
    delivery.name = c.name;
    EXPECT_EQ(inpost_merchant_carrier(delivery), c.carrier) << c.name.value_or("<none>");
  }
  // An order without any delivery gets the same carrier as one whose name matches nothing.
  EXPECT_EQ(inpost_merchant_carrier(std::nullopt), "other");
}

TEST(InpostMerchantStreetLine, JoinsStreetBuildingAndFlat) {
  struct Case {
    Address address;
    std::optional<std::string> line;
  };
  // The first three values are street, building and flat. An empty flat adds no slash, a flat
  // alone gives "/3" without a leading blank, and a street of blanks gives no line at all instead
  // of an empty one.
  const Case cases[] = {
      {{"Długa", "5", "", std::nullopt, std::nullopt, std::nullopt}, "Długa 5"},
      {{"Długa", "5", "3", std::nullopt, std::nullopt, std::nullopt}, "Długa 5/3"},
      {{std::nullopt, std::nullopt, "3", std::nullopt, std::nullopt, std::nullopt}, "/3"},
      {{"  ", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(inpost_address_street_line(c.address), c.line);
}

TEST(InpostMerchantParcel, StatusWordsAndMissingTrackingNumbers) {
  struct Case {
    std::optional<std::string> status;
    ShipmentStatus expected;
  };
  // The words are compared exactly: "delivered" in lower case is unknown and falls back to
  // Created, the same as a parcel without a status.
  const Case cases[] = {{"SENT", ShipmentStatus::InTransit},
                        {"IN_TRANSIT", ShipmentStatus::InTransit},
                        {"READY_TO_PICKUP", ShipmentStatus::ReadyForPickup},
                        {"DELIVERED", ShipmentStatus::Delivered},
                        {"CANCELLED", ShipmentStatus::Canceled},
                        {"FAILED", ShipmentStatus::Failed},
                        {"delivered", ShipmentStatus::Created},
                        {std::nullopt, ShipmentStatus::Created}};
  for (const auto& c : cases) {
    // The first value is the tracking number, the second the status as the platform sent it.
    auto shipment = inpost_merchant_parcel_to_shipment({"TN1", c.status}, "inpost", "APM");
    ASSERT_TRUE(shipment.has_value());
    EXPECT_EQ(shipment->status, c.expected) << c.status.value_or("<none>");
    // The platform's word is kept unchanged beside the mapped status, so an unknown word is not
    // lost in the fallback.
    EXPECT_EQ(shipment->external_status, c.status);
  }
  // A parcel is only a shipment once it has a number. Empty and missing are treated alike, even
  // when the status says it was delivered.
  EXPECT_FALSE(inpost_merchant_parcel_to_shipment({"", "DELIVERED"}, "inpost", std::nullopt).has_value());
  EXPECT_FALSE(inpost_merchant_parcel_to_shipment({std::nullopt, "SENT"}, "inpost", std::nullopt).has_value());
}

TEST(InpostMerchantOrderAdapter, AnOrderWithEverything) {
  // The second entry is a known offer without a picture, which must give no address for its line.
  InpostOfferImageCache images{{"of-1", "https://cdn.example/1.jpg"}, {"of-2", std::nullopt}};
  // The members conflict on purpose: two addresses, two phone numbers, and two parcels of which
  // only the second has a tracking number. The delivery price is a number without a currency, and
  // the final price is text with one.
  auto order = map(R"({"id":"A1","status":"PAID","comment":"Proszę szybko",
    "createdAt":"2026-03-01T10:00:00+00:00","updatedAt":"2026-03-02T10:00:00+00:00",
    "paymentDetails":{"paymentStatus":"PAID","selectedPaymentType":"BLIK"},
    "customer":{"firstName":"Anna","lastName":"Nowak","email":"a@example.pl","phoneNumber":"600100200",
                "address":{"street":"Polna","building":"1","city":"Gdańsk","postCode":"80-001"}},
    "delivery":{"deliveryType":"APM","name":"Paczkomat","deliveryPoint":"GDA01M","phoneNumber":"700",
                "price":{"amount":12.5},
                "address":{"street":"Długa","building":"5","flat":"3","city":"Kraków","postCode":"31-000","countryCode":"PL"},
                "parcels":[{"status":"CREATED"},{"status":"SENT","trackingNumber":"TN-9"}]},
    "finalPrice":{"amount":"62.49","currency":"PLN"},
    "orderLines":[{"quantity":5,"offer":{"offerId":"of-1","price":{"amount":"25"},"product":{"name":"Kubek"}}},
                  {"quantity":0,"offer":{"offerId":"of-2","product":{"name":"Talerz"}}}]})",
                   images);
  EXPECT_EQ(order.marketplace, "inpost_merchant");
  EXPECT_EQ(order.account_name, "org-1");
  EXPECT_EQ(order.external_updated_at, "2026-03-02T10:00:00+00:00");
  EXPECT_EQ(order.carrier, "inpost");
  EXPECT_EQ(order.fulfillment_status, "CREATED");  // the first parcel that has a status
  EXPECT_EQ(order.canonical_status, CanonicalOrderStatus::Confirmed);
  // The raw status above comes from the first parcel, but the canonical one looks at both: the
  // second was SENT, so the order counts as shipped.
  EXPECT_EQ(order.canonical_fulfillment_status, CanonicalFulfillmentStatus::Shipped);
  // The number 12.5 is written with two decimals, and PLN is filled in because the price names no
  // currency.
  EXPECT_EQ(order.delivery_cost, (orders::MoneyData{"12.50", "PLN"}));
  EXPECT_EQ(order.total_to_pay, (orders::MoneyData{"62.49", "PLN"}));
  // The delivery's address wins over the customer's; the customer's phone
  // over the delivery's.
  EXPECT_EQ(order.buyer->street, "Długa 5/3");
  EXPECT_EQ(order.delivery->city, "Kraków");
  EXPECT_EQ(order.delivery->phone, "600100200");
  // The customer has no login of their own in the document, so the e-mail address takes its place.
  EXPECT_EQ(order.buyer->login, "a@example.pl");
  ASSERT_TRUE(order.pickup.has_value());
  EXPECT_EQ(order.pickup->id, "GDA01M");
  EXPECT_EQ(order.payment->type, "BLIK");
  // The payment has no id in the document and takes the order's.
  EXPECT_EQ(order.payment->id, "A1");
  ASSERT_EQ(order.items.size(), 2u);
  EXPECT_EQ(order.items[0].quantity, 5);
  // A quantity of 0 is raised to 1.
  EXPECT_EQ(order.items[1].quantity, 1);
  // An amount given as text is passed on as written, so "25" gains no decimals. The second line
  // has no price and gets 0.00.
  EXPECT_EQ(order.items[0].price, (orders::MoneyData{"25", "PLN"}));
  EXPECT_EQ(order.items[1].price, (orders::MoneyData{"0.00", "PLN"}));
  EXPECT_EQ(order.items[0].image_url, "https://cdn.example/1.jpg");
  EXPECT_EQ(order.items[1].image_url, std::nullopt);
  // A line has no date of its own and takes the order's creation time.
  EXPECT_EQ(order.items[0].bought_at, "2026-03-01T10:00:00+00:00");
  // The parcel without a number still counted for the order's status but makes no shipment.
  ASSERT_EQ(order.imported_shipments.size(), 1u);
  EXPECT_EQ(order.imported_shipments[0].external_shipment_id, "TN-9");
  EXPECT_EQ(order.imported_shipments[0].service, "APM");
  // Dated by the platform (the order's last change), not by the synchronisation.
  EXPECT_EQ(order.imported_shipments[0].created_at, "2026-03-02T10:00:00+00:00");
  EXPECT_EQ(order.shipment_snapshot_providers, (std::vector<std::string>{"inpost_merchant"}));
  EXPECT_TRUE(orders::canonical_order_validate(order).has_value());
}

TEST(InpostMerchantOrderAdapter, AnOrderWithoutDeliveryOffersOrPrice) {
  // Leaves out the delivery, the final price and the offers, and gives one line a negative
  // quantity and the other nothing at all.
  auto order = map(R"({"id":"77","status":"CANCELED","paymentDetails":{"paymentStatus":"NOT_PAID"},
    "customer":{"firstName":"Jan","address":{"city":"Łódź"},"phoneNumber":"500"},
    "orderLines":[{"quantity":-3},{}]})");
  EXPECT_EQ(order.carrier, "other");
  EXPECT_EQ(order.delivery_cost, std::nullopt);
  EXPECT_EQ(order.pickup, std::nullopt);
  EXPECT_EQ(order.fulfillment_status, std::nullopt);
  EXPECT_EQ(order.canonical_status, CanonicalOrderStatus::Canceled);
  // The cancelled order settles both canonical states, ahead of the unpaid payment, which would
  // otherwise give PendingPayment.
  EXPECT_EQ(order.canonical_fulfillment_status, CanonicalFulfillmentStatus::Canceled);
  EXPECT_EQ(order.total_to_pay, (orders::MoneyData{"0.00", "PLN"}));
  EXPECT_EQ(order.payment->paid_amount, (orders::MoneyData{"0.00", "PLN"}));
  // Used when the platform names no payment type.
  EXPECT_EQ(order.payment->type, "ONLINE");
  // The recipient is built from the customer, so an order without a delivery still has a name, a
  // city and a phone to send to. The country falls back to PL.
  ASSERT_TRUE(order.delivery.has_value());
  EXPECT_EQ(order.delivery->first_name, "Jan");
  EXPECT_EQ(order.delivery->city, "Łódź");
  EXPECT_EQ(order.delivery->country_code, "PL");
  EXPECT_EQ(order.delivery->phone, "500");
  // A line without an offer gets an id made from the order's id and its position counted from 0,
  // which keeps the two lines apart.
  EXPECT_EQ(order.items[0].external_offer_id, "77-line-0");
  EXPECT_EQ(order.items[1].external_offer_id, "77-line-1");
  EXPECT_EQ(order.items[0].quantity, 1);
  EXPECT_EQ(order.platform_params.size(), 1u);
  // Lines without a product name: the register's check refuses the order.
  EXPECT_FALSE(orders::canonical_order_validate(order).has_value());
}

TEST(InpostMerchantOrderAdapter, StatusRulesAreExact) {
  struct Case {
    const char* order;
    CanonicalOrderStatus status;
    CanonicalFulfillmentStatus fulfillment;
  };
  // The first two cases differ only in letter case: "not_paid" is not recognised and leaves the
  // order Confirmed. A rejected order cancels the fulfilment as well. In the last case a parcel
  // that was merely created does not make the order shipped.
  const Case cases[] = {
      {R"({"id":"1","paymentDetails":{"paymentStatus":"not_paid"}})", CanonicalOrderStatus::Confirmed,
       CanonicalFulfillmentStatus::Unfulfilled},
      {R"({"id":"1","paymentDetails":{"paymentStatus":"NOT_PAID"}})", CanonicalOrderStatus::PendingPayment,
       CanonicalFulfillmentStatus::Unfulfilled},
      {R"({"id":"1","status":"REJECTED"})", CanonicalOrderStatus::Canceled, CanonicalFulfillmentStatus::Canceled},
      // Delivered without a tracking number: shipped, yet no shipment.
      {R"({"id":"1","delivery":{"parcels":[{"status":"DELIVERED"}]}})", CanonicalOrderStatus::Confirmed,
       CanonicalFulfillmentStatus::Shipped},
      {R"({"id":"1","delivery":{"parcels":[{"status":"CREATED"}]}})", CanonicalOrderStatus::Confirmed,
       CanonicalFulfillmentStatus::Unfulfilled},
  };
  for (const auto& c : cases) {
    auto order = map(c.order);
    EXPECT_EQ(order.canonical_status, c.status) << c.order;
    EXPECT_EQ(order.canonical_fulfillment_status, c.fulfillment) << c.order;
    // Holds for the whole table, since no parcel in it has a tracking number.
    EXPECT_TRUE(order.imported_shipments.empty());
  }
}

}  // namespace
}  // namespace kx::inpost_merchant
