// domain/shipments/shipment_attempts.h
//
// The shipment attempts of the InPost merchant platform (the table
// `inpost_merchant_shipment_attempts`): a shipment's create request is
// written here before it goes out, and what the platform answered after, so
// a created, paid shipment is never lost locally and never created twice.
// States, each written under the Database lock in a statement of its own:
//
//   (none) --attempt_begin--> SENDING --reply with tracking--> ACCEPTED
//   SENDING --refused for sure (no shipment made)--> (row removed)
//   ACCEPTED --shipment stored in `shipments`--> RECORDED
//   RECORDED --label saved--> LABELLED
//
// A later call with the same owner, order and request key finds the row: a
// SENDING one is in doubt (an earlier send whose answer never came, or one
// under way) and must not be sent again; ACCEPTED and RECORDED are followed
// from where they stopped; LABELLED is done. Failures are kind Database
// under "shipment.attempts.*".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/app_error.h"

struct sqlite3;

namespace kx::shipments {

struct ShipmentAttempt {
  std::string state;  // "SENDING", "ACCEPTED", "RECORDED", "LABELLED"
  std::optional<std::string> tracking_number, service, label_path;
  bool created = false;  // this call wrote the row (it was not there)
  bool operator==(const ShipmentAttempt&) const = default;
};

// Writes a SENDING row unless one exists, and gives the row as it is then.
[[nodiscard]] Result<ShipmentAttempt> attempt_begin(sqlite3* connection, std::string_view owner,
                                                    std::int64_t order_db_id, std::string_view request_key,
                                                    std::string_view account, std::string_view order_id,
                                                    std::string_view now);

// Moves the row on: ACCEPTED with the tracking number and service,
// RECORDED, LABELLED with the label's path.
[[nodiscard]] Status attempt_accepted(sqlite3* connection, std::string_view owner, std::int64_t order_db_id,
                                      std::string_view request_key, std::string_view tracking_number,
                                      std::string_view service, std::string_view now);
[[nodiscard]] Status attempt_state(sqlite3* connection, std::string_view owner, std::int64_t order_db_id,
                                   std::string_view request_key, std::string_view state,
                                   std::optional<std::string_view> label_path, std::string_view now);

// Removes a SENDING row whose request surely made no shipment.
[[nodiscard]] Status attempt_abandon(sqlite3* connection, std::string_view owner, std::int64_t order_db_id,
                                     std::string_view request_key);

}  // namespace kx::shipments
