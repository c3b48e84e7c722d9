// stockcore/commands/quantity_commands.h
//
// The quantity of one product changed from the warehouse view and passed on
// to its marketplace offers: `stock_adjust_qty` adds or takes away units
// (optionally at a place), `stock_set_qty` sets the quantity outright (a
// count); `stock_bulk_receive` books a delivery of many lines. Each does its
// database work under the lock, releases it, pushes the new quantities
// (stockcore/push) and replies when the pushes have ended.
//
// A change is written in one transaction with its journal row and its
// placements: a reported failure leaves nothing written, so a retry never
// doubles a change, and a change whose journal row cannot be written is not
// made. Every quantity is bounded (kStockQtyLimit, ledger.h): a delta, a
// counted quantity or a line beyond it, or a change that would leave the
// product beyond it, is refused before anything is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stockcore/placements/stock_reply.h"
#include "support/json/command_lists.h"
#include "support/step_error.h"
#include "support/time.h"

namespace kx {
class Database;
}

namespace kx::stockcore {

struct StockMarketServices;

struct AdjustQtyInput {
  std::int64_t id = 0;
  std::int64_t delta = 0;
  std::optional<std::string> reason;
  std::optional<std::string> note;
  std::optional<std::string> location;
};

struct SetQtyInput {
  std::int64_t id = 0;
  std::int64_t qty = 0;
  std::optional<std::string> note;
};

// The reply of both quantity commands.
struct QtyChangeReply {
  std::int64_t qty = 0;
  std::int64_t pushed = 0;
  std::optional<std::string> push_error;
  bool operator==(const QtyChangeReply&) const = default;
};

// One booked line of a bulk receive.
struct BulkApplied {
  std::string sku;  // the trimmed code as sent
  std::int64_t product_id = 0;
  std::string name;
  std::int64_t qty = 0;  // after the line
  std::int64_t added = 0;
  std::optional<std::string> location;
  bool operator==(const BulkApplied&) const = default;
};

struct BulkReceiveReply {
  std::vector<BulkApplied> applied;
  std::vector<std::string> not_found;
  std::vector<std::string> bad_locations;
  // Lines of a known product whose quantity or journal row could not be
  // written: not booked, not journalled, not pushed.
  std::vector<std::string> failed;
  std::int64_t pushed = 0;
  bool operator==(const BulkReceiveReply&) const = default;
};

// A change of 0 units (ZeroChange) and the bounds of the arguments are
// refused before the owner is looked up. A bulk line beyond the bounds, or
// one that would take its product beyond them, refuses the whole delivery
// with the line named (QtyOutOfRange, ResultOutOfRange for_line) before any
// line is booked. `now` stamps the journal rows and placements.
[[nodiscard]] StockResult<QtyChangeReply> stock_adjust_qty(Database& database, const StockMarketServices& services,
                                                           const AdjustQtyInput& input, WallTime now);
[[nodiscard]] StockResult<QtyChangeReply> stock_set_qty(Database& database, const StockMarketServices& services,
                                                        const SetQtyInput& input, WallTime now);
[[nodiscard]] StockResult<BulkReceiveReply> stock_bulk_receive(Database& database, const StockMarketServices& services,
                                                               const std::vector<BulkItem>& items, WallTime now);

std::string qty_change_reply_json(const QtyChangeReply& reply);
std::string bulk_receive_reply_json(const BulkReceiveReply& reply);

}  // namespace kx::stockcore
