// stockcore/placements/placements.cpp
#include "stockcore/placements/placements.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "db/statement.h"
#include "support/text_helpers.h"
#include "support/time.h"
#include "support/unicode.h"

namespace kx::stockcore {
namespace {

// The first column of the first row as an integer, none without a row or on
// any failure.
template <class... Args>
std::optional<std::int64_t> first_i64(sqlite3* connection, std::string_view sql, const Args&... values) {
  // No row, an unreadable value and a failed statement all come back as none, so callers cannot
  // tell them apart: they either take 0 instead or go on to their next lookup.
  auto statement = Statement::prepare_cached(connection, sql);
  if (!statement || !statement->bind_all(values...)) return std::nullopt;
  auto has_row = statement->step();
  if (!has_row || !*has_row) return std::nullopt;
  auto value = row_get_i64(statement->row(), 0);
  if (!value) return std::nullopt;
  return *value;
}

// A decimal integer of an optional "+" and digits only, within the signed
// 64-bit range.
std::optional<std::int64_t> parse_shelf_number(std::string_view text) {
  // Only one sign is dropped: "+7" gives 7, while "+" alone is empty and "++7" or "-7" stops at a
  // character that is not a digit.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    // Tested before multiplying, because signed overflow is undefined. With value
    // 922337203685477580 a digit 7 still fits and gives the 64-bit maximum; a digit 8 lowers the
    // bound to 922337203685477579 and is refused.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Whether the stored meta text is a JSON object with an integer "shelves"
// of at least `shelf`.
bool meta_holds_shelf(std::string_view meta, std::int64_t shelf) {
  // The third argument turns exceptions off, so malformed text yields a discarded value that is
  // tested on the next line instead of throwing out of the lookup.
  auto document = nlohmann::json::parse(meta, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return false;
  auto shelves = document.find("shelves");
  if (shelves == document.end()) return false;
  // Must come before the signed test, since is_number_integer is also true for unsigned values and
  // a count above the signed range would not survive that conversion. The cast of `shelf` relies
  // on the caller having refused numbers below 1; a negative one would wrap to a huge value.
  if (shelves->is_number_unsigned()) return shelves->get<std::uint64_t>() >= static_cast<std::uint64_t>(shelf);
  if (shelves->is_number_integer()) return shelves->get<std::int64_t>() >= shelf;
  // A fraction such as 4.0 or a quoted "4" is not an integer to the parser and holds no shelf.
  return false;
}

// Whether a location was found is told by the optional around this struct; an empty field inside
// it only means that the location has no readable value there.
struct LocationLabel {
  std::optional<std::string> name;
  std::optional<std::string> kind;
};

// Name and kind of the owner's location whose code equals `code` (both
// upper-cased); none when there is none or the read fails.
std::optional<LocationLabel> location_label(sqlite3* connection, std::string_view owner, std::string_view code) {
  auto statement = Statement::prepare_cached(
      connection, "SELECT name, kind FROM stock_locations WHERE owner = ?1 AND UPPER(code) = UPPER(?2) LIMIT 1");
  if (!statement || !statement->bind_all(owner, code)) return std::nullopt;
  auto has_row = statement->step();
  if (!has_row || !*has_row) return std::nullopt;
  LocationLabel label;
  // The condition tests the read itself; the value read may still be an empty optional for NULL.
  // Either way the label is returned, so the location counts as found.
  if (auto name = row_get_opt_string(statement->row(), 0)) label.name = *name;
  if (auto kind = row_get_opt_string(statement->row(), 1)) label.kind = *kind;
  return label;
}

// Keeps the first failure of a run of writes that goes on after one.
template <class T>
void keep_first_failure(SqlStatus& status, const SqlResult<T>& step) {
  if (!step && status) status = sql_fail(step.error());
}

}  // namespace

// Placement rows are matched with a plain `code = ?3`, so writes must pass codes through here
// first, or the same place would get a second row in another spelling.
std::string stock_normalize_code(std::string_view code) { return utf8_to_upper(utf8_trim(code)); }

SqlStatus stock_placement_add(sqlite3* connection, std::string_view owner, std::int64_t product_id,
                              std::string_view code, std::int64_t quantity, WallTime now_time) {
  std::string normalized = stock_normalize_code(code);
  if (normalized.empty() || quantity == 0) return {};
  const std::string now = format_rfc3339_utc(now_time);
  SqlStatus status;
  // Both branches clamp at 0, so a removal larger than the stock leaves a row of 0 rather than a
  // negative one: 5 on hand and -8 gives MAX(-3, 0) = 0. A negative quantity at a new code
  // likewise inserts a row of 0. The delete below then removes either row.
  auto added = db_execute_cached(connection,
                                 "INSERT INTO stock_product_locations (owner, product_id, code, qty, updated_at) "
                                 "VALUES (?1, ?2, ?3, MAX(?4, 0), ?5) "
                                 "ON CONFLICT(owner, product_id, code) DO UPDATE SET "
                                 "qty = MAX(stock_product_locations.qty + ?4, 0), updated_at = ?5",
                                 owner, product_id, normalized, quantity, now);
  if (!added) status = sql_fail(std::move(added).error());
  auto emptied = db_execute_cached(connection,
                                   "DELETE FROM stock_product_locations WHERE owner = ?1 AND product_id = ?2 "
                                   "AND code = ?3 AND qty <= 0",
                                   owner, product_id, normalized);
  if (!emptied && status) status = sql_fail(std::move(emptied).error());
  // Runs last because it reads the rows back: computed before the delete it would still be
  // followed by a change to the table.
  keep_first_failure(status, stock_product_refresh_location(connection, owner, product_id));
  return status;
}

SqlStatus stock_placements_reduce(sqlite3* connection, std::string_view owner, std::int64_t product_id,
                                  std::int64_t amount, WallTime now_time) {
  if (amount < 1) return {};
  std::int64_t remaining = amount;
  const std::string now = format_rfc3339_utc(now_time);
  SqlStatus status;
  // The loop walks a finished list, not an open query, so deleting and updating rows inside it
  // cannot disturb the iteration. Taking 7 from placements of 5 and 4 deletes the first (remaining
  // 2) and updates the second to 2.
  for (const auto& placement : stock_placements_in_pick_order(connection, owner, product_id)) {
    if (remaining < 1) break;
    std::int64_t take = std::min(placement.qty, remaining);
    std::int64_t left = placement.qty - take;
    SqlResult<int> written =
        left < 1 ? db_execute_cached(connection,
                                     "DELETE FROM stock_product_locations WHERE owner = ?1 AND product_id = ?2 "
                                     "AND code = ?3",
                                     owner, product_id, placement.code)
                 : db_execute_cached(connection,
                                     "UPDATE stock_product_locations SET qty = ?4, updated_at = ?5 "
                                     "WHERE owner = ?1 AND product_id = ?2 AND code = ?3",
                                     owner, product_id, placement.code, left, now);
    keep_first_failure(status, written);
    // Counted down even when the write failed, so later placements are not drained further to make
    // up for it; the kept failure tells the caller to roll back.
    remaining -= take;
  }
  keep_first_failure(status, stock_product_refresh_location(connection, owner, product_id));
  return status;
}

SqlResult<std::int64_t> stock_placements_fit_to_qty(sqlite3* connection, std::string_view owner,
                                                    std::int64_t product_id, WallTime now) {
  std::int64_t qty =
      first_i64(connection, "SELECT qty FROM stock_products WHERE id = ?1 AND owner = ?2", product_id, owner)
          .value_or(0);
  // A negative quantity on hand is treated as 0, which makes the reduction below empty the
  // placements.
  std::int64_t target = std::max<std::int64_t>(qty, 0);
  std::int64_t placed = stock_placed_qty(connection, owner, product_id);
  // Nothing is written when the goods fit, so the main location is not recomputed on this path.
  // With 10 on hand and 14 placed the reduction takes off 4.
  if (placed <= target) return 0;
  if (auto reduced = stock_placements_reduce(connection, owner, product_id, placed - target, now); !reduced)
    return sql_fail(std::move(reduced).error());
  return placed - target;
}

std::vector<StockPlacementQty> stock_placements_in_pick_order(sqlite3* connection, std::string_view owner,
                                                              std::int64_t product_id) {
  std::vector<StockPlacementQty> placements;
  {
    // The inner scope releases this statement before the priority lookups below run statements of
    // their own on the same connection.
    auto statement = Statement::prepare_cached(
        connection, "SELECT code, qty FROM stock_product_locations WHERE owner = ?1 AND product_id = ?2 AND qty > 0");
    if (!statement || !statement->bind_all(owner, product_id)) return {};
    while (true) {
      auto has_row = statement->step();
      if (!has_row || !*has_row) break;
      auto code = row_get_string(statement->row(), 0);
      auto qty = row_get_i64(statement->row(), 1);
      if (code && qty) placements.push_back({std::move(*code), *qty});
    }
  }
  // Holds the priority beside its placement so that it is queried once per row; looked up inside
  // the comparator it would cost database reads at each comparison.
  struct Ranked {
    std::int64_t priority;
    StockPlacementQty placement;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(placements.size());
  // The braces evaluate left to right, so the code is read for its priority before the placement
  // is moved from. Keep the priority as the first member.
  for (auto& placement : placements)
    ranked.push_back({stock_code_pick_priority(connection, owner, placement.code), std::move(placement)});
  // Priority 5 with 1 unit comes before priority 10 with 8 units, which comes before priority 10
  // with 3. The code settles the remaining ties, so the result does not depend on the row order of
  // the query, although std::sort is not stable.
  std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    if (a.placement.qty != b.placement.qty) return a.placement.qty > b.placement.qty;
    return a.placement.code < b.placement.code;
  });
  placements.clear();
  for (auto& entry : ranked) placements.push_back(std::move(entry.placement));
  return placements;
}

SqlStatus stock_product_refresh_location(sqlite3* connection, std::string_view owner, std::int64_t product_id) {
  // Points into `placements` below, so that list must stay unchanged until the code is copied out.
  const StockPlacementQty* main = nullptr;
  auto placements = stock_placements_in_pick_order(connection, owner, product_id);
  // Among equal quantities the one that comes last in pick order wins.
  for (const auto& placement : placements)
    if (!main || placement.qty >= main->qty) main = &placement;
  std::optional<std::string> location;
  // Left empty when there is no placement, which clears the column instead of keeping the code of
  // a place already emptied.
  if (main) location = main->code;
  auto written = db_execute_cached(connection, "UPDATE stock_products SET location = ?3 WHERE id = ?1 AND owner = ?2",
                                   product_id, owner, location);
  if (!written) return sql_fail(std::move(written).error());
  return {};
}

std::optional<std::string> stock_placement_target_code(sqlite3* connection, std::string_view owner,
                                                       std::string_view code) {
  {
    // The whole code is tried first, so a location actually named "R1-2" wins over shelf 2 of rack
    // "R1". If this lookup fails, the shelf reading below is still tried.
    auto statement =
        Statement::prepare_cached(connection,
                                  "SELECT code FROM stock_locations WHERE owner = ?1 AND UPPER(code) = UPPER(?2) "
                                  "AND shape NOT IN ('wall', 'text') AND (pickable <> 0 OR kind = 'zone') LIMIT 1");
    if (statement && statement->bind_all(owner, code)) {
      auto has_row = statement->step();
      if (has_row && *has_row) {
        if (auto stored = row_get_string(statement->row(), 0)) return std::move(*stored);
      }
    }
  }
  // The last dash separates the shelf, so "A-B-03" means shelf 3 of rack "A-B". The code is not
  // trimmed here: a trailing space would make the number unreadable.
  auto dash = code.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto shelf = parse_shelf_number(code.substr(dash + 1));
  // Shelves count from 1; this also upholds what the unsigned comparison in meta_holds_shelf
  // needs.
  if (!shelf || *shelf < 1) return std::nullopt;
  auto statement =
      Statement::prepare_cached(connection,
                                "SELECT code, meta FROM stock_locations WHERE owner = ?1 AND UPPER(code) = UPPER(?2) "
                                "AND kind = 'rack' AND pickable <> 0");
  if (!statement || !statement->bind_all(owner, code.substr(0, dash))) return std::nullopt;
  // There is no LIMIT because stored codes differing only in case can match together; the first
  // rack with enough shelves is taken, and one with too few does not end the search.
  while (true) {
    auto has_row = statement->step();
    if (!has_row || !*has_row) return std::nullopt;
    auto stored = row_get_string(statement->row(), 0);
    auto meta = row_get_opt_string(statement->row(), 1);
    // The three tests cover a failed read, a NULL and then the text itself. The number is printed
    // anew, so "r1-03" on a rack stored as "R1" gives "R1-3".
    if (stored && meta && *meta && meta_holds_shelf(**meta, *shelf)) return *stored + "-" + std::to_string(*shelf);
  }
}

std::int64_t stock_placed_qty(sqlite3* connection, std::string_view owner, std::int64_t product_id) {
  // SUM over no rows is NULL, which COALESCE turns into 0. The filter is the same as in the pick
  // order list, so both describe the same rows.
  return first_i64(connection,
                   "SELECT COALESCE(SUM(qty), 0) FROM stock_product_locations "
                   "WHERE owner = ?1 AND product_id = ?2 AND qty > 0",
                   owner, product_id)
      .value_or(0);
}

nlohmann::json stock_placements_json(sqlite3* connection, std::string_view owner, std::int64_t product_id) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& placement : stock_placements_in_pick_order(connection, owner, product_id)) {
    // The exact code goes first; only when it names no location is the part before the numeric
    // suffix looked up, so a slot "R1-3" shows the name and kind of rack "R1".
    auto label = location_label(connection, owner, placement.code);
    if (!label) {
      if (auto dash = split_numeric_suffix(placement.code))
        label = location_label(connection, owner, std::string_view(placement.code).substr(0, *dash));
    }
    nlohmann::json entry = {{"code", placement.code}, {"qty", placement.qty}};
    entry["name"] = label && label->name ? nlohmann::json(*label->name) : nlohmann::json(nullptr);
    entry["kind"] = label && label->kind ? nlohmann::json(*label->kind) : nlohmann::json(nullptr);
    // Depends on the location being found, not on its name: one without a name is still on the map
    // while "name" is null.
    entry["onMap"] = label.has_value();
    list.push_back(std::move(entry));
  }
  return list;
}

