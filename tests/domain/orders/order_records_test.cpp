// The read side: status buckets (with the 61-day boundary), the records of
// the loader with their overrides, pictures, links and shipments.
#include "domain/orders/order_records.h"

#include <gtest/gtest.h>

#include "domain/orders/orders_fixture.h"

namespace kx::orders {
namespace {

using shipments::ShipmentStatus;
using testing::at;
using testing::exec;
using testing::march_first;
using testing::sample_order;
using testing::source_shipment;

using C = CanonicalOrderStatus;
using F = CanonicalFulfillmentStatus;
using L = LocalOrderStatus;
using D = DerivedOrderStatus;

// The rules are tried in a fixed order and the first match wins: archived, cancelled, unpaid,
// sent, then the age of the purchase, then to ship. Most rows satisfy two rules at once, so
// swapping two rules in the implementation changes a result here.
TEST(DerivedStatus, RulesInOrder) {
  const WallTime now = march_first();
  // One hour old, so the age rule cannot apply and the rows using it test the status rules alone.
  const std::string fresh = at(now - std::chrono::hours(1));
  struct Case {
    C canonical;
    F effective;
    std::optional<L> local;
    std::optional<std::string> bought;
    D expected;
  };
  // 61 days of 86,400 seconds make 5,270,400. Exactly that age is archived and one second less is
  // not; a fraction is cut off, not rounded, so 5,270,399.9 seconds still ship. A purchase time
  // that is missing, unreadable or in the future never archives an order.
  const Case cases[] = {
      {C::Canceled, F::Canceled, L::Archived, fresh, D::Archived},  // archived beats everything
      {C::PendingPayment, F::Unfulfilled, L::Archived, fresh, D::Archived},
      {C::Confirmed, F::Canceled, L::Shipped, fresh, D::Cancelled},  // cancelled beats sent
      {C::Canceled, F::Delivered, std::nullopt, fresh, D::Cancelled},
      {C::PendingPayment, F::Shipped, L::Shipped, fresh, D::Unpaid},
      {C::Returned, F::Unfulfilled, L::Shipped, fresh, D::Sent},
      {C::Confirmed, F::Delivered, std::nullopt, fresh, D::Sent},
      {C::Confirmed, F::Processing, std::nullopt, fresh, D::ToShip},
      // The archive boundary: 5,270,400 whole seconds.
      {C::Confirmed, F::Unfulfilled, std::nullopt, at(now - std::chrono::seconds(5'270'400)), D::Archived},
      {C::Confirmed, F::Unfulfilled, std::nullopt, at(now - std::chrono::seconds(5'270'399)), D::ToShip},
      // 5,270,399.9 s are 5,270,399 whole seconds.
      {C::Confirmed, F::Unfulfilled, std::nullopt, at(now - std::chrono::milliseconds(5'270'399'900)), D::ToShip},
      {C::Returned, F::Unfulfilled, std::nullopt, "2020-01-01T00:00:00+05:00", D::Archived},
      {C::Confirmed, F::Unfulfilled, std::nullopt, "2020-01-01", D::ToShip},  // not RFC 3339
      {C::Confirmed, F::Unfulfilled, std::nullopt, std::nullopt, D::ToShip},  // no lines
      {C::Confirmed, F::Unfulfilled, std::nullopt, at(now + std::chrono::hours(24 * 100)), D::ToShip},
  };
  int n = 0;
  for (const auto& entry : cases)
    EXPECT_EQ(derived_status_compute(entry.canonical, entry.effective, entry.local, entry.bought, now), entry.expected)
        << "case " << n++;
}

class OrderRecords : public testing::RegisterFixture {};

// Three ways to get an empty result without an error: no ids, an id that no order has, and an
// existing order asked for under another owner. The last one keeps the owner filter in the query.
TEST_F(OrderRecords, EmptyAndForeignIdsLoadNothing) {
  std::int64_t id = save(sample_order("A-1"));
  EXPECT_TRUE(load({}).empty());
  EXPECT_TRUE(load({id + 100}).empty());
  EXPECT_TRUE(load({id}, testing::kOtherOwner).empty());
}

TEST_F(OrderRecords, BareOrderHasEmptyListsAndOtherCarrier) {
  CanonicalOrder order = sample_order("A-1", "2020-01-01T00:00:00Z");
  // Clearing the lines also takes away the 2020 purchase date, so the age rule has nothing to work
  // on and the order stays in the to-ship bucket.
  order.items.clear();
  order.buyer.reset();
  order.delivery.reset();
  // A carrier of blanks only counts as no carrier and reads as "other".
  order.carrier = "  ";
  OrderView view = load_one(save(order));
  EXPECT_TRUE(view.items.empty());
  EXPECT_TRUE(view.shipments.empty());
  EXPECT_FALSE(view.order_created_at);
  EXPECT_EQ(view.derived_status, D::ToShip);  // however old: no lines
  EXPECT_EQ(view.carrier, "other");
  EXPECT_EQ(view.account_display_name, "sklep");
  EXPECT_FALSE(view.invoice_required);
  EXPECT_FALSE(view.delivery_city);
}

TEST_F(OrderRecords, OverrideColumnsReplaceOnlyWhereSet) {
  std::int64_t id = save(sample_order("A-1"));
  // Only the city is set, so the other override columns are NULL. Each column falls back on its
  // own: the street and first name must still come from the delivery row of the order.
  exec(*database, "INSERT INTO order_delivery_overrides (order_db_id, city, updated_at) VALUES (" + std::to_string(id) +
                      ", 'Gdańsk', 'x')");
  OrderView view = load_one(id);
  EXPECT_EQ(view.delivery_city, "Gdańsk");
  EXPECT_EQ(view.delivery_street, "Długa 1");
  EXPECT_EQ(view.delivery_first_name, "Anna");
}

TEST_F(OrderRecords, ActiveShipmentsDecideTheFulfilment) {
  CanonicalOrder order = sample_order("A-1");
  // Cancelled and failed shipments are left out of the view and do not count as sending, so an
  // order with only these two is still to be shipped.
  order.imported_shipments = {source_shipment("S1", ShipmentStatus::Canceled),
                              source_shipment("S2", ShipmentStatus::Failed)};
  std::int64_t id = save(order);
  OrderView view = load_one(id);
  EXPECT_TRUE(view.shipments.empty());
  EXPECT_EQ(view.derived_status, D::ToShip);

  order.imported_shipments.push_back(source_shipment("S3", ShipmentStatus::Delivered));
  order.imported_shipments.push_back(source_shipment("S4", ShipmentStatus::Created));
  // Saves the same order again under its existing id, now with two active shipments beside the two
  // inactive ones.
  save(order);
  view = load_one(id);
  ASSERT_EQ(view.shipments.size(), 2u);
  EXPECT_EQ(view.shipments[0].id, "S3");
  // The strongest active shipment decides: S3 is delivered and S4 only created, so an unfulfilled
  // order counts as delivered, which puts it in the sent bucket.
  EXPECT_EQ(effective_fulfillment(F::Unfulfilled, view.shipments), F::Delivered);
  EXPECT_EQ(view.derived_status, D::Sent);
}

TEST_F(OrderRecords, DisplayNameLinksAndPictures) {
  CanonicalOrder erli = sample_order("E-1");
  erli.marketplace = "erli";
  erli.account_name = "Sklep";
  // A copy, not a reference, because the next line empties the vector it comes from. It serves as
  // the template for the lines added below.
  auto line = erli.items[0];
  erli.items.clear();
  // Changes the shared template and appends a copy of it. Each call sets all four fields, so no
  // value of the previous line carries over.
  auto add = [&](std::string offer, std::string name, std::optional<std::string> url,
                 std::optional<std::string> image) {
    line.external_offer_id = std::move(offer);
    line.product_name = std::move(name);
    line.product_url = std::move(url);
    line.image_url = std::move(image);
    erli.items.push_back(line);
  };
  // The blank link and the empty picture both count as absent. The link is then built from the
  // name in lower case without Polish letters and the trimmed id: "Kubek Łódź" and " 12345 " give
  // "kubek-lodz,12345". The ids "abc" and "0" get no built link.
  add(" 12345 ", "Kubek Łódź", "  ", "");  // Erli link built from the trimmed id
  add("abc", "Kubek", std::nullopt, std::nullopt);
  add("0", "Kubek", std::nullopt, std::nullopt);
  add("777", "Kubek", "https://own.example/777", "https://img.example/own.jpg");
  add("sku-cached", "Kubek", std::nullopt, std::nullopt);
  std::int64_t id = save(erli);
  // The offer row has the sku 'sku' and the external id '0', so the line "0" can find its picture
  // only through the external id. The cache row for 'sku-cached' was fetched in 2000, which shows
  // that its age does not keep it from being used.
  exec(*database,
       "INSERT INTO integrations (integration_id, owner, platform, login, display_name, access_token, refresh_token, "
       "expires_at) VALUES ('i1', 'owner-a', 'erli', 'Sklep', '', 't', 'r', 0), "
       "('i2', 'owner-a', 'erli', 'Sklep', 'Sklep Ani', 't', 'r', 0);"
       "INSERT INTO offers (owner, sku, external_offer_id, primary_image_url, title, status, price_amount, currency, "
       "available_quantity, tax_rate, condition_code, created_at, updated_at) VALUES ('owner-a', 'sku', '0', "
       "'https://img.example/offer.jpg', 'T', 'ACTIVE', 1, 'PLN', 1, '23', 'NEW', 'x', 'x');"
       "INSERT INTO offer_image_cache (owner, offer_id, image_url, fetched_at) VALUES ('owner-a', 'sku-cached', "
       "'https://img.example/cached.jpg', '2000-01-01T00:00:00+00:00'), ('owner-a', 'abc', '', 'x')");
  OrderView view = load_one(id);
  // Two integration rows of one account: the order is listed once, with the non-empty name.
  EXPECT_EQ(view.account_display_name, "Sklep Ani");
  // The lines come back in the order they were added, so the indexes below follow the add calls. A
  // line's own link and picture win over anything derived, as the fourth line shows.
  ASSERT_EQ(view.items.size(), 5u);
  EXPECT_EQ(view.items[0].product_url, "https://erli.example/produkt/kubek-lodz,12345");
  EXPECT_FALSE(view.items[0].image_url);
  EXPECT_FALSE(view.items[1].product_url);
  EXPECT_FALSE(view.items[1].image_url);  // an empty cache entry is no picture
  EXPECT_FALSE(view.items[2].product_url);
  EXPECT_EQ(view.items[2].image_url, "https://img.example/offer.jpg");  // by the offer's id
  EXPECT_EQ(view.items[3].product_url, "https://own.example/777");
  EXPECT_EQ(view.items[3].image_url, "https://img.example/own.jpg");
  EXPECT_EQ(view.items[4].image_url, "https://img.example/cached.jpg");
}

// A status text the reader does not know fails the whole load; the order is neither skipped nor
// given a default. The match is case-sensitive: 'confirmed' and 'delivered' in lower case are
// already unknown.
TEST_F(OrderRecords, UnknownStoredStatusesFailTheLoad) {
  struct Case {
    const char* sql;
    const char* event;
    const char* detail;
  };
  // The event tells which reader refused the text. The three order columns share one event, while
  // a bad shipment status is reported under the shipment repository's own.
  const Case cases[] = {
      {"UPDATE orders SET canonical_status = 'confirmed'", "order.list.read_order", "unknown order status: confirmed"},
      {"UPDATE orders SET canonical_fulfillment_status = 'X'", "order.list.read_order",
       "unknown fulfillment status: X"},
      {"UPDATE orders SET local_status = 'SENT'", "order.list.read_order", "unknown local order status: SENT"},
      {"UPDATE shipments SET status = 'delivered'", "shipment.repository.invalid_status",
       "unknown shipment status: delivered"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.sql);
    // The updates in the table have no WHERE clause and hit every row, so the order spoilt by the
    // previous case is removed first.
    exec(*database, "DELETE FROM orders");
    CanonicalOrder order = sample_order("U-1");
    order.imported_shipments = {source_shipment("S1", ShipmentStatus::Created)};
    std::int64_t id = save(order);
    exec(*database, entry.sql);
    // The loader is called directly because the test needs its error. The lock lasts until the end
    // of the loop body, so it is released before the next case changes the database.
    auto locked = database->lock();
    auto records =
        order_records_load(locked.connection, testing::kOwner, std::vector<std::int64_t>{id}, read_context());
    // An ASSERT and not an EXPECT: the lines below read the error, which exists only when the load
    // failed.
    ASSERT_FALSE(records);
    EXPECT_EQ(records.error().key, AppErrorKey::Database);
    EXPECT_EQ(records.error().event, entry.event);
    EXPECT_EQ(records.error().detail, entry.detail);
  }
}

}  // namespace
}  // namespace kx::orders
