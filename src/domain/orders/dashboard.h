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

[[nodiscard]] Result<DashboardStats> dashboard_stats_load(sqlite3* connection, std::string_view owner,
                                                          std::int64_t days, WallTime now);

// {"rangeStart","previousStart","days","buckets":[...],"products":[...],"previousComplete"}.
std::string dashboard_stats_json(const DashboardStats& stats);

}  // namespace kx::orders
