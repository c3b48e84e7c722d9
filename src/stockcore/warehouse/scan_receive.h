// stockcore/warehouse/scan_receive.h
//
// Goods booked in with a scanner: a product code (SKU or EAN), a place code
// and a number of units. The units are added to the product's quantity and
// put at the place; 0 units moves the product's whole stock to the place
// instead. Only the database changes: nothing is deducted or pushed here
// (the stock sync pushes the new quantity later). The quantity, its journal
// row and its placement are written in one transaction: a journal row that
// cannot be written fails the scan with "Zapis historii: {}" and nothing is
// booked. A quantity above kStockQtyLimit, or one that would take the
// product above it, is refused.
#pragma once

#include <cstdint>
#include <string>

#include "stockcore/placements/stock_reply.h"
#include "support/time.h"

struct sqlite3;

namespace kx {
class Router;
}

namespace kx::stockcore {

struct ScanReceiveReply {
  std::int64_t product_id = 0;
  std::string sku;
  std::string name;
  std::string location;  // the place's code as stored on the map
  std::int64_t qty = 0;  // after the scan
  std::int64_t added = 0;
  bool operator==(const ScanReceiveReply&) const = default;
};

// On the held connection of `owner`; the codes as the interface sent them.
// `now` stamps the journal row and the placement. Refused, in this order:
// QtyNegative, QtyOutOfRange (0..kStockQtyLimit), ScanIncomplete,
// NoPlaceWithCode, PlaceNotPickable, ProductNotFoundByCode, ResultOutOfRange.
[[nodiscard]] StockResult<ScanReceiveReply> stock_scan_receive(sqlite3* connection, std::string_view owner,
                                                               std::string_view product_code,
                                                               std::string_view location_code, std::int64_t qty,
                                                               WallTime now);

// `stock_scan_receive`.
void register_stock_scan_commands(Router& router);

}  // namespace kx::stockcore
