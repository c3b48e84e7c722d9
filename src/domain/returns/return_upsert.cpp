// domain/returns/return_upsert.cpp
//
// See return_upsert.h. The statements are kept compiled per connection: a
// synchronisation runs them once per return.

#include "domain/returns/return_upsert.h"

#include <array>
#include <deque>
#include <utility>

#include <chrono>
#include <cstdio>

#include "db/statement.h"
#include "domain/integration_state/commerce_events.h"
#include "domain/returns/return_transition.h"
#include "support/json/datetime.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace kx::returns {

using integration_state::Aggregate;
namespace {

// Stores a return reported by a marketplace as a local case, in one transaction.
// upsert_marketplace_return looks the case up, then saves it as new, leaves a settled one alone,
// or merges the report into the stored case and saves only a real difference. A merge that passes
// acceptance is then walked through the transition rules, on a path found by a search of their
// table. Last, the marketplace's view is written on the row and the outbox entries it answers are
// closed; this must follow the saves and steps, since they queue such entries.
constexpr std::string_view kSynchronisedLookupSql =
    "SELECT id, status FROM customer_returns "
    "WHERE owner = ?1 AND source_platform = ?2 AND account_name = ?3 AND external_return_id = ?4";

// The marketplace's view of the case. ?6 tells whether the marketplace's
// status settles the refund status; otherwise a final local refund status
// stays. A row that already holds that view is left alone (its updated_at
// too).
constexpr std::string_view kSynchronisedViewSql =
    "UPDATE customer_returns SET status = ?3, external_status = ?4, payment_id = COALESCE(?5, payment_id), "
    "refund_status = CASE WHEN ?6 = 1 THEN ?7 "
    "WHEN refund_status IN ('COMPLETED', 'NOT_REQUIRED', 'FAILED') THEN refund_status ELSE ?7 END, "
    "updated_at = ?8 WHERE owner = ?1 AND id = ?2 AND (status IS NOT ?3 OR external_status IS NOT ?4 OR "
    "payment_id IS NOT COALESCE(?5, payment_id) OR refund_status IS NOT CASE WHEN ?6 = 1 THEN ?7 "
    "WHEN refund_status IN ('COMPLETED', 'NOT_REQUIRED', 'FAILED') THEN refund_status ELSE ?7 END)";

// The case's queued entries that the marketplace's state now answers: the
// UPSERT this synchronisation queued (key ?4, none when it saved nothing),
// and each CHANGE_STATUS whose status is one of ?5 (a JSON array: the
// marketplace's status and those before it). The seller's other entries
// stay queued.
constexpr std::string_view kSynchronisedOutboxDoneSql =
    "UPDATE integration_outbox SET status = 'DONE', last_error = NULL, updated_at = ?3 "
    "WHERE owner = ?1 AND aggregate_type = 'RETURN' AND aggregate_id = ?2 AND status <> 'DONE' AND "
    "((operation = 'UPSERT' AND idempotency_key = ?4) OR (operation = 'CHANGE_STATUS' AND "
    "(CASE WHEN json_valid(payload_json) THEN json_extract(payload_json, '$.status') END) IN "
    "(SELECT value FROM json_each(?5))))";

// Just enough to choose the branch: the id and the status text. The full case is read later, and
// only when it is still open to a merge.
struct SynchronisedCaseRef {
  std::int64_t id = 0;
  std::string status;
};

// An empty optional means that this return has not been stored yet. One step is enough, because
// the four columns form a unique key.
Result<std::optional<SynchronisedCaseRef>> find_synchronised_case(sqlite3* connection, const ReturnModel& model) {
  constexpr std::string_view kEvent = "return.external.lookup";
  auto statement = TRY(db_result(Statement::prepare_cached(connection, kSynchronisedLookupSql), kEvent));
  TRY_STATUS(db_result(
      statement.bind_all(model.owner, model.source_platform, model.account_name, model.external_return_id), kEvent));
  if (!TRY(db_result(statement.step(), kEvent))) return std::optional<SynchronisedCaseRef>();
  SynchronisedCaseRef stored;
  stored.id = TRY(db_result(row_get_i64(statement.row(), 0), kEvent));
  stored.status = TRY(db_result(row_get_string(statement.row(), 1), kEvent));
  return std::optional<SynchronisedCaseRef>(std::move(stored));
}

// The first key the incoming line has is the only one tried. A line with an order item id that no
// stored line shares does not fall back to its SKU or name.
bool synchronised_item_matches(const ReturnItemInput& incoming, const ReturnItem& stored) {
  if (incoming.order_item_id) return stored.order_item_id == incoming.order_item_id;
  if (incoming.sku) return stored.sku == incoming.sku;
  return stored.name == incoming.name;
}

// The stored case as the save would write it, to tell whether the merged
// model changes anything: the lines as the save normalises them.
ReturnModel synchronised_stored_model(const ReturnCase& stored, const ReturnModel& incoming) {
  ReturnModel model;
  model.order_db_id = stored.order_db_id;
  // The case was found under this owner, so the owner can never count as a difference.
  model.owner = incoming.owner;
  model.source_platform = stored.source_platform;
  model.customer_name = stored.customer_name;
  model.reason_code = stored.reason_code;
  model.requested_at = stored.requested_at;
  model.currency = stored.currency;
  for (const ReturnItem& item : stored.items) {
    // Filled by position, so this order must match the field order of ReturnItemInput.
    model.items.push_back(
        {item.order_item_id, item.sku, item.name, item.quantity, item.item_condition, item.resolution});
  }
  model.account_name = stored.account_name;
  model.external_return_id = stored.external_return_id;
  model.external_order_id = stored.external_order_id;
  model.customer_email = stored.customer_email;
  model.reason_details = stored.reason_details;
  model.refund_due_at = stored.refund_due_at;
  model.return_carrier = stored.return_carrier;
  model.tracking_number = stored.tracking_number;
  model.notes = stored.notes;
  model.refund_amount = stored.refund_amount;
  model.return_type = stored.return_type;
  model.refund_status = stored.refund_status;
  model.restock_policy = stored.restock_policy;
  model.resolution = stored.resolution;
  model.status = stored.status;
  return model;
}

// The merged model as the save stores it: lines trimmed and their condition
// upper-cased, an absent account name or external id the stored one.
ReturnModel synchronised_as_saved(ReturnModel model, const ReturnCase& stored) {
  // Without this step a line reported as " Kurtka " would differ from the stored "Kurtka" on every
  // run, and the case would be saved again each time.
  for (ReturnItemInput& item : model.items) {
    item.name = std::string(utf8_trim(item.name));
    std::string condition(utf8_trim(item.item_condition));
    // Only ASCII letters change; bytes of multi-byte characters pass through untouched, whatever
    // the locale.
    for (char& c : condition)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    item.item_condition = std::move(condition);
  }
  // A missing value means that the report did not carry it, not that it was cleared, so it must
  // not count as a change.
  if (!model.account_name) model.account_name = stored.account_name;
  if (!model.external_return_id) model.external_return_id = stored.external_return_id;
  return model;
}

// The statuses a CHANGE_STATUS entry may have asked for that the
// marketplace's status `reported` answers: itself and every status ranked
// below it, as a JSON array of names.
std::string synchronised_answered_statuses(ReturnStatus reported) {
  constexpr std::array kAll = {ReturnStatus::Requested, ReturnStatus::Authorized, ReturnStatus::InTransit,
                               ReturnStatus::Received,  ReturnStatus::Inspecting, ReturnStatus::Accepted,
                               ReturnStatus::Rejected,  ReturnStatus::Refunded,   ReturnStatus::Closed};
  std::string list = "[";
  for (ReturnStatus status : kAll) {
    // Ranks below the reported one pass, and of equal ranks only the status itself. RECEIVED gives
    // ["REQUESTED","AUTHORIZED","IN_TRANSIT","RECEIVED"].
    if (status != reported && return_status_rank(status) >= return_status_rank(reported)) continue;
    // The opening bracket is already in the list, so a size above 1 means that a name came before.
    if (list.size() > 1) list += ',';
    list += '"';
    list += return_status_name(status);
    list += '"';
  }
  return list + "]";
}

// True only for moves that have to run the acceptance or refund rules. An unchanged status gives
// false, so a case already ACCEPTED is not accepted again by each run. REJECTED to REFUNDED is
// false as well, since REJECTED ranks above ACCEPTED.
bool synchronised_move_passes_acceptance(ReturnStatus current, ReturnStatus target) {
  if (target == ReturnStatus::Accepted) return return_status_rank(current) < return_status_rank(target);
  if (target == ReturnStatus::Refunded) {
    return current == ReturnStatus::Accepted ||
           return_status_rank(current) < return_status_rank(ReturnStatus::Accepted);
  }
  return false;
}

std::string synchronised_date_text(std::chrono::year_month_day date) {
  // Ten characters and the terminator for a four-digit year, with room left for a longer or
  // negative one.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

}  // namespace

std::optional<std::string> return_date_prefix(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  // With exactly ten bytes there is no next byte to look at, hence the size test first.
  // "2024-03-05T10:00:00Z" gives "2024-03-05".
  if (text.size() > 10 && utf8_is_continuation(static_cast<unsigned char>(text[10]))) return std::nullopt;
  json::Date date;
  if (json::parse_date(text.substr(0, 10), date) != nullptr) return std::nullopt;
  return std::string(text.substr(0, 10));
}

// The sum is done on a day count, so month ends and leap years come out right: "2024-02-28" plus 2
// is "2024-03-01". Text that is not a date gives an empty optional.
std::optional<std::string> return_date_plus_days(std::string_view date, int days) {
  json::Date day;
  if (json::parse_date(date, day) != nullptr) return std::nullopt;
  return synchronised_date_text(std::chrono::year_month_day{std::chrono::sys_days(day) + std::chrono::days(days)});
}

std::string return_date_of(WallTime time) {
  // floor rounds towards the earlier day, so an hour before the start of 1970 still falls on
  // 1969-12-31; plain truncation would move it a day ahead.
  return synchronised_date_text(std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(time)});
}

