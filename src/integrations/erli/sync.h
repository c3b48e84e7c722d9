// integrations/erli/sync.h
//
// Order synchronisation of the seller's Erli shops. For every Erli account
// of the signed-in owner that collects orders (or the one asked for), the
// shop API's order search is read from a point in time, 200 orders a page in
// ascending order of their change, each page continuing from the last
// "cursor" of the one before, at most 100 pages an account. Every page's
// lines get their pictures (the lines themselves, then the local offers, the
// picture cache and, for what is still open, the product documents), its
// orders are mapped (order_adapter.h) and stored under one commit, and the
// last cursor is written to the account's `integrations` row.
//
// Where an account starts: now minus 14 days once it has a cursor, 30 days
// before; but never later than the account's stored-through mark (less ten
// minutes of overlap), so that a run after a long pause still reads every
// order changed since the last run that ended well. That mark is written
// when an account's run ends without a failure: the run's start, pulled back
// to the oldest change of an order it set aside, so a set-aside order is met
// again by every later run until it stores.
//
// What ends what:
//   - the key, a request, a status, a page that is not JSON, an element that
//     does not read as an order, the 101st page, a database failure: the
//     whole run fails with that failure (what was stored stays stored);
//   - an order that the adapter or the register refuses as invalid (a line
//     without a name, a blank tracking number, ...) is set aside: named in
//     the reply with its reason, the page's other orders stored, the run
//     going on.
// The database lock is held for one step at a time (the window, the page's
// picture lookups, each picture written after a product request, the page's
// commit, the cursor), never across a request.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/orders/set_aside_order.h"
#include "integrations/erli/client.h"
#include "support/app_error.h"
#include "support/http_client.h"

namespace kx {
class Database;
namespace json {
class ReplyWriter;
}
}  // namespace kx

namespace kx::erli {

inline constexpr std::size_t kOrdersPageSize = 200;
inline constexpr std::uint32_t kMaxOrderPages = 100;
inline constexpr std::chrono::seconds kLookBackKnown{1'209'600};  // 14 days, with a cursor
inline constexpr std::chrono::seconds kLookBackFirst{2'592'000};  // 30 days, without
inline constexpr std::chrono::minutes kStoredThroughOverlap{10};

struct ErliOrderSyncResult {
  std::uint64_t fetched = 0;  // elements of every page of every account
  std::uint64_t saved = 0;    // orders the register stored (or kept as newer)
  std::vector<orders::SetAsideOrder> set_aside;
};

// {"fetched":n,"saved":n,"setAside":[{"account","orderId","reason"}...]}
void write_erli_order_sync_result_json(const ErliOrderSyncResult& result, json::ReplyWriter& out);

// The search body of one page: {"pagination":{"sortField":"updated",
// "order":"ASC","limit":200,"after":position}}.
std::string erli_order_search_body(std::string_view position);

// The whole run; `account` trimmed, blank meaning every account.
[[nodiscard]] Result<ErliOrderSyncResult> erli_orders_sync(Database& database, const ErliServices& services,
                                                           const HttpClient& client,
                                                           std::optional<std::string> account);

}  // namespace kx::erli
