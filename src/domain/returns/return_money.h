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
//   - each commission claim Allegro created is journalled for its order line
//     (`return_commission_line_store`) before the next line is sent, so a
//     later attempt claims only the lines that have none.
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

inline constexpr std::string_view kReturnRejected = "RETURN_REJECTED";
inline constexpr std::string_view kReturnRefundSubmitted = "RETURN_REFUND_SUBMITTED";
inline constexpr std::string_view kReturnCommissionClaimed = "RETURN_COMMISSION_CLAIMED";
// One order line's claim as Allegro created it: {"lineItemId", "claimId"}.
inline constexpr std::string_view kReturnCommissionLineClaimed = "RETURN_COMMISSION_LINE_CLAIMED";

// The start of refund_error on a refund Allegro accepted that could not be
// recorded: the interface shows the case as FAILED with this reason.
inline constexpr std::string_view kRefundNeedsChecking = "needs checking";

// status REJECTED, refund_status NOT_REQUIRED, external_status REJECTED,
// revision + 1, then the audit row RETURN_REJECTED. Database
// "return.reject.update" / "return.audit.insert".
[[nodiscard]] Status return_rejected_store(sqlite3* connection, std::string_view owner, std::int64_t id,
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
                                                    std::string_view refund_id, std::string_view reason,
                                                    WallTime now);

// One order line's claim from the journal; `claim_id` none when Allegro
// answered 2xx without an id (the line counts as claimed all the same).
struct CommissionLineClaim {
  std::string line_item_id;
  std::optional<std::string> claim_id;
  bool operator==(const CommissionLineClaim&) const = default;
};

// The lines of the case claimed so far, oldest first. Database
// "return.commission.lines"; a journal row that does not read is skipped
// (never re-claimed on a guess: it is logged).
[[nodiscard]] Result<std::vector<CommissionLineClaim>> return_commission_line_claims(sqlite3* connection,
                                                                                     std::string_view owner,
                                                                                     std::int64_t id);
// Journals one line's claim (the audit row kReturnCommissionLineClaimed).
[[nodiscard]] Status return_commission_line_store(sqlite3* connection, std::string_view owner, std::int64_t id,
                                                  const CommissionLineClaim& claim, WallTime now);

// commission_claim_ids, commission_claim_status, revision + 1, then the
// audit row RETURN_COMMISSION_CLAIMED. Database "return.commission.store".
[[nodiscard]] Status return_commission_store(sqlite3* connection, std::string_view owner, std::int64_t id,
                                             std::string_view claim_ids, std::string_view claim_status,
                                             WallTime now);

// return_label_path, return_label_tracking, return_label_carrier "inpost",
// revision + 1, then RETURN_LABEL_CREATED. Database "return.label.store".
[[nodiscard]] Status return_label_store(sqlite3* connection, std::string_view owner, std::int64_t id,
                                        std::string_view label_path, std::string_view tracking_number,
                                        WallTime now);

}  // namespace kx::returns