// Ranks order progress for the merge and for the outbox; they do not say which moves are allowed.
// The merge relies on 5 being the last rank from which a stored case may still move on.
int return_status_rank(ReturnStatus status) {
  switch (status) {
    case ReturnStatus::Requested: return 0;
    case ReturnStatus::Authorized: return 1;
    case ReturnStatus::InTransit: return 2;
    case ReturnStatus::Received: return 3;
    case ReturnStatus::Inspecting: return 4;
    case ReturnStatus::Accepted: return 5;
    case ReturnStatus::Rejected: return 6;
    case ReturnStatus::Refunded: return 6;
    case ReturnStatus::Closed: return 7;
  }
  return 0;
}

ReturnModel return_merge_synchronised(const ReturnCase& stored, ReturnModel incoming) {
  const ReturnStatus arriving = incoming.status;
  // REJECTED and REFUNDED skip the rank test and win as they are. For the rest, stored RECEIVED
  // (3) stays when IN_TRANSIT (2) arrives and gives way to ACCEPTED (5). A stored REJECTED (6)
  // stays even when CLOSED (7) arrives, because of the limit of 5.
  if (arriving != ReturnStatus::Rejected && arriving != ReturnStatus::Refunded) {
    const int stored_rank = return_status_rank(stored.status);
    const bool moves_on = stored_rank <= 5 && return_status_rank(arriving) > stored_rank;
    if (!moves_on) incoming.status = stored.status;
  }
  incoming.resolution = stored.resolution;
  incoming.refund_due_at = stored.refund_due_at;
  incoming.refund_amount = stored.refund_amount;
  incoming.restock_policy = stored.restock_policy;
  if (stored.notes) incoming.notes = stored.notes;
  // Tests the merged status, not the one that arrived, so it must stay after the status has been
  // settled above.
  if (incoming.status != ReturnStatus::Rejected && incoming.status != ReturnStatus::Refunded) {
    incoming.refund_status = stored.refund_status;
  }
  for (auto& item : incoming.items) {
    // Stored lines are not used up by a match: two incoming lines with the same SKU both take the
    // condition and resolution of the first stored one.
    for (const auto& known : stored.items) {
      if (!synchronised_item_matches(item, known)) continue;
      item.item_condition = known.item_condition;
      item.resolution = known.resolution;
      break;
    }
  }
  return incoming;
}

