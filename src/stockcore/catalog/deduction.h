// stockcore/catalog/deduction.h
//
// Stock falls by itself when orders ship. There is no background job: the
// commands that list or show products, the analytics and the stock sync call
// `stock_deduct_shipped_orders` first, under the lock they hold, and go on
// whatever it did.
//
// An order counts as shipped when its `canonical_fulfillment_status` is
// "SHIPPED" or "DELIVERED" or its `local_status` is "SHIPPED". Each order is
// taken in a transaction of its own: it is claimed first (its
// `stock_deducted_at` set `WHERE stock_deducted_at IS NULL`, so an order
// already taken is never taken again), then every line is taken off its
// product (the quantity, a "sale" journal entry with the order number, the
// placements in pick order), and the whole order commits or none of it does:
// a failure rolls that order back and the next run takes it again.
//
// The claim is kept apart from the row too: an order is taken off once per
// (owner, marketplace, external order id) in `stock_order_claims`. A purge of
// an account's orders followed by a synchronisation brings the rows back
// without their stamps; their keys are still claimed, so they are only
// stamped again. The stamp of a count (stock_mark_shipped_orders_deducted)
// claims the keys as well. An order without an external id has only its
// row's stamp. A line above kStockQtyLimit, or one that would take its
// product below -kStockQtyLimit, rolls its order back.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/sqlite_error.h"
#include "support/time.h"

struct sqlite3;

namespace kx::stockcore {

// What one run did; the commands do not look at it.
struct DeductionRun {
  std::int64_t orders = 0;   // orders deducted and stamped
  std::int64_t lines = 0;    // lines taken off a product
  std::int64_t failed = 0;   // orders rolled back, left for the next run
  std::int64_t already = 0;  // of `orders`: their key was taken off before, only stamped now
  bool operator==(const DeductionRun&) const = default;
};

// Takes every shipped, unstamped order of the owner off stock. Every order of
// one run carries the same stamp, `now`. Reports nothing; a query that cannot
// run ends the run without a change.
DeductionRun stock_deduct_shipped_orders(sqlite3* connection, std::string_view owner, WallTime now);

// Stamps every shipped, unstamped order of the owner without touching any
// quantity, so that a quantity just counted or imported is not lowered by
// orders shipped before it. The commands that call it run
// `stock_deduct_shipped_orders` before writing their quantity, so no other
// product loses the sales of those orders. A failure leaves every order as
// it was, and is the result.
[[nodiscard]] SqlStatus stock_mark_shipped_orders_deducted(sqlite3* connection, std::string_view owner, WallTime now);

// The SQL condition of a shipped order, on the `orders` row named `o`
// (shared with the readings that must agree with the deduction).
inline constexpr std::string_view kShippedOrderCondition =
    "(o.canonical_fulfillment_status IN ('SHIPPED', 'DELIVERED') OR o.local_status = 'SHIPPED')";

}  // namespace kx::stockcore
