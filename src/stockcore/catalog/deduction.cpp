// stockcore/catalog/deduction.cpp
#include "stockcore/catalog/deduction.h"

#include <optional>
#include <string>
#include <vector>

#include "db/statement.h"
#include "stockcore/catalog/ledger.h"
#include "stockcore/placements/placements.h"
#include "support/time.h"

namespace kx::stockcore {
namespace {

struct PendingOrder {
  std::int64_t id = 0;
  std::string marketplace;  // "" when NULL
  std::optional<std::string> external_order_id;
};

struct OrderLine {
  std::string offer_id;  // "" when NULL
  std::int64_t quantity = 1;
};

// Through the partial index of the orders not yet taken off stock (made at
// every start), whatever statistics the file holds: once most orders are
// stamped, finding the few pending ones must not read all of them.
const std::string kPendingOrders =
    "SELECT o.id, COALESCE(o.marketplace, ''), o.external_order_id FROM orders o "
    "INDEXED BY idx_orders_stock_pending "
    "WHERE o.owner = ?1 AND o.stock_deducted_at IS NULL AND " +
    std::string(kShippedOrderCondition);

constexpr std::string_view kClaimOrder =
    "UPDATE orders SET stock_deducted_at = ?1 WHERE id = ?2 AND stock_deducted_at IS NULL";
// The order's key taken for good: none when an earlier run (or a count) took
// that key already, whatever became of the row it was on.
constexpr std::string_view kClaimOrderKey =
    "INSERT INTO stock_order_claims (owner, marketplace, external_order_id, claimed_at) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT DO NOTHING";
constexpr std::string_view kOrderLines =
    "SELECT COALESCE(external_offer_id, ''), COALESCE(quantity, 1) FROM order_items WHERE order_db_id = ?1";
// A line never takes a product below the bound: the order is then rolled
// back and left for the next run (as a product whose stored quantity is not
// an integer is never lowered).
constexpr std::string_view kLowerQty =
    "UPDATE stock_products SET qty = qty - ?3 WHERE id = ?1 AND owner = ?2 AND typeof(qty) = 'integer' "
    "AND qty - ?3 >= ?4";

// The pending orders; a row that cannot be read is skipped. None when the
// query cannot run.
std::optional<std::vector<PendingOrder>> pending_orders(sqlite3* connection, std::string_view owner) {
  auto statement = Statement::prepare_cached(connection, kPendingOrders);
  if (!statement || !statement->bind_all(owner)) return std::nullopt;
  std::vector<PendingOrder> orders;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return orders;  // what was read so far is still worth taking
    if (!*has_row) return orders;
    Row row = statement->row();
    auto id = row_get_i64(row, 0);
    auto marketplace = row_get_string(row, 1);
    auto external = row_get_opt_string(row, 2);
    if (!id || !marketplace || !external) continue;
    orders.push_back(PendingOrder{*id, std::move(*marketplace), std::move(*external)});
  }
}

// The order's lines; a line that cannot be read is skipped. A query that
// cannot run is a failure of the order.
std::optional<std::vector<OrderLine>> order_lines(sqlite3* connection, std::int64_t order_id) {
  auto statement = Statement::prepare_cached(connection, kOrderLines);
  if (!statement || !statement->bind_all(order_id)) return std::nullopt;
  std::vector<OrderLine> lines;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return std::nullopt;
    if (!*has_row) return lines;
    auto offer = row_get_string(statement->row(), 0);
    auto quantity = row_get_i64(statement->row(), 1);
    if (!offer || !quantity) continue;
    lines.push_back(OrderLine{std::move(*offer), *quantity});
  }
}

// What became of one order.
struct OrderDeducted {
  std::int64_t lines = 0;
  bool already = false;  // its key was taken before: stamped only
};

