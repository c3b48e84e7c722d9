// domain/shipments/shipment_management.h
//
// The register's side of shipments made through a marketplace's shipment
// management (Allegro's provider "allegro_wza"): the order a command acts
// for (read before anything is sent), the order's active shipment ids, the
// details learnt later (tracking number, carrier, creation, cancellation),
// the local half of a cancel, and the sent mark of an order. Every call runs
// on a connection the caller holds under the Database lock; none of them
// waits on the network.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/app_error.h"
#include "support/time.h"

namespace kx::shipments {

// The stored order a command names by its local id.
struct OrderBinding {
  std::string marketplace;
  std::string external_order_id;
  std::string account_name;  // the marketplace account the order came from
  std::optional<std::string> local_status;
  bool archived() const { return local_status && *local_status == "ARCHIVED"; }
};

// The owner's order `order_db_id`, or none when it has no such row. Kind
// Database under "shipment.repository.order_binding".
[[nodiscard]] Result<std::optional<OrderBinding>> order_binding_load(sqlite3* connection, std::string_view owner,
                                                                     std::int64_t order_db_id);

// The order's shipments of `provider` that are neither CANCELED nor FAILED,
// by shipments.id. Kind Database under "shipment.repository.prepare_active",
// ".query_active" and ".row_active".
[[nodiscard]] Result<std::vector<std::string>> active_shipment_ids(sqlite3* connection, std::string_view owner,
                                                                   std::int64_t order_db_id, std::string_view provider);

// The providers of the order's shipments that are neither CANCELED nor
// FAILED, whatever the provider ("inpost_shipx", "allegro_wza", ...), each
// once, by its oldest such shipment; empty when the order has none. A bulk
// or automatic creation makes nothing for an order listed here. Kind
// Database under "shipment.repository.active_providers".
[[nodiscard]] Result<std::vector<std::string>> active_shipment_providers(sqlite3* connection, std::string_view owner,
                                                                         std::int64_t order_db_id);

// What the marketplace told about one shipment, for the store below.
struct ShipmentDetailsFacts {
  std::string id;                           // the shipment's id at the marketplace
  std::optional<std::string> waybill;       // the first waybill not blank, trimmed
  std::optional<std::string> carrier;       // as received
  std::optional<std::string> created_date;  // as received
  bool canceled = false;
  std::optional<std::string> canceled_date;  // as received
};

// Fills the blank columns of the owner's `provider` rows named by the facts
// (stored non-blank values stay, written back trimmed) and marks a canceled
// shipment CANCELED whatever its status (canceled_at kept when set); then
// the order's local_status follows its shipments. Each shipment is one
// transaction. Result: SQLite's change count of the updates. A failing
// statement stops with kind Database, "shipment.details.persist"; the
// shipments stored before stay.
[[nodiscard]] Result<std::int64_t> shipment_details_store(sqlite3* connection, std::string_view owner,
                                                          std::string_view provider,
                                                          std::span<const ShipmentDetailsFacts> facts);

// At most `limit` (account name, shipment id) pairs of the owner's
// `provider` shipments that are not final or lack a tracking number or a
// carrier, on orders with an account name, newest first. Kind Database:
// "shipment.details.prepare_candidates", ".query_candidates",
// ".read_candidates".
[[nodiscard]] Result<std::vector<std::pair<std::string, std::string>>> shipment_details_candidates(
    sqlite3* connection, std::string_view owner, std::string_view provider, std::int64_t limit);

struct LocalCancel {
  std::int64_t order_db_id = 0;
  std::int64_t active_left = 0;  // the order's shipments neither CANCELED nor FAILED afterwards
};

// Marks the shipment CANCELED (canceled_at = now) and refreshes its order's
// local_status, in one transaction. Kind Shipment "shipment.repository.
// cancel_not_found" for an unknown shipment; kind Database
// "shipment.repository.begin_cancel", ".cancel", ".count_active",
// ".refresh_order_state", ".commit_cancel".
[[nodiscard]] Result<LocalCancel> shipment_cancel_local(sqlite3* connection, std::string_view owner,
                                                        std::string_view provider, std::string_view shipment_id,
                                                        WallTime now);

// local_status = 'SHIPPED' for the owner's order, never over 'ARCHIVED'.
// Kind Database, "allegro.order.mark_sent_local".
[[nodiscard]] Status order_mark_shipped(sqlite3* connection, std::string_view owner, std::int64_t order_db_id);
// The same under the caller's event key; true when the row changed (false:
// no such order of the owner, or it is ARCHIVED).
[[nodiscard]] Result<bool> order_mark_shipped_changed(sqlite3* connection, std::string_view owner,
                                                      std::int64_t order_db_id, std::string_view event);

}  // namespace kx::shipments
