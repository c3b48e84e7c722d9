// stockcore/push/stock_sync.h
//
// `stock_sync`: takes shipped orders off stock, fills missing unit values,
// then pushes the quantity of every active product linked to an Allegro or
// Erli offer whose quantity (as pushed: 0 for a negative one) differs from
// the one last pushed (or was never pushed). The lock is held for the
// reading only; the pushes run after it is released, and each push that a
// marketplace took without failure records its quantity as last pushed. A
// product whose push failed (its link read included), or reached no offer,
// stays a candidate for the next run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stockcore/placements/stock_reply.h"
#include "stockcore/push/market_services.h"
#include "support/step_error.h"

namespace kx {
class Database;
class Router;
}  // namespace kx

namespace kx::stockcore {

struct SyncOutcome {
  std::int64_t products = 0;  // candidates found
  std::int64_t pushed = 0;    // offers that took a quantity
  std::int64_t errors = 0;    // candidates whose push failed
  std::optional<std::string> last_error;
  bool operator==(const SyncOutcome&) const = default;
};

// Failures: SyncInProgress while another synchronisation of the owner runs
// in this process (nothing is read or sent), a broken lock, "fill sync: {}",
// "prepare sync: {}", "query sync: {}". The deduction run first is stamped
// by the services' clock.
[[nodiscard]] StockResult<SyncOutcome> stock_sync(Database& database, const StockMarketServices& services,
                                                  std::string_view owner);

// `stock_sync` (a task): {products, pushed, errors, lastError}; `market`
// gives what it pushes with.
void register_stock_push_commands(Router& router, StockMarketSource market);

}  // namespace kx::stockcore
