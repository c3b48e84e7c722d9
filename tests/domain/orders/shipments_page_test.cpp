// The shipments page: records of one parcel merged into one row, the stale
// flag, the status filter's words, and the reply's form.
#include "domain/orders/shipments_page.h"

#include <gtest/gtest.h>

#include "domain/orders/orders_fixture.h"

namespace kx::orders {
namespace {

using testing::at;
using testing::exec;
using testing::sample_order;

class ShipmentsPageTest : public testing::RegisterFixture {
 protected:
  ShipmentsPage page(const shipments::ShipmentsQuery& query = {}) {
    auto locked = database->lock();
    auto loaded = shipments_page_load(locked.connection, testing::kOwner, query, read_context());
    EXPECT_TRUE(loaded) << loaded.error().debug();
    return loaded.value_or(ShipmentsPage{});
  }
  void add(std::int64_t order, const std::string& values) {
    exec(*database,
         "INSERT INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id, tracking_number, "
         "label_path, status, service, created_at) VALUES ('owner-a', " +
             std::to_string(order) + ", 'allegro', " + values + ")");
  }
};

TEST_F(ShipmentsPageTest, NoShipments) {
  ShipmentsPage empty = page();
  json::ReplyWriter out;
  write_shipments_page_json(empty, out);
  EXPECT_EQ(out.text(),
            R"({"rows":[],"total":0,"page":1,"pageSize":20,"statusCounts":{"ALL":0,"ISSUES":0},"carrierBuckets":[],)"
            R"("channels":[],"totals":{"total":0,"moving":0,"ready":0,"delivered":0,"stale":0,"missingTracking":0}})");
}

TEST_F(ShipmentsPageTest, RecordsOfOneParcelBecomeOneRow) {
  std::int64_t order = save(sample_order("A-1"));
  std::int64_t other = save(sample_order("A-2"));
  // One parcel reported three times (tracking in other case and with blanks).
  add(order, "'inpost_shipx', 'X1', 'ab1', '/l.pdf', 'CANCELED', NULL, '2026-02-28T10:00:00Z'");
  add(order, "'allegro_wza', 'W1', ' AB1 ', NULL, 'IN_TRANSIT', NULL, '2026-02-20T10:00:00Z'");
  add(order, "'allegro_order_tracking', 'T1', 'Ab1', NULL, 'DELIVERED', ' Paczkomat ', '2026-02-28T11:00:00Z'");
  // Without tracking: rows of their own; the same number on another order: another row.
  add(order, "'inpost_shipx', 'X2', NULL, NULL, 'CREATED', NULL, NULL");
  add(order, "'inpost_shipx', 'X3', '', NULL, 'CREATED', NULL, NULL");
  add(other, "'inpost_shipx', 'X4', 'AB1', NULL, 'FAILED', NULL, '2026-02-26T10:00:00Z'");

  ShipmentsPage all = page();
  ASSERT_EQ(all.rows.size(), 4u);
  const ShipmentPageRow& merged = all.rows[3];
  EXPECT_EQ(merged.key, std::to_string(order) + ":allegro_wza:W1");
  EXPECT_EQ(merged.tracking, "AB1");
  EXPECT_EQ(merged.shipment.status, shipments::ShipmentStatus::Delivered);  // the strongest of the three
  EXPECT_EQ(merged.shipment.service, "Paczkomat");                          // from a sibling, trimmed
  EXPECT_EQ(merged.shipment.label_path, "/l.pdf");
  EXPECT_EQ(merged.created_at, "2026-02-20T10:00:00Z");
  EXPECT_EQ(merged.carrier_key, "INPOST");  // the order's carrier
  EXPECT_EQ(merged.order.id, order);
  // Newest first; rows without a date of their own take the order's update time.
  EXPECT_EQ(all.rows[0].key, std::to_string(order) + ":inpost_shipx:X3");
  EXPECT_EQ(all.rows[0].created_at, "2026-02-28T12:00:00Z");
  EXPECT_EQ(all.rows[1].key, std::to_string(order) + ":inpost_shipx:X2");
  EXPECT_EQ(all.rows[2].key, std::to_string(other) + ":inpost_shipx:X4");
  EXPECT_EQ(all.totals,
            (ShipmentTotals{.total = 4, .moving = 2, .ready = 0, .delivered = 1, .stale = 0, .missing_tracking = 2}));
  EXPECT_EQ(all.status_counts, (std::map<std::string, std::int64_t>{
                                   {"ALL", 4}, {"CREATED", 2}, {"DELIVERED", 1}, {"FAILED", 1}, {"ISSUES", 3}}));
  // A row's order lists only its active shipments.
  EXPECT_EQ(all.rows[2].order.shipments.size(), 0u);
}

// A search too long for a LIKE pattern answers for its longest start that fits.
TEST_F(ShipmentsPageTest, OverLongSearchAnswersForTheStartThatFits) {
  std::int64_t order = save(sample_order("A-1"));
  add(order, "'inpost_shipx', 'X1', 'AB1', NULL, 'CREATED', NULL, NULL");
  EXPECT_EQ(page({.search = std::string(60'000, 'x')}).total, 0);
  EXPECT_EQ(page({.search = "ab1" + std::string(60'000, '%')}).total, 1);
}

TEST_F(ShipmentsPageTest, StaleRowsAndStatusWords) {
  std::int64_t order = save(sample_order("A-1"));
  add(order, "'inpost_shipx', 'OLD', 'T1', NULL, 'IN_TRANSIT', NULL, '" + at(now - std::chrono::hours(73)) + "'");
  add(order, "'inpost_shipx', 'NEW', 'T2', NULL, 'IN_TRANSIT', NULL, '" + at(now - std::chrono::hours(71)) + "'");
  add(order, "'inpost_shipx', 'DONE', 'T3', NULL, 'DELIVERED', NULL, '" + at(now - std::chrono::hours(500)) + "'");
  ShipmentsPage all = page();
  EXPECT_EQ(all.totals.stale, 1);
  EXPECT_EQ(page({.status = " in_transit "}).total, 2);
  EXPECT_EQ(page({.status = "issues"}).total, 0);  // upper-cased to a status name no row has
  ShipmentsPage issues = page({.status = "ISSUES"});
  ASSERT_EQ(issues.total, 1);
  EXPECT_EQ(issues.rows[0].shipment.id, "OLD");
  EXPECT_TRUE(issues.rows[0].stale);
  EXPECT_EQ(page({.carriers = {{""}}}).total, 0);  // every row has a carrier key
  EXPECT_EQ(page({.carriers = {{" inpost "}}}).total, 3);
  EXPECT_EQ(page({.page = 9, .page_size = 1}).page, 3u);
}

}  // namespace
}  // namespace kx::orders
