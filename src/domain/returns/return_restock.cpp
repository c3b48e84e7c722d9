// domain/returns/return_restock.cpp
#include "domain/returns/return_restock.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "db/statement.h"
#include "stockcore/catalog/ledger.h"

namespace kx::returns {

namespace {

// Works out which stock products a return puts back and how many of each, without writing
// anything. The case's lines are read first, then each is matched to a product and added to that
// product's running total; a second pass checks each total against the quantity already in stock.
// The first refusal or database error ends the work, so a caller gets a whole plan or none. The
// matches and the stock quantities read later must describe the same state, which is why the
// caller's lock has to cover the entire call.
struct Line {
  std::optional<std::string> order_item_id;
  std::optional<std::string> sku;
  std::string name;
  std::int64_t quantity = 0;
};

// Copies all the lines out before any matching starts, so this statement is finished with by the
// time the product queries run on the same connection.
Result<std::vector<Line>> lines_read(sqlite3* connection, std::int64_t return_id) {
  auto statement = TRY(db_result(Statement::prepare_cached(connection,
                                                           "SELECT order_item_id, sku, name, quantity FROM "
                                                           "customer_return_items WHERE return_id=?1 ORDER BY id"),
                                 "return.restock.prepare_items"));
  TRY_STATUS(db_result(statement.bind_all(return_id), "return.restock.query_items"));
  std::vector<Line> lines;
  while (TRY(db_result(statement.step(), "return.restock.query_items"))) {
    const Row row = statement.row();
    Line line;
    line.order_item_id = TRY(db_result(row_get_opt_string(row, 0), "return.restock.read_items"));
    line.sku = TRY(db_result(row_get_opt_string(row, 1), "return.restock.read_items"));
    line.name = TRY(db_result(row_get_string(row, 2), "return.restock.read_items"));
    line.quantity = TRY(db_result(row_get_i64(row, 3), "return.restock.read_items"));
    lines.push_back(std::move(line));
  }
  return lines;
}

// A quantity the stock register does not take: the line's own, the sum of
// a product's lines, or the product's quantity after the restock. The
// seller is told by the notice; the detail names the line or product.
AppError quantity_out_of_range(std::string detail) {
  AppError error = AppError::return_case("return.restock.quantity_out_of_range", std::move(detail));
  error.notice = std::string(kRestockQuantityOutOfRange);
  return error;
}

}  // namespace

Result<std::vector<RestockEntry>> return_restock_plan(sqlite3* connection, std::string_view owner,
                                                      std::int64_t return_id, std::string_view source_platform) {
  std::int64_t receipts = TRY(db_result(
      db_query_i64(connection, "SELECT EXISTS(SELECT 1 FROM return_stock_receipts WHERE return_id=?1)", return_id),
      "return.restock.lookup_receipt"));
  // An empty plan is a success here, and looks the same to the caller as the plan of a case
  // without lines.
  if (receipts != 0) return std::vector<RestockEntry>{};
  std::vector<Line> lines = TRY(lines_read(connection, return_id));
  // The map merges lines of one product and keeps the ids ascending: lines of 2 and 3 for product
  // 7 end as the single entry 7 with 5.
  std::map<std::int64_t, std::int64_t> totals;
  for (const Line& line : lines) {
    std::optional<std::string_view> sku;
    // An empty SKU is passed as absent, while a missing order item id below becomes an empty text.
    // Both views point into `line`, which outlives the match.
    if (line.sku && !line.sku->empty()) sku = *line.sku;
    std::string_view offer_id = line.order_item_id ? std::string_view(*line.order_item_id) : std::string_view();
    auto product =
        stockcore::stock_product_match_offer(connection, owner, source_platform, sku, offer_id, std::nullopt);
    if (!product)
      return fail(AppError::return_case("return.restock.product_not_mapped",
                                        "returned product is not mapped in warehouse: " + line.name));
    if (auto checked = stockcore::stock_qty_check(line.quantity); !checked)
      return fail(quantity_out_of_range(line.name + ": " + stockcore::stock_refusal_text(checked.error())));
    // operator[] inserts 0 for a product seen for the first time, so its first line is added to
    // nothing. The sum goes through the register's check at each step, not only at the end.
    auto total = stockcore::stock_qty_after(totals[*product], line.quantity);
    if (!total) return fail(quantity_out_of_range(line.name + ": " + stockcore::stock_refusal_text(total.error())));
    totals[*product] = *total;
  }
  std::vector<RestockEntry> plan;
  plan.reserve(totals.size());
  for (const auto& [product_id, quantity] : totals) {
    // Two layers come back: the outer one fails when the read fails, the inner one is empty when
    // there is no such product. Hence the double dereference below.
    auto stored = stockcore::stock_product_qty(connection, owner, product_id);
    if (!stored) return fail(AppError::database("return.restock.read_product", stored.error().text));
    // The product was just matched under the same lock: gone means the
    // read went wrong.
    if (!*stored)
      return fail(AppError::database("return.restock.read_product", "product " + std::to_string(product_id)));
    // The quantity after the restock is only checked, not kept: with 10 in stock and 3 returned,
    // 13 is tested and the entry carries 3.
    if (auto after = stockcore::stock_qty_after(**stored, quantity); !after)
      return fail(quantity_out_of_range("product " + std::to_string(product_id) + ": " +
                                        stockcore::stock_refusal_text(after.error())));
    plan.push_back(RestockEntry{product_id, quantity});
  }
  return plan;
}

}  // namespace kx::returns
