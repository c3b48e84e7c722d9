// The checks a canonical order gets before it is stored: one row per case,
// the first failing check reported.
#include "domain/orders/canonical_order.h"

#include <gtest/gtest.h>

#include <functional>

#include "domain/orders/orders_fixture.h"

namespace kx::orders {
namespace {

using shipments::ShipmentStatus;
using testing::sample_order;

// Runs the canonical order validation over a table of small changes to a valid sample order. A row
// holds the change and the event and detail expected from it, and the single test at the end
// applies each change to a new sample, so rows do not affect each other and can be added in any
// order. The rows cover identity fields, times, pickup point, lines, money, shipments and platform
// parameters. Where a row has several faults, the expected error fixes which check must come
// first.
struct Case {
  const char* name;
  std::function<void(CanonicalOrder&)> change;
  const char* event;  // nullptr: valid
  const char* detail;
};

// The status is the same for each shipment built here, so rows differ only in provider and id.
// Nothing is checked, which lets a row build a blank id on purpose.
ImportedShipment shipment(const char* provider, const char* id) {
  return ImportedShipment{.provider = provider, .external_shipment_id = id, .status = ShipmentStatus::Created};
}

// The first row changes nothing and proves that the sample itself is valid. If it fails, the
// failures of other rows say little about their own change.
const Case kCases[] = {
    {"sample is valid", [](CanonicalOrder&) {}, nullptr, nullptr},
    {"owner of three spaces", [](CanonicalOrder& o) { o.owner = "   "; }, "order.canonical.invalid_identity",
     "invalid field: owner"},
    // U+00A0 alone is Unicode white space.
    {"account of a no-break space", [](CanonicalOrder& o) { o.account_name = "\u00a0"; },
     "order.canonical.invalid_identity", "invalid field: account_name"},
    {"order id of 256 bytes", [](CanonicalOrder& o) { o.external_order_id = std::string(256, 'x'); }, nullptr, nullptr},
    {"order id of 257 bytes", [](CanonicalOrder& o) { o.external_order_id = std::string(257, 'x'); },
     "order.canonical.invalid_identity", "invalid field: external_order_id"},
    // 200 two-byte letters: 400 bytes, only 200 characters.
    {"order id of 400 bytes",
     [](CanonicalOrder& o) {
       // Clears the sample's id first, so the result is exactly 200 times two bytes: 400, above
       // the limit of 256.
       o.external_order_id.clear();
       for (int i = 0; i < 200; ++i) o.external_order_id += "ł";
     },
     "order.canonical.invalid_identity", "invalid field: external_order_id"},
    {"update time not RFC 3339", [](CanonicalOrder& o) { o.external_updated_at = "2026-02-28"; },
     "order.canonical.invalid_external_updated_at", "invalid external_updated_at=2026-02-28: premature end of input"},
    {"update time with an offset", [](CanonicalOrder& o) { o.external_updated_at = "2026-02-28T12:00:00.5+02:00"; },
     nullptr, nullptr},
    {"pickup point with empty id", [](CanonicalOrder& o) { o.pickup = CanonicalPickupPoint{.id = ""}; },
     "order.canonical.empty_pickup_id", "pickup point has no external id"},
    // Quantity 0 at the third line fails before its price is looked at.
    {"third line of quantity 0",
     [](CanonicalOrder& o) {
       // Two copies make sure that index 2 exists. The index in the message counts from zero, so
       // the third line is reported as 2.
       o.items.push_back(o.items[0]);
       o.items.push_back(o.items[0]);
       o.items[2].quantity = 0;
       o.items[2].price.amount = "12,50";
     },
     "order.canonical.invalid_item", "invalid item at index 2"},
    {"line with blank name", [](CanonicalOrder& o) { o.items[0].product_name = " \t"; }, "order.canonical.invalid_item",
     "invalid item at index 0"},
    {"decimal comma", [](CanonicalOrder& o) { o.items[0].price.amount = "12,50"; },
     "order.canonical.invalid_item_money", "invalid money: MoneyData { amount: \"12,50\", currency: \"PLN\" }"},
    {"lower-case currency",
     [](CanonicalOrder& o) {
       // Amount "1" is valid, so the currency alone causes the failure. Money of the order itself
       // gives invalid_money, while a line's price gives invalid_item_money.
       o.total_to_pay = MoneyData{"1", "pln"};
     },
     "order.canonical.invalid_money", "invalid money: MoneyData { amount: \"1\", currency: \"pln\" }"},
    {"currency with a blank",
     [](CanonicalOrder& o) {
       // The currency is not trimmed before the check, and the quotes in the message keep the
       // trailing blank visible.
       o.delivery_cost = MoneyData{"1", "PLN "};
     },
     "order.canonical.invalid_money", "invalid money: MoneyData { amount: \"1\", currency: \"PLN \" }"},
    {"negative amount",
     [](CanonicalOrder& o) {
       o.delivery_cost = MoneyData{"-0.01", "PLN"};
     },
     "order.canonical.invalid_money", "invalid money: MoneyData { amount: \"-0.01\", currency: \"PLN\" }"},
    {"infinite amount",
     [](CanonicalOrder& o) {
       // Well formed as a number, but beyond the largest double, about 1.8e308, so it has no
       // finite value.
       o.delivery_cost = MoneyData{"1e400", "PLN"};
     },
     "order.canonical.invalid_money", "invalid money: MoneyData { amount: \"1e400\", currency: \"PLN\" }"},
    {"NaN amount",
     [](CanonicalOrder& o) {
       // NaN compares false with everything, so a plain test for less than zero would let it
       // through.
       o.delivery_cost = MoneyData{"NaN", "PLN"};
     },
     "order.canonical.invalid_money", "invalid money: MoneyData { amount: \"NaN\", currency: \"PLN\" }"},
    {"amount with a blank",
     [](CanonicalOrder& o) {
       // Number parsers such as strtod skip leading blanks, so a successful parse alone would not
       // refuse this text.
       o.delivery_cost = MoneyData{" 5", "PLN"};
     },
     "order.canonical.invalid_money", "invalid money: MoneyData { amount: \" 5\", currency: \"PLN\" }"},
    {"amounts 12.5, 0, 1e2 and -0",
     [](CanonicalOrder& o) {
       o.delivery_cost = MoneyData{"12.5", "PLN"};
       // Minus zero equals zero and is not negative. The total is in EUR while the other amounts
       // are in PLN: the check does not ask for one currency across the order.
       o.total_to_pay = MoneyData{"-0", "EUR"};
       // Exponent notation is accepted: 1e2 is 100.
       o.items[0].price = MoneyData{"1e2", "PLN"};
       o.items.push_back(o.items[0]);
       o.items[1].price.amount = "0";
     },
     nullptr, nullptr},
    {"same shipment id from two providers",
     [](CanonicalOrder& o) {
       // Shipments are identified by provider and id together, so a/S1 and b/S1 are two different
       // ones.
       o.imported_shipments = {shipment("a", "S1"), shipment("b", "S1")};
     },
     nullptr, nullptr},
    {"same shipment twice from one provider",
     [](CanonicalOrder& o) {
       o.imported_shipments = {shipment("a", "S1"), shipment("a", "S1")};
     },
     "order.canonical.invalid_shipment", "invalid or duplicate imported shipment"},
    {"blank shipment id", [](CanonicalOrder& o) { o.imported_shipments = {shipment("a", " ")}; },
     "order.canonical.invalid_shipment", "invalid or duplicate imported shipment"},
    {"snapshot provider twice without shipments",
     [](CanonicalOrder& o) {
       // The list of providers must be free of repeats by itself, even when there is no shipment
       // to compare with it.
       o.shipment_snapshot_providers = {"allegro_order_tracking", "allegro_order_tracking"};
     },
     "order.canonical.duplicate_shipment_scope", "duplicate shipment snapshot provider"},
    {"shipment outside the snapshot scope",
     [](CanonicalOrder& o) {
       o.shipment_snapshot_providers = {"allegro_order_tracking"};
       // The first shipment is in scope and the ids differ, so only the second one's provider can
       // cause the failure.
       o.imported_shipments = {shipment("allegro_order_tracking", "S1"), shipment("other", "S2")};
     },
     "order.canonical.shipment_outside_snapshot_scope",
     "imported shipment is outside the authoritative provider scope"},
    {"empty snapshot list accepts any provider",
     [](CanonicalOrder& o) { o.imported_shipments = {shipment("anything", "S1")}; }, nullptr, nullptr},
    {"parameter keys differing in case",
     [](CanonicalOrder& o) {
       // Keys are compared with their case, so "Key" and "key" count as two parameters.
       o.platform_params = {{"Key", "1"}, {"key", "2"}};
     },
     nullptr, nullptr},
    {"parameter key twice",
     [](CanonicalOrder& o) {
       // The different values do not help: the key alone decides what is a duplicate.
       o.platform_params = {{"k", "1"}, {"k", "2"}};
     },
     "order.canonical.invalid_platform_param", "empty or duplicate platform parameter"},
    // Several faults: only the first, in the order of the checks.
    {"several faults",
     [](CanonicalOrder& o) {
       // Each of the three changes is a fault by itself: an empty parameter key, an amount that is
       // no number and an empty order id. The identity error wins, so that check must stay ahead
       // of money and parameters.
       o.platform_params = {{"", ""}};
       o.total_to_pay = MoneyData{"x", "PLN"};
       o.external_order_id = "";
     },
     "order.canonical.invalid_identity", "invalid field: external_order_id"},
};

TEST(CanonicalOrderValidate, CaseTable) {
  for (const auto& entry : kCases) {
    SCOPED_TRACE(entry.name);
    // A new sample for each row keeps the changes apart.
    CanonicalOrder order = sample_order("A-1");
    entry.change(order);
    auto status = canonical_order_validate(order);
    // Valid rows stop here, because their event and detail are null and must not reach the text
    // comparisons below.
    if (!entry.event) {
      EXPECT_TRUE(status) << status.error().debug();
      continue;
    }
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().key, AppErrorKey::InvalidOrderData);
    EXPECT_EQ(status.error().event, entry.event);
    EXPECT_EQ(status.error().detail, entry.detail);
  }
}

}  // namespace
}  // namespace kx::orders