std::int64_t stock_code_pick_priority(sqlite3* connection, std::string_view owner, std::string_view code) {
  constexpr std::string_view kPriority =
      "SELECT priority FROM stock_locations WHERE owner = ?1 AND UPPER(code) = UPPER(?2) LIMIT 1";
  // A location's own priority beats its rack's. Without one, "R1-3" takes the priority of "R1", so
  // slots of one rack rank together and are then ordered by quantity.
  if (auto priority = first_i64(connection, kPriority, owner, code)) return *priority;
  if (auto dash = split_numeric_suffix(code)) {
    if (auto priority = first_i64(connection, kPriority, owner, code.substr(0, *dash))) return *priority;
  }
  return kStockLowestPickPriority;
}

SqlStatus stock_placement_set_qty(sqlite3* connection, std::string_view owner, std::int64_t product_id,
                                  std::string_view code, std::int64_t quantity, WallTime now) {
  std::string normalized = stock_normalize_code(code);
  if (normalized.empty()) return {};
  // Unlike stock_placement_add this replaces the old quantity and neither clamps it nor compares
  // it with the stock on hand; keeping it within range is up to the caller.
  SqlResult<int> written =
      quantity != 0
          ? db_execute_cached(connection,
                              "INSERT INTO stock_product_locations (owner, product_id, code, qty, updated_at) "
                              "VALUES (?1, ?2, ?3, ?4, ?5) "
                              "ON CONFLICT(owner, product_id, code) DO UPDATE SET qty = ?4, updated_at = ?5",
                              owner, product_id, normalized, quantity, format_rfc3339_utc(now))
          : db_execute_cached(connection,
                              "DELETE FROM stock_product_locations WHERE owner = ?1 AND product_id = ?2 AND code = ?3",
                              owner, product_id, normalized);
  SqlStatus status;
  keep_first_failure(status, written);
  // Needed after a deletion as well as a write, since either can change which placement is the
  // largest.
  keep_first_failure(status, stock_product_refresh_location(connection, owner, product_id));
  return status;
}

nlohmann::json stock_placement_summary(sqlite3* connection, std::string_view owner, std::int64_t product_id) {
  std::int64_t qty =
      first_i64(connection, "SELECT qty FROM stock_products WHERE id = ?1 AND owner = ?2", product_id, owner)
          .value_or(0);
  // Quantity, sum and list come from separate statements, so they agree with each other only while
  // the caller keeps the connection locked throughout.
  std::int64_t placed = stock_placed_qty(connection, owner, product_id);
  // "unplaced" stops at 0 when more is placed than is on hand: qty 5 with 8 placed reports 0, not
  // -3, while "qty" and "placed" are passed on as read.
  return nlohmann::json{{"qty", qty},
                        {"placed", placed},
                        {"unplaced", std::max<std::int64_t>(qty - placed, 0)},
                        {"placements", stock_placements_json(connection, owner, product_id)}};
}

}  // namespace kx::stockcore
