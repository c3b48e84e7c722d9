// stockcore/push/stock_sync.cpp
#include "stockcore/push/stock_sync.h"

#include <vector>

#include "db/row.h"
#include "db/statement.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "stockcore/catalog/deduction.h"
#include "stockcore/catalog/ledger.h"
#include "stockcore/catalog/offer_links.h"
#include "stockcore/placements/stock_reply.h"
#include "stockcore/push/quantity_push.h"
#include "support/in_flight.h"

namespace kx::stockcore {
namespace {

// A product differs when the value its quantity is pushed as (0 for a
// negative one, stock_pushed_value) is not the one recorded; only a link of a
// marketplace the push sends to makes it a candidate, since nothing is
// recorded for the others.
constexpr std::string_view kCandidates =
    "SELECT p.id, p.qty FROM stock_products p WHERE p.owner = ?1 AND p.archived_at IS NULL "
    "AND (p.last_pushed_qty IS NULL OR p.last_pushed_qty <> MAX(p.qty, 0)) "
    "AND EXISTS (SELECT 1 FROM stock_product_offers l WHERE l.owner = ?1 AND l.product_id = p.id "
    "AND l.marketplace IN ('allegro', 'erli'))";

// One product to push, read under the lock and used after it is released, so it owns its data.
// links keeps the result of the link read, success or failure, because a failed read is passed on
// to the push, which reports it as this product's error.
struct Candidate {
  std::int64_t id = 0;
  std::int64_t qty = 0;
  StepResult<std::vector<OfferLink>> links;
};

}  // namespace

StockResult<SyncOutcome> stock_sync(Database& database, const StockMarketServices& services, std::string_view owner) {
  // One synchronisation of an owner at a time in this process: a second
  // one would read the candidates the first is still pushing.
  const InFlightClaim claim("stock_sync:" + std::string(owner));
  // The claim is tested before the database is touched, so a refused run neither deducts orders
  // nor reads candidates.
  if (!claim) return stock_refuse(StockRefusalKind::SyncInProgress);
  std::vector<Candidate> candidates;
  {
    // The lock lives only as long as this block. It must be gone before the push loop, since
    // stock_push_product_quantity takes the lock again for its own reads and records.
    auto locked = TRY(db_lock_connection(database, "stock.sync.database_lock"));
    sqlite3* connection = locked.connection;
    // Deducting comes before the candidate query, so a quantity lowered by a shipped order is
    // compared, and pushed, in this same run.
    stock_deduct_shipped_orders(connection, owner, clock_or_system(services.clock).now_utc());
    if (auto filled = stock_fill_unit_values_from_orders(connection, owner); !filled)
      return step_fail("fill sync: " + filled.error().text);
    auto statement = Statement::prepare_cached(connection, kCandidates);
    if (!statement) return step_fail("prepare sync: " + statement.error().message);
    if (auto bound = statement->bind_all(owner); !bound) return step_fail("query sync: " + bound.error().message);
    while (true) {
      auto has_row = statement->step();
      if (!has_row || !*has_row) break;
      auto id = row_get_i64(statement->row(), 0);
      auto qty = row_get_i64(statement->row(), 1);
      if (id && qty) candidates.push_back(Candidate{*id, *qty, {}});
    }
    // Links are read in a second loop, once the walk over the candidate rows has ended, but still
    // under the same lock as the quantities.
    for (auto& candidate : candidates)
      candidate.links = stock_list_product_offer_links(connection, owner, candidate.id);
  }
  SyncOutcome outcome;
  outcome.products = static_cast<std::int64_t>(candidates.size());
  for (const auto& candidate : candidates) {
    // Products go out one after another, and a failure does not stop the loop: the next candidate
    // is still tried.
    const PushOutcome pushed =
        stock_push_product_quantity(database, services, owner, candidate.id, candidate.links, candidate.qty);
    // Offers are added even when the push also reports an error, since some may have accepted.
    // Outcomes of 2 offers, 0 with an error and 1 with an error give products 3, pushed 3, errors
    // 2.
    outcome.pushed += pushed.pushed;
    if (pushed.error) {
      ++outcome.errors;
      outcome.last_error = pushed.error;
    }
  }
  return outcome;
}

// The handler captures market by value because the router keeps it after this function has
// returned.
void register_stock_push_commands(Router& router, StockMarketSource market) {
  router.task("stock_sync", [market](AppContext& context, const CommandArgs&) -> CommandReply {
    auto database = database_of(context, "stock.sync.database");
    if (!database) return stock_failure_reply(std::move(database).error());
    auto owner = account_current_owner(**database);
    if (!owner) return stock_failure_reply(std::move(owner).error());
    const auto services = market(context, **database);
    // The local services object keeps what the market source returned alive for the whole
    // synchronisation, which only borrows it by reference.
    return stock_reply(stock_sync(**database, *services, *owner), [](const SyncOutcome& outcome) {
      return json_reply(nlohmann::json{
          {"products", outcome.products},
          {"pushed", outcome.pushed},
          {"errors", outcome.errors},
          {"lastError", outcome.last_error ? nlohmann::json(*outcome.last_error) : nlohmann::json(nullptr)}});
    });
  });
}

}  // namespace kx::stockcore
