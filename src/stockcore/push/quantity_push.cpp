// stockcore/push/quantity_push.cpp
#include "stockcore/push/quantity_push.h"

#include <map>

#include "db/database.h"
#include "db/row.h"
#include "db/statement.h"
#include "platform/uuid.h"
#include "stockcore/placements/stock_refusal.h"
#include "support/in_flight.h"
#include "support/time.h"

namespace kx::stockcore {
namespace {

// Offer ids per account, in link order; accounts in key order.
using AccountOffers = std::map<std::string, std::vector<std::string>>;

std::string new_command_id(const StockMarketServices& services) {
  if (services.new_command_id) return services.new_command_id();
  auto id = uuid_v4_text();
  return id ? *id : std::string();
}

// The product a push is for, when it keeps its Allegro commands in
// stock_push_commands; none: every command takes a new id.
struct CommandJournal {
  Database* database = nullptr;
  std::string_view owner;
  std::int64_t product_id = 0;
};

// The id of the command that sets `quantity` on `offers` of the account:
// the one of an earlier command of the same change whose answer never came
// (Allegro runs a command id once, so sending it again makes no second
// change), else a new one, recorded before it is sent. A record that could
// not be written gives none: nothing is sent.
std::optional<std::string> command_id_for(const CommandJournal& journal, const StockMarketServices& services,
                                          const std::string& account, const std::string& offers,
                                          std::int64_t quantity) {
  if (!journal.database) return new_command_id(services);
  auto locked = journal.database->lock();
  if (locked.poisoned()) return std::nullopt;
  sqlite3* connection = locked.connection;
  auto earlier = Statement::prepare_cached(connection,
                                           "SELECT command_id FROM stock_push_commands WHERE owner = ?1 AND "
                                           "product_id = ?2 AND account = ?3 AND offers = ?4 AND quantity = ?5");
  if (!earlier || !earlier->bind_all(journal.owner, journal.product_id, account, offers, quantity)) return std::nullopt;
  auto found = earlier->step();
  if (!found) return std::nullopt;
  if (*found) {
    auto id = row_get_string(earlier->row(), 0);
    if (id && !id->empty()) return *id;
  }
  std::string id = new_command_id(services);
  if (id.empty()) return std::nullopt;
  auto recorded = db_execute_cached(connection,
                                    "INSERT OR REPLACE INTO stock_push_commands (owner, product_id, account, offers, "
                                    "quantity, command_id, sent_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                    journal.owner, journal.product_id, account, offers, quantity, id,
                                    format_rfc3339_utc(clock_or_system(services.clock).now_utc()));
  if (!recorded) return std::nullopt;
  return id;
}

// Allegro answered the command: whether it took it or refused it, the id
// is done with. A failure leaves the row (the next push sends the same
// command again, which Allegro runs once) and is the result.
SqlStatus command_answered(const CommandJournal& journal, const std::string& account, const std::string& command_id) {
  if (!journal.database) return {};
  auto locked = journal.database->lock();
  if (locked.poisoned()) return {};
  auto forgotten = db_execute_cached(locked.connection,
                                     "DELETE FROM stock_push_commands WHERE owner = ?1 AND product_id = ?2 AND "
                                     "account = ?3 AND command_id = ?4",
                                     journal.owner, journal.product_id, account, command_id);
  if (!forgotten) return sql_fail(std::move(forgotten).error());
  return {};
}

PushOutcome push_quantity(const std::vector<OfferLink>& links, const StockMarketServices& services,
                          const CommandJournal& journal, std::int64_t quantity) {
  PushOutcome outcome;
  if (links.empty()) return outcome;

  // Links without an account take the first login of their platform.
  std::map<std::string, std::optional<std::string>> first_login;
  AccountOffers allegro_offers;
  AccountOffers erli_offers;
  bool any = false;
  for (const auto& link : links) {
    std::string account = link.account;
    if (account.empty()) {
      auto found = first_login.find(link.marketplace);
      if (found == first_login.end()) {
        std::optional<std::string> login;
        if (services.platform_logins) {
          auto logins = services.platform_logins(link.marketplace);
          if (!logins.empty()) login = logins.front();
        }
        found = first_login.emplace(link.marketplace, std::move(login)).first;
      }
      if (!found->second) continue;
      account = *found->second;
    }
    any = true;
    if (link.marketplace == "allegro")
      allegro_offers[account].push_back(link.offer_id);
    else if (link.marketplace == "erli")
      erli_offers[account].push_back(link.offer_id);
  }
  if (!any) return outcome;

  const std::int64_t sent = stock_pushed_value(quantity);
  if (allegro_offers.empty() && erli_offers.empty()) return outcome;
  auto take = [&](const MarketPush& pushed) {
    outcome.pushed += pushed.pushed;
    if (pushed.error) outcome.error = pushed.error;
  };
  const AllegroCommandIds ids{
      [&](const std::string& account, const std::string& offers, std::int64_t value) {
        return command_id_for(journal, services, account, offers, value);
      },
      [&](const std::string& account, const std::string& command_id) -> std::optional<std::string> {
        if (auto forgotten = command_answered(journal, account, command_id); !forgotten)
          return std::string(kRecordFailure) + forgotten.error().message;
        return std::nullopt;
      }};
  // An outcome keeps its failures in words, as the clients give theirs, so
  // a platform without a client is worded as the register words it.
  const auto not_wired = [] { return stock_refusal_text(StockRefusal::of(StockRefusalKind::MarketNotWired)); };
  for (const auto& [account, offer_ids] : allegro_offers) {
    if (!services.operations.allegro_quantity) {
      outcome.error = not_wired();
      continue;
    }
    take(services.operations.allegro_quantity(services, account, offer_ids, sent, ids));
  }
  for (const auto& [account, offer_ids] : erli_offers) {
    if (!services.operations.erli_quantity) {
      outcome.error = not_wired();
      continue;
    }
    take(services.operations.erli_quantity(services, account, offer_ids, sent));
  }
  return outcome;
}

}  // namespace

PushOutcome stock_push_quantity(const std::vector<OfferLink>& links, const StockMarketServices& services,
                                std::int64_t quantity) {
  return push_quantity(links, services, CommandJournal{}, quantity);
}

SqlStatus stock_mark_pushed_qty(sqlite3* connection, std::string_view owner, std::int64_t product_id,
                                std::int64_t quantity) {
  auto marked =
      db_execute_cached(connection, "UPDATE stock_products SET last_pushed_qty = ?3 WHERE id = ?1 AND owner = ?2",
                        product_id, owner, quantity);
  if (!marked) return sql_fail(std::move(marked).error());
  return {};
}

std::int64_t stock_pushed_value(std::int64_t quantity) { return quantity < 0 ? 0 : quantity; }

PushOutcome stock_push_product_quantity(Database& database, const StockMarketServices& services, std::string_view owner,
                                        std::int64_t product_id, const StepResult<std::vector<OfferLink>>& links,
                                        std::int64_t quantity) {
  if (!links) return PushOutcome{0, links.error().text};
  // One push of a product at a time in this process: a second one (a sync
  // beside a quantity command) would send the same change again.
  const InFlightClaim claim("stock_push:" + std::string(owner) + ":" + std::to_string(product_id));
  if (!claim) return PushOutcome{0, std::string(kPushInProgress)};
  PushOutcome outcome = push_quantity(*links, services, CommandJournal{&database, owner, product_id}, quantity);
  // Only what a marketplace took is recorded: nothing after a failure, and
  // nothing when no offer was sent to (no links, links of other
  // marketplaces, links without an account).
  if (outcome.error || outcome.pushed == 0) return outcome;
  auto locked = database.lock();
  if (locked.poisoned()) return outcome;
  if (auto marked = stock_mark_pushed_qty(locked.connection, owner, product_id, stock_pushed_value(quantity)); !marked)
    outcome.error = std::string(kRecordFailure) + marked.error().message;
  return outcome;
}

}  // namespace kx::stockcore
