// stockcore/warehouse/starter_layout.cpp
#include "stockcore/warehouse/starter_layout.h"

#include <optional>
#include <unordered_map>

#include "db/statement.h"
#include "support/time.h"

namespace kx::stockcore {
namespace {

// Holds a fixed table of locations and writes it as an owner's first map. The table names parents
// by code, while the database links them by row id, so the insert loop records each new id under
// its code and looks parents up there. This makes the order of the table part of its meaning.
// Metadata goes in with a second statement, for the entries that have some.
struct StarterLocation {
  std::string_view code;
  std::string_view kind;
  std::string_view name;
  std::string_view parent;  // empty: none
  std::string_view color;
  std::string_view shape;
  // Decides whether scan receiving accepts the place: it refuses a location stored with 0 here. In
  // the table racks and bins are pickable, while the warehouse, halls and zones are not.
  bool pickable;
  std::int64_t capacity;
  std::int64_t priority;
  // Zones, racks and pallets of one hall share a coordinate space; positions are not relative to
  // the parent zone. H1-S01 spans x 104 to 440, and its rack H1-R03 spans 320 to 416 within it.
  // Both halls use the same range of numbers.
  double x, y, width, height;
  std::string_view meta;  // empty: none
};

// Written to the column as plain text; nothing here parses it, so a typo in the JSON would go
// unnoticed.
constexpr std::string_view kShelves = R"({"shelves":4})";

// A parent must stand above its children, and codes must be unique. Racks touch edge to edge:
// H1-R01 starts at x 128 and is 96 wide, so H1-R02 starts at 224; the second row starts at y 128 +
// 256 = 384.
constexpr StarterLocation kLayout[] = {
    {"MAG", "warehouse", "Magazyn centralny", "", "#6c5fc7", "rect", false, 0, 10, 0, 0, 100, 100, ""},
    {"H1", "building", "Hala A", "MAG", "#6c5fc7", "rect", false, 0, 10, 0, 0, 100, 100, ""},
    {"H1-S01", "zone", "Strefa składowania", "H1", "#6c5fc7", "rect", false, 0, 5, 104, 104, 336, 560, ""},
    {"H1-S02", "zone", "Kompletacja", "H1", "#2f9e73", "rect", false, 0, 6, 584, 104, 336, 240, ""},
    {"H1-W01", "zone", "Ściana", "H1", "#3a4250", "wall", false, 0, 4, 480, 96, 32, 560,
     R"({"pts":[[496,96],[496,560],[440,656]]})"},
    {"H1-R01", "rack", "Regał 1", "H1-S01", "#6c5fc7", "rect", true, 40, 10, 128, 128, 96, 256, kShelves},
    {"H1-R02", "rack", "Regał 2", "H1-S01", "#6c5fc7", "rect", true, 40, 11, 224, 128, 96, 256, kShelves},
    {"H1-R03", "rack", "Regał 3", "H1-S01", "#6c5fc7", "rect", true, 40, 12, 320, 128, 96, 256, kShelves},
    {"H1-R04", "rack", "Regał 4", "H1-S01", "#6c5fc7", "rect", true, 40, 13, 128, 384, 96, 256, kShelves},
    {"H1-R05", "rack", "Regał 5", "H1-S01", "#6c5fc7", "rect", true, 40, 14, 224, 384, 96, 256, kShelves},
    {"H1-R06", "rack", "Regał 6", "H1-S01", "#6c5fc7", "rect", true, 40, 15, 320, 384, 96, 256, kShelves},
    {"H1-P01", "bin", "Paleta 1", "H1-S02", "#4b82d0", "rect", true, 1, 30, 608, 128, 96, 96, R"({"tiers":3})"},
    {"H1-P02", "bin", "Paleta 2", "H1-S02", "#4b82d0", "rect", true, 1, 31, 704, 128, 96, 96, R"({"tiers":2})"},
    {"H1-P03", "bin", "Paleta 3", "H1-S02", "#4b82d0", "rect", true, 1, 32, 800, 128, 96, 96, ""},
    {"H1-P04", "bin", "Paleta 4", "H1-S02", "#4b82d0", "rect", true, 1, 33, 608, 224, 96, 96, ""},
    {"H1-P05", "bin", "Paleta 5", "H1-S02", "#4b82d0", "rect", true, 1, 34, 704, 224, 96, 96, ""},
    {"H1-P06", "bin", "Paleta 6", "H1-S02", "#4b82d0", "rect", true, 1, 35, 800, 224, 96, 96, ""},
    {"H2", "building", "Hala B", "MAG", "#b4794b", "rect", false, 0, 20, 0, 0, 100, 100, ""},
    {"H2-S01", "zone", "Magazyn palet", "H2", "#b4794b", "rect", false, 0, 5, 104, 104, 336, 336, ""},
    {"H2-R01", "rack", "Regał 1", "H2-S01", "#b4794b", "rect", true, 40, 10, 128, 128, 96, 288, ""},
    {"H2-R02", "rack", "Regał 2", "H2-S01", "#b4794b", "rect", true, 40, 11, 224, 128, 96, 288, ""},
    {"H2-R03", "rack", "Regał 3", "H2-S01", "#b4794b", "rect", true, 40, 12, 320, 128, 96, 288, ""},
    {"H2-P01", "bin", "Paleta 1", "H2", "#4b82d0", "rect", true, 1, 30, 128, 480, 96, 96, ""},
    {"H2-P02", "bin", "Paleta 2", "H2", "#4b82d0", "rect", true, 1, 31, 224, 480, 96, 96, ""},
};

}  // namespace

StockStatus stock_create_starter_layout_on(sqlite3* connection, std::string_view owner, WallTime now) {
  const std::string stamp = format_rfc3339_utc(now);
  // A default-constructed view has a null pointer, which SQLite binds as NULL, and "owner = NULL"
  // matches no row. The empty literal keeps the owner a text value in the check and the inserts.
  std::string_view owner_text = owner.data() ? owner : std::string_view("");
  // The inner LIMIT stops at the first row found, so the count is 0 or 1 however large the map is.
  auto existing = db_query_i64(
      connection, "SELECT COUNT(*) FROM (SELECT 1 FROM stock_locations WHERE owner = ?1 LIMIT 1)", owner_text);
  if (existing && *existing > 0) return stock_refuse(StockRefusalKind::MapExists);
  std::unordered_map<std::string_view, std::int64_t> ids;
  for (const auto& location : kLayout) {
    std::optional<std::int64_t> parent;
    // Throws std::out_of_range if the parent's code has not been inserted yet. For H1-R01 it finds
    // the id stored for H1-S01 a few rounds earlier; MAG names no parent and keeps the optional
    // empty.
    if (!location.parent.empty()) parent = ids.at(location.parent);
    auto inserted = db_execute(
        connection,
        "INSERT INTO stock_locations (owner, parent_id, kind, name, code, color, capacity, pickable, priority, "
        "pos_x, pos_y, width, height, shape, rotation, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 0, ?15)",
        owner_text, parent, location.kind, location.name, location.code, location.color, location.capacity,
        location.pickable, location.priority, location.x, location.y, location.width, location.height, location.shape,
        stamp);
    if (!inserted) return step_fail("Tworzenie mapy: " + inserted.error().message);
    // Must be read before another insert runs on this connection, which would replace the value.
    std::int64_t id = sqlite3_last_insert_rowid(connection);
    ids.emplace(location.code, id);
    if (!location.meta.empty()) {
      auto meta = db_execute(connection, "UPDATE stock_locations SET meta = ?3 WHERE id = ?1 AND owner = ?2", id,
                             owner_text, location.meta);
      if (!meta) return step_fail("meta: " + meta.error().message);
    }
  }
  return {};
}

}  // namespace kx::stockcore
