// domain/returns/return_money.cpp
//
// See return_money.h.

#include "domain/returns/return_money.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "db/statement.h"
#include "domain/integration_state/commerce_events.h"
#include "domain/returns/return_case.h"
#include "platform/uuid.h"
#include "support/log.h"
#include "support/unicode.h"

namespace kx::returns {

using integration_state::Aggregate;
namespace {

// Writes the progress of a return's rejection, refund, commission claims and label to two tables:
// the customer_returns row holds the current state, and commerce_events gets one added row per
// journalled step. Nothing in memory is shared between calls, so unfinished work is found again by
// reading the events in id order. A sending row opens an attempt, and a later row for the same
// case or order line settles it. Updates of the case row go through a check that turns "no row
// changed" into an error, which stops the function before its event is written.
constexpr std::string_view kMoneyLogTarget = "returns.money";

// A statement that must change the case's row: no row changed means the
// case is gone (another owner's case reads as missing too).
Status money_update(Result<int> changed) {
  // The database error is passed on first, because the count can be read only when the statement
  // ran.
  if (!changed) return fail(std::move(changed).error());
  // SQLite counts a matched row as changed even when the new values equal the old ones, so storing
  // the same payment id twice is not mistaken for a missing case.
  if (*changed == 0) return fail(app_error_new(AppErrorKey::Return, "return.not_found", "return case not found"));
  return {};
}

}  // namespace

// The rule of return_refund_submitted, as a condition on the case's row.
constexpr std::string_view kNoRefundSubmittedSql =
    "status <> 'REFUNDED' AND refund_status <> 'COMPLETED' AND TRIM(COALESCE(refund_id, '')) = ''";

// Must stay the exact opposite of kNoRefundSubmittedSql: change both together, or the store would
// accept a case this check refuses. Any one sign is enough: a RECEIVED case with refund_status
// PENDING and refund_id "r-1" counts as submitted, while the same case with a refund_id of blanks
// does not.
bool return_refund_submitted(const ReturnCase& value) {
  return value.status == ReturnStatus::Refunded || value.refund_status == RefundStatus::Completed ||
         (value.refund_id && !utf8_trim(*value.refund_id).empty());
}

AppError return_reject_refunded_error(std::int64_t id) {
  AppError error = app_error_new(AppErrorKey::Return, "return.reject.refunded",
                                 "return " + std::to_string(id) + " is refunded or has a refund submitted");
  error.notice = "err_return_reject_refunded";
  return error;
}

// Tries the guarded update first and looks for the cause only when it changed nothing. The test
// and the write are one statement, so no refund can be recorded between them.
Status return_rejected_store(sqlite3* connection, std::string_view owner, std::int64_t id, WallTime now) {
  const std::string stamp = format_rfc3339_utc(now);
  auto transaction = TRY(db_result(Transaction::begin(connection), "return.reject.update"));
  const int changed = TRY(db_result(
      db_execute(connection,
                 "UPDATE customer_returns SET status='REJECTED', refund_status='NOT_REQUIRED', "
                 "external_status='REJECTED', revision=revision+1, updated_at=?3 WHERE owner=?1 AND id=?2 AND " +
                     std::string(kNoRefundSubmittedSql),
                 owner, id, stamp),
      "return.reject.update"));
  // Zero rows has two possible causes, the case missing or the refund condition not met, and the
  // count without that condition tells them apart: 0 is "not found", otherwise the refund blocked
  // it. Both exits come before the commit and after an update that touched nothing.
  if (changed == 0) {
    const auto present = TRY(
        db_result(db_query_i64(connection, "SELECT COUNT(*) FROM customer_returns WHERE owner=?1 AND id=?2", owner, id),
                  "return.reject.update"));
    if (present == 0) return fail(app_error_new(AppErrorKey::Return, "return.not_found", "return case not found"));
    return fail(return_reject_refunded_error(id));
  }
  // Belongs in the same transaction as the status: return_rejection_unresolved takes this row as
  // the end of the rejection, so it must not exist without the stored REJECTED.
  TRY_STATUS(integration_state::commerce_event_insert(
      connection, {Aggregate::Return, owner, id, kReturnRejected, "{}", format_rfc3339_utc(now)}));
  return db_result(transaction.commit(), "return.reject.update");
}

// Only the newest of the three row types decides. Sending, closed, sending gives the code of the
// second sending; sending, rejected gives none.
Result<std::optional<std::string>> return_rejection_unresolved(sqlite3* connection, std::string_view owner,
                                                               std::int64_t id) {
  auto statement =
      TRY(db_result(Statement::prepare(connection,
                                       "SELECT event_type, payload_json FROM commerce_events WHERE owner=?1 AND "
                                       "aggregate_type='RETURN' AND aggregate_id=?2 AND event_type IN (?3, ?4, ?5) "
                                       "ORDER BY id DESC LIMIT 1"),
                    "return.rejection.journal"));
  TRY_STATUS(db_result(statement.bind_all(owner, id, kReturnRejectionSending, kReturnRejectionClosed, kReturnRejected),
                       "return.rejection.journal"));
  if (!TRY(db_result(statement.step(), "return.rejection.journal"))) return std::optional<std::string>();
  auto type = TRY(db_result(row_get_string(statement.row(), 0), "return.rejection.journal"));
  // A closed or rejected row settles whatever was sent before it, so its payload is not looked at.
  if (type != kReturnRejectionSending) return std::optional<std::string>();
  auto payload = TRY(db_result(row_get_string(statement.row(), 1), "return.rejection.journal"));
  // A row that does not read still says a rejection may have gone out.
  auto value = nlohmann::json::parse(payload, nullptr, false);
  // The parse above reports bad JSON as a discarded value instead of throwing; that value is not
  // an object, so it takes the same path as a payload without a code.
  const auto code = value.is_object() ? value.find("code") : value.end();
  // The result still holds a value here, unlike the empty optional for "nothing unresolved".
  // Callers have to test whether a value is present, not whether the text is empty.
  if (!value.is_object() || code == value.end() || !code->is_string()) return std::optional<std::string>("");
  return std::optional(code->get<std::string>());
}

// The key "code" is the one return_rejection_unresolved looks up; rename it in both places.
Status return_rejection_sending(sqlite3* connection, std::string_view owner, std::int64_t id, std::string_view code,
                                WallTime now) {
  const nlohmann::json payload = {{"code", code}};
  return integration_state::commerce_event_insert(
      connection, {Aggregate::Return, owner, id, kReturnRejectionSending, payload.dump(), format_rfc3339_utc(now)});
}

// Once this row is the newest, return_rejection_unresolved reports nothing pending, so write it
// only when the outcome of the send is certain.
Status return_rejection_closed(sqlite3* connection, std::string_view owner, std::int64_t id, WallTime now) {
  return integration_state::commerce_event_insert(
      connection, {Aggregate::Return, owner, id, kReturnRejectionClosed, "{}", format_rfc3339_utc(now)});
}

Status return_payment_id_store(sqlite3* connection, std::string_view owner, std::int64_t id,
                               std::string_view payment_id, WallTime now) {
  return money_update(
      db_result(db_execute(connection,
                           "UPDATE customer_returns SET payment_id=?3, revision=revision+1, updated_at=?4 "
                           "WHERE owner=?1 AND id=?2",
                           owner, id, payment_id, format_rfc3339_utc(now)),
                "return.payment_id.store"));
}

// Reads the id, and creates one only when the column is null or empty. The update has no condition
// on the old value, so the read and the write must happen under one hold of the lock; otherwise
// two callers could each store and use a different id.
Result<std::string> return_refund_command_id(sqlite3* connection, std::string_view owner, std::int64_t id) {
  auto statement = TRY(db_result(
      Statement::prepare_cached(connection, "SELECT refund_command_id FROM customer_returns WHERE owner=?1 AND id=?2"),
      "return.refund.command.lookup"));
  TRY_STATUS(db_result(statement.bind_all(owner, id), "return.refund.command.lookup"));
  if (!TRY(db_result(statement.step(), "return.refund.command.lookup")))
    return fail(app_error_new(AppErrorKey::Return, "return.not_found", "return case not found"));
  auto stored = TRY(db_result(row_get_opt_string(statement.row(), 0), "return.refund.command.lookup"));
  // Ends the read before the same row is written; a cached statement left on its row would keep
  // the read open. The id has already been taken out as a string of its own.
  statement.reset();
  if (stored && !stored->empty()) return std::move(*stored);
  auto created = uuid_v4_text();
  if (!created) return fail(std::move(created).error());
  // The new id is returned only after it is saved. If the save fails the caller gets the error and
  // no id, so no request can carry an id that a repeat would not find.
  TRY_STATUS(money_update(
      db_result(db_execute(connection, "UPDATE customer_returns SET refund_command_id=?3 WHERE owner=?1 AND id=?2",
                           owner, id, *created),
                "return.refund.command.save")));
  return std::move(*created);
}

Status return_refund_submitted_store(sqlite3* connection, std::string_view owner, std::int64_t id,
                                     std::string_view refund_id, std::string_view allegro_status, WallTime now) {
  // Exact match: "SUCCESS" gives COMPLETED and REFUNDED, while any other text, "success" included,
  // gives PENDING and leaves the case's status alone.
  const bool success = allegro_status == "SUCCESS";
  const std::string stamp = format_rfc3339_utc(now);
  auto transaction = TRY(db_result(Transaction::begin(connection), "return.refund.submitted"));
  // The flag bound as ?5 drives both CASE expressions, so status and refunded_at move together.
  // COALESCE keeps the first refund time when a successful answer is stored again.
  TRY_STATUS(money_update(
      db_result(db_execute(connection,
                           "UPDATE customer_returns SET refund_id=?3, refund_status=?4, "
                           "status=CASE WHEN ?5 THEN 'REFUNDED' ELSE status END, "
                           "refunded_at=CASE WHEN ?5 THEN COALESCE(refunded_at, ?6) ELSE refunded_at END, "
                           "refund_error=NULL, revision=revision+1, updated_at=?6 WHERE owner=?1 AND id=?2",
                           owner, id, refund_id, success ? "COMPLETED" : "PENDING", success, stamp),
                "return.refund.submitted")));
  TRY_STATUS(integration_state::commerce_event_insert(
      connection, {Aggregate::Return, owner, id, kReturnRefundSubmitted, "{}", format_rfc3339_utc(now)}));
  return db_result(transaction.commit(), "return.refund.submitted");
}

// For example "needs checking: Allegro accepted refund r-1 (SUCCESS) but it was not recorded: disk
// full".
std::string refund_needs_checking_text(std::string_view refund_id, std::string_view allegro_status,
                                       std::string_view cause) {
  return std::string(kRefundNeedsChecking) + ": Allegro accepted refund " + std::string(refund_id) + " (" +
         std::string(allegro_status) + ") but it was not recorded: " + std::string(cause);
}

// Leaves the case's status as it was. The stored refund id alone makes return_refund_submitted
// true, so a case marked FAILED here still cannot be rejected.
Status return_refund_unrecorded_store(sqlite3* connection, std::string_view owner, std::int64_t id,
                                      std::string_view refund_id, std::string_view reason, WallTime now) {
  return money_update(
      db_result(db_execute(connection,
                           "UPDATE customer_returns SET refund_id=?3, refund_status='FAILED', refund_error=?4, "
                           "revision=revision+1, updated_at=?5 WHERE owner=?1 AND id=?2",
                           owner, id, refund_id, reason, format_rfc3339_utc(now)),
                "return.refund.unrecorded"));
}

// Replays the journal from oldest to newest, each row replacing what its line held before. Sending
// A, sending B, claimed A, closed B ends with one entry: A, Claimed.
Result<std::vector<CommissionLineClaim>> return_commission_line_claims(sqlite3* connection, std::string_view owner,
                                                                       std::int64_t id) {
  auto statement = TRY(db_result(
      Statement::prepare(connection,
                         "SELECT event_type, payload_json FROM commerce_events WHERE owner=?1 AND "
                         "aggregate_type='RETURN' AND aggregate_id=?2 AND event_type IN (?3, ?4, ?5) ORDER BY id"),
      "return.commission.lines"));
  TRY_STATUS(db_result(statement.bind_all(owner, id, kReturnCommissionLineSending, kReturnCommissionLineClaimed,
                                          kReturnCommissionLineClosed),
                       "return.commission.lines"));
  // Each line's latest row, the lines in the order they first appear.
  std::vector<std::optional<CommissionLineClaim>> lines;
  // Runs parallel to `lines`: order[i] names the line whose state is lines[i], so the two must
  // grow together.
  std::vector<std::string> order;
  while (TRY(db_result(statement.step(), "return.commission.lines"))) {
    auto type = TRY(db_result(row_get_string(statement.row(), 0), "return.commission.lines"));
    auto payload = TRY(db_result(row_get_string(statement.row(), 1), "return.commission.lines"));
    auto value = nlohmann::json::parse(payload, nullptr, false);
    const auto line = value.is_object() ? value.find("lineItemId") : value.end();
    // Skipping leaves the line's earlier state standing, as an unreadable row cannot say which
    // line it belongs to.
    if (!value.is_object() || line == value.end() || !line->is_string()) {
      app_log("WARN", kMoneyLogTarget, "unreadable commission line claim of return " + std::to_string(id));
      continue;
    }
    std::optional<CommissionLineClaim> step;
    // A closed row leaves `step` empty, which clears the line's slot further down.
    if (type != kReturnCommissionLineClosed) {
      step = CommissionLineClaim{line->get<std::string>(), CommissionLineState::Sending, std::nullopt};
      // Every open step starts as Sending and becomes Claimed only with a non-empty claim id in a
      // claimed row, so a Claimed entry always has its id.
      if (auto found = value.find("claimId"); type == kReturnCommissionLineClaimed && found != value.end() &&
                                              found->is_string() && !found->get_ref<const std::string&>().empty()) {
        step->state = CommissionLineState::Claimed;
        step->claim_id = found->get<std::string>();
      }
    }
    // Finds the line's slot by a linear search; stopping at order.size() means the line is new and
    // needs one.
    std::size_t at = 0;
    while (at < order.size() && order[at] != line->get_ref<const std::string&>()) ++at;
    if (at == order.size()) {
      order.push_back(line->get<std::string>());
      lines.emplace_back();
    }
    // Overwrites even with an empty step. The slot itself stays, so a line closed and later sent
    // again keeps its first position.
    lines[at] = std::move(step);
  }
  std::vector<CommissionLineClaim> claims;
  for (auto& line : lines)
    if (line) claims.push_back(std::move(*line));
  return claims;
}

// The quantity is kept for the record only; return_commission_line_claims does not read it back.
Status return_commission_line_sending(sqlite3* connection, std::string_view owner, std::int64_t id,
                                      std::string_view line_item_id, std::int64_t quantity, WallTime now) {
  const nlohmann::json payload = {{"lineItemId", line_item_id}, {"quantity", quantity}};
  return integration_state::commerce_event_insert(
      connection,
      {Aggregate::Return, owner, id, kReturnCommissionLineSending, payload.dump(), format_rfc3339_utc(now)});
}

// The claim id must not be empty: the replay would read such a row as still sending.
Status return_commission_line_store(sqlite3* connection, std::string_view owner, std::int64_t id,
                                    std::string_view line_item_id, std::string_view claim_id, WallTime now) {
  const nlohmann::json payload = {{"lineItemId", line_item_id}, {"claimId", claim_id}};
  return integration_state::commerce_event_insert(
      connection,
      {Aggregate::Return, owner, id, kReturnCommissionLineClaimed, payload.dump(), format_rfc3339_utc(now)});
}

// Takes the line out of the replay's result until a new sending row reopens it.
Status return_commission_line_closed(sqlite3* connection, std::string_view owner, std::int64_t id,
                                     std::string_view line_item_id, WallTime now) {
  const nlohmann::json payload = {{"lineItemId", line_item_id}};
  return integration_state::commerce_event_insert(
      connection, {Aggregate::Return, owner, id, kReturnCommissionLineClosed, payload.dump(), format_rfc3339_utc(now)});
}

// Stores the summary for the whole case and replaces the earlier one; the per-line journal is
// neither read nor changed here.
Status return_commission_store(sqlite3* connection, std::string_view owner, std::int64_t id, std::string_view claim_ids,
                               std::string_view claim_status, WallTime now) {
  TRY_STATUS(money_update(
      db_result(db_execute(connection,
                           "UPDATE customer_returns SET commission_claim_ids=?3, commission_claim_status=?4, "
                           "revision=revision+1, updated_at=?5 WHERE owner=?1 AND id=?2",
                           owner, id, claim_ids, claim_status, format_rfc3339_utc(now)),
                "return.commission.store")));
  return integration_state::commerce_event_insert(
      connection, {Aggregate::Return, owner, id, kReturnCommissionClaimed, "{}", format_rfc3339_utc(now)});
}

// A new label overwrites the path and tracking number of the previous one, while each call adds
// its own event row.
Status return_label_store(sqlite3* connection, std::string_view owner, std::int64_t id, std::string_view label_path,
                          std::string_view tracking_number, WallTime now) {
  TRY_STATUS(money_update(
      db_result(db_execute(connection,
                           "UPDATE customer_returns SET return_label_path=?3, return_label_tracking=?4, "
                           "return_label_carrier='inpost', revision=revision+1, updated_at=?5 WHERE owner=?1 AND id=?2",
                           owner, id, label_path, tracking_number, format_rfc3339_utc(now)),
                "return.label.store")));
  return integration_state::commerce_event_insert(
      connection, {Aggregate::Return, owner, id, kReturnLabelCreated, "{}", format_rfc3339_utc(now)});
}

}  // namespace kx::returns
