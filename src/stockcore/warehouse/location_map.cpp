// stockcore/warehouse/location_map.cpp
#include "stockcore/warehouse/location_map.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

#include "db/statement.h"
#include "stockcore/placements/placements.h"
#include "support/json/reply_writer.h"
#include "support/text_helpers.h"
#include "support/unicode.h"

namespace kx::stockcore {
namespace {

// Builds the warehouse map reply for one owner by joining locations, active products and placement
// rows in memory. Locations are read first and indexed by code and by id, then products, then
// placements, each of which is matched to a location and climbs through the parents, adding its
// units on the way. Vectors that run parallel to the node list hold the parents and totals by
// position, so that list must keep its order once the indexes are built. Each product also gathers
// its placed sum, from which the unassigned stock is worked out at the end. The JSON is written
// only after all the reads have succeeded.
struct Node {
  std::int64_t id = 0;
  std::optional<std::int64_t> parent_id;
  std::string kind, name, code, color;
  std::int64_t capacity = 0;
  bool pickable = false;
  std::int64_t priority = 0;
  double x = 0, y = 0, width = 0, height = 0;
  std::string shape;
  double rotation = 0;
  std::optional<std::string> meta;
  std::int64_t product_count = 0;
  std::int64_t units = 0;
};

// Reads by column number, so the order here must match the SELECT in stock_location_map_on. A row
// with a column that cannot be read is dropped instead of failing the map; its children then find
// no parent among the nodes, and climbs from them end there. product_count and units are not
// columns and stay 0 until the totals are known.
std::optional<Node> read_node(const Row& row) {
  Node node;
  auto id = row_get_i64(row, 0);
  auto parent = row_get_opt_i64(row, 1);
  auto kind = row_get_string(row, 2);
  auto name = row_get_string(row, 3);
  auto code = row_get_string(row, 4);
  auto color = row_get_string(row, 5);
  auto capacity = row_get_i64(row, 6);
  auto pickable = row_get_i64(row, 7);
  auto priority = row_get_i64(row, 8);
  auto x = row_get_f64(row, 9);
  auto y = row_get_f64(row, 10);
  auto width = row_get_f64(row, 11);
  auto height = row_get_f64(row, 12);
  auto shape = row_get_string(row, 13);
  auto rotation = row_get_f64(row, 14);
  auto meta = row_get_opt_string(row, 15);
  if (!id || !parent || !kind || !name || !code || !color || !capacity || !pickable || !priority || !x || !y ||
      !width || !height || !shape || !rotation || !meta)
    return std::nullopt;
  node.id = *id;
  node.parent_id = *parent;
  node.kind = std::move(*kind);
  node.name = std::move(*name);
  node.code = std::move(*code);
  node.color = std::move(*color);
  node.capacity = *capacity;
  node.pickable = *pickable != 0;
  node.priority = *priority;
  node.x = *x;
  node.y = *y;
  node.width = *width;
  node.height = *height;
  node.shape = std::move(*shape);
  node.rotation = *rotation;
  node.meta = std::move(*meta);
  return node;
}

// The keys are handed over as finished JSON text, quotes and colon included, so a new key must be
// written in the same form.
void write_node(json::ReplyWriter& out, const Node& node) {
  out.begin_object();
  out.written_key("\"id\":");
  out.integer(node.id);
  out.written_key("\"parentId\":");
  if (node.parent_id) {
    out.integer(*node.parent_id);
  } else {
    out.null();
  }
  out.written_key("\"kind\":");
  out.string(node.kind);
  out.written_key("\"name\":");
  out.string(node.name);
  out.written_key("\"code\":");
  out.string(node.code);
  out.written_key("\"color\":");
  out.string(node.color);
  out.written_key("\"capacity\":");
  out.integer(node.capacity);
  out.written_key("\"pickable\":");
  out.boolean(node.pickable);
  out.written_key("\"priority\":");
  out.integer(node.priority);
  out.written_key("\"x\":");
  out.number(node.x);
  out.written_key("\"y\":");
  out.number(node.y);
  out.written_key("\"width\":");
  out.number(node.width);
  out.written_key("\"height\":");
  out.number(node.height);
  out.written_key("\"shape\":");
  out.string(node.shape);
  out.written_key("\"rotation\":");
  out.number(node.rotation);
  out.written_key("\"meta\":");
  if (node.meta) {
    // The stored text is parsed so that it goes out as a JSON value and not as a quoted string.
    // With exceptions turned off, a malformed text gives a discarded value, written as null, and
    // one bad row does not lose the whole map.
    auto meta = nlohmann::json::parse(*node.meta, nullptr, false);
    if (meta.is_discarded()) {
      out.null();
    } else {
      out.value(meta);
    }
  } else {
    out.null();
  }
  out.written_key("\"productCount\":");
  out.integer(node.product_count);
  out.written_key("\"units\":");
  out.integer(node.units);
  out.end_object();
}

// The placement code as the map compares it: trimmed and upper-cased. A code
// of ASCII capitals, digits and signs without blanks (all that the commands
// store) is used as it stands.
std::string_view comparable_code(std::string_view stored, std::string& buffer) {
  bool plain = !stored.empty() && stored.front() != ' ' && stored.back() != ' ';
  for (unsigned char c : stored) {
    if (c >= 0x80 || (c >= 'a' && c <= 'z') || c < 0x21) {
      plain = false;
      break;
    }
  }
  // The view returned points either into the stored text or into the caller's buffer. It holds
  // only until the statement steps on or the buffer is used again, so the caller must finish its
  // look-ups within the same row. A stored " a-01" takes the buffer path and comes back as "A-01".
  if (plain) return stored;
  buffer = utf8_to_upper(utf8_trim(stored));
  return buffer;
}

// The is_transparent mark, together with std::equal_to<>, lets the map be searched with a
// string_view, so a look-up per placement row builds no std::string.
struct CodeHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace

StepResult<std::string> stock_location_map_on(sqlite3* connection, std::string_view owner) {
  std::vector<Node> nodes;
  // Room for every row at once: growing a vector of nodes moves them all.
  if (auto count = db_query_i64(connection, "SELECT COUNT(*) FROM stock_locations WHERE owner = ?1", owner);
      count && *count > 0)
    nodes.reserve(static_cast<std::size_t>(*count));
  {
    // The ORDER BY decides more than the order of the reply: when two locations have codes equal
    // after upper-casing, the one read first is the one placements are matched to.
    auto statement = Statement::prepare_cached(
        connection,
        "SELECT id, parent_id, kind, name, code, color, capacity, pickable, priority, pos_x, pos_y, width, height, "
        "shape, rotation, meta FROM stock_locations WHERE owner = ?1 ORDER BY priority, name");
    if (!statement) return step_fail("prepare locations: " + statement.error().message);
    if (auto bound = statement->bind_all(owner); !bound)
      return step_fail("prepare locations: " + bound.error().message);
    while (true) {
      auto has_row = statement->step();
      if (!has_row) return step_fail("query locations: " + has_row.error().message);
      if (!*has_row) break;
      if (auto node = read_node(statement->row())) nodes.push_back(std::move(*node));
    }
  }
  std::unordered_map<std::string, std::size_t, CodeHash, std::equal_to<>> by_code;
  std::unordered_map<std::int64_t, std::size_t> by_id;
  by_code.reserve(nodes.size());
  by_id.reserve(nodes.size());
  // emplace keeps the entry already present, so on equal codes the earlier node, the one with the
  // lower priority number, stays in the index. The positions stored here stay valid because no
  // node is added or moved afterwards.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    by_code.emplace(utf8_to_upper(nodes[i].code), i);
    by_id.emplace(nodes[i].id, i);
  }
  // The owner's active products with their quantity and (filled below) the
  // sum of all their placements.
  struct Stock {
    std::int64_t id = 0;
    std::int64_t qty = 0;
    std::int64_t placed = 0;
  };
  std::vector<Stock> products;  // by id ascending, as the statement gives them
  {
    auto statement = Statement::prepare_cached(
        connection, "SELECT id, qty FROM stock_products WHERE owner = ?1 AND archived_at IS NULL ORDER BY id");
    if (!statement) return step_fail("prepare unplaced: " + statement.error().message);
    if (auto bound = statement->bind_all(owner); !bound) return step_fail("prepare unplaced: " + bound.error().message);
    while (true) {
      auto has_row = statement->step();
      if (!has_row) return step_fail("query unplaced: " + has_row.error().message);
      if (!*has_row) break;
      auto id = row_get_i64(statement->row(), 0);
      auto qty = row_get_i64(statement->row(), 1);
      if (id && qty) products.push_back({*id, *qty, 0});
    }
  }
  // Ids are mostly dense: a table from id to position when they are, else a
  // binary search of the sorted list.
  std::vector<std::int32_t> position_of;
  // The lowest id is the base of the table: with ids 10, 11 and 14, id 14 sits at index 4 and
  // indexes 2 and 3 stay -1.
  std::int64_t first_id = products.empty() ? 0 : products.front().id;
  if (!products.empty()) {
    // The span is computed unsigned because the difference of two signed ids could overflow. Ids
    // 10 to 14 give 5.
    std::uint64_t span = static_cast<std::uint64_t>(products.back().id) - static_cast<std::uint64_t>(first_id) + 1;
    // This bounds the table's memory by the number of products. Two products allow a span of 4 * 2
    // + 4096 = 4104, so ids 1 and 4000 use the table, while ids 1 and 1000000 leave it empty and
    // are found by binary search.
    if (span <= 4 * products.size() + 4096) {
      position_of.assign(static_cast<std::size_t>(span), -1);
      for (std::size_t i = 0; i < products.size(); ++i)
        position_of[static_cast<std::size_t>(products[i].id - first_id)] = static_cast<std::int32_t>(i);
    }
  }
  // Gives a pointer into products, or null for an id that is not an active product of the owner.
  // The pointer holds because products no longer grows at this point.
  auto product_of = [&](std::int64_t id) -> Stock* {
    // An empty table means that the ids are too sparse or that there are no products; the binary
    // search handles both, finding nothing in an empty list.
    if (!position_of.empty()) {
      if (id < first_id || static_cast<std::uint64_t>(id - first_id) >= position_of.size()) return nullptr;
      std::int32_t at = position_of[static_cast<std::size_t>(id - first_id)];
      return at < 0 ? nullptr : &products[static_cast<std::size_t>(at)];
    }
    // Needs products sorted by id, which the ORDER BY id of its query provides.
    auto found = std::lower_bound(products.begin(), products.end(), id,
                                  [](const Stock& stock, std::int64_t wanted) { return stock.id < wanted; });
    return found != products.end() && found->id == id ? &*found : nullptr;
  };
  // Each node's parent as a position among the nodes (npos: a root, or a
  // parent that is not among the rows read).
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Parents are resolved to positions once, so a climb is plain indexing with no hash look-up at
  // each level.
  std::vector<std::size_t> parent_at(nodes.size(), kNone);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i].parent_id) continue;
    if (auto parent = by_id.find(*nodes[i].parent_id); parent != by_id.end()) parent_at[i] = parent->second;
  }
  std::vector<std::int64_t> counts(nodes.size(), 0);
  std::vector<std::int64_t> units(nodes.size(), 0);
  // The last placement that counted at each node: a climb that comes back to
  // a node it has already counted is in a loop and stops there.
  std::vector<std::size_t> counted_for(nodes.size(), 0);
  // Raised before each climb, so numbers start at 1 and the initial 0 in counted_for means not
  // counted yet. Comparing numbers also saves clearing the marks between placements.
  std::size_t placement_number = 0;
  {
    auto statement = Statement::prepare_cached(
        connection, "SELECT product_id, code, qty FROM stock_product_locations WHERE owner = ?1");
    if (!statement) return step_fail("prepare placements: " + statement.error().message);
    if (auto bound = statement->bind_all(owner); !bound)
      return step_fail("prepare placements: " + bound.error().message);
    std::string buffer;
    while (true) {
      auto has_row = statement->step();
      if (!has_row) return step_fail("query placements: " + has_row.error().message);
      if (!*has_row) break;
      Row row = statement->row();
      auto product_id = row_get_i64(row, 0);
      auto qty = row_get_i64(row, 2);
      // A placement whose product or quantity cannot be read is left out of both the map and the
      // placed sums.
      if (!product_id || !qty) continue;
      Stock* product = product_of(*product_id);
      if (!product) continue;  // archived, or not the owner's
      // Every placement counts as placed; only those above 0 count on the map.
      if (__builtin_add_overflow(product->placed, *qty, &product->placed)) continue;
      if (*qty <= 0) continue;
      // The type is checked before the text is fetched, because SQLite gives a null pointer for
      // the text of a NULL column. By now the quantity is already in the placed sum, so such a row
      // lowers the unassigned stock without showing at a location.
      if (sqlite3_column_type(row.raw(), 1) != SQLITE_TEXT) continue;
      std::string_view stored(reinterpret_cast<const char*>(sqlite3_column_text(row.raw(), 1)),
                              static_cast<std::size_t>(sqlite3_column_bytes(row.raw(), 1)));
      std::string_view code = comparable_code(stored, buffer);
      // The full code is tried first, so a slot that has a location of its own counts there.
      // "R1-3" goes to location "R1-3" if there is one, otherwise to "R1".
      auto found = by_code.find(code);
      if (found == by_code.end()) {
        if (auto dash = split_numeric_suffix(code)) found = by_code.find(code.substr(0, *dash));
      }
      // A code that matches no location still counts as placed: its units appear at no node and
      // not among the unassigned ones either.
      if (found == by_code.end()) continue;
      ++placement_number;
      std::size_t at = found->second;
      // With bin 4 in rack 2 in warehouse 1, a placement of 5 units in the bin adds 1 to the count
      // and 5 to the units of all three nodes.
      while (at != kNone && counted_for[at] != placement_number) {
        counted_for[at] = placement_number;
        // This counts placement rows, not distinct products: a product lying in two bins of a rack
        // adds 2 at the rack.
        counts[at] += 1;
        units[at] += *qty;
        at = parent_at[at];
      }
    }
  }
  std::int64_t unassigned_products = 0;
  std::int64_t unassigned_units = 0;
  for (const auto& stock : products) {
    // qty - placed without overflow: only an excess of 1 or more counts.
    std::int64_t excess = 0;
    // Placed stock at or above the quantity leaves nothing to assign, so an overfilled product
    // does not offset another one. Quantity 10 with 7 placed adds one product and 3 units;
    // quantity 5 with 8 placed adds nothing.
    if (stock.placed >= stock.qty || __builtin_sub_overflow(stock.qty, stock.placed, &excess)) continue;
    unassigned_products += 1;
    unassigned_units += excess;
  }
  json::ReplyWriter out(nodes.size() * 256 + 64);
  out.begin_object();
  out.key("nodes");
  out.begin_array();
  // Totals are copied into the nodes only now, since a later placement could still have changed
  // any ancestor.
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].product_count = counts[i];
    nodes[i].units = units[i];
    write_node(out, nodes[i]);
  }
  out.end_array();
  json::json_entry_i64(out, "unassignedProducts", unassigned_products);
  json::json_entry_i64(out, "unassignedUnits", unassigned_units);
  out.end_object();
  return out.take();
}

}  // namespace kx::stockcore
