// domain/shipments/tracking_candidates.cpp
//
// See allegro_tracking.h.

#include "domain/shipments/tracking_candidates.h"

#include <utility>

#include "db/sqlite_error.h"
#include "db/statement.h"

namespace kx::shipments {

// Narrows to one marketplace account through the order, since the account name is read from orders
// and not from shipments. Rows come back in the order SQLite yields them, and no match is an empty
// vector, not an error.
Result<std::vector<AllegroTrackingCandidateRow>> allegro_open_parcels_load(sqlite3* connection, std::string_view owner,
                                                                           std::string_view marketplace,
                                                                           std::string_view login,
                                                                           std::string_view provider,
                                                                           std::int64_t limit) {
  // The owner is tested on both sides of the join, so a shipment row pointing at another owner's
  // order is left out. SQLite's TRIM strips spaces, which drops a waybill of "   " along with NULL
  // and ''. The id breaks ties between equal source_seen_at values, keeping the cut made by LIMIT
  // stable. A negative limit means no upper bound in SQLite.
  auto statement = Statement::prepare(connection,
                                      "SELECT s.external_shipment_id, s.tracking_number, s.carrier, s.service\n"
                                      "FROM shipments s\n"
                                      "JOIN orders o ON o.id = s.order_db_id\n"
                                      "WHERE s.owner = ?1 AND o.owner = ?1\n"
                                      "AND s.marketplace = ?2 AND o.account_name = ?3\n"
                                      "AND s.provider = ?4\n"
                                      "AND s.tracking_number IS NOT NULL AND TRIM(s.tracking_number) <> ''\n"
                                      "AND s.status IN ('CREATED', 'IN_TRANSIT', 'READY_FOR_PICKUP')\n"
                                      "ORDER BY s.source_seen_at DESC, s.id DESC\n"
                                      "LIMIT ?5");
  if (!statement) return fail(app_error_from_sqlite("shipment.repository.prepare_pending_records", statement.error()));
  // Parameters are bound by position, so the argument order here must follow ?1 to ?5 in the text.
  if (auto bound = statement->bind_all(owner, marketplace, login, provider, limit); !bound) {
    return fail(app_error_from_sqlite("shipment.repository.query_pending_records", bound.error()));
  }
  auto rows = db_read_allegro_tracking_candidates(*statement);
  if (!rows) {
    // Kind::Failure is reported as a query error; other kinds are reported as a column that could
    // not be read.
    return fail(app_error_from_sqlite(rows.error().kind == SqliteError::Kind::Failure
                                          ? "shipment.repository.query_pending_records"
                                          : "shipment.repository.row_pending_records",
                                      rows.error()));
  }
  // The move hands over the vector inside the Result instead of copying its rows.
  return std::move(*rows);
}

// The wider sibling of allegro_open_parcels_load: it needs no orders join because neither
// marketplace nor account matters here.
Result<std::vector<TrackingNumberCandidate>> open_tracking_numbers_load(sqlite3* connection, std::string_view owner,
                                                                        std::string_view provider, std::int64_t limit) {
  // Sorted by id alone, so a recently seen but older row can fall outside the limit.
  auto statement = Statement::prepare(connection,
                                      "SELECT external_shipment_id, tracking_number FROM shipments\n"
                                      "WHERE owner = ?1 AND provider = ?2\n"
                                      "AND tracking_number IS NOT NULL AND TRIM(tracking_number) <> ''\n"
                                      "AND status IN ('CREATED', 'IN_TRANSIT', 'READY_FOR_PICKUP')\n"
                                      "ORDER BY id DESC LIMIT ?3");
  if (!statement) return fail(app_error_from_sqlite("shipment.repository.prepare_pending_tracking", statement.error()));
  if (auto bound = statement->bind_all(owner, provider, limit); !bound) {
    return fail(app_error_from_sqlite("shipment.repository.query_pending_tracking", bound.error()));
  }
  auto rows = db_read_text_pairs(*statement);
  if (!rows) {
    return fail(app_error_from_sqlite(rows.error().kind == SqliteError::Kind::Failure
                                          ? "shipment.repository.query_pending_tracking"
                                          : "shipment.repository.row_pending_tracking",
                                      rows.error()));
  }
  std::vector<TrackingNumberCandidate> candidates;
  // The binding is a non-const reference, which lets both strings move out of the pairs; `rows`
  // must not be read after this loop.
  for (auto& [id, number] : *rows) candidates.push_back({std::move(id), std::move(number)});
  return candidates;
}

}  // namespace kx::shipments
