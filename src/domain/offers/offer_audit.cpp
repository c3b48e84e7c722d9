// domain/offers/offer_audit.cpp
#include "domain/offers/offer_audit.h"

#include "db/statement.h"

namespace kx::offers {

// Records an offer change as an audit row in commerce_events and a pending row in
// integration_outbox. Each function runs one cached statement on the caller's connection and opens
// no transaction, so the two rows stand or fall together only if the caller wraps them in one.
Status offer_audit_insert(sqlite3* connection, std::string_view owner, std::int64_t offer_id,
                          std::string_view event_type, std::string_view payload_json, WallTime now) {
  std::string at = format_rfc3339_utc(now);
  TRY_STATUS(db_result(db_execute_cached(connection,
                                  "INSERT INTO commerce_events (owner, aggregate_type, aggregate_id, event_type, "
                                  "payload_json, created_at) VALUES (?1,'OFFER',?2,?3,?4,?5)",
                                  owner, offer_id, event_type, payload_json, at),
                "offer.audit.insert"));
  return {};
}

// Offer 42 at revision 7 with "UPSERT" gives "offer:42:7:UPSERT". Owner and platform are not in
// the key, and a repeat of the same operation at the same revision gives the same key.
std::string offer_outbox_key(std::int64_t offer_id, std::int64_t revision, std::string_view operation) {
  std::string key = "offer:";
  key += std::to_string(offer_id);
  key += ':';
  key += std::to_string(revision);
  key += ':';
  key += operation;
  return key;
}

Status offer_outbox_enqueue(sqlite3* connection, std::string_view owner, std::string_view platform,
                            std::int64_t offer_id, std::string_view operation, std::int64_t revision,
                            std::string_view payload_json, WallTime now) {
  std::string at = format_rfc3339_utc(now);
  std::string key = offer_outbox_key(offer_id, revision, operation);
  // With OR IGNORE, a row that breaks a uniqueness constraint is skipped and still reported as
  // success; the earlier row keeps its payload and status.
  TRY_STATUS(db_result(db_execute_cached(connection,
                                  "INSERT OR IGNORE INTO integration_outbox (owner, platform, aggregate_type, "
                                  "aggregate_id, operation, idempotency_key, payload_json, status, attempts, "
                                  "created_at, updated_at) VALUES (?1,?2,'OFFER',?3,?4,?5,?6,'PENDING',0,?7,?7)",
                                  owner, platform, offer_id, operation, key, payload_json, at),
                "offer.outbox.insert"));
  return {};
}

}  // namespace kx::offers
