// domain/shipments/shipment_attempts.h
//
// The shipment attempts of the InPost merchant platform (the table
// `inpost_merchant_shipment_attempts`): a shipment's create request is
// written here before it goes out, and what became of it after, so a
// created, paid shipment is never lost locally and never created twice.
// An attempt belongs to its order: the owner's order has one row under the
// key `kOrderAttemptKey`, whatever the seller chose for the parcel. Rows
// written before that were keyed by the digest of the request; they stay
// readable, and `attempts_open` gives them with the order's own row, so an
// earlier attempt of any key is resolved before a new create goes out.
//
//   (none), LABELLED --attempt_begin--> SENDING
//   SENDING --the platform surely made nothing--> (row removed)
//   SENDING, ACCEPTED --attempt_record (with the shipment)--> RECORDED
//   RECORDED --attempt_record (with its label)--> LABELLED
//
// ACCEPTED (the tracking number known, the shipment not stored) is only
// found in rows of earlier versions. SENDING, ACCEPTED and RECORDED are
// open: the shipment is unknown, not stored, or stored without its label.
// LABELLED is done and does not hold the order. Every call runs on a
// connection the caller holds under the Database lock. Failures are kind
// Database under "shipment.attempts.*" (the register's own for a record).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shipments/shipment_records.h"
#include "support/app_error.h"
#include "support/time.h"

struct sqlite3;

namespace kx::shipments {

inline constexpr std::string_view kOrderAttemptKey = "order";

struct ShipmentAttempt {
  std::string request_key;  // kOrderAttemptKey, or an older row's digest
  std::string account;      // the organisation the create went to
  std::string order_id;     // the platform's order id: the shipment's reference
  std::string state;        // "SENDING", "ACCEPTED", "RECORDED", "LABELLED"
  std::optional<std::string> tracking_number, service, label_path;
  std::string started_at;  // RFC 3339, the caller's clock
  bool operator==(const ShipmentAttempt&) const = default;
};

// The order's open attempts, oldest first, whatever their key.
[[nodiscard]] Result<std::vector<ShipmentAttempt>> attempts_open(sqlite3* connection, std::string_view owner,
                                                                 std::int64_t order_db_id);

// The owner's orders that have an open attempt, by order id.
[[nodiscard]] Result<std::vector<std::int64_t>> attempt_open_orders(sqlite3* connection, std::string_view owner);

// Writes the order's SENDING row (with the service asked for) in place of
// none or a LABELLED one, and gives it. An open row of the order's key is
// never replaced: that fails ("shipment.attempts.begin").
[[nodiscard]] Result<ShipmentAttempt> attempt_begin(sqlite3* connection, std::string_view owner,
                                                    std::int64_t order_db_id, std::string_view account,
                                                    std::string_view order_id, std::string_view service,
                                                    std::string_view now);

// Stores the shipment in the register (shipment_repository_record) and
// moves the attempt on, in one transaction: RECORDED with the tracking
// number and service, LABELLED when the record carries the label's path.
[[nodiscard]] Status attempt_record(sqlite3* connection, std::string_view owner, std::string_view request_key,
                                    ShipmentRecord record, WallTime now);

// Removes an open attempt that made nothing (or whose shipment is over).
[[nodiscard]] Status attempt_close(sqlite3* connection, std::string_view owner, std::int64_t order_db_id,
                                   std::string_view request_key);

// Whether the register knew the merchant shipment before an attempt that
// began at `started_at`: stored by a create (any time), or imported from the
// platform's order before then. One imported after it may be the attempt's.
[[nodiscard]] Result<bool> merchant_shipment_known_before(sqlite3* connection, std::string_view owner,
                                                          std::string_view tracking_number,
                                                          std::string_view started_at);

// The register's status text of the owner's merchant shipment, none when
// it is not stored.
[[nodiscard]] Result<std::optional<std::string>> merchant_shipment_status(sqlite3* connection, std::string_view owner,
                                                                          std::string_view tracking_number);

}  // namespace kx::shipments
