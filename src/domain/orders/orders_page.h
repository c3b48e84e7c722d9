// domain/orders/orders_page.h
//
// The orders view's page and the ready-to-ship list, read from the derived
// list tables (db/list_tables.h), whose bucket rules are those of
// derived_status_compute. Each figure follows its own filters:
//
//   figure          status  channels  search  carriers
//   total, orders     x        x        x        x
//   statusCounts               x        x
//   carrierBuckets    x        x        x
//   channels         (none)
//
// Without a search the figures come from the stored counts per group and one
// pass over the orders whose bucket waits on the time (split into archived
// and to-ship with the current time); with a search from one pass over the
// owner's rows that match it. Each group carries a flag per filter, and each
// figure sums the groups whose flags it follows. One more statement reads
// the page's ids (without a search along the time-ordered index) and
// order_records_load the records. Texts that the program folds itself and
// the stored texts they are compared with are folded by one function
// (kx_lower / utf8_to_lower), so a search or channel value with Polish
// capitals matches.
#pragma once

#include <sqlite3.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/orders/order_arguments.h"
#include "domain/orders/order_records.h"

namespace kx::orders {

// The filters of a query as conditions over `order_list_rows f` (the channel
// and carrier ones also over `order_list_counts f`), with their parameters
// numbered from `first_parameter` on; the status bucket stays a text. `now`
// is the text bound as ?2 (the derived status's time).
struct PageFilters {
  std::optional<std::string> status;  // the bucket text asked for
  std::optional<std::string> status_condition, channels, search, carriers;
  // With a search the trigram index can narrow: `search` goes through the
  // index, `search_scan` tests every row (same parameters, same rows).
  std::optional<std::string> search_scan;
  std::string search_match;  // the trigram index's query
  std::vector<std::string> params;
};
PageFilters orders_page_where(const OrdersQuery& query, int first_parameter, std::string_view now);

// Page size: absent 20, 0 taken as 1, above 200 taken as 200.
std::uint32_t page_size_of(std::optional<std::uint32_t> requested);
// The page asked for (absent 1), kept between 1 and the last page of `total` rows.
std::uint32_t page_number_of(std::optional<std::uint32_t> requested, std::int64_t total, std::uint32_t page_size);

// The counts per (marketplace, account) as channels, each named by the first
// non-empty display name of the owner's integrations for it, else by the
// account. The events are literals (an AppError keeps its event as a view).
struct ChannelEvents {
  std::string_view prepare, query, read;
};
[[nodiscard]] Result<std::vector<ChannelCount>> channels_named(
    sqlite3* connection, std::string_view owner,
    const std::map<std::pair<std::string, std::string>, std::int64_t>& counts, const ChannelEvents& events);

[[nodiscard]] Result<OrdersPage> orders_page_load(sqlite3* connection, std::string_view owner, const OrdersQuery& query,
                                                  const OrderReadContext& context);

// Orders in the to-ship bucket without an active shipment, newest first, at
// most 1000; optionally of one marketplace (any letter case) or account.
[[nodiscard]] Result<std::vector<OrderView>> orders_ready_to_ship_load(sqlite3* connection, std::string_view owner,
                                                                       const std::optional<std::string>& marketplace,
                                                                       const std::optional<std::string>& account,
                                                                       const OrderReadContext& context);

}  // namespace kx::orders
