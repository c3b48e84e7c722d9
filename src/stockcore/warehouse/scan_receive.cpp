// stockcore/warehouse/scan_receive.cpp
#include "stockcore/warehouse/scan_receive.h"

#include "db/statement.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "stockcore/catalog/ledger.h"
#include "stockcore/placements/placements.h"
#include "stockcore/placements/stock_reply.h"
#include "support/json/reply_writer.h"
#include "support/unicode.h"

namespace kx::stockcore {
namespace {

// Books a scan in two stages, lookups first and writes second, and turns the outcome into a JSON
// reply. The command handler reads the arguments and tests the quantity before it asks for the
// owner's connection. stock_scan_receive then resolves the place, resolves the product and works
// out the new quantity, and only then opens the transaction, so these refusals come before any
// write. The result struct carries the place code as stored rather than as scanned, and reply_json
// fixes the key names under which it is sent.
std::string reply_json(const ScanReceiveReply& reply) {
  json::ReplyWriter out;
  out.begin_object();
  json::json_entry_i64(out, "productId", reply.product_id);
  json::json_map_entry_str(out, "sku", reply.sku);
  json::json_map_entry_str(out, "name", reply.name);
  json::json_map_entry_str(out, "location", reply.location);
  json::json_entry_i64(out, "qty", reply.qty);
  json::json_entry_i64(out, "added", reply.added);
  out.end_object();
  return out.take();
}

}  // namespace

StockResult<ScanReceiveReply> stock_scan_receive(sqlite3* connection, std::string_view owner,
                                                 std::string_view product_code, std::string_view location_code,
                                                 std::int64_t qty, WallTime now) {
  // Tested ahead of the range check, which would otherwise answer a negative number with its own
  // refusal.
  if (qty < 0) return stock_refuse(StockRefusalKind::QtyNegative);
  TRY(stock_qty_check(qty, 0, kStockQtyLimit));
  std::string code(utf8_trim(product_code));
  // Upper-cased here as well as in the query because SQLite's built-in UPPER folds ASCII letters
  // only, while a code may hold letters such as "ł". The product code is only trimmed; its case is
  // left to the product lookup.
  std::string place_code = utf8_to_upper(utf8_trim(location_code));
  // Runs after trimming, so a code made of spaces counts as missing.
  if (code.empty() || place_code.empty()) return stock_refuse(StockRefusalKind::ScanIncomplete);

  // Only a location's own code: no shelf slots, no shape or zone rules.
  auto place = Statement::prepare_cached(
      connection, "SELECT code, pickable FROM stock_locations WHERE owner = ?1 AND UPPER(code) = UPPER(?2) LIMIT 1");
  if (!place) return step_fail("Odczyt miejsca: " + place.error().message);
  if (auto bound = place->bind_all(owner, place_code); !bound)
    return step_fail("Odczyt miejsca: " + bound.error().message);
  auto has_place = place->step();
  if (!has_place) return step_fail("Odczyt miejsca: " + has_place.error().message);
  if (!*has_place) return stock_refuse(StockRefusalKind::NoPlaceWithCode);
  auto stored_code = row_get_string(place->row(), 0);
  auto pickable = row_get_i64(place->row(), 1);
  if (!stored_code) return step_fail("Odczyt miejsca: " + stored_code.error().message);
  if (!pickable) return step_fail("Odczyt miejsca: " + pickable.error().message);
  // Both columns are read before this point, since a reset statement has no current row. The reset
  // also ends the SELECT, so it is not still open on the connection when the writes start.
  place->reset();
  if (*pickable == 0) return stock_refuse(StockRefusalKind::PlaceNotPickable);

  // Looked up after the place, so when both codes are wrong the place is the one reported.
  auto found = TRY(stock_product_find_by_code(connection, owner, code));
  if (!found) return stock_refuse(StockRefusalKind::ProductNotFoundByCode);
  const StockProductHit& product = *found;

  // The receipt, its journal row and its placement land together: a failure
  // reported here leaves nothing written.
  constexpr std::string_view kReceiptFailure = "Przyjęcie produktu: ";
  const std::int64_t after = TRY(stock_qty_after(product.qty, qty));
  auto transaction = Transaction::begin(connection);
  if (!transaction) return step_fail(std::string(kReceiptFailure) + transaction.error().message);
  // Writes the finished total, not an increment. A false result means no product took the
  // quantity, and the scan is refused as if the lookup had missed.
  auto written = stock_product_write_qty(connection, owner, product.id, after);
  if (!written) return step_fail(std::string(kReceiptFailure) + written.error().text);
  if (!*written) return stock_refuse(StockRefusalKind::ProductNotFoundByCode);

  // Example: 7 on hand and 5 scanned at "H1-R01" gives a total of 12, a journal row of 5 and 5
  // more units at that place, with other placements left alone.
  if (qty >= 1) {
    if (auto journal = stock_history_insert(connection, owner, product.id, qty, kReasonReceipt,
                                            "skan → " + *stored_code, std::nullopt, now);
        !journal)
      return step_fail(std::string(kHistoryWriteFailure) + journal.error().text);
    if (auto added = stock_placement_add(connection, owner, product.id, *stored_code, qty, now); !added)
      return step_fail(std::string(kReceiptFailure) + added.error().message);
  } else {
    // A scan without units: what is on hand is placed at the scanned place
    // alone.
    auto cleared = db_execute(connection, "DELETE FROM stock_product_locations WHERE owner = ?1 AND product_id = ?2",
                              owner, product.id);
    if (!cleared) return step_fail(std::string(kReceiptFailure) + cleared.error().message);
    // With 7 on hand the product ends with one placement of 7 here. With nothing on hand no
    // placement is written, and only the product's own location is refreshed after the delete.
    auto placed = after > 0 ? stock_placement_set_qty(connection, owner, product.id, *stored_code, after, now)
                            : stock_product_refresh_location(connection, owner, product.id);
    if (!placed) return step_fail(std::string(kReceiptFailure) + placed.error().message);
  }
  if (auto committed = transaction->commit(); !committed)
    return step_fail(std::string(kReceiptFailure) + committed.error().message);
  // Filled by position: the total comes before the added units. Both are 64-bit integers, so
  // swapping them would still compile.
  return ScanReceiveReply{product.id, product.sku, product.name, *stored_code, after, qty};
}

void register_stock_scan_commands(Router& router) {
  router.quick("stock_scan_receive", [](AppContext& context, const CommandArgs& args) {
    std::string product_code = ARG(args.text("productCode"));
    std::string location_code = ARG(args.text("locationCode"));
    std::int64_t qty = ARG(args.integer("qty"));
    // Repeats the checks of stock_scan_receive so that a bad quantity is answered before the owner
    // lookup; the function keeps its own for direct callers.
    if (qty < 0) return stock_failure_reply(StockRefusal::of(StockRefusalKind::QtyNegative));
    if (auto checked = stock_qty_check(qty, 0, kStockQtyLimit); !checked) return stock_failure_reply(checked.error());
    // The codes are checked after the owner, on the held connection.
    auto reply = with_owner_connection(
        context, "stock.scan_receive.database_lock",
        [&](sqlite3* connection, const std::string& owner) -> StockResult<ScanReceiveReply> {
          return stock_scan_receive(connection, owner, product_code, location_code, qty, context.clock().now_utc());
        });
    return stock_reply(reply, [](const ScanReceiveReply& done) { return CommandReply::success(reply_json(done)); });
  });
}

}  // namespace kx::stockcore
