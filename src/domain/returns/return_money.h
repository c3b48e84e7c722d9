// domain/returns/return_money.h
//
// What the marketplace side of a return writes on its case: the rejection,
// the refund (payment id, command id, Allegro's answer), the commission
// claims line by line, and the return label. Each function runs on the
// connection its caller holds under the Database lock, for one short step
// between two requests; none waits on the network. Every statement is
// scoped by owner and case id; `now` is the time stamped.
//
// Money rules kept here:
//   - the refund's command id is created once, under one hold of the lock,
//     and never replaced, so every repeat of one case's refund carries it
//     and the marketplace pays once;
//   - Allegro's answer to a refund is stored with its audit row in one
//     transaction; when that fails, `return_refund_unrecorded_store` marks
//     the case FAILED with kRefundNeedsChecking and the refund id, never
//     leaving it looking unpaid or paid;
//   - a commission claim is journalled for its order line before it is
//     sent (`return_commission_line_sending`), and what became of it after:
//     the claim Allegro made (`return_commission_line_store`) or nothing made
//     (`return_commission_line_closed`); a line still sending is resolved by
//     asking Allegro before anything more is sent for it, and a line with its
//     claim is never claimed again;
//   - a marketplace rejection is journalled before it is sent
//     (`return_rejection_sending`) and ends with the case stored REJECTED
//     (its RETURN_REJECTED row) or closed when surely nothing was rejected
//     (`return_rejection_closed`); a rejection still sending is resolved by
//     asking the marketplace before another one is sent.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/app_error.h"
#include "support/time.h"

