// The checkout form adapter: mapping rules on generated forms, and what a
// store leaves in a migrated register.

#include "integrations/allegro/checkout_adapter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/allegro_fake.h"
#include "fakes/manual_clock.h"
#include "support/json/json.h"

namespace kx::allegro {
namespace {

using Json = nlohmann::json;

// A form that does not parse fails the test here, with the parser's message, and the caller goes
// on with an empty form.
OrderForm read_form(const Json& value) {
  auto form = kx::json::from_text<OrderForm>(value.dump());
  EXPECT_TRUE(form.has_value()) << form.error();
  return form.value_or(OrderForm{});
}

// The index selects the shape of the generated form as well as its id. The tests below rely on
// this: 1 has an invoice company, 2 has no pickup point, 3 has one.
Json sample(int index = 1) {
  fakes::CheckoutFormSeed seed;
  seed.id = "form-" + std::to_string(index);
  return fakes::make_checkout_form(seed, index);
}

orders::CanonicalOrder mapped(const Json& form, const OrderLineImageMap& images = {}) {
  // The base address ends in a slash here on purpose, while the expected product links contain a
  // single slash before "oferta".
  return map_checkout_form(read_form(form), images, "sklep", "owner-a", "https://allegro.example/");
}

// Order status and fulfilment status are mapped by separate tables. Values without an entry of
// their own fall back to Confirmed and Unfulfilled, as the lower-case "cancelled" and "RETURNED"
// show.
TEST(CheckoutAdapter, StatusTablesAreExact) {
  struct Case {
    std::string status, fulfillment;
    orders::CanonicalOrderStatus canonical;
    orders::CanonicalFulfillmentStatus canonical_fulfillment;
  } cases[] = {
      {"BOUGHT", "NEW", orders::CanonicalOrderStatus::PendingPayment, orders::CanonicalFulfillmentStatus::Unfulfilled},
      {"FILLED_IN", "READY_FOR_SHIPMENT", orders::CanonicalOrderStatus::PendingPayment,
       orders::CanonicalFulfillmentStatus::Processing},
      {"CANCELLED", "CANCELLED", orders::CanonicalOrderStatus::Canceled, orders::CanonicalFulfillmentStatus::Canceled},
      {"cancelled", "PROCESSING", orders::CanonicalOrderStatus::Confirmed,  // case matters
       orders::CanonicalFulfillmentStatus::Unfulfilled},
      {"READY_FOR_PROCESSING", "SENT", orders::CanonicalOrderStatus::Confirmed,
       orders::CanonicalFulfillmentStatus::Shipped},
      {"READY_FOR_PROCESSING", "READY_FOR_PICKUP", orders::CanonicalOrderStatus::Confirmed,
       orders::CanonicalFulfillmentStatus::Shipped},
      {"READY_FOR_PROCESSING", "PICKED_UP", orders::CanonicalOrderStatus::Confirmed,
       orders::CanonicalFulfillmentStatus::Delivered},
      {"READY_FOR_PROCESSING", "RETURNED", orders::CanonicalOrderStatus::Confirmed,
       orders::CanonicalFulfillmentStatus::Unfulfilled},
  };
  for (const auto& c : cases) {
    Json form = sample();
    form["status"] = c.status;
    form["fulfillment"]["status"] = c.fulfillment;
    auto order = mapped(form);
    EXPECT_EQ(order.canonical_status, c.canonical) << c.status;
    EXPECT_EQ(order.canonical_fulfillment_status, c.canonical_fulfillment) << c.fulfillment;
    // The marketplace's own words are kept unchanged beside the canonical values, so nothing is
    // lost when a status falls back.
    EXPECT_EQ(order.status, c.status);
    EXPECT_EQ(order.fulfillment_status, c.fulfillment);
  }
}

TEST(CheckoutAdapter, TimesAreUtcWithFewestFractionDigits) {
  struct Case {
    std::string given, stored;
  } cases[] = {{"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00+00:00"},
               {"2024-05-01T10:00:00.5Z", "2024-05-01T10:00:00.500+00:00"},
               {"2024-05-01T10:00:00.120Z", "2024-05-01T10:00:00.120+00:00"}};
  for (const auto& c : cases) {
    Json form = sample();
    form["updatedAt"] = c.given;
    // The order's time and the line item's time must follow the same format, so both fields get
    // the same input.
    form["lineItems"][0]["boughtAt"] = c.given;
    auto order = mapped(form);
    EXPECT_EQ(order.external_updated_at, c.stored);
    EXPECT_EQ(order.items.at(0).bought_at, c.stored);
  }
}

TEST(CheckoutAdapter, LineItemsPricesUrlsImages) {
  Json form = sample(2);
  // The first item has neither quantity nor price and shows the defaults. The second has both and
  // shows that its own values win.
  form["lineItems"] = Json::array({
      {{"offer", {{"id", "123"}, {"name", "Kubek"}}}, {"boughtAt", "2026-02-27T08:30:00Z"}},
      {{"offer", {{"id", "124"}, {"name", "Talerz"}}},
       {"quantity", 4},
       {"price", {{"amount", "9.99"}, {"currency", "EUR"}}},
       {"boughtAt", "2026-02-27T08:30:00Z"}},
  });
  form["summary"]["totalToPay"] = {{"amount", "49.95"}, {"currency", "CZK"}};
  // An offer listed with no image gives the item no image address, the same as having none to
  // show.
  auto order = mapped(form, {{"123", "https://img.example/123.jpg"}, {"124", std::nullopt}});
  ASSERT_EQ(order.items.size(), 2u);
  EXPECT_EQ(order.items[0].quantity, 1);
  // A missing price becomes zero in the currency of the order's total, here CZK. The second item
  // keeps its own EUR.
  EXPECT_EQ(order.items[0].price, (orders::MoneyData{"0.00", "CZK"}));
  EXPECT_EQ(order.items[0].product_url, "https://allegro.example/oferta/123");
  EXPECT_EQ(order.items[0].image_url, "https://img.example/123.jpg");
  EXPECT_EQ(order.items[1].quantity, 4);
  EXPECT_EQ(order.items[1].price, (orders::MoneyData{"9.99", "EUR"}));
  EXPECT_EQ(order.items[1].image_url, std::nullopt);

  form["summary"].erase("totalToPay");
  // With the total gone too, there is no currency to borrow and PLN is used.
  EXPECT_EQ(mapped(form).items[0].price, (orders::MoneyData{"0.00", "PLN"}));
}

TEST(CheckoutAdapter, GroupsAndParameters) {
  Json form = sample(1);  // invoice with a company, no pickup point
  // The form already carries a PL_VAT number. Adding a second id shows that the first in the list
  // is taken.
  form["invoice"]["address"]["company"]["ids"].push_back({{"type", "NIP"}, {"value", "second"}});
  form["delivery"].erase("method");
  form["delivery"]["smart"] = false;
  auto order = mapped(form);
  // Without a delivery method there is no name to recognise a carrier by. The delivery record is
  // still made, only without a method id.
  EXPECT_EQ(order.carrier, "other");
  ASSERT_TRUE(order.delivery);
  EXPECT_EQ(order.delivery->method_id, std::nullopt);
  EXPECT_FALSE(order.pickup);
  ASSERT_TRUE(order.invoice);
  EXPECT_EQ(order.invoice->company_id_type, "PL_VAT");
  EXPECT_EQ(order.invoice->company_id_value, "5260250995");
  ASSERT_EQ(order.platform_params.size(), 2u);
  EXPECT_EQ(order.platform_params[0].key, "marketplace_id");
  EXPECT_EQ(order.platform_params[0].value, "allegro-pl");
  // A smart flag of false is stored as a parameter. Further down the key is removed and only the
  // marketplace parameter remains, so false and absent stay distinct.
  EXPECT_EQ(order.platform_params[1].value, "false");

  form["invoice"]["address"]["company"]["ids"] = Json::array();
  form["delivery"].erase("smart");
  form["invoice"]["dueDate"] = "2026-03-14";
  auto again = mapped(form);
  // An empty id list leaves the type unset, and the invoice itself is still there.
  EXPECT_EQ(again.invoice->company_id_type, std::nullopt);
  EXPECT_EQ(again.invoice->due_date, "2026-03-14");
  EXPECT_EQ(again.platform_params.size(), 1u);

  Json pickup = sample(3);  // pickup point, smart true
  auto with_point = mapped(pickup);
  ASSERT_TRUE(with_point.pickup);
  EXPECT_EQ(with_point.pickup->id, "WAW103M");
  EXPECT_EQ(with_point.carrier, "dhl");  // "Kurier DHL"
}

// Every test gets a migrated register of its own, so the row counts below start from zero.
class AdapterStore : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
  }
  // The shipments argument has three meanings: none leaves stored shipments alone, an empty list
  // says the source has none, and a filled list is the full set.
  StepStatus save(const Json& form, std::optional<std::vector<orders::ImportedShipment>> shipments = {}) {
    return allegro_save_checkout_form(*database, read_form(form), {}, "sklep", "owner-a", std::move(shipments),
                                      "https://allegro.example", clock);
  }
  std::int64_t count(const std::string& sql) { return kx::testing::query_i64(*database, sql); }

  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
  fakes::ManualClock clock;
};

