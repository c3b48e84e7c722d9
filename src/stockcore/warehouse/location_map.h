// stockcore/warehouse/location_map.h
//
// `stock_location_map`: every location of the owner with the placement rows
// and units at it and below it, and the stock not placed anywhere:
// {"nodes": [...], "unassignedProducts", "unassignedUnits"}. Nodes come by
// priority, then name; a placement code names the location of that code,
// or (for a numbered slot "CODE-n" without a location of its own) the
// location "CODE", and counts there and at every ancestor. The climb ends
// at a root, at a parent that is not among the rows read, or at a location
// already counted for this placement (parent links that loop).
// Three reads, no deduction of shipped orders first.
#pragma once

#include <string>
#include <string_view>

#include "support/step_error.h"

struct sqlite3;

namespace kx::stockcore {

// The reply as compact JSON text.
[[nodiscard]] StepResult<std::string> stock_location_map_on(sqlite3* connection, std::string_view owner);

}  // namespace kx::stockcore
