// domain/shipments/shipment_repository.cpp
#include "domain/shipments/shipment_repository.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "db/statement.h"

namespace kx::shipments {
namespace {

// Builds the error for a stored status text that shipment_status_from_text doesn't know.
AppError unknown_status(std::string_view event, std::string_view text) {
  return AppError::database(event, "unknown shipment status: " + std::string(text));
}

// The status a record writes over a stored one.
ShipmentStatus merged_status(std::optional<ShipmentStatus> stored, ShipmentStatus incoming) {
  // A first record takes the incoming status. A stored final status always stays, and a shipment
  // already on its way is not set back by a repeated create: InTransit with incoming Created stays
  // InTransit, while Created with incoming InTransit becomes InTransit.
  if (!stored) return incoming;
  if (shipment_status_final(*stored)) return *stored;
  if ((*stored == ShipmentStatus::InTransit || *stored == ShipmentStatus::ReadyForPickup) &&
      incoming == ShipmentStatus::Created)
    return *stored;
  return incoming;
}

// Looks the row up by owner, provider and external id, the same key the upsert conflicts on, so
// the status read here belongs to the row that will be overwritten. None means the record will be
// inserted.
Result<std::optional<ShipmentStatus>> stored_status(sqlite3* connection, std::string_view owner,
                                                    const ShipmentRecord& record) {
  constexpr std::string_view kEvent = "shipment.repository.read_previous_status";
  auto statement = TRY(db_result(
      Statement::prepare_cached(
          connection, "SELECT status FROM shipments WHERE owner = ?1 AND provider = ?2 AND external_shipment_id = ?3"),
      kEvent));
  TRY_STATUS(db_result(statement.bind_all(owner, record.provider, record.external_shipment_id), kEvent));
  if (!TRY(db_result(statement.step(), kEvent))) return std::optional<ShipmentStatus>{};
  auto text = TRY(db_result(row_get_string(statement.row(), 0), kEvent));
  auto status = shipment_status_from_text(text);
  // An unreadable status stops the record instead of counting as none; otherwise merged_status
  // would let the incoming status replace it.
  if (!status) return fail(unknown_status("shipment.repository.invalid_previous_status", text));
  return std::optional<ShipmentStatus>(*status);
}

// Expects the caller to have opened the transaction: the status is read, merged and written back
// in separate statements, and the order is updated after them.
Status record_in_transaction(sqlite3* connection, std::string_view owner, const ShipmentRecord& record, WallTime now) {
  {
    // The lambda gathers the lookup's failures into one result, so that they are all mapped in one
    // place to "order_scope" with kind Shipment.
    auto scope = [&]() -> SqlResult<std::string> {
      auto statement =
          TRY(Statement::prepare_cached(connection, "SELECT marketplace FROM orders WHERE id = ?1 AND owner = ?2"));
      TRY_STATUS(statement.bind_all(record.order_db_id, owner));
      // step reports an empty result as false, not as an error. It is made a NoRow failure here,
      // so nothing is stored for an order the owner doesn't have.
      if (!TRY(statement.step()))
        return sql_fail(SqliteError{SqliteError::Kind::NoRow, SQLITE_DONE, "query returned no rows"});
      return row_get_string(statement.row(), 0);
    }();
    auto marketplace = TRY(db_result(std::move(scope), "shipment.repository.order_scope", AppErrorKey::Shipment));
    // The marketplace is copied into the shipment's row, so a record that disagrees with its order
    // is refused before anything is written.
    if (marketplace != record.marketplace)
      return fail(AppError::shipment("shipment.repository.platform_mismatch",
                                     "order platform=" + marketplace + ", shipment platform=" + record.marketplace));
  }
  ShipmentStatus status = merged_status(TRY(stored_status(connection, owner, record)), record.status);
  // One text serves both created_at and canceled_at, so a shipment first stored as canceled has
  // equal times. On a conflict created_at is not in the update list and keeps its first value,
  // while an optional field the record lacks keeps the stored one through COALESCE.
  std::string now_text = format_rfc3339_utc(now);
  std::optional<std::string> canceled_at;
  // Follows the merged status, not the record's. The upsert writes it without COALESCE, so any
  // other status clears a stored canceled_at.
  if (status == ShipmentStatus::Canceled) canceled_at = now_text;
  // Cached: the statement compiles the shipments table's triggers, and
  // carrier flows store one shipment after another.
  TRY(db_result(
      db_execute_cached(connection,
                        "INSERT INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id, "
                        "tracking_number, carrier, service, label_path, status, external_status, created_at, "
                        "canceled_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
                        "ON CONFLICT(owner, provider, external_shipment_id) DO UPDATE SET "
                        "order_db_id = excluded.order_db_id, marketplace = excluded.marketplace, "
                        "tracking_number = COALESCE(excluded.tracking_number, shipments.tracking_number), "
                        "carrier = COALESCE(excluded.carrier, shipments.carrier), "
                        "service = COALESCE(excluded.service, shipments.service), "
                        "label_path = COALESCE(excluded.label_path, shipments.label_path), "
                        "external_status = COALESCE(excluded.external_status, shipments.external_status), "
                        "status = excluded.status, canceled_at = excluded.canceled_at",
                        owner, record.order_db_id, record.marketplace, record.provider, record.external_shipment_id,
                        record.tracking_number, record.carrier, record.service, record.label_path,
                        shipment_status_text(status), record.external_status, now_text, canceled_at),
      "shipment.repository.upsert"));
  // Comes after the upsert, since the refresh counts the rows of the shipments table and must see
  // this one.
  return shipment_refresh_order_state(connection, owner, record.order_db_id);
}

}  // namespace

Status shipment_repository_record(sqlite3* connection, std::string_view owner, ShipmentRecord record, WallTime now) {
  // Checked before the transaction opens, so a record outside the limits costs no database work.
  TRY_STATUS(shipment_record_validate(record, owner));
  auto transaction = TRY(db_result(Transaction::begin(connection), "shipment.repository.begin_record"));
  // A failure returns here without reaching the commit.
  TRY_STATUS(record_in_transaction(connection, owner, record, now));
  return db_result(transaction.commit(), "shipment.repository.commit_record");
}

// Derives local_status from the shipments instead of adjusting it, so calling it again gives the
// same result. It opens no transaction of its own; the callers in this file and in
// shipment_management.cpp call it inside theirs, after their change to the shipments.
Status shipment_refresh_order_state(sqlite3* connection, std::string_view owner, std::int64_t order_db_id) {
  constexpr std::string_view kCountEvent = "shipment.repository.count_active";
  auto count = TRY(db_result(Statement::prepare_cached(connection,
                                                       "SELECT COUNT(*) FROM shipments WHERE owner = ?1 AND "
                                                       "order_db_id = ?2 AND status NOT IN ('CANCELED', 'FAILED')"),
                             kCountEvent));
  TRY_STATUS(db_result(count.bind_all(owner, order_db_id), kCountEvent));
  // COUNT(*) without GROUP BY always gives exactly one row, so whether there was a row needs no
  // test.
  TRY(db_result(count.step(), kCountEvent));
  auto active = TRY(db_result(row_get_i64(count.row(), 0), kCountEvent));
  std::optional<std::string_view> state;
  // With no active shipment the state stays empty and the update clears local_status: 2 active
  // give SHIPPED, 0 give none. The CASE keeps ARCHIVED in both cases, and an order without a
  // status falls to the ELSE branch.
  if (active >= 1) state = "SHIPPED";
  TRY(db_result(
      db_execute_cached(connection,
                        "UPDATE orders SET local_status = CASE WHEN local_status = 'ARCHIVED' THEN local_status "
                        "ELSE ?1 END WHERE id = ?2 AND owner = ?3",
                        state, order_db_id, owner),
      "shipment.repository.refresh_order_state"));
  return {};
}

Result<bool> shipment_tracking_apply(sqlite3* connection, std::string_view owner, std::string_view provider,
                                     std::string_view external_shipment_id, std::string_view external_status,
                                     ShipmentStatus status) {
  auto transaction = TRY(db_result(Transaction::begin(connection), "shipment.repository.begin_tracking"));
  // CANCELED and DELIVERED stay, though the carrier's own word is still stored beside them; FAILED
  // is not held, so later tracking can make the shipment active again. The last condition leaves a
  // row alone when both the status and the carrier's word are already the same, which makes the
  // count 0 for a repeated report.
  int changed = TRY(db_result(
      db_execute(connection,
                 "UPDATE shipments SET external_status = ?4, status = CASE WHEN status IN ('CANCELED', 'DELIVERED') "
                 "THEN status ELSE ?5 END WHERE owner = ?1 AND provider = ?2 AND external_shipment_id = ?3 "
                 "AND (status <> ?5 OR COALESCE(external_status, '') <> ?4)",
                 owner, provider, external_shipment_id, external_status, shipment_status_text(status)),
      "shipment.repository.apply_tracking"));
  // Zero covers both an unchanged and an unknown shipment; either way the order needs no refresh
  // and the caller gets false, not an error.
  if (changed > 0) {
    constexpr std::string_view kEvent = "shipment.repository.tracking_order";
    auto statement =
        TRY(db_result(Statement::prepare(connection,
                                         "SELECT order_db_id FROM shipments WHERE owner = ?1 AND provider = ?2 AND "
                                         "external_shipment_id = ?3"),
                      kEvent));
    TRY_STATUS(db_result(statement.bind_all(owner, provider, external_shipment_id), kEvent));
    if (TRY(db_result(statement.step(), kEvent))) {
      auto order_db_id = TRY(db_result(row_get_i64(statement.row(), 0), kEvent));
      // The id has been copied out, so the read can be ended before the refresh writes and the
      // transaction commits.
      statement.reset();
      TRY_STATUS(shipment_refresh_order_state(connection, owner, order_db_id));
    }
  }
  TRY_STATUS(db_result(transaction.commit(), "shipment.repository.commit_tracking"));
  return changed > 0;
}

Result<std::filesystem::path> shipment_labels_dir(const std::filesystem::path& data_dir) {
  if (data_dir.empty())
    return fail(app_error_new_str(AppErrorKey::Shipment, "shipment.labels.app_data_dir",
                                  "the application data folder is unknown"));
  std::filesystem::path folder = data_dir / "labels";
  std::error_code error;
  // Only the data folder and its parents are made here, with the default mode. The labels folder
  // is left to mkdir below, which can set its mode at the moment of creation.
  std::filesystem::create_directories(data_dir, error);
  if (error) return fail(AppError::shipment("shipment.labels.create_dir", error.message()));
  // Label files carry buyers' names and addresses: the folder is the user's alone.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(AppError::shipment("shipment.labels.create_dir", std::strerror(errno)));
  // mkdir gives EEXIST for a plain file of that name as well, so an existing entry must still be
  // shown to be a folder. When the check itself fails, the system's message is reported instead of
  // "is not a folder".
  if (!std::filesystem::is_directory(folder, error))
    return fail(AppError::shipment("shipment.labels.create_dir",
                                   error ? error.message() : folder.string() + " is not a folder"));
  return folder;
}

// Only joins the two parts; nothing is looked up or created on disk.
std::filesystem::path label_file_path(const std::filesystem::path& folder, std::string name) {
  return folder / std::move(name);
}

// Gives the display text of a Database error under the caller's event, for callers that pass
// failures on as strings instead of an AppError.
std::string db_lock_poisoned_i18n(std::string_view event) {
  return app_error_new_str(AppErrorKey::Database, event, "poisoned lock: another task failed inside").display();
}

std::string app_error_to_i18n_string(AppError error) { return error.display(); }

}  // namespace kx::shipments
