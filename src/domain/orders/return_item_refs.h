// domain/orders/return_item_refs.h
//
// The stored lines of one order as a customer return takes them over: offer
// id, name, quantity and unit price, in the order of the lines. Lines with a
// blank name are left out. The caller holds the Database lock.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "db/sqlite_error.h"

struct sqlite3;

namespace kx::orders {

struct ReturnOrderItemRef {
  std::string external_offer_id;  // "" when NULL
  std::string product_name;       // as stored, never blank
  std::int64_t quantity = 1;      // at least 1
  double price = 0;               // the stored text with "," read as "."; 0 when no number
  bool operator==(const ReturnOrderItemRef&) const = default;
};

// Where reading the lines failed.
enum class ReturnItemsStage : std::uint8_t { Prepare, Query, Read };
struct ReturnItemsFailure {
  ReturnItemsStage stage = ReturnItemsStage::Read;
  SqliteError error;
};

[[nodiscard]] std::expected<std::vector<ReturnOrderItemRef>, ReturnItemsFailure> return_order_item_refs_load(
    sqlite3* connection, std::int64_t order_db_id);

// The price text of a line as a number: "," read as ".", 0 when it is none.
double return_item_price(std::string text);

}  // namespace kx::orders
