// The orders page and the ready-to-ship list: paging without repeats, which
// filters each figure follows, Polish letters in searches and channels.
#include "domain/orders/orders_page.h"

#include <gtest/gtest.h>

#include <set>

#include "domain/orders/orders_fixture.h"

namespace kx::orders {
namespace {

using shipments::ShipmentStatus;
using testing::exec;
using testing::sample_order;
using testing::source_shipment;

class OrdersPageTest : public testing::RegisterFixture {
 protected:
  OrdersPage page(const OrdersQuery& query) {
    auto locked = database->lock();
    auto loaded = orders_page_load(locked.connection, testing::kOwner, query, read_context());
    EXPECT_TRUE(loaded) << loaded.error().debug();
    return loaded.value_or(OrdersPage{});
  }
  std::vector<std::int64_t> ids(const OrdersPage& loaded) {
    std::vector<std::int64_t> out;
    for (const auto& order : loaded.orders) out.push_back(order.id);
    return out;
  }
};

TEST_F(OrdersPageTest, NoOrders) {
  OrdersPage empty = page({});
  EXPECT_EQ(empty.total, 0);
  EXPECT_EQ(empty.page, 1u);
  EXPECT_EQ(empty.page_size, 20u);
  EXPECT_TRUE(empty.orders.empty());
  EXPECT_EQ(empty.status_counts, (std::map<std::string, std::int64_t>{{"all", 0}}));
  EXPECT_TRUE(empty.carrier_buckets.empty());
  EXPECT_TRUE(empty.channels.empty());
  json::ReplyWriter out;
  write_orders_page_json(empty, out);
  EXPECT_EQ(
      out.text(),
      R"({"orders":[],"total":0,"page":1,"pageSize":20,"statusCounts":{"all":0},"carrierBuckets":[],"channels":[]})");
}

TEST_F(OrdersPageTest, PagesClampAndNeverRepeat) {
  for (int n = 0; n < 45; ++n) save(sample_order("P-" + std::to_string(n)));  // one update time for all
  std::set<std::int64_t> seen;
  for (std::uint32_t number = 1; number <= 3; ++number) {
    OrdersPage one = page({.page = number});
    EXPECT_EQ(one.page, number);
    for (auto id : ids(one)) EXPECT_TRUE(seen.insert(id).second) << id;
    if (number == 1)
      EXPECT_TRUE(std::is_sorted(one.orders.rbegin(), one.orders.rend(),
                                 [](const auto& a, const auto& b) { return a.id < b.id; }));
  }
  EXPECT_EQ(seen.size(), 45u);
  OrdersPage last = page({.page = 99});
  EXPECT_EQ(last.page, 3u);
  EXPECT_EQ(last.orders.size(), 5u);
  EXPECT_EQ(page({.page = 0}).page, 1u);
  EXPECT_EQ(page({.page_size = 0}).orders.size(), 1u);
  EXPECT_EQ(page({.page_size = 500}).page_size, 200u);
  EXPECT_EQ(page({.page_size = 500}).orders.size(), 45u);
}

// Each figure follows its own set of filters.
TEST_F(OrdersPageTest, FiguresFollowTheirFilters) {
  CanonicalOrder a = sample_order("A-1");  // do_wyslania, INPOST, Łódź, sklep
  CanonicalOrder b = sample_order("B-1");  // wyslane, DPD
  b.carrier = "DPD";
  b.imported_shipments = {source_shipment("S1", ShipmentStatus::InTransit)};
  CanonicalOrder c = sample_order("C-1");  // unpaid, other account
  c.canonical_status = CanonicalOrderStatus::PendingPayment;
  c.account_name = "Sklep Ania";
  c.delivery->city = "Kraków";
  for (auto& order : {a, b, c}) save(order);

  OrdersQuery query{.status = "do_wyslania",
                    .channels = {{" ALLEGRO::SKLEP ", "all", ""}},
                    .search = "ŁÓDŹ",
                    .carriers = {{"in-post", "dpd"}}};
  query.carriers = {{"inpost"}};
  OrdersPage filtered = page(query);
  EXPECT_EQ(filtered.total, 1);
  ASSERT_EQ(filtered.orders.size(), 1u);
  EXPECT_EQ(filtered.orders[0].external_order_id, "A-1");
  // statusCounts: channels and search only (a and b are in Łódź at sklep).
  EXPECT_EQ(filtered.status_counts,
            (std::map<std::string, std::int64_t>{{"all", 2}, {"do_wyslania", 1}, {"wyslane", 1}}));
  // carrierBuckets: status, channels and search, not the carriers.
  ASSERT_EQ(filtered.carrier_buckets.size(), 1u);
  EXPECT_EQ(filtered.carrier_buckets[0], (CarrierBucket{"INPOST", "Paczkomat InPost", 1}));
  // channels: no filter at all.
  EXPECT_EQ(filtered.channels,
            (std::vector<ChannelCount>{{"allegro", "Sklep Ania", "Sklep Ania", 1}, {"allegro", "sklep", "sklep", 2}}));

  // An account name with capitals is found by its channel in any case.
  EXPECT_EQ(page({.channels = {{"allegro::sklep ania"}}}).total, 1);
  // Capital Polish letters in the stored text are found by a lower-case search and the other way round.
  EXPECT_EQ(page({.search = "łódź"}).total, 2);
  EXPECT_EQ(page({.search = "KRAKÓW"}).total, 1);
  // "all" in other letter case is a bucket name of no order; a lone "%" matches everything.
  EXPECT_EQ(page({.status = "ALL"}).total, 0);
  EXPECT_EQ(page({.status = "all"}).total, 3);
  EXPECT_EQ(page({.search = "%"}).total, 3);
  EXPECT_EQ(page({.carriers = std::vector<std::string>{}}).total, 3);
  EXPECT_EQ(page({.carrier_method = " PACZKOMAT "}).total, 3);
}

// A search too long for a LIKE pattern is cut to its longest start that
// fits; its wildcards stay wildcards, so the page answers as for that start.
TEST_F(OrdersPageTest, OverLongSearchAnswersForTheStartThatFits) {
  save(sample_order("A-1"));  // Łódź, Paczkomat InPost
  CanonicalOrder other = sample_order("C-1");
  other.delivery->city = "Kraków";
  save(other);
  const std::string wildcards(60'000, '%');
  std::string polish;
  while (polish.size() < 60'000) polish += "ż";
  struct Case {
    const char* name;
    OrdersQuery query;
    std::int64_t total;
  };
  const Case cases[] = {
      {"plain text", {.search = std::string(60'000, 'x')}, 0},
      {"the start matches", {.search = "ŁÓDŹ" + wildcards}, 1},
      {"two-byte letters at the cut", {.search = polish}, 0},
      {"delivery method", {.carrier_method = "paczkomat" + wildcards}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(page(c.query).total, c.total) << c.name;
}

TEST_F(OrdersPageTest, EmptyCarrierIsOtherInTheBucketsAndTheFilter) {
  CanonicalOrder none = sample_order("N-1");
  none.carrier = "";
  CanonicalOrder blank = sample_order("N-2");
  blank.carrier = "  ";
  save(none);
  save(blank);
  OrdersPage all = page({});
  EXPECT_EQ(all.carrier_buckets,
            (std::vector<CarrierBucket>{{"  ", "Paczkomat InPost", 1}, {"other", "Paczkomat InPost", 1}}));
  EXPECT_EQ(page({.carriers = {{"OTHER"}}}).total, 1);
  EXPECT_EQ(page({.carriers = {{"Other"}}}).orders.at(0).carrier, "other");
}

TEST_F(OrdersPageTest, ReadyToShipLeavesOutShippedAndOtherBuckets) {
  CanonicalOrder waiting = sample_order("W-1");
  CanonicalOrder created = sample_order("W-2");
  created.imported_shipments = {source_shipment("S1", ShipmentStatus::Created)};
  CanonicalOrder unpaid = sample_order("W-3");
  unpaid.canonical_status = CanonicalOrderStatus::PendingPayment;
  CanonicalOrder erli = sample_order("W-4");
  erli.marketplace = "erli";
  erli.external_updated_at = "2026-02-28T13:00:00Z";
  for (auto& order : {waiting, created, unpaid, erli}) save(order);
  auto ready = [&](std::optional<std::string> marketplace, std::optional<std::string> account) {
    auto locked = database->lock();
    auto list = orders_ready_to_ship_load(locked.connection, testing::kOwner, marketplace, account, read_context());
    EXPECT_TRUE(list);
    std::vector<std::string> external;
    for (const auto& order : *list) external.push_back(order.external_order_id);
    return external;
  };
  EXPECT_EQ(ready(std::nullopt, std::nullopt), (std::vector<std::string>{"W-4", "W-1"}));
  EXPECT_EQ(ready("ERLI", std::nullopt), (std::vector<std::string>{"W-4"}));
  EXPECT_EQ(ready("", "sklep"), (std::vector<std::string>{"W-4", "W-1"}));
  EXPECT_TRUE(ready(std::nullopt, "SKLEP").empty());  // the account is compared as given
}

}  // namespace
}  // namespace kx::orders
