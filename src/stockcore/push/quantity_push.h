// stockcore/push/quantity_push.h
//
// The push of one product's quantity to its linked offers, through the
// clients' operations (market_services.h): one quantity-change command per
// Allegro account (every offer of the account in it), one PATCH of "stock"
// per Erli offer; links of other marketplaces are left alone. A 2xx answer
// is the only success. The push never holds the
// Database lock across a request: the token and login look-ups take it for
// their own reads.
//
// Calling order of every caller (the quantity commands, the bulk receive,
// `stock_sync`):
//   1. under the lock, after the change: links = stock_list_product_offer_links(...)
//   2. release the lock; outcome = stock_push_product_quantity(database, services, owner, id, links, qty)
// which pushes and records `last_pushed_qty` only when a marketplace took
// the quantity: at least one offer accepted it and nothing failed. A link
// read that failed is a failed push: nothing is sent and nothing recorded,
// so `stock_sync` takes the product again; a product without an offer to
// send to (no links, links of other marketplaces or without an account)
// records nothing either.
//
// An Allegro command answered 429 or 5xx is sent again after the answer's
// Retry-After (else 1, 2, 4... s; at most 30 s, 5 retries) on the services'
// clock, as every Allegro call is; Erli changes are sent once. A refusal is
// told in words: "Allegro 409 Conflict: {errors[0].userMessage}", "Erli 403
// Forbidden: {message}", or the status alone when the answer has none; the
// raw body goes only into the refused-key report.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite_error.h"
#include "stockcore/catalog/offer_links.h"
#include "stockcore/push/market_services.h"

namespace kx {
class Database;
}

namespace kx::stockcore {

using OfferLink = StockOfferLink;

// The error of a product push while another push of the product runs in
// this process: it sends nothing.
inline constexpr std::string_view kPushInProgress = "Stan tego produktu jest właśnie wysyłany";

struct PushOutcome {
  std::int64_t pushed = 0;           // offers that took the quantity
  std::optional<std::string> error;  // the last failure met; none when nothing failed
  bool operator==(const PushOutcome&) const = default;
};

// The value a push sends, and records, for a product's quantity: 0 for a
// negative one.
std::int64_t stock_pushed_value(std::int64_t quantity);

// Pushes `quantity` (0 when negative) to the links. Links without an account
// take the first login of their platform; those still without one are
// dropped. Never fails as a whole: every problem is in the outcome's error
// (only the last one is kept).
PushOutcome stock_push_quantity(const std::vector<OfferLink>& links, const StockMarketServices& services,
                                std::int64_t quantity);

// "UPDATE stock_products SET last_pushed_qty = ?3 WHERE id = ?1 AND owner = ?2".
[[nodiscard]] SqlStatus stock_mark_pushed_qty(sqlite3* connection, std::string_view owner, std::int64_t product_id,
                                              std::int64_t quantity);

// The start of a push outcome's error when what the push did cannot be
// recorded (the quantity pushed, an answered Allegro command): the push
// counts as failed, so `stock_sync` takes the product again.
inline constexpr std::string_view kRecordFailure = "record push: ";

// Steps 2 and 3 of the calling order: a failed link read gives pushed 0 and
// the read's text as error; another push of the product under way in this
// process gives kPushInProgress; otherwise the push and, when an offer took
// it and nothing failed, the record of stock_pushed_value(quantity) under
// the lock (a broken lock records nothing). Its Allegro commands keep their
// ids in stock_push_commands from before they are sent until Allegro
// answers: a push of the same quantity to the same offers after a lost
// answer, a 5xx or a kill sends the earlier command again under its id, so
// Allegro makes one change of it. A command id that cannot be recorded is
// not sent (an Allegro failure of the push).
PushOutcome stock_push_product_quantity(Database& database, const StockMarketServices& services, std::string_view owner,
                                        std::int64_t product_id, const StepResult<std::vector<OfferLink>>& links,
                                        std::int64_t quantity);

}  // namespace kx::stockcore
