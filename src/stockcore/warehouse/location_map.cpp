// stockcore/warehouse/location_map.cpp
#include "stockcore/warehouse/location_map.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <vector>

#include "db/statement.h"
#include "stockcore/placements/placements.h"
#include "support/text_helpers.h"
#include "support/unicode.h"

namespace kx::stockcore {
namespace {

nlohmann::json number_or_null(double value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(); }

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

nlohmann::json node_json(const Node& node) {
  nlohmann::json meta;
  if (node.meta) {
    meta = nlohmann::json::parse(*node.meta, nullptr, false);
    if (meta.is_discarded()) meta = nullptr;
  }
  return nlohmann::json{{"id", node.id},
                        {"parentId", node.parent_id ? nlohmann::json(*node.parent_id) : nlohmann::json()},
                        {"kind", node.kind},
                        {"name", node.name},
                        {"code", node.code},
                        {"color", node.color},
                        {"capacity", node.capacity},
                        {"pickable", node.pickable},
                        {"priority", node.priority},
                        {"x", number_or_null(node.x)},
                        {"y", number_or_null(node.y)},
                        {"width", number_or_null(node.width)},
                        {"height", number_or_null(node.height)},
                        {"shape", node.shape},
                        {"rotation", number_or_null(node.rotation)},
                        {"meta", std::move(meta)},
                        {"productCount", node.product_count},
                        {"units", node.units}};
}

}  // namespace

std::expected<nlohmann::json, std::string> stock_location_map_on(sqlite3* connection, std::string_view owner) {
  std::vector<Node> nodes;
  {
    auto statement = Statement::prepare_cached(
        connection,
        "SELECT id, parent_id, kind, name, code, color, capacity, pickable, priority, pos_x, pos_y, width, height, "
        "shape, rotation, meta FROM stock_locations WHERE owner = ?1 ORDER BY priority, name");
    if (!statement) return std::unexpected("prepare locations: " + statement.error().message);
    if (auto bound = statement->bind_all(stock_bind_text(owner)); !bound)
      return std::unexpected("prepare locations: " + bound.error().message);
    while (true) {
      auto has_row = statement->step();
      if (!has_row) return std::unexpected("query locations: " + has_row.error().message);
      if (!*has_row) break;
      if (auto node = read_node(statement->row())) nodes.push_back(std::move(*node));
    }
  }
  std::unordered_map<std::string, std::size_t> by_code;
  std::unordered_map<std::int64_t, std::size_t> by_id;
  by_code.reserve(nodes.size());
  by_id.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    by_code.emplace(utf8_to_upper(nodes[i].code), i);
    by_id.emplace(nodes[i].id, i);
  }
  // The last placement that counted at each node: a climb that comes back to
  // a node it has already counted is in a loop and stops there.
  std::vector<std::size_t> counted_for(nodes.size(), 0);
  std::size_t placement_number = 0;
  {
    auto statement = Statement::prepare_cached(
        connection,
        "SELECT l.code, l.qty FROM stock_product_locations l "
        "JOIN stock_products p ON p.id = l.product_id AND p.owner = l.owner "
        "WHERE l.owner = ?1 AND l.qty > 0 AND p.archived_at IS NULL");
    if (!statement) return std::unexpected("prepare placements: " + statement.error().message);
    if (auto bound = statement->bind_all(stock_bind_text(owner)); !bound)
      return std::unexpected("prepare placements: " + bound.error().message);
    std::string code;
    while (true) {
      auto has_row = statement->step();
      if (!has_row) return std::unexpected("query placements: " + has_row.error().message);
      if (!*has_row) break;
      Row row = statement->row();
      auto stored = row_get_string(row, 0);
      auto qty = row_get_i64(row, 1);
      if (!stored || !qty) continue;
      code = utf8_to_upper(utf8_trim(*stored));
      auto found = by_code.find(code);
      if (found == by_code.end()) {
        if (auto dash = split_numeric_suffix(code)) found = by_code.find(code.substr(0, *dash));
      }
      if (found == by_code.end()) continue;
      ++placement_number;
      std::size_t at = found->second;
      while (counted_for[at] != placement_number) {
        counted_for[at] = placement_number;
        nodes[at].product_count += 1;
        nodes[at].units += *qty;
        if (!nodes[at].parent_id) break;
        auto parent = by_id.find(*nodes[at].parent_id);
        if (parent == by_id.end()) break;
        at = parent->second;
      }
    }
  }
  std::int64_t unassigned_products = 0;
  std::int64_t unassigned_units = 0;
  {
    auto statement = Statement::prepare_cached(
        connection,
        "SELECT p.qty, COALESCE((SELECT SUM(l.qty) FROM stock_product_locations l WHERE l.owner = p.owner "
        "AND l.product_id = p.id), 0) FROM stock_products p WHERE p.owner = ?1 AND p.archived_at IS NULL");
    if (!statement) return std::unexpected("prepare unplaced: " + statement.error().message);
    if (auto bound = statement->bind_all(stock_bind_text(owner)); !bound)
      return std::unexpected("prepare unplaced: " + bound.error().message);
    while (true) {
      auto has_row = statement->step();
      if (!has_row) return std::unexpected("query unplaced: " + has_row.error().message);
      if (!*has_row) break;
      auto qty = row_get_i64(statement->row(), 0);
      auto placed = row_get_i64(statement->row(), 1);
      if (!qty || !placed) continue;
      // qty - placed without overflow: only an excess of 1 or more counts.
      if (*placed >= *qty) continue;
      std::int64_t excess = 0;
      if (__builtin_sub_overflow(*qty, *placed, &excess)) continue;
      unassigned_products += 1;
      unassigned_units += excess;
    }
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& node : nodes) list.push_back(node_json(node));
  return nlohmann::json{
      {"nodes", std::move(list)}, {"unassignedProducts", unassigned_products}, {"unassignedUnits", unassigned_units}};
}

}  // namespace kx::stockcore
