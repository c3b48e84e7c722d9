// domain/orders/order_records.h
//
// The read side of the register: `order_records_load` turns the owner's
// stored orders, with their lines, active shipments and detail rows, into
// `OrderView` records (order_replies.h) in three statements for any number
// of ids, lays the seller's delivery override over the delivery address
// column by column, and computes every order's status bucket. The caller
// holds the Database lock for the whole call.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/orders/canonical_order.h"
#include "domain/orders/order_replies.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx::orders {

// orders.local_status: NULL (none), "SHIPPED" or "ARCHIVED".
enum class LocalOrderStatus : std::uint8_t { Shipped, Archived };

// What a read needs besides the database: the current time of the command
// (the 61-day archive rule) and the Erli shop's address (product links).
struct OrderReadContext {
  WallTime now;
  std::string erli_site_url;
};

// The seconds after the earliest purchase from which an order that waits
// for shipping counts as archived (61 days).
inline constexpr std::int64_t kArchiveAfterSeconds = 5'270'400;

// The fulfilment an order's active shipments show: DELIVERED when one is
// delivered, else SHIPPED when one is active, else the stored one.
CanonicalFulfillmentStatus effective_fulfillment(CanonicalFulfillmentStatus stored,
                                                 std::span<const ShipmentView> active_shipments);

// The status bucket, first matching rule:
//   1. local ARCHIVED                                   archiwum
//   2. canonical CANCELED or effective CANCELED         anulowane
//   3. canonical PENDING_PAYMENT                        nieoplacone
//   4. local SHIPPED, effective SHIPPED or DELIVERED    wyslane
//   5. the earliest purchase reads as RFC 3339 and lies at least
//      kArchiveAfterSeconds whole seconds before now    archiwum
//   6. otherwise                                        do_wyslania
// The list statements evaluate the same rules (db/list_tables.h), rule 5
// through the SQL twin of the same time function, so both agree.
DerivedOrderStatus derived_status_compute(CanonicalOrderStatus canonical, CanonicalFulfillmentStatus effective,
                                          std::optional<LocalOrderStatus> local,
                                          const std::optional<std::string>& earliest_bought_at, WallTime now);

// The owner's orders among `ids`, newest external_updated_at first (orders
// without one last, ties by descending id); an id of another owner or of no
// order is skipped. An empty list runs no statement. A stored status text
// outside its vocabulary fails the whole load (kind Database).
[[nodiscard]] Result<std::vector<OrderView>> order_records_load(sqlite3* connection, std::string_view owner,
                                                                std::span<const std::int64_t> ids,
                                                                const OrderReadContext& context);

// Stable sort by the position of each record's id in `ids` (others last).
void orders_sort_by_id_list(std::vector<OrderView>& records, std::span<const std::int64_t> ids);

}  // namespace kx::orders
