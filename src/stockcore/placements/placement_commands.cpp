// stockcore/placements/placement_commands.cpp
#include "stockcore/placements/placement_commands.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/statement.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "stockcore/placements/placements.h"
#include "stockcore/placements/stock_reply.h"
#include "support/text_helpers.h"
#include "support/time.h"
#include "support/unicode.h"

namespace kx::stockcore {
namespace {

// Keeps track of where a product's units lie: sets the quantity at one place, moves units between
// places and lists what a location and those below it hold. Each command reads its arguments, then
// runs its `_on` function on the owner's connection, and that function also takes the time or code
// it needs as plain parameters. Broken rules come back as refusals and database errors as step
// failures, and reply_of turns either into the answer. Place codes are compared upper-cased
// throughout. Set and move end with the product's placement summary, read after the change.
constexpr std::string_view kProductReadFailure = "Odczyt produktu: ";
constexpr std::string_view kPlacementReadFailure = "Odczyt miejsca: ";
constexpr std::string_view kPlacementWriteFailure = "Zapis miejsca: ";

// The upper-cased codes of the location whose code is `key` and of all its
// descendants; `key` alone when no location has it. A read that fails is
// the failure ("prepare contents: {}", "query contents: {}"), not a smaller
// set. The walk remembers where it has been, so parent links that loop end
// it.
StepResult<std::unordered_set<std::string>> contents_code_set(sqlite3* connection, std::string_view owner,
                                                              const std::string& key) {
  // The key goes in first, so placements under a code that no location has are still found.
  std::unordered_set<std::string> codes{key};
  // The owner's whole tree is read in one statement and walked in memory, which avoids a query per
  // level.
  auto statement =
      Statement::prepare_cached(connection, "SELECT id, parent_id, code FROM stock_locations WHERE owner = ?1");
  if (!statement) return step_fail("prepare contents: " + statement.error().message);
  if (auto bound = statement->bind_all(owner); !bound) return step_fail("prepare contents: " + bound.error().message);
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> children;
  std::unordered_map<std::int64_t, std::string> code_of;
  // More than one location can match, for instance codes that differ just in letter case; the walk
  // starts from each of them.
  std::vector<std::int64_t> roots;
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return step_fail("query contents: " + has_row.error().message);
    if (!*has_row) break;
    Row row = statement->row();
    auto id = row_get_i64(row, 0);
    auto parent = row_get_opt_i64(row, 1);
    auto code = row_get_string(row, 2);
    // `parent` is false here when the column could not be read. A NULL parent is a valid top-level
    // location and passes.
    if (!id || !parent || !code) continue;
    std::string upper = utf8_to_upper(*code);
    // Compared before the next line moves the string away.
    if (upper == key) roots.push_back(*id);
    code_of.emplace(*id, std::move(upper));
    if (*parent) children[**parent].push_back(*id);
  }
  std::unordered_set<std::int64_t> visited;
  // The stack is filled backwards so that locations are taken off it in the order they were read.
  // It also keeps deep trees off the call stack.
  std::vector<std::int64_t> pending(roots.rbegin(), roots.rend());
  while (!pending.empty()) {
    std::int64_t id = pending.back();
    pending.pop_back();
    // With location 1 under 2 and 2 under 1, starting at 1 pushes 2, and 2 finds 1 already
    // visited, so the walk ends with both codes.
    if (!visited.insert(id).second) continue;
    if (auto code = code_of.find(id); code != code_of.end()) codes.insert(code->second);
    if (auto below = children.find(id); below != children.end())
      for (auto child = below->second.rbegin(); child != below->second.rend(); ++child)
        if (!visited.contains(*child)) pending.push_back(*child);
  }
  return codes;
}

// Takes `qty` off the source placement (its code compared upper-cased, as
// it was read); fails unless exactly that row gave the units up.
SqlStatus take_from_source(sqlite3* connection, std::string_view owner, std::int64_t product_id,
                           const std::string& source, std::int64_t qty, WallTime now) {
  // The condition `qty >= ?4` tests the stock again in the write itself, so the quantity cannot
  // drop below zero even if it changed since the caller read it.
  auto taken = db_execute_cached(connection,
                                 "UPDATE stock_product_locations SET qty = qty - ?4, updated_at = ?5 "
                                 "WHERE owner = ?1 AND product_id = ?2 AND UPPER(code) = ?3 AND qty >= ?4",
                                 owner, product_id, source, qty, format_rfc3339_utc(now));
  if (!taken) return sql_fail(std::move(taken).error());
  // No changed row means that the place no longer holds enough, and more than one means that
  // several rows match the upper-cased code. Both are failures, and the caller's transaction
  // undoes the update.
  if (*taken != 1) return sql_fail(SqliteError{SqliteError::Kind::NoRow, SQLITE_DONE, "the source placement changed"});
  // Moving 5 of 5 units leaves a row with 0, which is removed here; moving 5 of 8 leaves 3 and the
  // row stays.
  auto emptied = db_execute_cached(connection,
                                   "DELETE FROM stock_product_locations WHERE owner = ?1 AND product_id = ?2 "
                                   "AND UPPER(code) = ?3 AND qty <= 0",
                                   owner, product_id, source);
  if (!emptied) return sql_fail(std::move(emptied).error());
  return {};
}

CommandReply reply_of(const StockResult<nlohmann::json>& result) {
  return stock_reply(result, [](const nlohmann::json& value) { return json_reply(value); });
}

}  // namespace

