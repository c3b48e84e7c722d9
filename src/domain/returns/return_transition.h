// domain/returns/return_transition.h
//
// Moving a return case to another status: the fixed transition table, the
// refund rules, the first receipt and refund times, the refund status, the
// restock of an accepted RESTOCK case (once per case: the receipts it writes
// make every later plan empty), the RETURN_STATUS_CHANGED (and
// RETURN_RESTOCKED) events and, for a case from a marketplace, a
// CHANGE_STATUS outbox entry at the new revision.
//
// `return_transition_apply` is the core of the `transition_return` command
// and of every other flow that moves a case (a synchronisation that finds a
// case refunded, the refund and rejection flows): it runs on the caller's
// locked connection in one "BEGIN DEFERRED" transaction (a savepoint inside
// a transaction the caller has open). After any failure nothing of it
// remains: case, stock, journal, receipts and outbox are as before.
//
// Failures, in the order they are checked: Database
// "return.transition.transaction"; Return "return.not_found"; Database
// "return.transition.read"; Return "return.model.invalid" (a stored status,
// resolution or restock policy outside its list); Return
// "return.transition.invalid" ("cannot transition from Closed to
// Requested"); Return "return.transition.refund_invalid" ("refund requires a
// refund resolution and positive amount"); Return
// "return.transition.refund_required" ("return requiring a refund cannot
// close before refund completion"); the restock plan's own failures
// (return_restock.h); Database "return.transition.update",
// "return.transition.restock_product", "return.transition.restock_history",
// "return.transition.restock_receipt", "return.audit.insert",
// "return.outbox.insert", "return.transition.commit".
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

#include "domain/returns/return_enums.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx::returns {

// True when target == current, and otherwise exactly for:
//   REQUESTED -> AUTHORIZED, REJECTED;  AUTHORIZED -> IN_TRANSIT, RECEIVED,
//   REJECTED;  IN_TRANSIT -> RECEIVED;  RECEIVED -> INSPECTING, ACCEPTED,
//   REJECTED;  INSPECTING -> ACCEPTED, REJECTED;  ACCEPTED -> REFUNDED,
//   CLOSED;  REJECTED -> CLOSED;  REFUNDED -> CLOSED;  CLOSED -> none.
bool return_status_can_transition(ReturnStatus current, ReturnStatus target);

// The refund status a transition writes (FAILED never): COMPLETED when the
// target or the current status is REFUNDED; NOT_REQUIRED when the target is
// REJECTED; PENDING for a refund resolution outside REJECTED; else
// NOT_REQUIRED.
RefundStatus return_transition_refund_status(ReturnStatus current, ReturnStatus target, ReturnResolution resolution);

// Moves the owner's case `id` to `target`; see above. The caller holds the
// database lock.
[[nodiscard]] Status return_transition_apply(sqlite3* connection, std::string_view owner, std::int64_t id,
                                             ReturnStatus target, WallTime now);

}  // namespace kx::returns
