// integrations/erli/returns.cpp
//
// See returns.h.

#include "integrations/erli/returns.h"

#include <limits>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/settings.h"
#include "domain/returns/return_upsert.h"
#include "integrations/erli/return_items.h"
#include "integrations/erli/sync.h"
#include "server/account/token_lookup.h"
#include "support/clock.h"
#include "support/log.h"
#include "support/money.h"
#include "support/unicode.h"

namespace kx::erli {
namespace {

// Joins the Erli order refresh to the return register. sync_erli_returns reads the returned orders
// in one query, then for each of them loads the lines, has erli_order_to_return_model build the
// case, and upserts it. The mapping itself touches no database. The refresh has to come first,
// because the query sees only what is stored locally. Each lock sits in a block or loop pass of
// its own, since the helpers called in between take the lock themselves.
constexpr std::string_view kErliReturnsTarget = "erli.returns";
constexpr std::string_view kErliReturnNote =
    "ERLI: zamówienie oznaczone jako RETURNED. Zweryfikuj powód i refundację w panelu ERLI.";

// Clamps instead of wrapping: a count of 4294967296 becomes 4294967295, where a plain cast would
// give 0.
std::uint32_t erli_returns_count32(std::uint64_t count) {
  constexpr auto kMost = std::numeric_limits<std::uint32_t>::max();
  return count > kMost ? kMost : static_cast<std::uint32_t>(count);
}

}  // namespace

returns::ReturnModel erli_order_to_return_model(const returns::ErliReturnOrderRow& row,
                                                std::span<const orders::ReturnOrderItemRef> lines,
                                                std::string_view owner, WallTime now) {
  returns::ReturnModel model;
  model.owner = std::string(owner);
  model.source_platform = std::string(kErliPlatform);
  model.account_name = row.account_name;
  // Built from the order id alone, so the same order yields the same id on every run: order "A1"
  // is always "order:A1".
  model.external_return_id = "order:" + row.external_order_id;
  model.order_db_id = row.order_id;
  model.external_order_id = row.external_order_id;
  model.customer_name = row.buyer_name;
  model.customer_email = row.buyer_email;
  model.return_type = returns::ReturnType::MarketplaceReturn;
  model.status = returns::ReturnStatus::Received;
  model.resolution = ReturnResolution::Refund;
  model.refund_status = returns::RefundStatus::Pending;
  model.restock_policy = returns::RestockPolicy::Inspect;
  model.reason_code = "ORDER_RETURNED";
  std::optional<std::string> requested;
  if (row.external_updated_at) requested = returns::return_date_prefix(*row.external_updated_at);
  model.requested_at = requested ? std::move(*requested) : returns::return_date_of(now);
  // The lines decide the amount; total_to_pay stands in only when their sum is not above zero.
  // Lines of 2 x 10.50 and 1 x 4.00 give 25.00 even if total_to_pay says 30.00.
  double lines_total = 0;
  for (const auto& line : lines) lines_total += static_cast<double>(line.quantity) * line.price;
  const double amount = lines_total > 0 ? lines_total : row.total_to_pay.value_or(0);
  // The detour through whole minor units drops floating-point residue: 3 x 0.1 sums to
  // 0.30000000000000004 and is stored as 0.3.
  model.refund_amount = static_cast<double>(money_to_minor_units(amount)) / 100.0;
  model.currency = row.currency.value_or("PLN");
  model.return_carrier = row.carrier;
  // Trimming only decides whether the buyer wrote anything; the message itself is appended with
  // its own spacing.
  if (row.message_to_seller && !utf8_trim(*row.message_to_seller).empty()) {
    model.notes = std::string(kErliReturnNote) + " Wiadomość kupującego: " + *row.message_to_seller;
  } else {
    model.notes = std::string(kErliReturnNote);
  }
  // One item per line, in the same order. The line's price enters the refund sum above but is not
  // copied to the item.
  for (const auto& line : lines) {
    ReturnItemInput item;
    item.name = line.product_name;
    item.item_condition = "UNKNOWN";
    item.order_item_id = line.external_offer_id;
    item.quantity = line.quantity;
    item.resolution = ReturnResolution::Refund;
    model.items.push_back(std::move(item));
  }
  return model;
}

Result<returns::ReturnSyncSummary> sync_erli_returns(Database& database, const ErliServices& services,
                                                     const HttpClient& client,
                                                     const std::optional<std::string>& account) {
  const auto refreshed = TRY(erli_orders_sync(database, services, client, account));
  const std::string owner = TRY(account_current_owner(database));
  Clock& clock = clock_or_system(services.clock);

  returns::ReturnSyncSummary summary;
  // Asked without a filter, so this counts the platform's logins even when `account` narrowed the
  // refresh to one of them.
  summary.accounts_synced = erli_returns_count32(account_platform_logins(database, kErliPlatform).size());
  // Orders brought by the refresh, not returned ones; the number of returned orders appears only
  // in the log.
  summary.fetched = erli_returns_count32(refreshed.fetched);

  // Declared outside the block so that the rows outlive the lock, which must be free again before
  // the loop loads each order's lines.
  std::vector<returns::ErliReturnOrderRow> rows;
  {
    auto locked = TRY(db_lock_connection(database, "erli.returns.orders.lock"));
    rows = TRY(returns::db_read_erli_return_orders(locked.connection, owner));
  }
  app_log("INFO", kErliReturnsTarget, "start returned_orders=" + std::to_string(rows.size()));
  for (const auto& row : rows) {
    const auto lines = TRY(erli_return_order_items_load(database, row.order_id));
    // Such an order would give a case without items and an amount taken from total_to_pay alone.
    // It is only logged and counts neither as saved nor as set aside.
    if (lines.empty()) {
      app_log("WARN", kErliReturnsTarget, "skipped order_id=" + row.external_order_id + " reason=no lines");
      continue;
    }
    auto model = erli_order_to_return_model(row, lines, owner, clock.now_utc());
    // Copied now because the model is moved into the upsert, while the log and the set-aside entry
    // still need the id afterwards.
    const std::string return_id = model.external_return_id.value_or("");
    // Held to the end of this pass, and so released before the next order's lines are loaded under
    // their own lock.
    auto locked = TRY(db_lock_connection(database, "erli.returns.save.lock"));
    auto stored = returns::upsert_marketplace_return(locked.connection, std::move(model), "RETURNED", std::nullopt,
                                                     clock.now_utc());
    if (!stored) {
      // Refused by the save or transition rules: nothing of it was written.
      if (stored.error().key != AppErrorKey::Return) return fail(std::move(stored).error());
      app_log("WARN", kErliReturnsTarget,
              "set_aside account=" + row.account_name + " return_id=" + return_id + " detail=" + stored.error().detail);
      summary.set_aside.push_back({row.account_name, return_id, stored.error().detail});
      continue;
    }
    ++summary.saved;
  }
  {
    // Counted after the loop, so that cases saved in this run are included.
    auto locked = TRY(db_lock_connection(database, "erli.returns.pending.lock"));
    summary.pending_refunds =
        TRY(returns::count_pending_refunds(locked.connection, owner, kErliPlatform, "erli.returns.pending.count"));
  }
  app_log("INFO", kErliReturnsTarget,
          "done saved=" + std::to_string(summary.saved) + " set_aside=" + std::to_string(summary.set_aside.size()));
  return summary;
}

}  // namespace kx::erli