// Sets the quantity at the place to `qty` rather than adding to it. What matters is the room left
// beside the other places: with 10 on hand and 7 elsewhere, 3 is accepted, while 4 is refused with
// 3 reported as free.
StockResult<nlohmann::json> stock_set_placement_on(sqlite3* connection, std::string_view owner, std::int64_t product_id,
                                                   std::string_view code, std::int64_t qty, WallTime now) {
  auto target = stock_placement_target_code(connection, owner, utf8_trim(code));
  if (!target) return stock_refuse(StockRefusalKind::NoSuchPlace);
  std::int64_t on_hand = 0;
  std::int64_t elsewhere = 0;
  {
    // One statement reads the stock and the units placed elsewhere, so both belong to the same
    // moment. The target's own units are left out of the sum because they are about to be
    // replaced, and COALESCE turns the NULL sum of no rows into 0.
    auto statement = Statement::prepare_cached(
        connection,
        "SELECT p.qty, COALESCE((SELECT SUM(l.qty) FROM stock_product_locations l WHERE l.owner = p.owner "
        "AND l.product_id = p.id AND UPPER(l.code) <> UPPER(?3)), 0) "
        "FROM stock_products p WHERE p.id = ?1 AND p.owner = ?2");
    // A statement that fails is told as such, never as a missing product.
    if (!statement) return step_fail(std::string(kProductReadFailure) + statement.error().message);
    if (auto bound = statement->bind_all(product_id, owner, *target); !bound)
      return step_fail(std::string(kProductReadFailure) + bound.error().message);
    auto has_row = statement->step();
    if (!has_row) return step_fail(std::string(kProductReadFailure) + has_row.error().message);
    // No row means that the id does not exist or belongs to another owner; the caller is told the
    // same in both cases.
    if (!*has_row) return stock_refuse(StockRefusalKind::ProductNotFound);
    auto stored = row_get_i64(statement->row(), 0);
    auto placed = row_get_i64(statement->row(), 1);
    if (!stored) return step_fail(std::string(kProductReadFailure) + stored.error().message);
    if (!placed) return step_fail(std::string(kProductReadFailure) + placed.error().message);
    // A negative stock leaves nothing to place, so it counts as 0.
    on_hand = std::max<std::int64_t>(*stored, 0);
    elsewhere = *placed;
  }
  // A negative request is read as 0 and not refused, unlike in a move.
  std::int64_t wanted = std::max<std::int64_t>(qty, 0);
  // on hand >= elsewhere + wanted, written so that no sum overflows.
  if (elsewhere <= on_hand && wanted <= on_hand - elsewhere) {
    if (auto written = stock_placement_set_qty(connection, owner, product_id, *target, wanted, now); !written)
      return step_fail(std::string(kPlacementWriteFailure) + written.error().message);
    return stock_placement_summary(connection, owner, product_id);
  }
  // When more units are placed elsewhere than are on hand, the free amount is reported as 0 and
  // not as a negative number.
  std::int64_t free = elsewhere <= on_hand ? on_hand - elsewhere : 0;
  return stock_refuse(StockRefusal::not_enough_free(free));
}

