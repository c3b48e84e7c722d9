// integrations/erli/return_items.h
//
// Erli reports a customer return only as an order in a returned state; the
// return case takes its lines from the stored order's lines. This reads
// them (domain/orders/return_item_refs.h) under the database lock, which it
// takes and releases itself. No request.
#pragma once

#include <cstdint>
#include <vector>

#include "domain/orders/return_item_refs.h"
#include "support/app_error.h"

namespace kx {
class Database;
}

namespace kx::erli {

using orders::ReturnOrderItemRef;

// The lines of the order row `order_db_id` (possibly none). Failures of
// kind Database: "erli.returns.items.lock" (a broken lock),
// ".prepare", ".query" (binding) and ".read" (stepping or a column).
[[nodiscard]] Result<std::vector<ReturnOrderItemRef>> erli_return_order_items_load(Database& database,
                                                                                   std::int64_t order_db_id);

}  // namespace kx::erli
