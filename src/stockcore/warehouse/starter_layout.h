// stockcore/warehouse/starter_layout.h
//
// `stock_create_starter_layout`: fills an owner's empty map with a fixed
// example warehouse of two halls (24 locations: MAG, halls H1 and H2, their
// zones, racks with four shelves in hall A, pallets and a wall), so the map,
// placements and scan receiving can be tried at once. Refused (MapExists)
// when the owner has any location. Rows are written one statement at a time
// in the table's order; a failing insert stops at once ("Tworzenie mapy:
// {}", or "meta: {}" for a meta update) and the rows written before it stay.
#pragma once

#include <string>
#include <string_view>

#include "stockcore/placements/stock_reply.h"
#include "support/time.h"

struct sqlite3;

namespace kx::stockcore {

[[nodiscard]] StockStatus stock_create_starter_layout_on(sqlite3* connection, std::string_view owner, WallTime now);

}  // namespace kx::stockcore
