// stockcore/warehouse/locations.h
//
// The owner's storage locations (`stock_locations`): a tree of warehouses,
// buildings, zones, racks and bins, each drawn as a shape on the map.
// Codes are stored trimmed and upper-case, unique per owner; placements
// name a location by its code, never by its id.
//
// `stock_upsert_location` {input} creates a location or rewrites every
// column of one from the input (absent keys take their defaults) and
// replies its id; `stock_delete_location` {id} deletes one that has no
// children and no goods at its code or its slots. Both fail with plain
// texts. Beyond the checks of the input:
//   - a parent that is the location itself or lies below it is refused
//     ("Lokalizacja nie może leżeć sama w sobie"), so parent links never
//     loop; walks over links that loop anyway (older data) still end;
//   - renaming a code carries the placements at it and at its numbered
//     slots ("CODE-n") to the new code, merged into a row the product may
//     already have there, in the same transaction as the rename;
//   - a delete whose check for children or goods cannot run is refused
//     ("Usuwanie lokalizacji: {}"), never taken as "none found".
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "stockcore/placements/stock_reply.h"
#include "support/step_error.h"
#include "support/time.h"

#include "support/json/record.h"

struct sqlite3;

namespace kx::stockcore {

// The argument of stock_upsert_location.
struct LocationInput {
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> parent_id;
  std::string kind;
  std::string name;
  std::string code;
  std::optional<std::string> color;
  std::optional<std::int64_t> capacity;
  std::optional<bool> pickable;
  std::optional<std::int64_t> priority;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<std::string> shape;
  std::optional<double> rotation;
  std::optional<nlohmann::json> meta;
  bool operator==(const LocationInput&) const = default;
};

constexpr auto json_record(std::type_identity<LocationInput>) {
  using namespace kx::json;
  using R = LocationInput;
  return record<R>("LocationInput", field("id", &R::id), field("parentId", &R::parent_id), field("kind", &R::kind),
                   field("name", &R::name), field("code", &R::code), field("color", &R::color),
                   field("capacity", &R::capacity), field("pickable", &R::pickable), field("priority", &R::priority),
                   field("x", &R::x), field("y", &R::y), field("width", &R::width), field("height", &R::height),
                   field("shape", &R::shape), field("rotation", &R::rotation), field("meta", &R::meta));
}

inline constexpr std::string_view kStockDefaultColor = "#6c5fc7";

// The checks that need no database, in the command's order: the kind, then
// name and code, then a warehouse with a parent, then the texts' bounds. The
// refusal or none.
std::optional<StockRefusal> stock_location_input_refusal(const LocationInput& input);

// The upsert on the held connection, after the owner lookup (checks the
// input again first). The id written or given; `now` stamps the placements
// a changed code carries along and a new location's creation.
[[nodiscard]] StockResult<std::int64_t> stock_upsert_location_on(sqlite3* connection, std::string_view owner,
                                                                 const LocationInput& input, WallTime now);

[[nodiscard]] StockStatus stock_delete_location_on(sqlite3* connection, std::string_view owner, std::int64_t id);

}  // namespace kx::stockcore

KX_JSON_EXTERN_READERS(kx::stockcore::LocationInput);
