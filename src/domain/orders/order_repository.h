// domain/orders/order_repository.h
//
// The one write path of marketplace orders: `order_repository_upsert` stores
// a `CanonicalOrder` in one "BEGIN DEFERRED" transaction. The caller holds
// the Database lock for the whole call.
//
//   1. validate (canonical_order_validate), before any database work;
//   2. the fulfilment to store: the order's, raised to SHIPPED by an active
//      imported shipment and to DELIVERED by a delivered one, unless either
//      canonical status is CANCELED;
//   3. a stored snapshot newer than this one (external_updated_at compared as
//      instants; the new one absent while the stored one is present) is
//      kept: nothing is written and the stored row id is returned;
//   4. fresh detail rows (buyer, delivery, invoice request, pickup point,
//      payment) replace the ones the order pointed to; lines and platform
//      parameters are replaced as a whole;
//   5. imported shipments are merged into `shipments` (origin SOURCE; an
//      absent text never erases a stored one; DELIVERED and CANCELED are
//      kept; IN_TRANSIT and READY_FOR_PICKUP never fall back to CREATED;
//      created_at is the platform's time of the parcel, else `now`, and a
//      stored source shipment keeps the earlier of its time and that one);
//   6. for each provider of `shipment_snapshot_providers`, its active source
//      shipments of the order that the snapshot omits are cancelled
//      (external_status "MISSING_FROM_SOURCE"), and the order's local_status
//      then follows its remaining active shipments.
// Any failure after BEGIN rolls everything back: the order keeps its
// previous stored state. Called inside a transaction of the caller, the
// save is a savepoint of it (db/statement.h) and just as all or nothing. Columns never written here: local_status (but
// for step 6), shipment_ids, inpost_shipments, stock_deducted_at.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "domain/orders/canonical_order.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx::orders {

// The order's row id, whether it was written or kept as the newer one.
// `now` stamps imported shipments (created_at, source_seen_at) and cancellations.
[[nodiscard]] Result<std::int64_t> order_repository_upsert(sqlite3* connection, CanonicalOrder order, WallTime now);

// Merges one shipment that the platform now holds for the stored order
// `order_db_id` exactly as step 5 does (origin SOURCE), and sets the order's
// local_status from its active shipments, in one transaction: a parcel the
// platform was just told of shows on the order at once, and the next
// synchronisation merges into the same row. The caller holds the lock and
// has checked that the order is the owner's (kind Database on any failure).
[[nodiscard]] Status order_repository_import_shipment(sqlite3* connection, std::string_view owner,
                                                      std::int64_t order_db_id, std::string_view marketplace,
                                                      const ImportedShipment& shipment, WallTime now);

// What `order_repository_upsert_batch` did: the first `saved` orders of the
// list are stored (or kept as the newer ones); `failure`, when set, is the
// reason the next one was not, and nothing after it was tried.
struct OrderBatchOutcome {
  std::size_t saved = 0;
  std::optional<AppError> failure;
};

// Saves a run of orders, in list order, each exactly as
// order_repository_upsert does, under one commit instead of one each: a
// synchronisation with several orders in hand writes each shared page of
// the file once. The first order that fails is rolled back alone and ends
// the run; the orders before it are committed. A commit that fails keeps
// none of them (saved 0). The caller holds the Database lock.
[[nodiscard]] OrderBatchOutcome order_repository_upsert_batch(sqlite3* connection, std::vector<CanonicalOrder> orders,
                                                              WallTime now);

// The same over orders the caller keeps: each order tried is moved from,
// the ones after a failure are left as they were, so a caller that sets the
// failing order aside can save the rest with a second call on the tail.
[[nodiscard]] OrderBatchOutcome order_repository_upsert_batch(sqlite3* connection, std::span<CanonicalOrder> orders,
                                                              WallTime now);

}  // namespace kx::orders
