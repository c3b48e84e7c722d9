// stockcore/warehouse/locations.cpp
#include "stockcore/warehouse/locations.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>
#include <vector>

#include "db/statement.h"
#include "stockcore/catalog/stock_texts.h"
#include "stockcore/placements/placements.h"
#include "support/json/record_read.h"
#include "support/text_helpers.h"
#include "support/time.h"
#include "support/unicode.h"

// Checks, stores and deletes an owner's warehouse locations, keeping the tree free of new loops
// and the goods attached to their location when its code changes. A save first passes the refusal
// checks, which need no database, then the parent checks, and only then is the input normalised
// into the row that INSERT or UPDATE binds. An update runs in a transaction, because a changed
// code also rewrites the placements, which refer to a location by code and not by id. A delete
// goes ahead only after the checks for child locations and for goods have both run and found
// nothing.
KX_JSON_READERS(kx::stockcore::LocationInput);

namespace kx::stockcore {
namespace {

// The two lists are used differently: a kind outside kKinds is refused, while a shape outside
// kShapes is replaced by "rect". Both are compared in lower case, so new entries must be written
// that way.
constexpr std::string_view kKinds[] = {"warehouse", "building", "zone", "rack", "bin"};
constexpr std::string_view kShapes[] = {"rect",    "round",   "circle", "triangle", "diamond",
                                        "hexagon", "l-shape", "wall",   "text"};

template <std::size_t N>
bool one_of(std::string_view value, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// Has to run before std::clamp, which lets a NaN through because every comparison with it is
// false.
double finite_or(std::optional<double> value, double fallback) {
  return value && std::isfinite(*value) ? *value : fallback;
}

// The rotation within [0, 360).
double normalize_rotation(std::optional<double> value) {
  // std::fmod keeps the sign of its first argument, so a negative remainder needs one more turn:
  // 725 gives 5, and -90 stays -90 and then becomes 270.
  double rotation = std::fmod(finite_or(value, 0), 360.0);
  if (rotation < 0) rotation += 360.0;
  if (rotation >= 360.0 || rotation == 0) rotation = 0;  // also a "-0" and a tiny negative rounded up to 360
  return rotation;
}

// A LIKE pattern that matches `text` literally (with ESCAPE '\').
std::string like_literal(std::string_view text) {
  // Without the escapes an underscore in a code would match any character: "A_1" becomes "A\_1",
  // so its pattern does not pick up "AB1". Working byte by byte does not harm UTF-8, since the
  // three escaped characters are ASCII and never occur inside a longer sequence.
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The values exactly as INSERT and UPDATE bind them, so both ways of saving follow the same rules.
struct NormalizedLocation {
  std::optional<std::int64_t> parent_id;
  std::string kind;
  std::string name;
  std::string code;
  std::string color;
  std::int64_t capacity = 0;
  bool pickable = true;
  std::int64_t priority = 100;
  double x = 0, y = 0, width = 96, height = 96;
  std::string shape;
  double rotation = 0;
  std::optional<std::string> meta;
};

// Expects input that stock_location_input_refusal has let through: it does not check the kind, the
// name or the code again. Numbers out of range are moved to the nearest bound and missing ones get
// a default, without telling the caller.
NormalizedLocation normalize(const LocationInput& input) {
  NormalizedLocation out;
  out.parent_id = input.parent_id;
  out.kind = utf8_to_lower(utf8_trim(input.kind));
  out.name = std::string(utf8_trim(input.name));
  out.code = stock_normalize_code(input.code);
  // Only the leading "#" is tested; what follows it is stored as sent. A missing or empty colour,
  // or one without the "#", becomes the default.
  out.color = input.color && !input.color->empty() && input.color->front() == '#' ? *input.color
                                                                                  : std::string(kStockDefaultColor);
  out.capacity = input.capacity && *input.capacity > 0 ? *input.capacity : 0;
  out.pickable = input.pickable.value_or(true);
  out.priority = std::clamp<std::int64_t>(input.priority.value_or(100), 1, kStockLowestPickPriority);
  out.x = std::clamp(finite_or(input.x, 0), -100000.0, 100000.0);
  out.y = std::clamp(finite_or(input.y, 0), -100000.0, 100000.0);
  // The lower bound keeps a size positive: 0 or -20 is stored as 0.5, while a missing or
  // non-finite size becomes 96.
  out.width = std::clamp(finite_or(input.width, 96), 0.5, 100000.0);
  out.height = std::clamp(finite_or(input.height, 96), 0.5, 100000.0);
  std::string shape = input.shape ? utf8_to_lower(utf8_trim(*input.shape)) : std::string();
  out.shape = one_of(shape, kShapes) ? shape : std::string("rect");
  out.rotation = normalize_rotation(input.rotation);
  // A JSON null is treated like an absent meta and stays empty, so the text "null" is not stored.
  if (input.meta && !input.meta->is_null()) out.meta = input.meta->dump();
  return out;
}

// The parent of a location of the owner: a value (NULL as none) or none
// without the row; the failure when the read cannot run.
SqlResult<std::optional<std::optional<std::int64_t>>> parent_of(sqlite3* connection, std::string_view owner,
                                                                std::int64_t id) {
  auto statement =
      Statement::prepare_cached(connection, "SELECT parent_id FROM stock_locations WHERE id = ?1 AND owner = ?2");
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(id, owner); !bound) return sql_fail(std::move(bound).error());
  auto has_row = statement->step();
  if (!has_row) return sql_fail(std::move(has_row).error());
  // An empty outer optional means the owner has no such location, which callers must keep apart
  // from a found root, whose inner value is empty.
  if (!*has_row) return std::optional<std::optional<std::int64_t>>{};
  auto parent = row_get_opt_i64(statement->row(), 0);
  if (!parent) return sql_fail(std::move(parent).error());
  return std::optional<std::optional<std::int64_t>>{*parent};
}

// Whether `parent` is `id` or lies below it. The climb remembers where it
// has been, so stored links that already loop elsewhere end it too.
SqlResult<bool> parent_would_loop(sqlite3* connection, std::string_view owner, std::int64_t id, std::int64_t parent) {
  // With 3 inside 2 inside 1, putting 1 under 3 climbs 3, 2, 1 and meets the id, so it is a loop;
  // putting 3 under 1 climbs from 1 to no parent and is allowed. A location made its own parent is
  // caught on the first step.
  std::unordered_set<std::int64_t> visited;
  std::optional<std::int64_t> current = parent;
  while (current) {
    if (*current == id) return true;
    // A repeated location means the climb is caught in a loop that does not contain id, as id
    // would have been met on the way round.
    if (!visited.insert(*current).second) return false;
    auto above = parent_of(connection, owner, *current);
    if (!above) return sql_fail(std::move(above).error());
    // A parent id without a row ends the climb just as a root does.
    if (!*above) return false;
    current = **above;
  }
  return false;
}

// Moves the placements at `old_code` and at its numbered slots "OLD-n" (a
// slot code that is a location's own code names that location and stays) to
// the new code, merging into a row the product already has there. The
// products whose placements moved get their main location recomputed.
SqlStatus carry_placements(sqlite3* connection, std::string_view owner, const std::string& old_code,
                           const std::string& new_code, const std::string& now) {
  // A copy of a placement row. The rows are collected first and changed afterwards, so the deletes
  // and inserts below do not disturb the SELECT while it is still stepping.
  struct Moved {
    std::int64_t row_id;
    std::int64_t product_id;
    std::string code;
    std::int64_t qty;
  };
  std::vector<Moved> moved;
  {
    auto statement =
        Statement::prepare(connection,
                           "SELECT id, product_id, code, qty FROM stock_product_locations WHERE owner = ?1 "
                           "AND (UPPER(code) = ?2 OR UPPER(code) LIKE ?3 ESCAPE '\\')");
    if (!statement) return sql_fail(std::move(statement).error());
    // old_code must already be upper-cased, since it is compared with UPPER(code). The pattern
    // finds more than numbered slots: for "R1" it also returns "R1-B-2", which the loop below
    // sorts out.
    if (auto bound = statement->bind_all(owner, old_code, like_literal(old_code) + "-%"); !bound)
      return sql_fail(std::move(bound).error());
    while (true) {
      auto has_row = statement->step();
      if (!has_row) return sql_fail(std::move(has_row).error());
      if (!*has_row) break;
      Row row = statement->row();
      auto row_id = row_get_i64(row, 0);
      auto product_id = row_get_i64(row, 1);
      auto code = row_get_string(row, 2);
      auto qty = row_get_i64(row, 3);
      if (!row_id || !product_id || !code || !qty) continue;
      moved.push_back({*row_id, *product_id, std::move(*code), *qty});
    }
  }
  // A set, so a product with several moved placements is refreshed once.
  std::set<std::int64_t> products;
  for (const auto& placement : moved) {
    std::string upper = utf8_to_upper(placement.code);
    std::string carried;
    if (upper == old_code) {
      carried = new_code;
    } else {
      auto dash = split_numeric_suffix(upper);
      // The part before the number must be the old code itself. For old code "R1", "R1-3" passes,
      // while "R1-B-2" has "R1-B" in front and is left alone.
      if (!dash || upper.substr(0, *dash) != old_code) continue;
      // The caller has already updated the location row, so this count sees the codes as they
      // stand after the rename.
      auto own =
          db_query_i64(connection, "SELECT COUNT(*) FROM stock_locations WHERE owner = ?1 AND UPPER(code) = UPPER(?2)",
                       owner, placement.code);
      if (!own) return sql_fail(std::move(own).error());
      if (*own > 0) continue;
      // The suffix is kept with its dash: "R1-3" under the new code "R9" becomes "R9-3".
      carried = new_code + upper.substr(*dash);
    }
    // The old row goes before its quantity is added at the new code, so the units are not held
    // twice. Both statements rely on the caller's transaction: a stop between them would otherwise
    // lose the quantity.
    if (auto removed =
            db_execute_cached(connection, "DELETE FROM stock_product_locations WHERE id = ?1", placement.row_id);
        !removed)
      return sql_fail(std::move(removed).error());
    // Moving 4 units to a code where the product already has 6 leaves one row with 10. SQLite
    // accepts this conflict target only if a unique index covers owner, product_id and code.
    if (auto merged = db_execute_cached(connection,
                                        "INSERT INTO stock_product_locations (owner, product_id, code, qty, "
                                        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5) "
                                        "ON CONFLICT(owner, product_id, code) DO UPDATE SET "
                                        "qty = stock_product_locations.qty + excluded.qty, updated_at = ?5",
                                        owner, placement.product_id, carried, placement.qty, now);
        !merged)
      return sql_fail(std::move(merged).error());
    products.insert(placement.product_id);
  }
  // Refreshing waits until every row has moved, so the main location is worked out from the final
  // placements.
  for (std::int64_t product_id : products)
    if (auto refreshed = stock_product_refresh_location(connection, owner, product_id); !refreshed) return refreshed;
  return {};
}

// Turns a unique violation into a refusal that names the code, which the user can act on; other
// errors keep the database's message.
std::unexpected<StockFailure> write_failure(const SqliteError& error, const std::string& code) {
  if (error.is_unique_violation()) return stock_refuse(StockRefusal::code_taken(code));
  return std::unexpected(StockFailure(StepError::failed("Zapis lokalizacji: " + error.message)));
}

}  // namespace

std::optional<StockRefusal> stock_location_input_refusal(const LocationInput& input) {
  // The kind is trimmed and lower-cased exactly as normalize does it, so what passes here is what
  // gets stored: " Rack " is accepted as "rack".
  std::string kind = utf8_to_lower(utf8_trim(input.kind));
  if (!one_of(kind, kKinds)) return StockRefusal::of(StockRefusalKind::LocationKindUnknown);
  // Tested on the cleaned texts, so a name or code made only of blanks counts as missing.
  if (utf8_trim(input.name).empty() || stock_normalize_code(input.code).empty())
    return StockRefusal::of(StockRefusalKind::LocationNameCodeNeeded);
  if (kind == "warehouse" && input.parent_id) return StockRefusal::of(StockRefusalKind::WarehouseHasParent);
  // Measured as sent: a text over its bound is refused, never cut.
  if (auto checked = stock_text_check("Nazwa", input.name, kStockCodeBytes); !checked) return checked.error();
  if (auto checked = stock_text_check("Kod", input.code, kStockShortBytes); !checked) return checked.error();
  if (auto checked = stock_text_check("Kolor", input.color, kStockShortBytes); !checked) return checked.error();
  // Measured on the same dumped text that normalize stores, so the bound applies to the stored
  // size and not to the spacing of the request.
  if (input.meta && !input.meta->is_null() && input.meta->dump().size() > kStockMetaBytes)
    return StockRefusal::text_too_long("Dane kształtu", kStockMetaBytes);
  return std::nullopt;
}

StockResult<std::int64_t> stock_upsert_location_on(sqlite3* connection, std::string_view owner,
                                                   const LocationInput& input, WallTime now) {
  if (auto refusal = stock_location_input_refusal(input)) return stock_refuse(std::move(*refusal));
  if (input.parent_id) {
    // The look-up includes the owner, so a parent that belongs to another owner is answered as not
    // found.
    auto parent = parent_of(connection, owner, *input.parent_id);
    if (!parent || !*parent) return stock_refuse(StockRefusalKind::ParentNotFound);
    // Only an existing location can close a loop: a new one has no id yet, so nothing can lie
    // below it.
    if (input.id) {
      auto loops = parent_would_loop(connection, owner, *input.id, *input.parent_id);
      if (!loops) return step_fail("Zapis lokalizacji: " + loops.error().message);
      if (*loops) return stock_refuse(StockRefusalKind::ParentLoop);
    }
  }
  NormalizedLocation row = normalize(input);
  // Becomes created_at of a new location, or updated_at of the placements a rename moves; an
  // update leaves the location's own created_at alone.
  const std::string stamp = format_rfc3339_utc(now);
  if (!input.id) {
    auto inserted = db_execute_cached(
        connection,
        "INSERT INTO stock_locations (owner, parent_id, kind, name, code, color, capacity, pickable, priority, "
        "pos_x, pos_y, width, height, shape, rotation, meta, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)",
        owner, row.parent_id, row.kind, row.name, row.code, row.color, row.capacity, row.pickable, row.priority, row.x,
        row.y, row.width, row.height, row.shape, row.rotation, row.meta, stamp);
    if (!inserted) return write_failure(inserted.error(), row.code);
    // Read straight after the insert, because a further insert on this connection would replace
    // the value.
    return sqlite3_last_insert_rowid(connection);
  }
  // The rename and the placements it carries land together.
  auto transaction = Transaction::begin(connection);
  if (!transaction) return step_fail("Zapis lokalizacji: " + transaction.error().message);
  std::optional<std::string> old_code;
  {
    // The old code has to be read before the UPDATE overwrites it, as it is the only link to the
    // placements that must follow.
    auto statement =
        Statement::prepare_cached(connection, "SELECT code FROM stock_locations WHERE id = ?1 AND owner = ?2");
    if (!statement) return step_fail("Zapis lokalizacji: " + statement.error().message);
    if (auto bound = statement->bind_all(*input.id, owner); !bound)
      return step_fail("Zapis lokalizacji: " + bound.error().message);
    auto has_row = statement->step();
    if (!has_row) return step_fail("Zapis lokalizacji: " + has_row.error().message);
    if (*has_row) {
      auto code = row_get_string(statement->row(), 0);
      if (!code) return step_fail("Zapis lokalizacji: " + code.error().message);
      old_code = utf8_to_upper(*code);
    }
  }
  auto updated = db_execute_cached(
      connection,
      "UPDATE stock_locations SET parent_id = ?3, kind = ?4, name = ?5, code = ?6, color = ?7, capacity = ?8, "
      "pickable = ?9, priority = ?10, pos_x = ?11, pos_y = ?12, width = ?13, height = ?14, shape = ?15, "
      "rotation = ?16, meta = ?17 WHERE id = ?1 AND owner = ?2",
      *input.id, owner, row.parent_id, row.kind, row.name, row.code, row.color, row.capacity, row.pickable,
      row.priority, row.x, row.y, row.width, row.height, row.shape, row.rotation, row.meta);
  // A code already in use normally shows up here, before any placement has been touched.
  if (!updated) return write_failure(updated.error(), row.code);
  // The old code was upper-cased, so a stored "r1" saved again as "R1" is no rename and moves
  // nothing.
  if (old_code && *old_code != row.code) {
    if (auto carried = carry_placements(connection, owner, *old_code, row.code, stamp); !carried)
      return step_fail("Zapis lokalizacji: " + carried.error().message);
  }
  // Nothing is final until this point: the early returns above leave without committing, so the
  // new code is not kept without its placements.
  if (auto committed = transaction->commit(); !committed) return write_failure(committed.error(), row.code);
  return *input.id;
}

StockStatus stock_delete_location_on(sqlite3* connection, std::string_view owner, std::int64_t id) {
  std::string code;
  {
    auto statement =
        Statement::prepare_cached(connection, "SELECT code FROM stock_locations WHERE id = ?1 AND owner = ?2");
    // The code is needed for the goods check, so if it cannot be read the delete stops here, with
    // the same answer as for a location that does not exist.
    if (!statement || !statement->bind_all(id, owner)) return stock_refuse(StockRefusalKind::LocationNotFound);
    auto has_row = statement->step();
    if (!has_row || !*has_row) return stock_refuse(StockRefusalKind::LocationNotFound);
    auto stored = row_get_string(statement->row(), 0);
    if (!stored) return stock_refuse(StockRefusalKind::LocationNotFound);
    code = utf8_to_upper(*stored);
  }
  // Checks that cannot run refuse the delete: "none found" is only believed
  // when the statement said so.
  auto children = db_query_i64(connection,
                               "SELECT COUNT(*) FROM (SELECT 1 FROM stock_locations WHERE owner = ?1 "
                               "AND parent_id = ?2 LIMIT 1)",
                               owner, id);
  if (!children) return step_fail("Usuwanie lokalizacji: " + children.error().message);
  if (*children > 0) return stock_refuse(StockRefusalKind::HasChildren);
  // Only quantities above 0 of products that are not archived block the delete. The pattern takes
  // codes beginning with "R1-", numbered or not, so goods at "R1-B" also hold "R1". The inner
  // LIMIT 1 ends the search at the first hit, which makes the count 0 or 1.
  auto goods = db_query_i64(connection,
                            "SELECT COUNT(*) FROM (SELECT 1 FROM stock_product_locations l "
                            "JOIN stock_products p ON p.id = l.product_id AND p.owner = l.owner "
                            "WHERE l.owner = ?1 AND l.qty > 0 AND p.archived_at IS NULL "
                            "AND (UPPER(l.code) = ?2 OR UPPER(l.code) LIKE ?3 ESCAPE '\\') LIMIT 1)",
                            owner, code, like_literal(code) + "-%");
  if (!goods) return step_fail("Usuwanie lokalizacji: " + goods.error().message);
  if (*goods > 0) return stock_refuse(StockRefusalKind::HoldsGoods);
  // This statement removes the location row alone; placement rows with quantity 0 or of archived
  // products are not part of it.
  auto deleted = db_execute_cached(connection, "DELETE FROM stock_locations WHERE id = ?1 AND owner = ?2", id, owner);
  if (!deleted) return step_fail("Usuwanie lokalizacji: " + deleted.error().message);
  return {};
}

}  // namespace kx::stockcore