// Claims and deducts one order inside the transaction the caller opened; the
// number of lines deducted, or none when the order must be rolled back
// (already claimed by another run, or a failed statement).
std::optional<OrderDeducted> deduct_order(sqlite3* connection, std::string_view owner, const PendingOrder& order,
                                          WallTime now, const std::string& stamp) {
  auto claimed = db_execute_cached(connection, kClaimOrder, stamp, order.id);
  if (!claimed || *claimed != 1) return std::nullopt;
  if (order.external_order_id) {
    auto key = db_execute_cached(connection, kClaimOrderKey, owner, order.marketplace, *order.external_order_id, stamp);
    if (!key) return std::nullopt;
    if (*key != 1) return OrderDeducted{0, true};
  }
  auto lines = order_lines(connection, order.id);
  if (!lines) return std::nullopt;
  std::int64_t deducted = 0;
  for (const OrderLine& line : *lines) {
    if (line.offer_id.empty() || line.quantity <= 0) continue;
    // A line beyond the bound is no quantity this register takes.
    if (line.quantity > kStockQtyLimit) return std::nullopt;
    auto product =
        stock_product_match_offer(connection, owner, order.marketplace, std::nullopt, line.offer_id, std::nullopt);
    if (!product) continue;
    auto lowered = db_execute_cached(connection, kLowerQty, *product, owner, line.quantity, -kStockQtyLimit);
    if (!lowered || *lowered != 1) return std::nullopt;
    std::optional<std::string_view> reference;
    if (order.external_order_id) reference = *order.external_order_id;
    if (!stock_history_insert(connection, owner, *product, -line.quantity, kReasonSale, std::nullopt, reference, now))
      return std::nullopt;
    if (!stock_placements_reduce(connection, owner, *product, line.quantity, now)) return std::nullopt;
    ++deducted;
  }
  return OrderDeducted{deducted, false};
}

}  // namespace

DeductionRun stock_deduct_shipped_orders(sqlite3* connection, std::string_view owner, WallTime now) {
  DeductionRun run;
  auto orders = pending_orders(connection, owner);
  if (!orders || orders->empty()) return run;
  const std::string stamp = format_rfc3339_utc(now);
  for (const PendingOrder& order : *orders) {
    auto transaction = Transaction::begin(connection);
    if (!transaction) {
      ++run.failed;
      continue;
    }
    auto deducted = deduct_order(connection, owner, order, now, stamp);
    if (!deducted) {
      transaction->rollback();
      ++run.failed;
      continue;
    }
    if (!transaction->commit()) {
      ++run.failed;
      continue;
    }
    ++run.orders;
    run.lines += deducted->lines;
    if (deducted->already) ++run.already;
  }
  return run;
}

SqlStatus stock_mark_shipped_orders_deducted(sqlite3* connection, std::string_view owner, WallTime now_time) {
  static const std::string kPending =
      " FROM orders AS o WHERE o.owner = ?1 AND o.stock_deducted_at IS NULL AND " + std::string(kShippedOrderCondition);
  static const std::string kClaimKeys =
      "INSERT OR IGNORE INTO stock_order_claims (owner, marketplace, external_order_id, claimed_at) "
      "SELECT o.owner, COALESCE(o.marketplace, ''), o.external_order_id, ?2" +
      kPending + " AND o.external_order_id IS NOT NULL";
  static const std::string kMark =
      "UPDATE orders AS o SET stock_deducted_at = ?2 WHERE o.owner = ?1 "
      "AND o.stock_deducted_at IS NULL AND " +
      std::string(kShippedOrderCondition);
  // The keys and the stamps land together (a savepoint inside the caller's
  // transaction), so a failure leaves every order as it was.
  auto transaction = TRY(Transaction::begin(connection));
  const std::string now = format_rfc3339_utc(now_time);
  if (auto claimed = db_execute_cached(connection, kClaimKeys, owner, now); !claimed)
    return sql_fail(std::move(claimed).error());
  if (auto marked = db_execute_cached(connection, kMark, owner, now); !marked)
    return sql_fail(std::move(marked).error());
  return transaction.commit();
}

}  // namespace kx::stockcore