std::vector<ReturnStatus> return_synchronised_path(ReturnStatus current, ReturnStatus target) {
  if (!synchronised_move_passes_acceptance(current, target)) return {};
  // Breadth first over the transition table: the shortest way, each status
  // met once. Every status before ACCEPTED reaches it.
  constexpr std::array kAll = {ReturnStatus::Requested, ReturnStatus::Authorized, ReturnStatus::InTransit,
                               ReturnStatus::Received,  ReturnStatus::Inspecting, ReturnStatus::Accepted,
                               ReturnStatus::Rejected,  ReturnStatus::Refunded,   ReturnStatus::Closed};
  // Both arrays are indexed by the enum's numeric value, so the statuses must be numbered from 0
  // without gaps and each be listed in kAll. A new status has to be added there too.
  std::array<std::optional<ReturnStatus>, kAll.size()> came_from{};
  std::array<bool, kAll.size()> seen{};
  std::deque<ReturnStatus> open{current};
  seen[static_cast<std::size_t>(current)] = true;
  while (!open.empty()) {
    const ReturnStatus at = open.front();
    open.pop_front();
    if (at == target) break;
    for (ReturnStatus next : kAll) {
      const auto index = static_cast<std::size_t>(next);
      // The table also allows a status to follow itself; the seen mark keeps that from queuing it
      // again.
      if (seen[index] || !return_status_can_transition(at, next)) continue;
      seen[index] = true;
      came_from[index] = at;
      open.push_back(next);
    }
  }
  if (!seen[static_cast<std::size_t>(target)]) return {};
  std::vector<ReturnStatus> path;
  // Walks back from the target to the start, which has no predecessor; the loop ends before
  // reading one. The result is then reversed: REQUESTED to ACCEPTED gives AUTHORIZED, RECEIVED,
  // ACCEPTED, without the detours over IN_TRANSIT or INSPECTING.
  for (ReturnStatus at = target; at != current; at = *came_from[static_cast<std::size_t>(at)]) path.push_back(at);
  return {path.rbegin(), path.rend()};
}

