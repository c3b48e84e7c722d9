// integrations/erli/return_items.cpp
//
// See return_items.h.

#include "integrations/erli/return_items.h"

#include <utility>

#include "db/database.h"

namespace kx::erli {

// Takes the database lock, has the orders domain read the lines, and holds the lock until it
// returns. A failed read becomes an app error named after the stage that failed.
Result<std::vector<ReturnOrderItemRef>> erli_return_order_items_load(Database& database, std::int64_t order_db_id) {
  auto locked = TRY(db_lock_connection(database, "erli.returns.items.lock"));
  auto items = orders::return_order_item_refs_load(locked.connection, order_db_id);
  if (items) return std::move(*items);
  // Indexed by the numeric value of the error's stage, so the names must keep the order of that
  // enum: stage 1 gives "erli.returns.items.query".
  static constexpr std::string_view kEvents[] = {"erli.returns.items.prepare", "erli.returns.items.query",
                                                 "erli.returns.items.read"};
  return fail(app_error_from_sqlite(kEvents[static_cast<int>(items.error().stage)], std::move(items.error().error)));
}

}  // namespace kx::erli
