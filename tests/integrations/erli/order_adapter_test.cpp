// The Erli order adapter: statuses, carriers, amounts, parties, lines with
// their keys and links, the imported shipment, and refused orders.

#include "integrations/erli/order_adapter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/manual_clock.h"
#include "integrations/erli/order_readers.h"

namespace kx::erli {
namespace {

using orders::CanonicalFulfillmentStatus;
using orders::CanonicalOrderStatus;

// Reads a JSON order into the Erli record, adding the id "o-1" when the case names none, since an
// order without an id can't be read. The value is taken by copy because it is changed and then
// moved away. A null case becomes an object at the first member write.
ErliOrder read(nlohmann::json value) {
  if (!value.contains("id")) value["id"] = "o-1";
  auto order = read_erli_order_owned(std::move(value));
  EXPECT_TRUE(order.has_value()) << order.error();
  // A failed read has already been reported above. The empty order returned here keeps the helper
  // from reading a value that does not exist.
  return order.value_or(ErliOrder{});
}

// Runs both stages, reading and then mapping, with a fixed owner, account and site address. It
// returns the mapping's result unopened, so a test can look at a refusal as well as at an order.
Result<orders::CanonicalOrder> map(const nlohmann::json& value, const ErliImageMap& images = {}) {
  fakes::ManualClock clock;
  return erli_order_to_canonical(read(value), "owner-a", "shop-1", images, "https://erli.test", clock);
}

// Case, spaces, "-" and "_" are ignored, so "C-a n_celled" counts as canceled. A cancellation in
// either field wins over a return, and a pending payment wins over a seller's return. The
// fulfilment comes from the seller's status or from the tracking.
TEST(ErliOrderAdapter, StatusesFromTheStatusWords) {
  const struct {
    nlohmann::json order;
    CanonicalOrderStatus status;
    CanonicalFulfillmentStatus fulfilment;
  } cases[] = {
      {{{"status", "C-a n_celled"}, {"sellerStatus", "returned"}},
       CanonicalOrderStatus::Canceled,
       CanonicalFulfillmentStatus::Unfulfilled},
      {{{"status", "returned"}, {"sellerStatus", "canceled"}},
       CanonicalOrderStatus::Canceled,
       CanonicalFulfillmentStatus::Unfulfilled},
      {{{"status", "returned"}}, CanonicalOrderStatus::Returned, CanonicalFulfillmentStatus::Unfulfilled},
      {{{"status", "pending"}, {"sellerStatus", "returningToSender"}},
       CanonicalOrderStatus::PendingPayment,
       CanonicalFulfillmentStatus::Unfulfilled},
      {{{"status", "purchased"}, {"sellerStatus", "returning_to_sender"}},
       CanonicalOrderStatus::Returned,
       CanonicalFulfillmentStatus::Unfulfilled},
      {{{"status", "purchased"}, {"sellerStatus", "Ready_To_Pickup"}},
       CanonicalOrderStatus::Confirmed,
       CanonicalFulfillmentStatus::Shipped},
      {{{"sellerStatus", "delivered"}}, CanonicalOrderStatus::Confirmed, CanonicalFulfillmentStatus::Delivered},
      {{{"deliveryTracking", {{"status", "received"}}}},
       CanonicalOrderStatus::Confirmed,
       CanonicalFulfillmentStatus::Delivered},
      {{{"deliveryTracking", {{"trackingNumber", "  "}}}},
       CanonicalOrderStatus::Confirmed,
       CanonicalFulfillmentStatus::Shipped},
      {{}, CanonicalOrderStatus::Confirmed, CanonicalFulfillmentStatus::Unfulfilled},
  };
  for (const auto& c : cases) {
    fakes::ManualClock clock;
    auto mapped = erli_order_to_canonical(read(c.order), "owner-a", "shop-1", {}, "https://erli.test", clock);
    // A blank tracking number maps, but the register refuses its shipment.
    if (c.order.contains("deliveryTracking") && c.order["deliveryTracking"].contains("trackingNumber")) {
      ASSERT_FALSE(mapped.has_value());
      EXPECT_EQ(mapped.error().event, "order.canonical.invalid_shipment");
      // There is no order to compare in this row, so its two expected statuses go unchecked and
      // the loop moves on.
      continue;
    }
    ASSERT_TRUE(mapped.has_value()) << c.order.dump();
    // Both statuses are checked together because one word can change one and leave the other:
    // "Ready_To_Pickup" gives Shipped while the order stays Confirmed.
    EXPECT_EQ(mapped->canonical_status, c.status) << c.order.dump();
    EXPECT_EQ(mapped->canonical_fulfillment_status, c.fulfilment) << c.order.dump();
  }
}

// The carrier is found by looking for a known word anywhere in the delivery name, ignoring case.
// "Paczkomat" alone means inpost and "RUCH" means orlen. A name without a known word, or an order
// without delivery, gives "other" and not an error.
TEST(ErliOrderAdapter, CarrierFromTheDeliveryName) {
  const std::pair<nlohmann::json, const char*> cases[] = {
      {{{"delivery", {{"name", "INPOST kurier"}}}}, "inpost"},
      {{{"delivery", {{"name", "Paczkomat 24"}}}}, "inpost"},
      {{{"delivery", {{"name", "Kurier DPD"}}}}, "dpd"},
      {{{"delivery", {{"name", "dhl parcel"}}}}, "dhl"},
      {{{"delivery", {{"name", "UPS"}}}}, "ups"},
      {{{"delivery", {{"name", "Orlen Paczka"}}}}, "orlen"},
      {{{"delivery", {{"name", "Paczka w RUCHu"}}}}, "orlen"},
      {{{"delivery", {{"name", "Poczta"}}}}, "other"},
      {{}, "other"},
  };
  for (const auto& [order, carrier] : cases) {
    auto mapped = map(order);
    ASSERT_TRUE(mapped.has_value()) << order.dump();
    EXPECT_EQ(mapped->carrier, carrier) << order.dump();
  }
}

// One order fills nearly all the fields, then a changed copy tests the vendor, and an order with
// just an id shows the defaults. Amounts arrive as whole hundredths and leave as decimal texts.
TEST(ErliOrderAdapter, WholeOrderFields) {
  nlohmann::json order = {
      {"id", "E-7"},
      {"status", "purchased"},
      {"created", "2026-02-01T10:00:00+00:00"},
      {"updated", "2026-02-02T10:00:00+00:00"},
      {"comment", "Dzwonić"},
      {"totalPrice", 12345},
      {"payment", {{"status", "paid"}}},
      {"user",
       {{"email", "a@b.pl"},
        {"deliveryAddress",
         {{"firstName", "Ala"},
          {"street", "Polna"},
          {"buildingNumber", "5"},
          {"zip", "00-001"},
          {"city", "Łódź"},
          {"phone", "500"}}}}},
      {"delivery",
       {{"name", "InPost Paczkomat"},
        {"typeId", "ip_pm"},
        {"price", 999},
        {"cod", true},
        {"pickupPlace", {{"id", "LOD01"}, {"name", "Paczkomat LOD01"}}}}},
      {"deliveryTracking", {{"status", "returning to sender"}, {"trackingNumber", "T1"}}},
      {"items",
       {{{"externalId", "x-1"}, {"name", "Kubek"}, {"quantity", 0}, {"unitPrice", 1999}},
        {{"name", "Talerz"}, {"quantity", 3}}}},
  };
  // The image map is keyed by the item's external id, so "x-1" gives the first line its picture.
  // The second line has no external id to look up.
  auto mapped = map(order, {{"x-1", "https://img/x1.jpg"}});
  ASSERT_TRUE(mapped.has_value()) << mapped.error().detail;
  EXPECT_EQ(mapped->marketplace, "erli");
  EXPECT_EQ(mapped->account_name, "shop-1");
  EXPECT_EQ(mapped->external_updated_at, "2026-02-02T10:00:00+00:00");
  // The tracking status is kept in Erli's own words here; the canonical status is derived
  // separately.
  EXPECT_EQ(mapped->fulfillment_status, "returning to sender");
  EXPECT_EQ(mapped->total_to_pay->amount, "123.45");
  EXPECT_EQ(mapped->delivery_cost->amount, "9.99");
  // Street and building number are joined with a space: "Polna" and "5" give "Polna 5". The
  // address names no country, so "PL" is filled in, and the e-mail serves as the login.
  EXPECT_EQ(mapped->buyer->street, "Polna 5");
  EXPECT_EQ(mapped->buyer->country, "PL");
  EXPECT_EQ(mapped->buyer->login, "a@b.pl");
  EXPECT_EQ(mapped->delivery->method_id, "ip_pm");
  EXPECT_EQ(mapped->pickup->id, "LOD01");
  // The "cod" flag decides the payment type even though the payment status says "paid". That
  // status is not lost: it is kept as the one platform parameter. Erli gives no payment id here,
  // so the order's own id is used.
  EXPECT_EQ(mapped->payment->type, "CASH_ON_DELIVERY");
  EXPECT_EQ(mapped->payment->id, "E-7");
  ASSERT_EQ(mapped->platform_params.size(), 1u);
  EXPECT_EQ(mapped->platform_params[0].value, "paid");
  ASSERT_EQ(mapped->items.size(), 2u);
  // A quantity of 0 is raised to 1, while the 3 of the second line stays.
  EXPECT_EQ(mapped->items[0].quantity, 1);
  EXPECT_EQ(mapped->items[0].price.amount, "19.99");
  EXPECT_EQ(mapped->items[0].image_url, "https://img/x1.jpg");
  // The item has no date of its own, so the order's creation time is used.
  EXPECT_EQ(mapped->items[0].bought_at, "2026-02-01T10:00:00+00:00");
  // A line without any key gets one from the order id and its position counted from 0, so the
  // second line becomes "E-7-line-1". The key stays the same at the next import as long as the
  // order of the lines does.
  EXPECT_EQ(mapped->items[1].external_offer_id, "E-7-line-1");
  EXPECT_EQ(mapped->items[1].quantity, 3);
  ASSERT_EQ(mapped->imported_shipments.size(), 1u);
  // "returning to sender" marks the parcel as failed. Its carrier comes from the delivery name and
  // its service from the delivery's type id.
  EXPECT_EQ(mapped->imported_shipments[0].status, shipments::ShipmentStatus::Failed);
  EXPECT_EQ(mapped->imported_shipments[0].carrier, "inpost");
  EXPECT_EQ(mapped->imported_shipments[0].service, "ip_pm");
  EXPECT_EQ(mapped->imported_shipments[0].created_at, "2026-02-02T10:00:00+00:00");  // Erli's time, not the sync's
  // Marked sent with another carrier: the parcel is that carrier's.
  order["deliveryTracking"]["vendor"] = "pocztaPolska";
  // The delivery name still says InPost, so this shows that the vendor in the tracking outranks
  // it.
  EXPECT_EQ(MUST(map(order, {})).imported_shipments[0].carrier, "poczta_polska");
  EXPECT_EQ(mapped->shipment_snapshot_providers, std::vector<std::string>{"erli"});

  // With nothing but an id, the country, the payment type and a delivery cost of "0.00" are still
  // filled in. The e-mail stays empty, and without tracking there is no shipment.
  auto bare = MUST(map({{"id", "E-8"}}));
  EXPECT_EQ(bare.buyer->country, "PL");
  EXPECT_FALSE(bare.buyer->email.has_value());
  EXPECT_EQ(bare.delivery->country_code, "PL");
  EXPECT_EQ(bare.payment->type, "ONLINE");
  EXPECT_EQ(bare.delivery_cost->amount, "0.00");
  EXPECT_TRUE(bare.imported_shipments.empty());
}

// The key is the first one present, with id before ean and ean before sku. The link is a full
// product URL when the item has one; otherwise it is built from the slug, or the name made into
// one, and a numeric product id.
TEST(ErliOrderAdapter, LineKeysAndProductLinks) {
  const struct {
    nlohmann::json item;
    const char* key;
    // An empty link is a valid outcome: a line with just an ean or a sku has no number to build a
    // product address from.
    std::optional<std::string> link;
  } cases[] = {
      {{{"id", 5}, {"ean", "590"}, {"name", "Kubek Żółty"}}, "5", "https://erli.test/produkt/kubek-zolty,5"},
      {{{"ean", "590"}, {"sku", "S"}, {"name", "A"}}, "590", std::nullopt},
      {{{"sku", "S"}, {"name", "A"}, {"url", "shop/1"}, {"productId", " 42 "}}, "S", "https://erli.test/produkt/a,42"},
      {{{"sku", "S"}, {"name", "A"}, {"url", 5}, {"productUrl", " https://erli.pl/p/1 "}}, "S", "https://erli.pl/p/1"},
      {{{"id", 9}, {"name", "A"}, {"marketplaceId", "12a"}, {"productId", "77"}}, "9", "https://erli.test/produkt/a,9"},
      {{{"sku", "S"}, {"name", "A"}, {"marketplaceId", "12a"}}, "S", std::nullopt},
      {{{"id", 9}, {"name", "A"}, {"slug", " kubek-duzy "}}, "9", "https://erli.test/produkt/kubek-duzy,9"},
      {{{"id", 9}, {"name", "A"}, {"erliId", 31}}, "9", "https://erli.test/produkt/a,31"},
  };
  for (const auto& c : cases) {
    auto mapped = map({{"items", {c.item}}});
    ASSERT_TRUE(mapped.has_value()) << c.item.dump();
    // The count must be settled before the first line is read by index below.
    ASSERT_EQ(mapped->items.size(), 1u);
    EXPECT_EQ(mapped->items[0].external_offer_id, c.key) << c.item.dump();
    // A relative "shop/1" and the number 5 are passed over as links. Spaces are trimmed from the
    // URL, the slug and " 42 ". The value "12a" is not all digits, so the item's id 9 is used,
    // while "erliId" 31 wins over that same id.
    EXPECT_EQ(mapped->items[0].product_url, c.link) << c.item.dump();
  }
}

// These orders can be read, but the canonical check refuses them after mapping. An empty id here
// is not replaced by the helper's default, because the member is present.
TEST(ErliOrderAdapter, RefusedOrdersFailWithTheRegistersCheck) {
  const std::pair<nlohmann::json, const char*> cases[] = {
      {{{"id", ""}}, "order.canonical.invalid_identity"},
      {{{"updated", "yesterday"}}, "order.canonical.invalid_external_updated_at"},
      {{{"delivery", {{"pickupPlace", {{"id", ""}}}}}}, "order.canonical.empty_pickup_id"},
      {{{"items", {{{"externalId", "x"}, {"name", " "}}}}}, "order.canonical.invalid_item"},
      // A present key counts even when empty: the line has an empty offer id.
      {{{"items", {{{"externalId", ""}, {"id", 5}, {"name", "A"}}}}}, "order.canonical.invalid_item"},
  };
  for (const auto& [order, event] : cases) {
    auto mapped = map(order);
    ASSERT_FALSE(mapped.has_value()) << order.dump();
    // The error key is the same for each refusal, so the event is what tells the reasons apart.
    EXPECT_EQ(mapped.error().key, AppErrorKey::InvalidOrderData);
    EXPECT_EQ(mapped.error().event, event) << order.dump();
  }
}

}  // namespace
}  // namespace kx::erli
