// domain/orders/return_item_refs.cpp
//
// See return_item_refs.h.

#include "domain/orders/return_item_refs.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "db/row.h"
#include "db/statement.h"
#include "support/unicode.h"

namespace kx::orders {

// Unreadable text yields 0 rather than an error, so a caller cannot tell a bad price from a real
// zero. Since each comma becomes a dot, "12,50" gives 12.5, but "1.234,50" turns into "1.234.50"
// and gives 0.
double return_item_price(std::string text) {
  std::replace(text.begin(), text.end(), ',', '.');
  std::string_view number = text;
  // from_chars takes a leading minus but rejects a plus, so one plus is dropped first.
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return 0;
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The number must use up the whole text: "12 PLN" stops after "12" and counts as 0, as does a
  // value out of double's range.
  if (error != std::errc() || end != number.data() + number.size()) return 0;
  return value;
}

// Any failed step discards the items gathered so far and reports its stage; an order with no rows
// gives an empty list.
std::expected<std::vector<ReturnOrderItemRef>, ReturnItemsFailure> return_order_item_refs_load(
    sqlite3* connection, std::int64_t order_db_id) {
  auto statement = Statement::prepare_cached(connection,
                                             "SELECT COALESCE(external_offer_id, ''), COALESCE(product_name, ''),\n"
                                             "COALESCE(quantity, 1), COALESCE(price, '0')\n"
                                             "FROM order_items WHERE order_db_id=?1 ORDER BY id");
  if (!statement) return std::unexpected(ReturnItemsFailure{ReturnItemsStage::Prepare, std::move(statement).error()});
  if (auto bound = statement->bind_all(order_db_id); !bound)
    return std::unexpected(ReturnItemsFailure{ReturnItemsStage::Query, std::move(bound).error()});
  std::vector<ReturnOrderItemRef> items;
  auto read_failure = [](SqliteError error) {
    return std::unexpected(ReturnItemsFailure{ReturnItemsStage::Read, std::move(error)});
  };
  while (true) {
    auto more = statement->step();
    if (!more) return read_failure(std::move(more).error());
    if (!*more) break;
    const Row row = statement->row();
    auto price = row_get_string(row, 3);
    if (!price) return read_failure(std::move(price).error());
    auto offer_id = row_get_string(row, 0);
    if (!offer_id) return read_failure(std::move(offer_id).error());
    auto name = row_get_string(row, 1);
    if (!name) return read_failure(std::move(name).error());
    auto quantity = row_get_i64(row, 2);
    if (!quantity) return read_failure(std::move(quantity).error());
    // Rows with a blank name are left out, but only after all four columns were read, so a read
    // failure there still fails the load.
    if (utf8_trim(*name).empty()) continue;
    // Quantities below 1 are raised to 1, so 0 and -3 both become 1.
    items.push_back(
        {std::move(*offer_id), std::move(*name), *quantity >= 2 ? *quantity : 1, return_item_price(std::move(*price))});
  }
  return items;
}

}  // namespace kx::orders