StockResult<nlohmann::json> stock_move_placement_on(sqlite3* connection, std::string_view owner,
                                                    std::int64_t product_id, std::string_view from_code,
                                                    std::string_view to_code, std::int64_t qty, WallTime now) {
  // Needed here although the command checks it too, because this function can be called directly.
  // With -2, the stock comparison below would pass and the update would add units to the source.
  if (qty < 1) return stock_refuse(StockRefusalKind::QtyNotPositive);
  auto target = stock_placement_target_code(connection, owner, utf8_trim(to_code));
  if (!target) return stock_refuse(StockRefusalKind::NoSuchPlace);
  // The source is normalised and looked up among the placements, with no check that a location has
  // this code. Units can thus be moved out of a place that the target check would not accept.
  std::string source = stock_normalize_code(from_code);
  std::int64_t at_source = 0;
  {
    auto statement = Statement::prepare_cached(
        connection,
        "SELECT qty FROM stock_product_locations WHERE owner = ?1 AND product_id = ?2 AND UPPER(code) = ?3 "
        "LIMIT 1");
    // No placement there is 0 units; a statement that fails is told as such.
    if (!statement) return step_fail(std::string(kPlacementReadFailure) + statement.error().message);
    if (auto bound = statement->bind_all(owner, product_id, source); !bound)
      return step_fail(std::string(kPlacementReadFailure) + bound.error().message);
    auto has_row = statement->step();
    if (!has_row) return step_fail(std::string(kPlacementReadFailure) + has_row.error().message);
    if (*has_row) {
      auto stored = row_get_i64(statement->row(), 0);
      if (!stored) return step_fail(std::string(kPlacementReadFailure) + stored.error().message);
      at_source = *stored;
    }
  }
  // The refusal carries what is really there: asking for 5 where 2 lie reports 2. An absent
  // placement reports 0.
  if (at_source < qty) return stock_refuse(StockRefusal::too_few_at_source(source, at_source));
  // Moving to the same place changes nothing, so it skips the transaction and goes straight to the
  // summary. The stock check above still applies to it.
  if (!ascii_iequals(*target, source)) {
    // Both halves land together or not at all: a source that cannot give the
    // units up must not leave them added at the target.
    auto transaction = Transaction::begin(connection);
    if (!transaction) return step_fail("Przenoszenie towaru: " + transaction.error().message);
    // Taken before added, so that a source that changed in the meantime stops the move before the
    // target is written.
    if (auto taken = take_from_source(connection, owner, product_id, source, qty, now); !taken)
      return step_fail("Przenoszenie towaru: " + taken.error().message);
    if (auto added = stock_placement_add(connection, owner, product_id, *target, qty, now); !added)
      return step_fail("Przenoszenie towaru: " + added.error().message);
    if (auto committed = transaction->commit(); !committed)
      return step_fail("Przenoszenie towaru: " + committed.error().message);
  }
  return stock_placement_summary(connection, owner, product_id);
}

