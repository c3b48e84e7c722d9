// domain/returns/return_transition.cpp
#include "domain/returns/return_transition.h"

#include <cstdio>
#include <string>
#include <utility>

#include "db/statement.h"
#include "domain/integration_state/commerce_events.h"
#include "domain/returns/return_case.h"
#include "domain/returns/return_restock.h"
#include "domain/returns/return_save.h"

namespace kx::returns {

using integration_state::Aggregate;

// Moves one return case to another status inside one transaction. return_transition_apply reads
// the row, checks the move against the table here and then against the refund rules, and only then
// writes: the case first, then the stock put back, last the events and the outbox entry. The
// synchronisation searches this same table for its path, so a change here alters both. A move to
// the same status passes the table and, if the later rules agree, still raises the revision and
// writes an event.
bool return_status_can_transition(ReturnStatus current, ReturnStatus target) {
  using S = ReturnStatus;
  if (current == target) return true;
  switch (current) {
    case S::Requested: return target == S::Authorized || target == S::Rejected;
    case S::Authorized: return target == S::InTransit || target == S::Received || target == S::Rejected;
    case S::InTransit: return target == S::Received;
    case S::Received: return target == S::Inspecting || target == S::Accepted || target == S::Rejected;
    case S::Inspecting: return target == S::Accepted || target == S::Rejected;
    case S::Accepted: return target == S::Refunded || target == S::Closed;
    case S::Rejected: return target == S::Closed;
    case S::Refunded: return target == S::Closed;
    case S::Closed: return false;
  }
  return false;
}

// The order of the tests decides. REFUNDED comes first, so REFUNDED to CLOSED stays COMPLETED
// instead of falling through to PENDING. REJECTED to CLOSED ends as NOT_REQUIRED even with a
// refund resolution, because the PENDING test leaves out a case that was rejected.
RefundStatus return_transition_refund_status(ReturnStatus current, ReturnStatus target, ReturnResolution resolution) {
  using S = ReturnStatus;
  if (target == S::Refunded || current == S::Refunded) return RefundStatus::Completed;
  if (target == S::Rejected) return RefundStatus::NotRequired;
  if (return_resolution_is_refund(resolution) && current != S::Rejected) return RefundStatus::Pending;
  return RefundStatus::NotRequired;
}

namespace {

// The columns the rules need, still as stored text; the caller parses the three enum columns, so a
// bad value fails there and not in the read.
struct TransitionRow {
  std::string status;
  std::string resolution;
  double refund_amount = 0;
  std::string source_platform;
  std::int64_t revision = 0;
  std::string restock_policy;
};

// An empty optional means that the owner has no case with this id, which the caller turns into
// "return.not_found"; a database failure comes back as an error instead.
Result<std::optional<TransitionRow>> transition_row_read(sqlite3* connection, std::string_view owner, std::int64_t id) {
  constexpr std::string_view kEvent = "return.transition.read";
  auto statement = TRY(db_result(Statement::prepare_cached(connection,
                                                           "SELECT status, resolution, refund_amount, "
                                                           "source_platform, revision, restock_policy FROM "
                                                           "customer_returns WHERE owner=?1 AND id=?2"),
                                 kEvent));
  TRY_STATUS(db_result(statement.bind_all(owner, id), kEvent));
  if (!TRY(db_result(statement.step(), kEvent))) return std::optional<TransitionRow>{};
  // The column numbers below follow the order of the SELECT list, so a column added in the middle
  // shifts all that come after it.
  const Row row = statement.row();
  TransitionRow out;
  out.status = TRY(db_result(row_get_string(row, 0), kEvent));
  out.resolution = TRY(db_result(row_get_string(row, 1), kEvent));
  out.refund_amount = TRY(db_result(row_get_f64(row, 2), kEvent));
  out.source_platform = TRY(db_result(row_get_string(row, 3), kEvent));
  out.revision = TRY(db_result(row_get_i64(row, 4), kEvent));
  out.restock_policy = TRY(db_result(row_get_string(row, 5), kEvent));
  return std::optional<TransitionRow>(std::move(out));
}

// "Przyjęcie zwrotu RMA-00042".
std::string restock_note(std::int64_t id) {
  // The width of 5 is a minimum: 42 gives "00042" and 1234567 is written in full. Even the longest
  // 64-bit number, 20 characters with its sign, fits.
  char digits[32];
  std::snprintf(digits, sizeof digits, "%05lld", static_cast<long long>(id));
  return std::string("Przyjęcie zwrotu RMA-") + digits;
}

// INSPECTING and ACCEPTED count too, so a row that got past RECEIVED without a receipt time still
// gets one. The COALESCE in the update keeps a time already stored.
bool stamps_receipt(ReturnStatus target) {
  return target == ReturnStatus::Received || target == ReturnStatus::Inspecting || target == ReturnStatus::Accepted;
}

}  // namespace

Status return_transition_apply(sqlite3* connection, std::string_view owner, std::int64_t id, ReturnStatus target,
                               WallTime now) {
  auto transaction = TRY(db_result(Transaction::begin(connection), "return.transition.transaction"));
  auto stored = TRY(transition_row_read(connection, owner, id));
  if (!stored) return fail(AppError::return_case("return.not_found", "return case not found"));
  // All three stored texts are parsed before any rule is applied or anything is written, so an
  // unknown value stops the move early.
  ReturnStatus current = TRY(return_status_parse(stored->status));
  ReturnResolution resolution = TRY(return_resolution_parse(stored->resolution));
  RestockPolicy policy = TRY(restock_policy_parse(stored->restock_policy));
  if (!return_status_can_transition(current, target)) {
    std::string detail = "cannot transition from ";
    detail += return_status_display_name(current);
    detail += " to ";
    detail += return_status_display_name(target);
    return fail(AppError::return_case("return.transition.invalid", std::move(detail)));
  }
  // The table allows ACCEPTED to REFUNDED for any resolution; this narrows it. A refund resolution
  // with an amount of 0 is refused here.
  if (target == ReturnStatus::Refunded && !(return_resolution_is_refund(resolution) && stored->refund_amount > 0))
    return fail(AppError::return_case("return.transition.refund_invalid",
                                      "refund requires a refund resolution and positive amount"));
  // ACCEPTED to CLOSED is in the table for cases without a refund. With a refund resolution the
  // way to CLOSED leads through REFUNDED.
  if (current == ReturnStatus::Accepted && return_resolution_is_refund(resolution) && target == ReturnStatus::Closed)
    return fail(AppError::return_case("return.transition.refund_required",
                                      "return requiring a refund cannot close before refund completion"));
  std::vector<RestockEntry> plan;
  // Planned before the first write, so a failing plan is reported ahead of any update error. For
  // every other target or policy the plan stays empty, and the restock writes and their event are
  // skipped.
  if (target == ReturnStatus::Accepted && policy == RestockPolicy::Restock)
    plan = TRY(return_restock_plan(connection, owner, id, stored->source_platform));

  // One text serves the case, the stock history and the receipts, so their times agree exactly.
  std::string at = format_rfc3339_utc(now);
  std::optional<std::string> received_at;
  if (stamps_receipt(target)) received_at = at;
  std::optional<std::string> refunded_at;
  if (target == ReturnStatus::Refunded) refunded_at = at;
  RefundStatus refund_status = return_transition_refund_status(current, target, resolution);
  TRY_STATUS(db_result(db_execute_cached(connection,
                                         "UPDATE customer_returns SET status=?3, received_at=COALESCE(received_at, "
                                         "?4), refunded_at=COALESCE(refunded_at, ?5), refund_status=?6, "
                                         "revision=revision+1, updated_at=?7 WHERE owner=?1 AND id=?2",
                                         owner, id, return_status_name(target), received_at, refunded_at,
                                         refund_status_name(refund_status), at),
                       "return.transition.update"));

  if (!plan.empty()) {
    std::string note = restock_note(id);
    std::string ref = "return:" + std::to_string(id);
    for (const RestockEntry& entry : plan) {
      // The quantity is added in SQL to whatever the row holds now, not computed from a value read
      // earlier.
      TRY_STATUS(
          db_result(db_execute_cached(connection, "UPDATE stock_products SET qty=qty+?3 WHERE id=?1 AND owner=?2",
                                      entry.product_id, owner, entry.quantity),
                    "return.transition.restock_product"));
      TRY_STATUS(db_result(db_execute_cached(connection,
                                             "INSERT INTO stock_history (owner, product_id, delta, reason, note, "
                                             "ref_id, created_at) VALUES (?1,?2,?3,'return',?4,?5,?6)",
                                             owner, entry.product_id, entry.quantity, note, ref, at),
                           "return.transition.restock_history"));
      // The receipt must be written together with the stock change: ACCEPTED to ACCEPTED is an
      // allowed move, and without the receipt a second pass would plan and add the same goods
      // again.
      TRY_STATUS(db_result(db_execute_cached(connection,
                                             "INSERT INTO return_stock_receipts (return_id, product_id, quantity, "
                                             "received_at) VALUES (?1,?2,?3,?4)",
                                             id, entry.product_id, entry.quantity, at),
                           "return.transition.restock_receipt"));
    }
  }

  // The JSON is put together by hand; status names come from a fixed list and need no escaping.
  std::string changed = "{\"from\":\"";
  changed += return_status_name(current);
  changed += "\",\"to\":\"";
  changed += return_status_name(target);
  changed += "\"}";
  TRY_STATUS(integration_state::commerce_event_insert(
      connection, {Aggregate::Return, owner, id, kReturnStatusChanged, changed, format_rfc3339_utc(now)}));
  if (!plan.empty()) {
    // Counts plan entries, not units: two entries of 3 pieces each give 2.
    std::string restocked = "{\"products\":" + std::to_string(plan.size()) + "}";
    TRY_STATUS(integration_state::commerce_event_insert(
        connection, {Aggregate::Return, owner, id, kReturnRestocked, restocked, format_rfc3339_utc(now)}));
  }
  // A manual case has no marketplace to inform. For the others the entry carries the revision the
  // update above has just produced: a row read at 4 is now at 5, and 5 is what is queued.
  if (stored->source_platform != "manual") {
    std::string payload = "{\"status\":\"";
    payload += return_status_name(target);
    payload += "\"}";
    TRY_STATUS(integration_state::outbox_enqueue(
        connection, {Aggregate::Return, owner, stored->source_platform, id, stored->revision + 1,
                     kReturnOutboxChangeStatus, payload, format_rfc3339_utc(now)}));
  }
  // Nothing written above holds until this commit, so any new write belongs before it.
  TRY_STATUS(db_result(transaction.commit(), "return.transition.commit"));
  return {};
}

}  // namespace kx::returns
