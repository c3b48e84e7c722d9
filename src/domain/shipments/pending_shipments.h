// domain/shipments/pending_shipments.h
//
// Carrier shipments that are being made (table `carrier_pending_shipments`),
// so that a shipment the carrier accepted is never lost locally and never
// made twice by a retry or after a killed process. One row per (owner,
// provider, request key); the key names what counts as "the same shipment"
// for its flow (for example one order's ShipX parcel).
//
//   (no row) --pending_shipment_begin--> sending --mark_created--> created
//   created --mark_recorded--> recorded --pending_shipment_remove--> (no row)
//   sending --pending_shipment_remove--> (no row)   only when the carrier
//                                                    surely made nothing
//
// Each function works on a connection its caller holds under the Database
// lock; failures are the statement's own (no AppError is made).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite_error.h"

namespace kx::shipments {

enum class PendingState { Sending, Created, Recorded };
std::string_view pending_state_text(PendingState state);  // "sending", "created", "recorded"

struct PendingShipment {
  std::string request_key;
  std::int64_t order_db_id = 0;
  std::string reference;
  PendingState state = PendingState::Sending;
  std::optional<std::string> external_shipment_id;  // set from 'created' on
  std::optional<std::string> tracking_number;
  std::optional<std::string> service;
  std::string request_body;
  bool operator==(const PendingShipment&) const = default;
};

// The row of the key, if any. A state text that is not one of the three
// reads as a failure (InvalidColumnType) rather than as a fresh start.
[[nodiscard]] SqlResult<std::optional<PendingShipment>> pending_shipment_load(sqlite3* connection,
                                                                              std::string_view owner,
                                                                              std::string_view provider,
                                                                              std::string_view request_key);

// Writes the row in state 'sending' with this body, replacing a 'sending'
// row of the key (a retry whose earlier create surely made nothing); a row
// in a later state is left as it is and the call fails with a constraint
// failure, so a known shipment is never forgotten.
[[nodiscard]] SqlStatus pending_shipment_begin(sqlite3* connection, std::string_view owner, std::string_view provider,
                                               const PendingShipment& pending, std::string_view now);

// 'sending' -> 'created' with the carrier's id and what it said so far.
[[nodiscard]] SqlStatus pending_shipment_mark_created(sqlite3* connection, std::string_view owner,
                                                      std::string_view provider, std::string_view request_key,
                                                      std::string_view external_shipment_id,
                                                      const std::optional<std::string>& tracking_number,
                                                      const std::optional<std::string>& service, std::string_view now);

// Updates the tracking number and service (a poll's news) of a row.
[[nodiscard]] SqlStatus pending_shipment_note(sqlite3* connection, std::string_view owner, std::string_view provider,
                                              std::string_view request_key,
                                              const std::optional<std::string>& tracking_number,
                                              const std::optional<std::string>& service, std::string_view now);

[[nodiscard]] SqlStatus pending_shipment_mark_recorded(sqlite3* connection, std::string_view owner,
                                                       std::string_view provider, std::string_view request_key,
                                                       std::string_view now);

[[nodiscard]] SqlStatus pending_shipment_remove(sqlite3* connection, std::string_view owner, std::string_view provider,
                                                std::string_view request_key);

// Whether the owner's `shipments` already hold the carrier's shipment.
[[nodiscard]] SqlResult<bool> shipment_is_recorded(sqlite3* connection, std::string_view owner,
                                                   std::string_view provider, std::string_view external_shipment_id);

// Every row of the order for the provider, whatever its key, oldest first:
// a flow whose key changed still finds the rows written under the old one.
[[nodiscard]] SqlResult<std::vector<PendingShipment>> pending_shipments_of_order(sqlite3* connection,
                                                                                 std::string_view owner,
                                                                                 std::string_view provider,
                                                                                 std::int64_t order_db_id);

}  // namespace kx::shipments
