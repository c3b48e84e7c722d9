// domain/returns/return_restock.h
//
// What an accepted RESTOCK case puts back into stock. The plan reads only;
// the transition applies it in its own transaction and writes the
// `return_stock_receipts` rows that make it empty from then on.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/app_error.h"

namespace kx::returns {

// The interface code of a restock beyond the stock register's bound.
inline constexpr std::string_view kRestockQuantityOutOfRange = "err_return_restock_quantity_out_of_range";

struct RestockEntry {
  std::int64_t product_id = 0;
  std::int64_t quantity = 0;
  bool operator==(const RestockEntry&) const = default;
};

// One entry per distinct stock product, in ascending product id, each the
// sum of the quantities of the case's lines matched to it; empty when the
// case has a receipt already. Each line (in `id` order) is matched with the
// stock register's offer matching (owner, the case's source platform as the
// marketplace, the line's SKU when not empty, its order item id or "" as the
// offer id, no EAN). Runs on the caller's locked connection inside its open
// transaction.
//
// Failures: Database "return.restock.lookup_receipt",
// "return.restock.prepare_items", "return.restock.query_items",
// "return.restock.read_items"; Return "return.restock.product_not_mapped"
// ("returned product is not mapped in warehouse: {line name}") for the first
// line that matches nothing; Return "return.restock.quantity_out_of_range"
// with the notice below for a line, a product's sum or a product's quantity
// after the restock beyond the stock register's bound (kStockQtyLimit), and
// Database "return.restock.read_product" when a product's quantity cannot be
// read for that check.
[[nodiscard]] Result<std::vector<RestockEntry>> return_restock_plan(sqlite3* connection, std::string_view owner,
                                                                    std::int64_t return_id,
                                                                    std::string_view source_platform);

}  // namespace kx::returns
