// stockcore/placements/placement_commands.h
//
// The placement commands of the warehouse view, each a quick local command
// that holds the Database lock from after the owner lookup to its reply and
// fails with a plain text:
//   stock_set_placement {productId, code, qty}: sets the product's quantity
//     at one place outright, within the stock on hand not placed elsewhere;
//   stock_move_placement {productId, fromCode, toCode, qty}: moves units
//     from one place to another in one transaction (the product's own
//     quantity is not touched; a move never creates stock);
//   stock_location_contents {code}: the placements at a location and
//     everything below it.
// The first two reply stock_placement_summary. A statement that fails
// reads differently from what is missing: "Odczyt produktu: {}" (set) and
// "Odczyt miejsca: {}" (move, the source) carry the database's text, as
// "Zapis miejsca: {}" does for a placement that cannot be written (set), while
// "Nie znaleziono produktu" is only a product the owner does not have. The bodies below take the
// held connection and the owner, for the commands and the benchmarks.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "stockcore/placements/stock_reply.h"
#include "support/step_error.h"
#include "support/time.h"

struct sqlite3;

namespace kx {
class Router;
}

namespace kx::stockcore {

[[nodiscard]] StockResult<nlohmann::json> stock_set_placement_on(sqlite3* connection, std::string_view owner,
                                                                 std::int64_t product_id, std::string_view code,
                                                                 std::int64_t qty, WallTime now);

// `qty` below 1 is refused by the command before the owner is looked up.
[[nodiscard]] StockResult<nlohmann::json> stock_move_placement_on(sqlite3* connection, std::string_view owner,
                                                                  std::int64_t product_id, std::string_view from_code,
                                                                  std::string_view to_code, std::int64_t qty,
                                                                  WallTime now);

[[nodiscard]] StepResult<nlohmann::json> stock_location_contents_on(sqlite3* connection, std::string_view owner,
                                                                    std::string_view code);

void register_stock_placement_commands(Router& router);

}  // namespace kx::stockcore
