// domain/integration_state/commerce_events.h
//
// The two traces a change of an offer, a return case or an invoice leaves in
// the change's own transaction, written the same way for every register: an
// audit event in `commerce_events` (written once, never updated) and, for a
// record that lives on a marketplace, an entry in `integration_outbox` that
// says the change is still to be sent there. An entry's key is
// "{aggregate}:{id}:{revision}:{operation}" ("offer:42:3:UPSERT") with the
// record's revision after the change, so each change has one entry and
// repeating a change at the same revision adds nothing (the existing entry is
// left exactly as it is). Both run on the held connection inside the caller's
// open transaction and commit nothing; a failure fails the caller's change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/app_error.h"

struct sqlite3;

namespace kx::integration_state {

// What a trace belongs to: `aggregate_type` 'OFFER', 'RETURN' or 'INVOICE'.
enum class Aggregate { Offer, Return, Invoice };

// One audit event; `created_at` is an RFC 3339 UTC text, stored as it is.
struct CommerceEvent {
  Aggregate aggregate = Aggregate::Offer;
  std::string_view owner;
  std::int64_t aggregate_id = 0;
  std::string_view event_type;
  std::string_view payload_json;  // a compact JSON object chosen by the caller
  std::string_view created_at;
};

// Appends the event. Database "offer.audit.insert", "return.audit.insert" or
// "invoice.audit.insert" (by the aggregate) on failure.
[[nodiscard]] Status commerce_event_insert(sqlite3* connection, const CommerceEvent& event);

// One outbox entry: the change of `aggregate_id` at `revision` (after the
// change) that `operation` sends to `platform`. `created_at` (RFC 3339 UTC)
// is stored as both its creation and its update time.
struct OutboxEntry {
  Aggregate aggregate = Aggregate::Offer;
  std::string_view owner;
  std::string_view platform;
  std::int64_t aggregate_id = 0;
  std::int64_t revision = 0;
  std::string_view operation;
  std::string_view payload_json;
  std::string_view created_at;
};

// "offer:42:3:UPSERT", "return:7:2:CHANGE_STATUS".
std::string outbox_key(Aggregate aggregate, std::int64_t aggregate_id, std::int64_t revision,
                       std::string_view operation);

// A PENDING entry with 0 attempts under outbox_key, unless (owner, platform,
// key) exists. Database "offer.outbox.insert" or "return.outbox.insert" (by
// the aggregate) on failure.
[[nodiscard]] Status outbox_enqueue(sqlite3* connection, const OutboxEntry& entry);

}  // namespace kx::integration_state
