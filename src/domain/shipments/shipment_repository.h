// domain/shipments/shipment_repository.h
//
// The shipments table's write operations and the rule that ties an order's
// local_status to its shipments. Callers hold the Database lock for each
// call (db/database.h); every write is one "BEGIN DEFERRED" transaction,
// rolled back on any failure. `now` is the caller's clock (created_at,
// canceled_at), written as RFC 3339 UTC text.
//
// Status merges, by writer (a final status is never replaced by a merge):
//
//   stored \ written   record (carrier flows)          tracking update
//   (no row)           any status                      no row is created
//   CREATED, FAILED    any status                      any status
//   IN_TRANSIT,        any but CREATED (CREATED keeps  any status
//   READY_FOR_PICKUP   the stored one)
//   DELIVERED          stays DELIVERED                 stays DELIVERED
//   CANCELED           stays CANCELED                  stays CANCELED
//
// local_status of an order follows its shipments of the same owner: SHIPPED
// while at least one is neither CANCELED nor FAILED, NULL otherwise; an
// ARCHIVED order keeps ARCHIVED.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "domain/shipments/shipment_records.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx::shipments {

// Stores the record (validated first) and refreshes its order's local_status.
// Kind Shipment when the order is not the owner's ("shipment.repository.
// order_scope") or belongs to another marketplace ("shipment.repository.
// platform_mismatch"); kind Database for a failing statement.
[[nodiscard]] Status shipment_repository_record(sqlite3* connection, std::string_view owner, ShipmentRecord record,
                                                WallTime now);

// Sets the order's local_status from its active shipments. Runs inside the
// caller's transaction (it opens none).
[[nodiscard]] Status shipment_refresh_order_state(sqlite3* connection, std::string_view owner,
                                                  std::int64_t order_db_id);

// Applies a carrier's tracking word and status to the stored shipment
// (owner, provider, id); true when a row changed. A repeated identical
// update changes nothing; DELIVERED and CANCELED keep their status but take
// the new word.
[[nodiscard]] Result<bool> shipment_tracking_apply(sqlite3* connection, std::string_view owner,
                                                   std::string_view provider, std::string_view external_shipment_id,
                                                   std::string_view external_status, ShipmentStatus status);

// The label folder "labels" directly in the data folder, created (mode 0700,
// parents as needed) when missing. Kind Shipment: "shipment.labels.app_data_dir"
// when the data folder is unknown (empty), "shipment.labels.create_dir" when
// the folder cannot be made.
[[nodiscard]] Result<std::filesystem::path> shipment_labels_dir(const std::filesystem::path& data_dir);
std::filesystem::path label_file_path(const std::filesystem::path& folder, std::string name);

// For command bodies whose failures travel as text: a broken database lock
// (logged as kind Database with the caller's key) and any AppError, both as
// "i18n:" and the kind's interface code.
std::string db_lock_poisoned_i18n(std::string_view event);
std::string app_error_to_i18n_string(AppError error);

}  // namespace kx::shipments