// The match is exact and case-sensitive. A row with refund status FAILED takes the model's value
// on "FINISHED" but keeps FAILED on any text not listed here.
bool return_external_status_settles_refund(std::string_view external_status) {
  return external_status == "FINISHED" || external_status == "FINISHED_APT" ||
         external_status == "COMMISSION_REFUNDED" || external_status == "REJECTED";
}

Result<std::int64_t> upsert_marketplace_return(sqlite3* connection, ReturnModel model, std::string_view external_status,
                                               const std::optional<std::string>& payment_id, WallTime now) {
  auto transaction = TRY(db_result(Transaction::begin(connection), "return.external.transaction"));
  const auto stored = TRY(find_synchronised_case(connection, model));
  // What the marketplace says the return is now, before the merge.
  const ReturnStatus reported = model.status;

  std::int64_t id = 0;
  // The UPSERT entry the save queues, when the case was saved.
  std::optional<std::string> saved_key;
  // Takes the model by reference, so after a merge it saves the merged one. The revision is read
  // back because the save returns only the id.
  auto save = [&](std::optional<std::int64_t> known) -> Status {
    id = TRY(return_repo_save(connection, known, std::nullopt, model, now));
    const std::int64_t revision = TRY(db_result(
        db_query_i64(connection, "SELECT revision FROM customer_returns WHERE owner = ?1 AND id = ?2", model.owner, id),
        "return.external.lookup"));
    // The key must be built now: the transition steps below raise the revision again, and a key
    // made after them would no longer name the entry this save queued.
    saved_key = integration_state::outbox_key(Aggregate::Return, id, revision, kReturnOutboxUpsert);
    return {};
  };
  if (!stored) {
    TRY_STATUS(save(std::nullopt));
  } else if (stored->status == "REFUNDED" || stored->status == "CLOSED") {
    // Settled locally: not saved again, only the marketplace's view below.
    model.status = TRY(return_status_parse(stored->status));
    // The model now carries the row's own status, so the update below cannot reopen the case: a
    // CLOSED case reported as IN_TRANSIT stays CLOSED and only records the marketplace's text.
    id = stored->id;
  } else {
    const ReturnCase known = TRY(return_case_get(connection, model.owner, stored->id));
    model = return_merge_synchronised(known, std::move(model));
    id = stored->id;
    // Saved only when the merge changes something: an unchanged case keeps
    // its revision, and the seller who has it open can still save it.
    if (synchronised_as_saved(model, known) != synchronised_stored_model(known, model)) TRY_STATUS(save(stored->id));
    // Each step is a full transition with its own revision, event and outbox entry; REQUESTED to
    // ACCEPTED makes three. A refused step returns before the commit, so the save and the earlier
    // steps are dropped with it. An empty path leaves the status to the update below.
    for (ReturnStatus step : return_synchronised_path(known.status, model.status)) {
      TRY_STATUS(return_transition_apply(connection, model.owner, id, step, now));
    }
  }

  const std::string at = format_rfc3339_utc(now);
  {
    constexpr std::string_view kEvent = "return.external.update";
    // The statement compares with IS NOT, which treats NULL as a value: a row without an external
    // status counts as different from the reported text, where <> would skip it.
    auto statement = TRY(db_result(Statement::prepare_cached(connection, kSynchronisedViewSql), kEvent));
    TRY_STATUS(db_result(statement.bind_all(model.owner, id, return_status_name(model.status), external_status,
                                            payment_id, return_external_status_settles_refund(external_status),
                                            refund_status_name(model.refund_status), at),
                         kEvent));
    TRY(db_result(statement.execute(), kEvent));
  }
  {
    constexpr std::string_view kEvent = "return.external.outbox";
    // Runs after the steps, so the CHANGE_STATUS entries they queued are closed too: the
    // marketplace is already there. The json_valid test keeps one malformed payload from failing
    // the whole statement.
    auto statement = TRY(db_result(Statement::prepare_cached(connection, kSynchronisedOutboxDoneSql), kEvent));
    // When nothing was saved the key is absent, and in SQL a comparison with NULL is never true,
    // so the seller's own UPSERT entries stay queued. The statuses come from the report, not from
    // the merged model, which may be further ahead.
    TRY_STATUS(db_result(statement.bind_all(model.owner, id, at, saved_key, synchronised_answered_statuses(reported)),
                         kEvent));
    TRY(db_result(statement.execute(), kEvent));
  }
  TRY_STATUS(db_result(transaction.commit(), "return.external.transaction"));
  return id;
}

}  // namespace kx::returns