TEST_F(AdapterStore, StoresDetailRowsOnlyWhenPresent) {
  Json form = sample(2);  // no pickup point, invoice without address
  form.erase("payment");
  ASSERT_TRUE(save(form).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE external_order_id = 'form-2' AND marketplace = 'allegro'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM payment_details"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pickup_details"), 0);
  // An invoice without an address still gets its row, with the address columns empty. Payment and
  // pickup rows are left out altogether when the form lacks them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM invoices WHERE street IS NULL"), 1);
}

TEST_F(AdapterStore, ZeroQuantityIsRefusedAndNothingStored) {
  Json form = sample(4);
  // Zero passes the JSON reader, which accepts any u32, so the refusal comes from the save.
  form["lineItems"][0]["quantity"] = 0;
  auto saved = save(form);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().text, "i18n:err_order_invalid_data");
  // One bad line item rejects the whole order. No order row without its items may remain.
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 0);
}

// The steps share one register and build on each other, so their order matters.
TEST_F(AdapterStore, ShipmentListIsTheCompleteSetOfItsProvider) {
  using shipments::ShipmentStatus;
  Json form = sample(5);
  std::vector<orders::ImportedShipment> one{{.provider = "allegro_order_tracking",
                                             .external_shipment_id = "s1",
                                             .tracking_number = "WB1",
                                             .status = ShipmentStatus::InTransit}};
  ASSERT_TRUE(save(form, one).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE status = 'IN_TRANSIT'"), 1);
  ASSERT_TRUE(save(form).has_value());  // no list: left alone
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE status = 'IN_TRANSIT'"), 1);
  // The same shipment listed twice is an error. The count after it shows that the refused save
  // left the earlier row in transit.
  std::vector<orders::ImportedShipment> twice{one[0], one[0]};
  EXPECT_FALSE(save(form, twice).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE status = 'IN_TRANSIT'"), 1);
  // An empty list cancels the stored shipment instead of deleting it, and the external status
  // records why.
  ASSERT_TRUE(save(form, std::vector<orders::ImportedShipment>{}).has_value());
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM shipments WHERE status = 'CANCELED' AND external_status = 'MISSING_FROM_SOURCE'"), 1);
}

}  // namespace
}  // namespace kx::allegro
