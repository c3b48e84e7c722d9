// stockcore/analytics/analytics.h
//
// The stock figures of the interface. Both readings first take shipped
// orders off stock (so the figures include them) and then read under the
// lock the command holds; the overview also fills missing unit values from
// order prices.
//
// `stock_overview_json`: over the active products, stockValue (sum of
// max(qty, 0) x unit value, two decimals), currency "PLN", products, units,
// low (1 <= qty <= the effective threshold), out (qty <= 0), unplaced
// (max(qty, 0) above the placed sum) and lowThreshold.
//
// `stock_movements_json`: the journal of the last `days` (1..365, default
// 30), filtered by reason and by a search of name or SKU, one page newest
// first, with total, page, pageSize, summary (sold, received, adjusted,
// counted over the period, unfiltered), series (per day with movements:
// inbound, outbound) and topSellers (at most 8). Every query starts with the
// owner and the period's lower bound, the journal's (owner, created_at) index.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/step_error.h"
#include "support/time.h"

struct sqlite3;

namespace kx::stockcore {

// After the deduction of shipped orders (stamped `now`) and the unit values
// filled from order lines. Failures: "fill overview: {}", "prepare overview:
// {}", "query overview: {}".
[[nodiscard]] StepResult<nlohmann::json> stock_overview_json(sqlite3* connection, std::string_view owner, WallTime now);

struct MovementsQuery {
  std::optional<std::int64_t> days;
  std::optional<std::string> reason;
  std::optional<std::string> search;
  std::optional<std::int64_t> page;
  std::optional<std::int64_t> page_size;
};

// Failures: "prepare count: {}", "query count: {}", "prepare movements: {}",
// "query movements: {}", "prepare summary: {}", "query summary: {}",
// "prepare series: {}", "query series: {}", "prepare top: {}", "query top:
// {}". A statement that fails at any step fails the reading: it is never
// shown as zeros or as fewer rows; only a single unreadable row is left out.
[[nodiscard]] StepResult<nlohmann::json> stock_movements_json(sqlite3* connection, std::string_view owner,
                                                              const MovementsQuery& query, WallTime now);

}  // namespace kx::stockcore
