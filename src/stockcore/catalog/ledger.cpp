// stockcore/catalog/ledger.cpp
#include "stockcore/catalog/ledger.h"

#include <array>

#include "db/statement.h"
#include "support/time.h"

namespace kx::stockcore {
namespace {

// The look-up steps of stock_product_match_offer that compare a column of an
// active product with one value.
constexpr std::string_view kMatchBySku =
    "SELECT id FROM stock_products WHERE owner = ?1 AND sku = ?2 AND archived_at IS NULL LIMIT 1";
// Archived products are left out, so a reused EAN leads to the product still in use. The EAN is
// compared byte for byte, unlike the scanned-code search, which ignores ASCII case.
constexpr std::string_view kMatchByEan =
    "SELECT id FROM stock_products WHERE owner = ?1 AND ean = ?2 AND archived_at IS NULL LIMIT 1";
// Binds one value, the offer id, and compares it with both columns. It serves sellers' offers that
// carry the SKU or EAN as their id and have no stored link.
constexpr std::string_view kMatchBySkuOrEan =
    "SELECT id FROM stock_products WHERE owner = ?1 AND (sku = ?2 OR ean = ?2) AND archived_at IS NULL LIMIT 1";
// Reads the link table alone, without a join to stock_products, which is why an archived product
// can still be the answer here. The account is not compared.
constexpr std::string_view kMatchByLink =
    "SELECT product_id FROM stock_product_offers WHERE owner = ?1 AND marketplace = ?2 AND offer_id = ?3 LIMIT 1";

// The first column of the first row as an integer; none without a row or on
// any failure.
template <class... Args>
std::optional<std::int64_t> first_id(sqlite3* connection, std::string_view sql, const Args&... values) {
  // Preparing, binding, stepping and reading can each fail, and all four failures collapse into
  // the same empty result as a missing row. The caller cannot tell them apart and simply moves on
  // to its next look-up.
  auto statement = Statement::prepare_cached(connection, sql);
  if (!statement) return std::nullopt;
  if (!statement->bind_all(values...)) return std::nullopt;
  auto has_row = statement->step();
  // The first test catches a failed step, the second a finished query without a row.
  if (!has_row || !*has_row) return std::nullopt;
  auto id = row_get_i64(statement->row(), 0);
  if (!id) return std::nullopt;
  return *id;
}

// Puts the command's Polish prefix before the database's own message, so that every failing step
// of one read answers in the same form.
std::unexpected<StepError> database_failure(std::string_view prefix, const SqliteError& error) {
  return step_fail(std::string(prefix) + error.message);
}

}  // namespace

std::expected<std::int64_t, StockRefusal> stock_qty_check(std::int64_t value, std::int64_t lowest,
                                                          std::int64_t highest) {
  // Both bounds are allowed values: with 1 and 10, the values 1 and 10 pass while 0 and 11 are
  // refused.
  if (value < lowest || value > highest)
    return std::unexpected(StockRefusal::out_of_range(StockRefusalKind::QtyOutOfRange, lowest, highest));
  return value;
}

std::expected<std::int64_t, StockRefusal> stock_qty_after(std::int64_t current, std::int64_t delta, std::int64_t lowest,
                                                          std::int64_t highest) {
  std::int64_t sum = 0;
  // The overflow test has to come first, because a wrapped sum could land inside the bounds and
  // pass. With current 2, delta -5 and lowest 0 the sum is -3 and is refused; under the default
  // bounds the same -3 is returned, since stock may be negative.
  if (__builtin_add_overflow(current, delta, &sum) || sum < lowest || sum > highest)
    return std::unexpected(StockRefusal::out_of_range(StockRefusalKind::ResultOutOfRange, lowest, highest));
  return sum;
}

StepResult<std::optional<std::int64_t>> stock_product_qty(sqlite3* connection, std::string_view owner,
                                                          std::int64_t product_id) {
  auto statement = Statement::prepare_cached(connection, "SELECT qty FROM stock_products WHERE id = ?1 AND owner = ?2");
  if (!statement) return step_fail(statement.error().message);
  if (auto bound = statement->bind_all(product_id, owner); !bound) return step_fail(bound.error().message);
  auto has_row = statement->step();
  if (!has_row) return step_fail(has_row.error().message);
  // A missing product is a successful read with an empty value, kept apart from a database failure
  // so that the caller can answer each differently.
  if (!*has_row) return std::optional<std::int64_t>();
  auto qty = row_get_i64(statement->row(), 0);
  if (!qty) return step_fail(qty.error().message);
  return std::optional<std::int64_t>(*qty);
}

StepResult<bool> stock_product_write_qty(sqlite3* connection, std::string_view owner, std::int64_t product_id,
                                         std::int64_t qty) {
  // Only the quantity changes here. The journal row and the placements are separate writes, so a
  // caller that wants them to agree makes them in one transaction.
  auto written = db_execute_cached(connection, "UPDATE stock_products SET qty = ?3 WHERE id = ?1 AND owner = ?2",
                                   product_id, owner, qty);
  if (!written) return step_fail(written.error().message);
  // The count of updated rows tells whether the id belongs to this owner; zero rows is a normal
  // answer, not a failure.
  return *written == 1;
}

StepResult<std::optional<StockProductHit>> stock_product_find_by_code(sqlite3* connection, std::string_view owner,
                                                                      std::string_view code) {
  constexpr std::string_view kPrefix = "Odczyt produktu: ";
  auto statement = Statement::prepare_cached(
      connection,
      "SELECT id, sku, name, qty FROM stock_products WHERE owner = ?1 AND archived_at IS NULL "
      "AND (UPPER(sku) = UPPER(?2) OR UPPER(COALESCE(ean, '')) = UPPER(?2)) LIMIT 1");
  if (!statement) return database_failure(kPrefix, statement.error());
  if (auto bound = statement->bind_all(owner, code); !bound) return database_failure(kPrefix, bound.error());
  auto has_row = statement->step();
  if (!has_row) return database_failure(kPrefix, has_row.error());
  if (!*has_row) return std::optional<StockProductHit>();
  // The row reads from the statement, so the columns are taken out before the statement goes away.
  Row row = statement->row();
  auto id = row_get_i64(row, 0);
  auto sku = row_get_string(row, 1);
  auto name = row_get_string(row, 2);
  auto qty = row_get_i64(row, 3);
  // A column of an unexpected type fails the search instead of producing a hit with a default
  // value, such as a quantity of 0 that nobody stored.
  if (!id) return database_failure(kPrefix, id.error());
  if (!sku) return database_failure(kPrefix, sku.error());
  if (!name) return database_failure(kPrefix, name.error());
  if (!qty) return database_failure(kPrefix, qty.error());
  return std::optional<StockProductHit>(StockProductHit{*id, std::move(*sku), std::move(*name), *qty});
}

std::optional<std::int64_t> stock_product_match_offer(sqlite3* connection, std::string_view owner,
                                                      std::string_view marketplace, std::optional<std::string_view> sku,
                                                      std::string_view offer_id, std::optional<std::string_view> ean) {
  // The steps run from the most to the least specific evidence. A missing or empty SKU skips its
  // step, as an empty text would otherwise match a product stored with an empty one.
  if (sku && !sku->empty())
    if (auto id = first_id(connection, kMatchBySku, owner, *sku)) return id;
  if (ean && !ean->empty())
    if (auto id = first_id(connection, kMatchByEan, owner, *ean)) return id;
  // Without this stop the last look-up would compare an empty id with the EAN column and could
  // pick a product whose EAN is stored as an empty text.
  if (offer_id.empty()) return std::nullopt;
  if (auto id = first_id(connection, kMatchByLink, owner, marketplace, offer_id)) return id;
  return first_id(connection, kMatchBySkuOrEan, owner, offer_id);
}

StepResult<std::int64_t> stock_fill_unit_values_from_orders(sqlite3* connection, std::string_view owner) {
  // The matching lines of product p: a line of an order of the owner with a
  // price, linked to p through the order's marketplace and the line's offer,
  // or whose offer id is p's SKU or EAN.
  constexpr std::string_view kMatchingLines =
      "FROM order_items i JOIN orders o ON o.id = i.order_db_id "
      "WHERE o.owner = ?1 AND i.price IS NOT NULL AND i.price NOT IN ('', '0', '0.00', '0,00') "
      "AND (i.external_offer_id = p.sku OR i.external_offer_id = p.ean OR EXISTS ("
      "SELECT 1 FROM stock_product_offers l WHERE l.owner = o.owner AND l.marketplace = o.marketplace "
      "AND l.offer_id = i.external_offer_id AND l.product_id = p.id))";
  // The same line condition is used twice: once to pick the price, once in EXISTS to limit which
  // products are touched. Without the second, a product with no matching line would be set to NULL
  // and counted as changed. For a product with lines priced "12.50" and then, at a later
  // bought_at, "11.00", the value becomes "11.00". The price is copied as text, so its decimal
  // separator stays as the order had it.
  const std::string sql = "UPDATE stock_products AS p SET unit_value = (SELECT i.price " + std::string(kMatchingLines) +
                          " ORDER BY i.bought_at DESC LIMIT 1) "
                          "WHERE p.owner = ?1 AND p.archived_at IS NULL "
                          "AND (p.unit_value IS NULL OR p.unit_value IN ('', '0', '0.00', '0,00')) "
                          "AND EXISTS (SELECT 1 " +
                          std::string(kMatchingLines) + ")";
  auto changed = db_execute(connection, sql, owner);
  if (!changed) return step_fail(changed.error().message);
  return static_cast<std::int64_t>(*changed);
}

StepStatus stock_history_insert(sqlite3* connection, std::string_view owner, std::int64_t product_id,
                                std::int64_t delta, std::string_view reason, std::optional<std::string_view> note,
                                std::optional<std::string_view> ref_id, WallTime now) {
  // The quantity in stock_products is not touched here. The time is stored as RFC 3339 UTC text,
  // which the product card compares as text with the start of its sales window.
  auto inserted =
      db_execute_cached(connection,
                        "INSERT INTO stock_history (owner, product_id, delta, reason, note, ref_id, created_at) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                        owner, product_id, delta, reason, note, ref_id, format_rfc3339_utc(now));
  if (!inserted) return step_fail(inserted.error().message);
  return {};
}

}  // namespace kx::stockcore
