// domain/orders/shipments_page.h
//
// The shipments view's page: the owner's shipment groups (records of one
// order with the same tracking number shown as one row, db/list_tables.h),
// each with its order's `OrderView`, and around them the filtered total, the
// counts per status with "ALL" and "ISSUES", the carrier buckets, the
// channels and the unfiltered totals. It lives with the orders because every
// row carries its order's record. One grouping pass gives every figure; each
// follows all filters but its own:
//
//   figure          status  channels  search  carriers
//   total, rows       x        x        x        x
//   statusCounts               x        x
//   carrierBuckets    x        x        x
//   channels          x                 x        x
//   totals          (none)
//
// A row is stale when it is CREATED, IN_TRANSIT or READY_FOR_PICKUP and its
// date lies more than 72 hours before now (compared as RFC 3339 text).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/orders/order_records.h"
#include "domain/shipments/shipment_arguments.h"

namespace kx::orders {

struct ShipmentPageRow {
  std::string key;  // "{order id}:{provider}:{external shipment id}" of the winning record
  OrderView order;
  ShipmentView shipment;
  std::string tracking;     // "" when none
  std::string carrier_key;  // "" when none
  std::optional<std::string> created_at;
  bool stale = false;
  bool operator==(const ShipmentPageRow&) const = default;
};

struct ShipmentCarrierBucket {
  std::string carrier;  // the carrier key exactly as grouped, "" included
  std::int64_t count = 0;
  bool operator==(const ShipmentCarrierBucket&) const = default;
};

struct ShipmentTotals {
  std::int64_t total = 0, moving = 0, ready = 0, delivered = 0, stale = 0, missing_tracking = 0;
  bool operator==(const ShipmentTotals&) const = default;
};

struct ShipmentsPage {
  std::vector<ShipmentPageRow> rows;
  std::int64_t total = 0;
  std::uint32_t page = 1;
  std::uint32_t page_size = 20;
  std::map<std::string, std::int64_t> status_counts;  // with "ALL" and "ISSUES"
  std::vector<ShipmentCarrierBucket> carrier_buckets;
  std::vector<ChannelCount> channels;
  ShipmentTotals totals;
  bool operator==(const ShipmentsPage&) const = default;
};

[[nodiscard]] Result<ShipmentsPage> shipments_page_load(sqlite3* connection, std::string_view owner,
                                                        const shipments::ShipmentsQuery& query,
                                                        const OrderReadContext& context);

void write_shipments_page_json(const ShipmentsPage& page, json::ReplyWriter& out);

}  // namespace kx::orders
