// stockcore/catalog/product_commands.h
//
// The product catalogue: the list, the card of one product, creating or
// editing a product and archiving or restoring it. Each body runs on a
// connection the caller holds for the owner; the command file wraps them
// (owner, lock, reply). The failure texts are what the interface shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "stockcore/placements/stock_reply.h"
#include "support/step_error.h"
#include "support/time.h"

struct sqlite3;

namespace kx::stockcore {

struct UpsertProductInput {
  std::optional<std::int64_t> id;  // absent: create
  std::string sku;
  std::optional<std::string> ean;
  std::string name;
  std::optional<std::string> image_url;
  std::optional<std::string> unit_value;
  std::optional<std::int64_t> min_qty;
  std::optional<std::string> location;
  std::optional<std::int64_t> initial_qty;
};

// What the card needs beyond the connection: the Allegro site for the offer
// pages and the start of the 30-day window ("since", RFC 3339).
struct ProductCardContext {
  std::string allegro_site_url;
  std::string since;
};

// The product rows of the list as a JSON array text, ordered by name; the
// archived ones only when asked for. The caller has run the deduction.
[[nodiscard]] StepResult<std::string> stock_product_list_json(sqlite3* connection, std::string_view owner,
                                                              bool include_archived, std::int64_t low_threshold);

// The card of one product (archived or not) as a JSON text.
[[nodiscard]] StepResult<std::string> stock_product_card_json(sqlite3* connection, std::string_view owner,
                                                              std::int64_t id, std::int64_t low_threshold,
                                                              const ProductCardContext& card);

// "SKU jest wymagane" / "Nazwa jest wymagana" before anything else, then
// the initial quantity of a new product within kStockQtyLimit (ledger.h);
// checked before the owner is looked up.
[[nodiscard]] StockStatus stock_upsert_product_check(const UpsertProductInput& input);

// Updates (id given) or creates a product; the product id. A new product is
// created after the pending deduction of shipped orders and followed by its
// "count" journal entry, its placement and the stamp of the shipped orders,
// all in one transaction ("Zapis historii: {}" when the entry cannot be
// written: no product is made). `now` stamps what it writes.
[[nodiscard]] StockResult<std::int64_t> stock_upsert_product(sqlite3* connection, std::string_view owner,
                                                             const UpsertProductInput& input, WallTime now);

// Archives (stamped `now`) or restores a product.
[[nodiscard]] StepStatus stock_archive_product(sqlite3* connection, std::string_view owner, std::int64_t id,
                                               bool archived, WallTime now);

// The effective threshold of a product's min_qty under the global one.
std::int64_t stock_effective_min_qty(std::int64_t min_qty, std::int64_t low_threshold);

}  // namespace kx::stockcore