namespace kx::returns {

struct ReturnCase;

inline constexpr std::string_view kReturnRejected = "RETURN_REJECTED";
inline constexpr std::string_view kReturnRefundSubmitted = "RETURN_REFUND_SUBMITTED";
inline constexpr std::string_view kReturnCommissionClaimed = "RETURN_COMMISSION_CLAIMED";
// The claim journal of the order lines, one row per step of a line:
// {"lineItemId", "quantity"} before its claim is sent, {"lineItemId",
// "claimId"} once Allegro's claim is known, {"lineItemId"} when the send
// surely made nothing.
inline constexpr std::string_view kReturnCommissionLineSending = "RETURN_COMMISSION_LINE_SENDING";
inline constexpr std::string_view kReturnCommissionLineClaimed = "RETURN_COMMISSION_LINE_CLAIMED";
inline constexpr std::string_view kReturnCommissionLineClosed = "RETURN_COMMISSION_LINE_CLOSED";

// The rejection journal of a case: {"code"} before the rejection is sent,
// {} when the send surely rejected nothing; RETURN_REJECTED ends it too.
inline constexpr std::string_view kReturnRejectionSending = "RETURN_REJECTION_SENDING";
inline constexpr std::string_view kReturnRejectionClosed = "RETURN_REJECTION_CLOSED";

inline constexpr std::string_view kRefundNeedsChecking = "needs checking";

// A case whose money went out, or may have: REFUNDED, its refund COMPLETED,
// or a refund id stored (a refund the marketplace accepted: PENDING until
// it is paid, FAILED "needs checking" when it could not be recorded). Such a
// case is never rejected: the rejection would wipe the record of the
// refund. A refund that is only due (PENDING without a refund id) is no
// refund yet.
bool return_refund_submitted(const ReturnCase& value);
// Return "return.reject.refunded", notice "err_return_reject_refunded".
AppError return_reject_refunded_error(std::int64_t id);

// status REJECTED, refund_status NOT_REQUIRED, external_status REJECTED,
// revision + 1, then the audit row RETURN_REJECTED, in one transaction.
// The update holds the rule above in its condition, so a refund recorded
// since the case was read is never overwritten: such a case is left as it
// is with return_reject_refunded_error. Database "return.reject.update" /
// "return.audit.insert"; a case that is not there "return.not_found".
[[nodiscard]] Status return_rejected_store(sqlite3* connection, std::string_view owner, std::int64_t id, WallTime now);

// The rejection code of the case's rejection still sending: its latest
// rejection journal row (of the three types above) is a sending one. None
// when the latest closed it, stored REJECTED, or there is none. Database
// "return.rejection.journal".
[[nodiscard]] Result<std::optional<std::string>> return_rejection_unresolved(sqlite3* connection,
                                                                             std::string_view owner, std::int64_t id);
// The journal's two rows of its own (audit rows of the types above).
[[nodiscard]] Status return_rejection_sending(sqlite3* connection, std::string_view owner, std::int64_t id,
                                              std::string_view code, WallTime now);
[[nodiscard]] Status return_rejection_closed(sqlite3* connection, std::string_view owner, std::int64_t id,
                                             WallTime now);

// payment_id, revision + 1. Database "return.payment_id.store".
[[nodiscard]] Status return_payment_id_store(sqlite3* connection, std::string_view owner, std::int64_t id,
                                             std::string_view payment_id, WallTime now);

// The stored refund command id, or a new UUID v4 stored first (revision
// unchanged). Database "return.refund.command.lookup" /
// "return.refund.command.save"; a case without a row is "return.not_found".
[[nodiscard]] Result<std::string> return_refund_command_id(sqlite3* connection, std::string_view owner,
                                                           std::int64_t id);

// Allegro's answer: "SUCCESS" gives refund_status COMPLETED, status
// REFUNDED and refunded_at (kept when set), any other status PENDING;
// refund_id, refund_error NULL, revision + 1, and the audit row
// RETURN_REFUND_SUBMITTED, all in one transaction. Database
// "return.refund.submitted" / "return.audit.insert".
[[nodiscard]] Status return_refund_submitted_store(sqlite3* connection, std::string_view owner, std::int64_t id,
                                                   std::string_view refund_id, std::string_view allegro_status,
                                                   WallTime now);

// "{kRefundNeedsChecking}: Allegro accepted refund {id} ({status}) but it
// was not recorded: {cause}"; refund_status FAILED with that text and the
// refund id, revision + 1. Database "return.refund.unrecorded".
std::string refund_needs_checking_text(std::string_view refund_id, std::string_view allegro_status,
                                       std::string_view cause);
[[nodiscard]] Status return_refund_unrecorded_store(sqlite3* connection, std::string_view owner, std::int64_t id,
                                                    std::string_view refund_id, std::string_view reason, WallTime now);

// One order line's claim as the journal holds it: its latest row. Sending:
// sent, or about to be, with no answer recorded (Allegro is to be asked);
// Claimed: Allegro's claim id is known. A line whose latest row closed its
// attempt, and a line never sent, have no entry.
enum class CommissionLineState : std::uint8_t { Sending, Claimed };
struct CommissionLineClaim {
  std::string line_item_id;
  CommissionLineState state = CommissionLineState::Sending;
  std::optional<std::string> claim_id;  // with Claimed
  bool operator==(const CommissionLineClaim&) const = default;
};

// The lines of the case with an entry, in the order they were first sent.
// A claimed row without a claim id (written before claims needed one) counts
// as still sending, so Allegro is asked for the claim. Database
// "return.commission.lines"; a journal row that does not read is skipped
// (logged), never taken for a step.
[[nodiscard]] Result<std::vector<CommissionLineClaim>> return_commission_line_claims(sqlite3* connection,
                                                                                     std::string_view owner,
                                                                                     std::int64_t id);
// The journal's three steps of a line (audit rows of the types above).
[[nodiscard]] Status return_commission_line_sending(sqlite3* connection, std::string_view owner, std::int64_t id,
                                                    std::string_view line_item_id, std::int64_t quantity, WallTime now);
[[nodiscard]] Status return_commission_line_store(sqlite3* connection, std::string_view owner, std::int64_t id,
                                                  std::string_view line_item_id, std::string_view claim_id,
                                                  WallTime now);
[[nodiscard]] Status return_commission_line_closed(sqlite3* connection, std::string_view owner, std::int64_t id,
                                                   std::string_view line_item_id, WallTime now);

// commission_claim_ids, commission_claim_status, revision + 1, then the
// audit row RETURN_COMMISSION_CLAIMED. Database "return.commission.store".
[[nodiscard]] Status return_commission_store(sqlite3* connection, std::string_view owner, std::int64_t id,
                                             std::string_view claim_ids, std::string_view claim_status, WallTime now);

// return_label_path, return_label_tracking, return_label_carrier "inpost",
// revision + 1, then RETURN_LABEL_CREATED. Database "return.label.store".
[[nodiscard]] Status return_label_store(sqlite3* connection, std::string_view owner, std::int64_t id,
                                        std::string_view label_path, std::string_view tracking_number, WallTime now);

}  // namespace kx::returns
