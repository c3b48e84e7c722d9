// stockcore/catalog/ledger.h
//
// The stock register's records and the ledger pieces every stock command
// shares: finding a product by a scanned code, matching an order line or an
// offer to a product, filling unit values from order prices and writing a
// journal entry. (The placements of a product are kept by
// stockcore/placements.)
//
// None of these takes the database lock or opens a transaction: each runs on
// the connection the calling command holds, inside the caller's transaction
// when it has one. Rows are scoped by the owner, the signed-in user's id.
// Stock makes no AppError: a quantity beyond the bounds is a refusal
// (stock_refusal.h); the other failures are StepErrors whose text is what
// the command replies.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "stockcore/placements/stock_refusal.h"
#include "support/step_error.h"
#include "support/time.h"

struct sqlite3;

namespace kx::stockcore {

// A catalogue product (`stock_products`). `qty`, not the journal, is the
// stock; it may be negative (orders shipped without stock).
struct StockProduct {
  std::int64_t id = 0;
  std::string owner;
  std::string sku;
  std::optional<std::string> ean;
  std::string name;
  std::optional<std::string> image_url;
  // A decimal text ("12.50", "12,50"); NULL, "", "0", "0.00" and "0,00" all
  // mean the product has no unit value.
  std::optional<std::string> unit_value;
  std::string currency = "PLN";
  std::int64_t qty = 0;
  // 0 = the owner's global threshold, -1 = never low, > 0 its own threshold.
  std::int64_t min_qty = 0;
  std::optional<std::string> location;  // the code of its largest placement
  std::optional<std::int64_t> last_pushed_qty;
  std::string created_at;
  std::optional<std::string> archived_at;  // set while archived
  bool operator==(const StockProduct&) const = default;
};

// One journal row (`stock_history`): informational, read newest first by id.
struct StockHistoryEntry {
  std::int64_t id = 0;
  std::int64_t product_id = 0;
  std::int64_t delta = 0;  // > 0 goods in, < 0 goods out
  std::string reason;      // "sale", "receipt", "adjust", "count", "import", "return", ...
  std::optional<std::string> note;
  std::optional<std::string> ref_id;  // e.g. the order number of a sale
  std::string created_at;
  bool operator==(const StockHistoryEntry&) const = default;
};

// The journal reasons this register writes.
inline constexpr std::string_view kReasonSale = "sale";
inline constexpr std::string_view kReasonReceipt = "receipt";
inline constexpr std::string_view kReasonAdjust = "adjust";
inline constexpr std::string_view kReasonCount = "count";
inline constexpr std::string_view kReasonImport = "import";
inline constexpr std::string_view kReasonReturn = "return";

// ---- quantity bounds ------------------------------------------------------
//
// The most units the register takes in one quantity: the stock of a
// product, a change, a booked line, an offer's stock, a returned line. A
// seller's stock fits far below it, and the sum or difference of two such
// values stays well inside 64 bits. Every quantity that enters is checked
// against it, and so is the quantity a change would leave: a stored quantity
// lies within -kStockQtyLimit..kStockQtyLimit (it may be negative: orders
// shipped without stock).
inline constexpr std::int64_t kStockQtyLimit = 1'000'000'000;

// A quantity that enters: itself when it lies within [lowest, highest],
// else QtyOutOfRange with the bounds.
[[nodiscard]] std::expected<std::int64_t, StockRefusal> stock_qty_check(std::int64_t value,
                                                                        std::int64_t lowest = -kStockQtyLimit,
                                                                        std::int64_t highest = kStockQtyLimit);

// current + delta, added with the overflow checked, when the sum lies within
// [lowest, highest]; else ResultOutOfRange with the bounds.
[[nodiscard]] std::expected<std::int64_t, StockRefusal> stock_qty_after(std::int64_t current, std::int64_t delta,
                                                                        std::int64_t lowest = -kStockQtyLimit,
                                                                        std::int64_t highest = kStockQtyLimit);

// The product's stored quantity (by id and owner, archived or not): none
// when the owner has no such product; a failure (the database's text) when
// the statement fails or the stored value is not an integer.
[[nodiscard]] StepResult<std::optional<std::int64_t>> stock_product_qty(sqlite3* connection, std::string_view owner,
                                                                        std::int64_t product_id);

// Writes the product's new quantity (by id and owner): false when the owner
// has no such product; a failure (the database's text) when it cannot be
// written. The caller has checked the quantity (stock_qty_after).
[[nodiscard]] StepResult<bool> stock_product_write_qty(sqlite3* connection, std::string_view owner,
                                                       std::int64_t product_id, std::int64_t qty);

// The failure text of a journal row that could not be written; the change
// it belongs to is not made either.
inline constexpr std::string_view kHistoryWriteFailure = "Zapis historii: ";

// What a scanned code found.
struct StockProductHit {
  std::int64_t id = 0;
  std::string sku;
  std::string name;
  std::int64_t qty = 0;
  bool operator==(const StockProductHit&) const = default;
};

// An active product whose SKU or EAN (NULL read as "") equals `code` when
// both are upper-cased by the database (ASCII letters only); one row, no
// order imposed. None when no product matches; a database failure gives
// "Odczyt produktu: {}" with its text. The caller passes the code trimmed.
[[nodiscard]] StepResult<std::optional<StockProductHit>> stock_product_find_by_code(sqlite3* connection,
                                                                                    std::string_view owner,
                                                                                    std::string_view code);

// The product an order line or an offer stands for, first hit wins: an
// active product with this SKU (when given and not empty); one with this EAN
// (the same); none when the offer id is empty; the product linked to this
// marketplace and offer id (any account, archived or not); an active product
// whose SKU or EAN equals the offer id. Comparisons are exact. Never fails: a
// failing look-up counts as "not found" and the search goes on.
[[nodiscard]] std::optional<std::int64_t> stock_product_match_offer(sqlite3* connection, std::string_view owner,
                                                                    std::string_view marketplace,
                                                                    std::optional<std::string_view> sku,
                                                                    std::string_view offer_id,
                                                                    std::optional<std::string_view> ean);

// Gives every active product without a unit value the price of its matching
// order line with the latest `bought_at` (a line linked to it through its
// offer, or whose offer id is its SKU or EAN, with a price other than NULL,
// "", "0", "0.00", "0,00"). The number of products changed, or the database
// failure (its text).
[[nodiscard]] StepResult<std::int64_t> stock_fill_unit_values_from_orders(sqlite3* connection, std::string_view owner);

// Appends one journal row stamped `now`. Nothing is validated; the failure
// is the database's text.
[[nodiscard]] StepStatus stock_history_insert(sqlite3* connection, std::string_view owner, std::int64_t product_id,
                                              std::int64_t delta, std::string_view reason,
                                              std::optional<std::string_view> note,
                                              std::optional<std::string_view> ref_id, WallTime now);

}  // namespace kx::stockcore
