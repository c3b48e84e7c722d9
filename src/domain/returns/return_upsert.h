// domain/returns/return_upsert.h
//
// Storing a return that a marketplace synchronisation found
// (`upsert_marketplace_return`): a return seen for the first time becomes a
// case through the save rules (return_save.h) with the marketplace's status;
// a known case keeps what the seller decided and only moves forward; a
// REFUNDED or CLOSED case is not saved again, and a known case whose merge
// changes nothing is not saved either (no revision, audit row or outbox
// entry for a synchronisation that found nothing new). In every case the
// marketplace's own status text and the order's payment id are recorded on
// the row (only when one of its columns differs), and the case's queued
// outbox entries that the marketplace's state now answers are marked DONE:
// the UPSERT this synchronisation queued, and a CHANGE_STATUS whose status
// is the marketplace's status or ranks below it (REJECTED and REFUNDED,
// of one rank, do not answer each other). The seller's other queued changes
// (an edit's UPSERT, a status the marketplace has not reached) stay queued.
//
// A known case is found by (owner, source platform, account name, external
// return id), the table's unique key. Its merge, in this order:
//   status       an incoming REJECTED or REFUNDED always wins; otherwise the
//                stored status stays unless it ranks at most ACCEPTED and the
//                incoming one ranks higher (return_status_rank);
//   resolution, refund due date (also when none is stored), refund amount,
//   restock policy  the stored ones;
//   notes        the stored ones when there are any, else the incoming;
//   refund status  the stored one, unless the merged status is REJECTED or
//                REFUNDED;
//   items        each incoming line takes the condition and resolution of the
//                first stored line with its key (equal order item id when the
//                incoming line has one, else equal SKU when it has one, else
//                the same name byte for byte); unmatched lines keep theirs;
//   everything else comes from the marketplace (account name and external
//   return id only where given).
//
// A merged status that reaches ACCEPTED or REFUNDED from a status before it
// (or REFUNDED from ACCEPTED) is not written over the row: the case is moved
// step by step through the transition rules (return_transition.h), the
// shortest way the transition table allows, so an accepted RESTOCK case puts
// its goods back (once, by the receipts) and the refund rules hold. Other
// moves (forward before ACCEPTED, to REJECTED, a REJECTED case reported
// refunded: no acceptance passed) are written as they come.
//
// Invariant: one upsert is all or nothing. It runs in one transaction (a
// savepoint of the caller's when one is open), so a return that the save
// rules or the transition rules refuse leaves its case, lines, journal, stock
// and outbox exactly as they were; the caller can set it aside and go on.
//
// Failures: the save's and the transition's own; Database
// "return.external.lookup" (finding the case), "return.external.transaction"
// (begin or commit), "return.external.update" (the marketplace's view),
// "return.external.outbox" (marking the outbox entries DONE). The caller holds the
// database lock; nothing here waits on the network.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/returns/return_case.h"
#include "domain/returns/return_enums.h"
#include "domain/returns/return_save.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx::returns {

// REQUESTED 0, AUTHORIZED 1, IN_TRANSIT 2, RECEIVED 3, INSPECTING 4,
// ACCEPTED 5, REJECTED 6, REFUNDED 6, CLOSED 7.
int return_status_rank(ReturnStatus status);

// The merge above of a stored case (neither REFUNDED nor CLOSED) into the
// incoming model; the result is what the save stores.
ReturnModel return_merge_synchronised(const ReturnCase& stored, ReturnModel incoming);

// The statuses a synchronisation passes through to move a case from
// `current` to `target` by the transition rules, `target` last; empty when
// the move is written as it comes (see above).
std::vector<ReturnStatus> return_synchronised_path(ReturnStatus current, ReturnStatus target);

// Marketplace statuses after which the synchronisation's refund status is
// taken whatever the row holds: "FINISHED", "FINISHED_APT",
// "COMMISSION_REFUNDED", "REJECTED".
bool return_external_status_settles_refund(std::string_view external_status);

// The case id. `model` carries owner, source platform, account name and
// external return id; `payment_id` absent keeps the stored one.
[[nodiscard]] Result<std::int64_t> upsert_marketplace_return(sqlite3* connection, ReturnModel model,
                                                             std::string_view external_status,
                                                             const std::optional<std::string>& payment_id,
                                                             WallTime now);

// The dates the synchronisations give a case ("%Y-%m-%d"): the first ten
// bytes of a marketplace time when they end at a character boundary and read
// as a date; a date plus `days`; the UTC date of an instant.
std::optional<std::string> return_date_prefix(std::string_view text);
std::optional<std::string> return_date_plus_days(std::string_view date, int days);
std::string return_date_of(WallTime time);

}  // namespace kx::returns