// Gathers the location's codes first, then keeps the placements whose code belongs to them. A
// blank code is not an error: it gives an empty list with 0 products and 0 units.
StepResult<nlohmann::json> stock_location_contents_on(sqlite3* connection, std::string_view owner,
                                                      std::string_view code) {
  std::string key = stock_normalize_code(code);
  // Rows are held as plain fields until they are sorted, and become JSON afterwards. The optional
  // image separates a NULL from an empty text.
  struct Kept {
    std::int64_t product_id;
    std::string sku, name;
    std::optional<std::string> image_url;
    std::string code;
    std::int64_t qty;
  };
  std::vector<Kept> kept;
  if (!key.empty()) {
    auto found = contents_code_set(connection, owner, key);
    if (!found) return step_fail(std::move(found).error());
    // Refers into `found`, which therefore has to live until the loop below is done.
    const std::unordered_set<std::string>& codes = *found;
    // The placements are read in table order and only the kept rows sorted:
    // the order is the same as sorting them all in the statement.
    auto statement = Statement::prepare_cached(
        connection,
        "SELECT l.product_id, p.sku, p.name, p.image_url, l.code, l.qty FROM stock_product_locations l "
        "CROSS JOIN stock_products p ON p.id = l.product_id AND p.owner = l.owner "
        "WHERE l.owner = ?1 AND l.qty > 0 AND p.archived_at IS NULL");
    if (!statement) return step_fail("prepare contents: " + statement.error().message);
    if (auto bound = statement->bind_all(owner); !bound) return step_fail("prepare contents: " + bound.error().message);
    std::string upper;
    while (true) {
      auto has_row = statement->step();
      if (!has_row) return step_fail("query contents: " + has_row.error().message);
      if (!*has_row) break;
      Row row = statement->row();
      auto stored_code = row_get_string(row, 4);
      if (!stored_code) continue;
      upper = utf8_to_upper(*stored_code);
      // The code is tested before the other columns are read, so rows outside the location cost no
      // further string copies.
      bool in_set = codes.contains(upper);
      if (!in_set) {
        // A code with a numeric suffix belongs to the place before the dash: a placement at R1-3
        // is kept when R1 is in the set, even if no location is called R1-3.
        if (auto dash = split_numeric_suffix(upper)) in_set = codes.contains(upper.substr(0, *dash));
      }
      if (!in_set) continue;
      auto product_id = row_get_i64(row, 0);
      auto sku = row_get_string(row, 1);
      auto name = row_get_string(row, 2);
      auto image = row_get_opt_string(row, 3);
      auto qty = row_get_i64(row, 5);
      // Here too, a false `image` is a failed read; a product without an image is kept.
      if (!product_id || !sku || !name || !image || !qty) continue;
      kept.push_back(
          {*product_id, std::move(*sku), std::move(*name), std::move(*image), std::move(*stored_code), *qty});
    }
  }
  // Largest quantity first, then the product name in byte order.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    // So 5 units of "Z" come before 3 of "A", and with equal quantities "A" comes before "Z". Rows
    // equal in both keep the order they were read in, as the sort is stable.
    if (a.qty != b.qty) return a.qty > b.qty;
    return a.name < b.name;
  });
  nlohmann::json rows = nlohmann::json::array();
  std::int64_t units = 0;
  for (auto& row : kept) {
    units += row.qty;
    // The texts are moved out, so `kept` must not be used after this loop.
    rows.push_back({{"productId", row.product_id},
                    {"sku", std::move(row.sku)},
                    {"name", std::move(row.name)},
                    {"imageUrl", row.image_url ? nlohmann::json(std::move(*row.image_url)) : nlohmann::json(nullptr)},
                    {"code", std::move(row.code)},
                    {"qty", row.qty}});
  }
  // Counts rows, taken before they are moved into the reply. A product lying in two of the places
  // gives two rows and counts as 2.
  std::int64_t products = static_cast<std::int64_t>(rows.size());
  return nlohmann::json{{"products", products}, {"units", units}, {"rows", std::move(rows)}};
}

void register_stock_placement_commands(Router& router) {
  router.quick("stock_set_placement", [](AppContext& context, const CommandArgs& args) {
    auto product_id = ARG(args.integer("productId"));
    auto code = ARG(args.text("code"));
    auto qty = ARG(args.integer("qty"));
    return reply_of(with_owner_connection(
        context, "stock.placement.set.database_lock",
        [&](sqlite3* connection, const std::string& owner) -> StockResult<nlohmann::json> {
          // The time is taken inside the callback, once the connection is held, so waiting for the
          // lock does not make the stamp older than the write.
          return stock_set_placement_on(connection, owner, product_id, code, qty, context.clock().now_utc());
        }));
  });
  router.quick("stock_move_placement", [](AppContext& context, const CommandArgs& args) {
    auto product_id = ARG(args.integer("productId"));
    auto from_code = ARG(args.text("fromCode"));
    auto to_code = ARG(args.text("toCode"));
    auto qty = ARG(args.integer("qty"));
    // Refused before the connection is requested, so a pointless move does not wait for the
    // database lock.
    if (qty < 1) return stock_failure_reply(StockRefusal::of(StockRefusalKind::QtyNotPositive));
    return reply_of(
        with_owner_connection(context, "stock.placement.move.database_lock",
                              [&](sqlite3* connection, const std::string& owner) -> StockResult<nlohmann::json> {
                                return stock_move_placement_on(connection, owner, product_id, from_code, to_code, qty,
                                                               context.clock().now_utc());
                              }));
  });
  router.quick("stock_location_contents", [](AppContext& context, const CommandArgs& args) {
    auto code = ARG(args.text("code"));
    return reply_of(
        with_owner_connection(context, "stock.placement.contents.database_lock",
                              [&](sqlite3* connection, const std::string& owner) -> StockResult<nlohmann::json> {
                                return stock_location_contents_on(connection, owner, code);
                              }));
  });
}

}  // namespace kx::stockcore
