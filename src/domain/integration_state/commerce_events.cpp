// domain/integration_state/commerce_events.cpp
#include "domain/integration_state/commerce_events.h"

#include "db/statement.h"

namespace kx::integration_state {
namespace {

// Writes commerce events to an audit table and queues outgoing operations in `integration_outbox`.
// Both inserts take the stored type and the failure's event key from names_of, so an aggregate is
// spelled the same in the two tables. Neither opens a transaction, so a caller that wants an event
// and its outbox entry kept together must wrap both calls.
struct AggregateNames {
  std::string_view stored;       // aggregate_type
  std::string_view key;          // the outbox key's first part
  std::string_view audit_event;  // the failure's event keys
  std::string_view outbox_event;
};

// Invoice shares the final return, which gives every path a value. A new Aggregate needs its own
// case, or its rows would be stored as INVOICE.
constexpr AggregateNames names_of(Aggregate aggregate) {
  switch (aggregate) {
    case Aggregate::Offer: return {"OFFER", "offer", "offer.audit.insert", "offer.outbox.insert"};
    case Aggregate::Return: return {"RETURN", "return", "return.audit.insert", "return.outbox.insert"};
    case Aggregate::Invoice: break;
  }
  return {"INVOICE", "invoice", "invoice.audit.insert", "invoice.outbox.insert"};
}

}  // namespace

Status commerce_event_insert(sqlite3* connection, const CommerceEvent& event) {
  const AggregateNames names = names_of(event.aggregate);
  TRY_STATUS(db_result(db_execute_cached(connection,
                                         "INSERT INTO commerce_events (owner, aggregate_type, aggregate_id, "
                                         "event_type, payload_json, created_at) VALUES (?1,?2,?3,?4,?5,?6)",
                                         event.owner, names.stored, event.aggregate_id, event.event_type,
                                         event.payload_json, event.created_at),
                       names.audit_event));
  return {};
}

// Offer 42 at revision 3 with operation "publish" gives "offer:42:3:publish". Equal inputs give an
// equal key, and a new revision gives a new one, so later work on the same aggregate is not taken
// for a repeat.
std::string outbox_key(Aggregate aggregate, std::int64_t aggregate_id, std::int64_t revision,
                       std::string_view operation) {
  std::string key(names_of(aggregate).key);
  key += ':';
  key += std::to_string(aggregate_id);
  key += ':';
  key += std::to_string(revision);
  key += ':';
  key += operation;
  return key;
}

Status outbox_enqueue(sqlite3* connection, const OutboxEntry& entry) {
  const AggregateNames names = names_of(entry.aggregate);
  const std::string key = outbox_key(entry.aggregate, entry.aggregate_id, entry.revision, entry.operation);
  // OR IGNORE skips a row that breaks a uniqueness constraint and still succeeds, so the caller
  // cannot tell a new entry from one already queued.
  TRY_STATUS(db_result(db_execute_cached(connection,
                                         "INSERT OR IGNORE INTO integration_outbox (owner, platform, "
                                         "aggregate_type, aggregate_id, operation, idempotency_key, payload_json, "
                                         "status, attempts, created_at, updated_at) VALUES "
                                         "(?1,?2,?3,?4,?5,?6,?7,'PENDING',0,?8,?8)",
                                         entry.owner, entry.platform, names.stored, entry.aggregate_id, entry.operation,
                                         key, entry.payload_json, entry.created_at),
                       names.outbox_event));
  return {};
}

}  // namespace kx::integration_state
