// stockcore/placements/placements.h
//
// The placements of one stock product at location codes (the table
// `stock_product_locations`: owner, product, upper-case code, quantity > 0,
// time of the last change) and the pieces every stock command shares to
// keep them: adding at a code, taking goods out in pick order, fitting them
// to the quantity on hand, listing and summing them, resolving the code
// under which goods at a place are stored, and recomputing the product's
// main location (`stock_products.location`).
//
// Every operation takes the connection the caller has locked and the owner
// text first; none takes the Database lock or opens a transaction, so a
// caller that needs several writes to land together runs them inside its
// own. A write that fails does not stop the steps after it (the other
// placements and the location computation are still written); the first
// failure is the result, for the caller to roll its transaction back.
// Nothing is logged. `now` stamps the placements written.
//
// Pick order: by the pick priority of the code (`stock_code_pick_priority`,
// lower first), then the larger quantity first, then the code in ascending
// byte order.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite_error.h"
#include "support/time.h"

struct sqlite3;

namespace kx::stockcore {

// The priority of a code that names no location; also the highest priority
// a location may be given, so such codes sort together with those.
inline constexpr std::int64_t kStockLowestPickPriority = 99999;

struct StockPlacementQty {
  std::string code;
  std::int64_t qty = 0;
  bool operator==(const StockPlacementQty&) const = default;
};

// The code trimmed (Unicode white space) and upper-cased (full mapping), the
// form placements and location codes are stored in.
std::string stock_normalize_code(std::string_view code);

// Adds a signed quantity at one code (trimmed and upper-cased; an empty code
// or a quantity of 0 does nothing at all, not even the recompute). The new
// quantity is max(old + quantity, 0); a placement left at 0 is deleted; a
// negative quantity at a code without a placement creates nothing. Then the
// main location is recomputed.
[[nodiscard]] SqlStatus stock_placement_add(sqlite3* connection, std::string_view owner, std::int64_t product_id,
                                            std::string_view code, std::int64_t quantity, WallTime now);

// Takes `amount` out of the placements in pick order, emptying each before
// the next; what they do not hold comes off the unplaced quantity (nothing
// more is written). An amount below 1 does nothing (no recompute either).
[[nodiscard]] SqlStatus stock_placements_reduce(sqlite3* connection, std::string_view owner, std::int64_t product_id,
                                                std::int64_t amount, WallTime now);

// Keeps the placed quantity within max(qty, 0) of the product (a missing or
// unreadable product counts as qty 0) by reducing in pick order. The amount
// taken off the placements (0 when they already fitted).
[[nodiscard]] SqlResult<std::int64_t> stock_placements_fit_to_qty(sqlite3* connection, std::string_view owner,
                                                                  std::int64_t product_id, WallTime now);

// The placements with a quantity above 0 in pick order. A statement that
// cannot be prepared or bound gives an empty list; unreadable rows are left out.
std::vector<StockPlacementQty> stock_placements_in_pick_order(sqlite3* connection, std::string_view owner,
                                                              std::int64_t product_id);

// Writes into `location` the code of the placement with the largest
// quantity (among equals the one that comes last in pick order), or NULL
// when the product has none.
[[nodiscard]] SqlStatus stock_product_refresh_location(sqlite3* connection, std::string_view owner,
                                                       std::int64_t product_id);

// The stored code of the location that may hold goods entered at `code`: a
// location of that code (compared upper-cased) that is neither a wall nor a
// text label and is pickable or a zone; else a numbered shelf "RACK-n" of a
// pickable rack whose meta holds an integer "shelves" of at least n (given
// back as the rack's stored code, "-", n without leading zeros); else none.
std::optional<std::string> stock_placement_target_code(sqlite3* connection, std::string_view owner,
                                                       std::string_view code);

// The sum of the product's placement quantities above 0; 0 on any failure.
std::int64_t stock_placed_qty(sqlite3* connection, std::string_view owner, std::int64_t product_id);

// One object per placement in pick order: "code", "qty", "name" and "kind"
// of the location the code names (exactly, or the rack of a shelf slot
// "CODE-n"; null when none) and "onMap" (whether one was found).
nlohmann::json stock_placements_json(sqlite3* connection, std::string_view owner, std::int64_t product_id);

// The priority of the location whose code equals `code` (upper-cased), else
// of the location named by the part before a numeric suffix "-n", else
// kStockLowestPickPriority. Never fails.
std::int64_t stock_code_pick_priority(sqlite3* connection, std::string_view owner, std::string_view code);

// Sets the quantity at one code outright (trimmed and upper-cased; an empty
// code does nothing at all): a quantity other than 0 is stored unchanged
// (inserted or replacing the old one), 0 deletes the placement; the main
// location is recomputed.
[[nodiscard]] SqlStatus stock_placement_set_qty(sqlite3* connection, std::string_view owner, std::int64_t product_id,
                                                std::string_view code, std::int64_t quantity, WallTime now);

// {"qty", "placed", "unplaced", "placements"}: the product's qty (0 when it
// cannot be read), stock_placed_qty, max(qty - placed, 0) and
// stock_placements_json.
nlohmann::json stock_placement_summary(sqlite3* connection, std::string_view owner, std::int64_t product_id);

}  // namespace kx::stockcore
