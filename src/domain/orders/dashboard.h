// domain/orders/dashboard.h
//
// The statistics view's figures: per-day sales buckets of the owner's
// orders over the chosen period and the one before it, and the 200
// best-selling products of the chosen period. An order that is cancelled
// (either canonical status) or has no lines counts nowhere; an order belongs
// to the UTC day of its earliest purchase and is counted once there. A
// bucket's revenue is the orders' total to pay, a product's the sum of its
// lines' price x quantity (money texts read as real numbers, "" as 0).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/readers.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx::orders {

struct DashboardStats {
  std::string range_start;                    // YYYY-MM-DD: today minus (days - 1)
  std::string previous_start;                 // YYYY-MM-DD: range_start minus days
  std::int64_t days = 1;                      // the period after clamping to 1..366
  std::vector<DashboardBucketRow> buckets;    // from previous_start on, by day
  std::vector<DashboardProductRow> products;  // from range_start on, highest revenue first
  // False when a retention purge removed orders bought after previous_start
  // (the owner's kOrdersRemovedBefore lies after it): the period before is
  // then no measure to compare with.
  bool previous_complete = true;
};

// The current period's lines by product (`?1` owner, `?2` the first day,
// `?3` how many): a line whose offer is linked to a
// stock product counts as that product (its SKU and name), so one product
// sold through several offers is one product; any other line by its offer
// id, else its name. The lines of the orders that count are kept by day in
// the list tables. (The aliases are not "sku" and "name": GROUP BY would
// take those as the stock product's own columns.)
inline constexpr std::string_view kDashboardProductsSql =
    "SELECT COALESCE(sp.sku, NULLIF(s.offer_id, ''), NULLIF(s.product_name, ''), '-') AS top_sku, "
    "COALESCE(sp.name, NULLIF(s.product_name, ''), '-') AS top_name, s.marketplace, s.account_name, s.currency, "
    "COALESCE(SUM(s.quantity), 0) AS units, COALESCE(SUM(s.amount), 0) AS revenue "
    "FROM order_list_lines s "
    "LEFT JOIN stock_product_offers l ON l.owner = ?1 AND l.marketplace = s.marketplace "
    "AND l.offer_id = s.offer_id "
    "LEFT JOIN stock_products sp ON sp.id = l.product_id AND sp.owner = ?1 "
    "WHERE s.owner = ?1 AND s.bought_day >= ?2 "
    "GROUP BY top_sku, top_name, s.marketplace, s.account_name, s.currency ORDER BY revenue DESC LIMIT ?3";

[[nodiscard]] Result<DashboardStats> dashboard_stats_load(sqlite3* connection, std::string_view owner,
                                                          std::int64_t days, WallTime now);

// {"rangeStart","previousStart","days","buckets":[...],"products":[...],"previousComplete"}.
std::string dashboard_stats_json(const DashboardStats& stats);

}  // namespace kx::orders
