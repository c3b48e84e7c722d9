// stockcore/import/offer_import.h
//
// The import candidates (offers of the owner's stored order lines that no
// product is linked to yet, one per offer id and platform) and the import of
// chosen offers into the catalogue: each offer is linked to the product that
// already matches it, or a product is created for it with its initial
// quantity and unit value and the initial stock journalled. The import runs
// the pending deduction of shipped orders first, before its own transaction
// begins, so that no product loses the sales of orders shipped before it;
// inside the transaction it then stamps the owner's shipped orders, so that
// none of them is later taken off the imported quantities.
//
// All of these run on the connection the command holds. Failures are the
// plain texts the commands reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "stockcore/placements/stock_reply.h"
#include "support/json/command_lists.h"
#include "support/step_error.h"
#include "support/time.h"

struct sqlite3;

namespace kx::stockcore {

// The candidates, most ordered first: offerId, name, imageUrl, marketplace,
// account, ordersCount, totalQty, unitValue (the latest line's price,
// normalised) and qty 0. Unreadable rows are left out. Failures:
// "prepare candidates: {}", "query candidates: {}".
[[nodiscard]] StepResult<nlohmann::json> stock_import_candidates_json(sqlite3* connection, std::string_view owner);

// The number of candidate groups; any failure: "count candidates: {}".
[[nodiscard]] StepResult<std::int64_t> stock_import_candidates_count(sqlite3* connection, std::string_view owner);

struct ImportOutcome {
  std::int64_t created = 0;
  std::int64_t mapped = 0;
  bool operator==(const ImportOutcome&) const = default;
};

// The import of `items`, every row stamped `now`. An item's text over its
// bound refuses the whole import before anything is written
// (TextTooLong for the offer, or alone when the offer id itself is over
// its bound). Failures "tx: {}", "update product: {}", "insert product: {}",
// "insert mapping: {}", "Zapis historii: {}", "stamp orders: {}", "commit:
// {}", and an item's quantity beyond kStockQtyLimit either way
// (QtyOutOfRange for the offer), roll the whole import back (the deduction run
// before it stays).
[[nodiscard]] StockResult<ImportOutcome> stock_import_offers(sqlite3* connection, std::string_view owner,
                                                             const std::vector<ImportItem>& items, WallTime now);

}  // namespace kx::stockcore
